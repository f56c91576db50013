// The language a PC sets (the parameter at 0x300 written, then committed by
// register 11) reaches every text the panel shows: on the page open when it
// comes and on every page under it at once, and, set at the PC's first
// answer before the panel is up, on the home screen and the main menu the
// panel starts with and every page opened after. A page relabelled while
// open shows what the same page shows opened anew in that language.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "comm/message_deal.h"
#include "ledout/fpga_manage.h"
#include "ledout/rcv_operations.h"
#include "platform/panel_stack.h"
#include "settings_pages_fixture.h"
#include "ui/cards/rcv_recovery.h"
#include "ui/cards/smartmapping.h"
#include "ui/frame/machinestate.h"
#include "ui/frame/my_lineedit.h"
#include "ui/pages/edidset.h"
#include "ui/pages/imagelayout.h"
#include "ui/pages/inputchoose.h"
#include "ui/pages/inputcut.h"
#include "ui/settings/factory.h"
#include "ui/settings/factoryage.h"
#include "ui/settings/lcdshow.h"
#include "ui/settings/ledset.h"
#include "ui/settings/linkwlan.h"
#include "ui/settings/netset.h"
#include "ui/settings/outputset.h"
#include "ui/settings/quality.h"
#include "ui/settings/temperature.h"
#include "ui/settings/test_chart.h"

namespace {

using panel::KEY_BACK;
using panel::KEY_LEFT;
using panel::KEY_OK;
using panel::KEY_RIGHT;

// What the panel shows: for each widget of each shown page, where it stands
// (its class and name up to its page) and its room there, its texts with
// their size and the list they are drawn as one with, and its images, one
// entry each. Two screens show the same when their entries are the same.
using Shown = std::multimap<std::string, std::string>;

std::string placeOf(const QWidget* w) {
    std::string place;
    for (const QWidget* p = w; p; p = p->isWindow() ? nullptr : p->parentWidget())
        place = std::string(p->metaObject()->className()) + "#" + p->objectName().toStdString() + "/" + place;
    return place;
}

void addShown(Shown& shown, const QWidget* w) {
    const std::string place = placeOf(w);
    const QRect room = w->geometry();
    shown.emplace(place, "room: " + std::to_string(room.x()) + "," + std::to_string(room.y()) + " " +
                             std::to_string(room.width()) + "x" + std::to_string(room.height()));
    // A text standing apart is a list of its own, whatever it is named.
    const QString list = panel::listOf(w);
    const std::string size = " (" + std::to_string(QFontInfo(w->font()).pixelSize()) + " px" +
                             (list.isEmpty() ? ""
                              : list.startsWith(QLatin1String("apart:")) ? ", apart"
                                                                        : ", list " + list.toStdString()) +
                             ")";
    auto add = [&](const char* kind, const QString& text) {
        if (!text.isEmpty()) shown.emplace(place, std::string(kind) + ": " + text.toStdString() + size);
    };
    if (auto* l = qobject_cast<const QLabel*>(w)) add("text", l->text());
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) add("text", b->text());
    if (auto* e = qobject_cast<const QLineEdit*>(w)) add("text", e->text());
    if (auto* c = qobject_cast<const QComboBox*>(w)) {
        add("shows", c->currentText());
        for (int i = 0; i < c->count(); ++i) add("entry", c->itemText(i));
    }
    add("image", panel::imageOf(w));
}

Shown shownNow() {
    Shown shown;
    for (QWidget* page : QApplication::topLevelWidgets()) {
        if (!page->isVisible() || page->windowType() == Qt::Popup) continue;
        addShown(shown, page);
        for (QWidget* w : page->findChildren<QWidget*>())
            if (w->isVisibleTo(page)) addShown(shown, w);
    }
    return shown;
}

// The entries of `a` that `b` lacks, one a line.
std::string missingFrom(const Shown& a, const Shown& b) {
    Shown rest = b;
    std::string lines;
    for (const auto& entry : a) {
        auto it = std::find(rest.begin(), rest.end(), entry);
        if (it != rest.end())
            rest.erase(it);
        else
            lines += "    " + entry.first + " " + entry.second + "\n";
    }
    return lines;
}

const char* const kSuffix[] = {"zh", "en", "ru", "vn"};

// A page (or a state of one) as a user meets it: what the device holds
// before the panel opens (`arrange`), the steps that open it over the main
// menu (with what lies between them) and bring it into its state, and the
// steps that leave the pages' own loops again. `home`: the home screen.
struct Screen {
    const char* name;
    std::function<void()> arrange;
    std::vector<panel::Step> open;
    std::vector<panel::Step> close = {};
    bool home = false;
};

class PcLanguageTest : public SettingsPagesTest {
protected:
    void TearDown() override {
        if (g_qround_bar) QRoundProgressBar::del_qround_bar();
        if (g_tip) g_tip->hide();
        if (g_numberkeyboard) g_numberkeyboard->hide();
        SettingsPagesTest::TearDown();
        delete fpga_manage::p_fpga_manage;
        fpga_manage::p_fpga_manage = nullptr;
    }

    // The PC writes the language and commits it, as its tool does.
    static void pcWritesLanguage(uint8_t language) {
        message_deal d;
        std::vector<uint8_t> b(512, 0);
        const uint8_t write[] = {0x00, 0xF1, 0x10, 0xF0, 0, 0, 0, 0, 0, 0x60, 0x00, 0x03, 0, 0, 2, 0, 0, 0, language, 0};
        std::copy(std::begin(write), std::end(write), b.begin());
        d.body_capacity = b.size();
        ASSERT_EQ(d.message_group_deal(b.data(), sizeof write, 5), 1);
        ASSERT_EQ(b[10], 0) << "write refused";
        const uint8_t commit[] = {0x00, 0xF1, 0x10, 0xF0, 0, 0, 0, 0, 0, 0xA0, 11, 0x02, 0, 0x02};
        std::fill(b.begin(), b.end(), 0);
        std::copy(std::begin(commit), std::end(commit), b.begin());
        ASSERT_EQ(d.message_group_deal(b.data(), sizeof commit, 5), 1);
        ASSERT_EQ(b[10], 0) << "commit refused";
    }
    // ... and the scaler's pass that applies the commit notifies the panel.
    static void pcSetsLanguage(uint8_t language) {
        pcWritesLanguage(language);
        scalerPass();
    }
    // The scaler's pass over a change: its notification.
    static void scalerPass() {
        c331_manage* scaler = c331_manage::p_c331_manage;
        QevRamPara::pInstance()->test_signal(scaler->para_change_flag);
        scaler->para_change_flag = 0;
    }

    // The device's start with a PC tool that sets the language at its first
    // answer: the change is committed and applied before the panel exists;
    // then the panel comes up as main() brings it up.
    void startWithPcSetting(uint8_t language) {
        pcSetsLanguage(language);
        openPanel(true);
        SyncUpdate::listen(ram);
        panel::settle();
    }

    // The pages a person sees: the one on top and, under a keypad or a
    // notice, the page they leave in view.
    static std::vector<QWidget*> pagesInView() {
        std::vector<QWidget*> pages;
        QWidget* top = pf::PanelStack::instance()->top();
        if (!top) return pages;
        pages.push_back(top);
        if ((top == g_numberkeyboard || top == g_tip) && !panel::openChain().isEmpty())
            pages.push_back(panel::openChain().front());
        return pages;
    }
    // Closes every page and the main window, as at a restart of the
    // program; the board, the settings and the parameter image stay.
    static void closePanel() {
        if (g_qround_bar) QRoundProgressBar::del_qround_bar();
        delete SyncUpdate::p_SyncUpdate;
        SyncUpdate::p_SyncUpdate = nullptr;
        closePages();
    }

    // A state of a screen to compare, as a step of its `open` steps: there
    // the PC sets the language and the page must show what it shows walked
    // anew to the same state in that language; then the PC sets the language
    // back and the walk goes on. A screen that names no state is compared
    // once its steps have run.
    static panel::Step state(std::string name) {
        return panel::check([name] { atState()(name); });
    }
    // `count` states `name`1, `name`2, ... the knob turned by `key` between
    // them: a list walked with its focus on each entry.
    static std::vector<panel::Step> walk(const std::string& name, int key, int count) {
        std::vector<panel::Step> steps;
        for (int i = 1; i <= count; ++i) {
            if (i > 1) steps.push_back(panel::key(key));
            steps.push_back(state(name + std::to_string(i)));
        }
        return steps;
    }
    static std::function<void(const std::string&)>& atState() {
        static std::function<void(const std::string&)> handler;
        return handler;
    }

    // What one state showed.
    struct Seen {
        std::string state;
        Shown shown;
        QImage screen;
    };
    // What the screen shows in `state`. The relabelled screen is saved as
    // the shot `shot`; the screen walked anew gets the fit check of the pages
    // in view (the relabelled one must show the same), and is saved only
    // where the two differ.
    static Seen seeNow(const std::string& state, const QString& shot, bool relabelled) {
        const QPixmap screen = panel::grabScreen();
        Seen seen{state, shownNow(), screen.toImage()};
        const QString name = panel::inLanguage(shot);
        if (relabelled) {
            panel::saveShot(screen, name);
        } else {
            for (QWidget* page : pagesInView())
                panel::expectTextsFit(page, name + QLatin1Char('/') + QLatin1String(page->metaObject()->className()));
        }
        return seen;
    }

    // Opens the screen in `from`, and at each of its states has the PC set
    // `to` (and back again); checks that each shows what it shows opened
    // anew after the PC set `to` at its first answer, before the panel was
    // up, and walked to the same state.
    void expectFollows(const Screen& s, uint8_t from, uint8_t to) {
        SCOPED_TRACE(std::string(s.name) + " from " + kSuffix[from] + " to " + kSuffix[to]);
        auto shotName = [&s](const std::string& state, const char* kind) {
            return QString::fromLatin1(s.name) +
                   (state.empty() ? QString() : QLatin1String("_") + QString::fromStdString(state)) + QLatin1String(kind);
        };
        std::vector<Seen> relabelled, fresh;
        auto run = [&s](std::vector<Seen>& seen, const std::function<void(const std::string&)>& see) {
            atState() = see;
            std::vector<panel::Step> steps = s.open;
            // The screen's last step, when it names no state.
            steps.push_back(panel::check([&seen, see] {
                if (seen.empty()) see("");
            }));
            steps.insert(steps.end(), s.close.begin(), s.close.end());
            panel::run(steps);
            atState() = nullptr;
        };

        setLanguage(from);
        openPanel(s.home);
        SyncUpdate::listen(ram);
        run(relabelled, [&](const std::string& state) {
            pcSetsLanguage(to);
            EXPECT_EQ(g_language, to) << state;
            relabelled.push_back(seeNow(state, shotName(state, "_pc_changed"), true));
            pcSetsLanguage(from);
        });
        closePanel();

        setLanguage(from);
        startWithPcSetting(to);
        EXPECT_EQ(g_language, to);
        if (!s.home) panel::press(KEY_OK);   // the home screen opens the main menu
        run(fresh, [&](const std::string& state) {
            // The scaler passes here too, as it passed over the PC's change
            // on the walk relabelled: what the walk changed is applied.
            scalerPass();
            fresh.push_back(seeNow(state, shotName(state, "_pc_first_answer"), false));
        });
        closePanel();

        ASSERT_EQ(relabelled.size(), fresh.size()) << "states reached";
        for (size_t i = 0; i < fresh.size(); ++i) {
            SCOPED_TRACE("state \"" + fresh[i].state + "\"");
            EXPECT_EQ(relabelled[i].state, fresh[i].state);
            const std::string kept = missingFrom(relabelled[i].shown, fresh[i].shown);
            const std::string lacking = missingFrom(fresh[i].shown, relabelled[i].shown);
            EXPECT_TRUE(kept.empty() && lacking.empty()) << "relabelled while open, the panel shows\n"
                                                         << kept << "where opened anew it shows\n"
                                                         << lacking;
            if (!expectSameScreen(relabelled[i].screen, fresh[i].screen,
                                  shotName(fresh[i].state, "_pc_diff_") + QLatin1String(kSuffix[to])))
                panel::saveShot(QPixmap::fromImage(fresh[i].screen),
                                shotName(fresh[i].state, "_pc_first_answer_") + QLatin1String(kSuffix[to]));
        }
    }

    // The two screens are the same pixel for pixel; else the pixels that
    // differ are marked on a shot of the relabelled one, saved as `diffShot`.
    static bool expectSameScreen(const QImage& relabelled, const QImage& fresh, const QString& diffShot) {
        const QImage a = relabelled.convertToFormat(QImage::Format_RGB32);
        const QImage b = fresh.convertToFormat(QImage::Format_RGB32);
        if (a == b) return true;
        EXPECT_EQ(a.size(), b.size());
        if (a.size() != b.size()) return false;
        QImage marked = a;
        QRect where;
        int differ = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                if (a.pixel(x, y) != b.pixel(x, y)) {
                    ++differ;
                    where |= QRect(x, y, 1, 1);
                    marked.setPixel(x, y, qRgb(255, 0, 255));
                }
        if (differ) panel::saveShot(QPixmap::fromImage(marked), diffShot);
        EXPECT_EQ(differ, 0) << "pixels drawn otherwise than on the page opened anew, within " << where.x() << ","
                             << where.y() << " " << where.width() << "x" << where.height();
        return differ == 0;
    }

    void expectScreensFollow(const std::vector<Screen>& screens) {
        for (const Screen& s : screens) {
            TearDown();
            SetUp();
            if (s.arrange) s.arrange();
            for (uint8_t to : panel::languages()) expectFollows(s, uint8_t((to + 3) % 4), to);
        }
    }

    // A page opened as its opener opens it.
    template <class Page>
    static panel::Step page(Page*& global, uint8_t id) {
        return panel::check([&global, id] { open(global, id); });
    }
    static panel::Step menus() {
        return panel::check([] { openMenus(); });
    }
    // The keypad over a number field of the page on top, in its own loop
    // (closed again by closeKeypad()).
    static panel::Step keypad(const char* field) {
        return panel::check([field] {
            auto* f = pf::PanelStack::instance()->top()->findChild<My_lineEdit*>(QString::fromLatin1(field));
            ASSERT_NE(f, nullptr) << field;
            emit f->send_show(f->text());
        });
    }
    static panel::Step closeKeypad() {
        return panel::check([] { g_numberkeyboard->on_Button_close_clicked(); });
    }
    // A notice's time-out, which ends its own loop.
    static panel::Step hideTip() {
        return panel::check([] {
            g_tip->hide();
            g_tip_flag = 0;
        });
    }
    void deviceInUse();
    static std::vector<panel::Step> keys(std::initializer_list<int> list) {
        std::vector<panel::Step> steps;
        for (int k : list) steps.push_back(panel::key(k));
        return steps;
    }
    static std::vector<panel::Step> repeat(int key, int times) {
        return std::vector<panel::Step>(size_t(times), panel::key(key));
    }
    static std::vector<panel::Step> join(std::initializer_list<std::vector<panel::Step>> parts) {
        std::vector<panel::Step> all;
        for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    }
};

// What only a working device shows: names a PC gave, windows on several
// inputs, crops, a user mode stored and in force.
void PcLanguageTest::deviceInUse() {
    writeFile("/data/configs/alias.json",
              R"({"namelist": {"source": [{"id": 2, "valid": "on", "name": "Stage cam"}],)"
              R"( "crop": [{"id": 0, "valid": "on", "name": "Left half"}],)"
              R"( "win": [{"id": 0, "valid": "on", "name": "Main"}],)"
              R"( "usermode": [{"id": 0, "valid": "on", "name": "Evening"}]}})");
    auto word = [this](unsigned off, uint16_t v) { ram->setWord(off, v); };
    word(ramSourceInfo(SRC_HDMI1) + RAM_TIMING_WIDTH, 1920);
    word(ramSourceInfo(SRC_HDMI1) + RAM_TIMING_HEIGHT, 1080);
    word(ramSourceInfo(SRC_HDMI1) + RAM_TIMING_HZ, 60);
    for (uint16_t id = 1; id <= 2; ++id) {
        const unsigned e = RAM_CROP_TABLE + RAM_CROP_ENTRY_SIZE * (id - 1u);
        word(e + RAM_CROP_KEY, uint16_t(RAM_CROP_KEY_USED | ((id - 1) << RAM_CROP_KEY_ID_SHIFT) | SRC_HDMI1));
        word(e + RAM_CROP_W, 960);
        word(e + RAM_CROP_H, 540);
    }
    word(ramWin(0) + RAM_WIN_SOURCE, SRC_HDMI1);
    word(ramWin(1) + RAM_WIN_ENABLE, 1);
    word(ramWin(1) + RAM_WIN_SOURCE, RAM_WIN_SOURCE_CROP | 0);
    word(ramWin(2) + RAM_WIN_ENABLE, 1);
    word(ramWin(2) + RAM_WIN_SOURCE, SRC_DVI);
    ram->QevCropSourceInit();
    unsigned char* slot = ram->RAM_USER_MODE_SLOT[0];
    slot[0] = slot[1] = RAM_USER_MODE_SAVED;
    std::memcpy(slot + RAM_USER_MODE_DATA, ram->ram_para + RAM_MODE_AREA, RAM_MODE_AREA_SIZE);
    word(RAM_CUR_MODE, 1);
    std::memcpy(ram->RAM_SAVED_IMAGE, ram->ram_para, RAM_IMAGE_SIZE);
}

TEST_F(PcLanguageTest, FrameScreensFollow) {
    auto inUse = [this] { deviceInUse(); };
    expectScreensFollow({
        {"home", inUse, {}, {}, true},
        {"mainwindow", nullptr, walk("entry", KEY_RIGHT, 6)},
        {"mainwindow_call_grid", inUse, keys({KEY_LEFT, KEY_OK, KEY_RIGHT, KEY_RIGHT, KEY_OK})},
        {"mainwindow_save_grid", inUse, keys({KEY_LEFT, KEY_OK, KEY_LEFT, KEY_OK})},
        {"machinestate", nullptr, {page(g_machinestate, PAGE_MACHINE_STATE)}},
        {"settings_menu", nullptr, join({{page(g_option, PAGE_OPTION)}, walk("entry", KEY_RIGHT, Option::kEntries)})},
        {"usb_notice", nullptr, {panel::check([] { g_tip->tip_create(TIP::TIP_USB_IN); })}, {hideTip()}},
        // Asked for from a transport thread: shown from the event loop.
        {"firmware_update", nullptr, {panel::check([] { g_mainwindow->update_start(); }), panel::check([] {})}},
    });
}

TEST_F(PcLanguageTest, SourceCropLayoutAndUserModePagesFollow) {
    auto inUse = [this] { deviceInUse(); };
    const panel::Step menu = page(g_option, PAGE_OPTION);
    expectScreensFollow({
        {"inputchoose", inUse, join({{page(g_inputchoose, PAGE_INPUT_CHOOSE)}, walk("tab", KEY_RIGHT, 8)})},
        {"inputchoose_entries", inUse,
         join({{page(g_inputchoose, PAGE_INPUT_CHOOSE)}, keys({KEY_OK}), walk("source", KEY_RIGHT, 6),
               keys({KEY_OK}), walk("entry", KEY_RIGHT, 3)})},
        {"custommode_empty", nullptr, {page(g_custommode, PAGE_CUSTOM_MODE)}},
        {"custommode", inUse, {page(g_custommode, PAGE_CUSTOM_MODE)}},
        {"inputcut", inUse,
         join({{menu, page(g_inputcut, PAGE_INPUT_CUT)}, walk("source", KEY_RIGHT, 6), keys({KEY_RIGHT, KEY_OK}),
               walk("crop", KEY_RIGHT, 3)})},
        // The crop's editor: each field with the keypad over it, the buttons.
        {"inputcut_editing", inUse,
         join({{menu, page(g_inputcut, PAGE_INPUT_CUT)}, keys({KEY_OK, KEY_RIGHT, KEY_RIGHT, KEY_OK}),
               {state("x"), panel::key(KEY_OK), state("keypad_x"), closeKeypad(), panel::key(KEY_RIGHT), state("y"),
                panel::key(KEY_OK), state("keypad_y"), closeKeypad(), panel::key(KEY_RIGHT), state("w"),
                panel::key(KEY_OK), state("keypad_w"), closeKeypad(), panel::key(KEY_RIGHT), state("h"),
                panel::key(KEY_OK), state("keypad_h"), closeKeypad(), panel::key(KEY_RIGHT)},
               walk("button", KEY_RIGHT, 3)})},
        {"imagelayout", inUse, join({{menu, page(g_imagelayout, PAGE_IMAGE_LAYOUT)}, walk("window", KEY_RIGHT, 6)})},
        {"edidset", inUse,
         join({{page(g_inputchoose, PAGE_INPUT_CHOOSE), page(g_edidset, PAGE_EDID_SET), state("source")},
               keys({KEY_RIGHT}), {state("source_hdmi2")},
               // The edit form, the keypad over each field, the refresh chosen, a button.
               keys({KEY_OK}), {state("fields")}, keys({KEY_OK}), {state("keypad_w"), closeKeypad()},
               keys({KEY_RIGHT, KEY_OK}), {state("keypad_h"), closeKeypad()},
               keys({KEY_RIGHT, KEY_OK}), {state("rate")}, keys({KEY_OK, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT}),
               {state("save")}})},
    });
}

// The user-mode page relabelled at each slot and each focus of its buttons
// shows what it shows opened anew there: modes stored with names a PC gave
// (marks that need 13 px, a long Russian one, one not cut), one with an
// on-screen display, and slots not stored.
TEST_F(PcLanguageTest, UserModeSlotsFollowAtEveryLevelAndFocus) {
    auto modes = [this] {
        writeFile("/data/configs/alias.json",
                  R"({"namelist": {"usermode": [{"id": 0, "valid": "on", "name": "Số 1 sân khấu"},)"
                  R"( {"id": 1, "valid": "on", "name": "Вечерний концерт на главной сцене"},)"
                  R"( {"id": 2, "valid": "on", "name": "Buổi sáng Sớm"},)"
                  R"( {"id": 15, "valid": "on", "name": "Tối thứ Bảy"}]}})");
        writeFile("/data/modes/MO01.json",
                  R"({"name": "s", "osdcount": 1, "oactcount": 1, "menu": [{"type": 0, "status": "on", )"
                  R"("pos": {"x": 0, "y": 0, "w": 1920, "h": 120, "layer": "buttom"}, "act": {"effect": 4, "speed": 3, )"
                  R"("staytime": 0}, "backpara": {"enable": "on", "color": "202040"}, "fontpara": {"startx": 0, )"
                  R"("starty": 0, "fontw": 32, "fonth": 32, "wordspace": 0, "verticalspace": 0, "color": "FFFFFF"}, )"
                  R"("texts": ["Chào mừng"]}]})");
        for (int i : {0, 1, 2, 3, 15}) {
            unsigned char* slot = ram->RAM_USER_MODE_SLOT[i];
            slot[0] = slot[1] = RAM_USER_MODE_SAVED;
            std::memcpy(slot + RAM_USER_MODE_DATA, ram->ram_para + RAM_MODE_AREA, RAM_MODE_AREA_SIZE);
            QevRamPara::put16(slot, ramModeRecord(RAM_BRIGHTNESS), uint16_t(100 - i));
            QevRamPara::put16(slot, ramModeRecord(RAM_OSD_ON), i == 0);
        }
        ram->setWord(RAM_CUR_MODE, 1);
        std::memcpy(ram->RAM_SAVED_IMAGE, ram->ram_para, RAM_IMAGE_SIZE);
    };
    const panel::Step userModes = page(g_custommode, PAGE_CUSTOM_MODE);
    std::vector<std::string> names;
    std::vector<Screen> screens;
    for (int slot = 0; slot < int(RAM_USER_MODE_COUNT); ++slot) {
        names.push_back("custommode_slot" + std::to_string(slot + 1));
        std::vector<panel::Step> steps = {userModes};
        for (int k = 0; k < slot; ++k) steps.push_back(panel::key(KEY_RIGHT));
        screens.push_back({nullptr, modes, steps});
    }
    const char* const buttons[] = {"custommode_invoke", "custommode_delete", "custommode_more"};
    for (int b = 0; b < 3; ++b) {
        names.push_back(buttons[b]);
        std::vector<panel::Step> steps = {userModes, panel::key(KEY_OK)};
        for (int k = 0; k < b; ++k) steps.push_back(panel::key(KEY_RIGHT));
        screens.push_back({nullptr, modes, steps});
    }
    for (size_t i = 0; i < screens.size(); ++i) screens[i].name = names[i].c_str();
    expectScreensFollow(screens);
}

TEST_F(PcLanguageTest, SettingsPagesFollow) {
    expectScreensFollow({
        {"output_menu", nullptr, join({{menus(), page(g_outputset, PAGE_OUTPUT_SET)}, walk("entry", KEY_RIGHT, 2)})},
        {"picture_menu", nullptr,
         join({{menus(), page(g_imagequality, PAGE_IMAGE_QUALITY)}, walk("entry", KEY_RIGHT, 2)})},
        {"link_menu", nullptr, join({{menus(), page(g_linkoption, PAGE_LINK_OPTION)}, walk("entry", KEY_RIGHT, 2)})},
        {"advanced_menu", nullptr,
         join({{menus(), page(g_advancedoption, PAGE_ADVANCED_OPTION)}, walk("entry", KEY_RIGHT, 5)})},
        // Each field, with the keypad over it, and the buttons.
        {"ledset", nullptr,
         {menus(), page(g_ledset, PAGE_LED_SET), state("width"), panel::key(KEY_OK), state("keypad_width"),
          closeKeypad(), panel::key(KEY_RIGHT), state("height"), panel::key(KEY_OK), state("keypad_height"),
          closeKeypad(), panel::key(KEY_RIGHT), state("apply"), panel::key(KEY_RIGHT), state("cancel")}},
        {"netset", nullptr, join({{menus(), page(g_netset, PAGE_NET_SET)}, walk("port", KEY_RIGHT, 6)})},
        {"lcdshow", nullptr,
         {menus(), page(g_lcdshow, PAGE_LCD_SHOW), state("row1"), panel::key(KEY_OK), state("editing"),
          panel::key(KEY_OK), panel::key(KEY_RIGHT), state("row2")}},
        {"test_chart", nullptr, join({{menus(), page(g_test_chart, PAGE_TEST_CHART)}, walk("entry", KEY_RIGHT, 9)})},
        {"othersetup", [this] { deviceInUse(); },
         join({{menus(), page(g_othersetup, PAGE_OTHER_SETUP), panel::key(KEY_OK), state("editing"),
                panel::key(KEY_BACK)},
               walk("row", KEY_RIGHT, 6)})},
        {"factory", nullptr, join({{menus(), page(g_factory, PAGE_FACTORY)}, walk("row", KEY_RIGHT, 4)})},
        {"quality", nullptr,
         join({{menus(), page(g_quality, PAGE_QUALITY), panel::key(KEY_OK), panel::key(KEY_RIGHT), state("editing"),
                panel::key(KEY_BACK)},
               walk("row", KEY_RIGHT, 5)})},
        {"temperature", nullptr,
         join({{menus(), page(g_temperature, PAGE_TEMPERATURE), panel::key(KEY_OK), state("editing_preset"),
                panel::key(KEY_BACK)},
               walk("row", KEY_RIGHT, 4),
               {panel::key(KEY_OK), panel::key(KEY_LEFT), state("editing_blue"), panel::key(KEY_BACK)}})},
        {"linkcom", nullptr, {menus(), page(g_linkcom, PAGE_LINK_COM)}},
        {"linkwlan", nullptr,
         {menus(), page(g_linkwlan, PAGE_LINK_WLAN), state("octet1"), panel::key(KEY_OK), state("keypad_octet1"),
          closeKeypad(), panel::key(KEY_LEFT), state("cancel"), panel::key(KEY_LEFT), state("apply"),
          panel::key(KEY_LEFT), state("octet12"), panel::key(KEY_OK), state("keypad_octet12"), closeKeypad()}},
        {"factoryage", nullptr, join({{menus(), page(g_factoryage, PAGE_FACTORY_AGE)}, walk("button", KEY_RIGHT, 2)})},
    });
}

TEST_F(PcLanguageTest, CardPagesFollow) {
    auto cards = [this] {
        fpga_manage::pInstance()->pad_s5p210_a = fpga_pad::HIGH;
        for (int i = 0; i < 2; ++i) {
            writeFile("/data/smartmapping/hall_" + std::to_string(i) + ".jyfile", "x");
            writeFile("/mnt/usb1/stage_" + std::to_string(i) + ".jyfile", "x");
        }
    };
    const std::vector<panel::Step> mapping = {menus(), page(g_smartmapping, PAGE_SMART_MAPPING)};
    const std::vector<int> toScreen = {KEY_OK,   KEY_RIGHT, KEY_RIGHT, KEY_OK,    KEY_RIGHT, KEY_OK,
                                       KEY_LEFT, KEY_BACK,  KEY_RIGHT, KEY_RIGHT, KEY_OK};
    auto after = [&mapping](std::vector<int> list) {
        std::vector<panel::Step> steps = mapping;
        for (int k : list) steps.push_back(panel::key(k));
        return steps;
    };
    auto plus = [](std::vector<int> a, std::initializer_list<int> b) {
        a.insert(a.end(), b);
        return a;
    };
    expectScreensFollow({
        // The function list, then step 1's fields with the keypad over each.
        {"smartmapping_cabinet", cards,
         join({mapping, {state("list"), panel::key(KEY_OK), state("width"), panel::key(KEY_OK), state("keypad_width"),
                         closeKeypad(), panel::key(KEY_RIGHT), state("height"), panel::key(KEY_OK),
                         state("keypad_height"), closeKeypad(), panel::key(KEY_RIGHT), state("next")}})},
        {"smartmapping_port", cards, join({after({KEY_OK, KEY_RIGHT, KEY_RIGHT, KEY_OK}), walk("item", KEY_RIGHT, 4)})},
        {"smartmapping_port_grid", cards,
         join({after({KEY_OK, KEY_RIGHT, KEY_RIGHT, KEY_OK, KEY_RIGHT, KEY_OK}), walk("tile", KEY_LEFT, 3)})},
        {"smartmapping_screen", cards,
         join({after(toScreen),
               {state("rows"), panel::key(KEY_OK), state("keypad_rows"), closeKeypad(), panel::key(KEY_RIGHT),
                state("columns"), panel::key(KEY_OK), state("keypad_columns"), closeKeypad(), panel::key(KEY_RIGHT),
                state("route"), panel::key(KEY_RIGHT), state("horizontal"), panel::key(KEY_OK),
                state("keypad_horizontal"), closeKeypad(), panel::key(KEY_RIGHT), state("vertical"),
                panel::key(KEY_OK), state("keypad_vertical"), closeKeypad(), panel::key(KEY_RIGHT),
                state("previous"), panel::key(KEY_RIGHT), state("send")}})},
        {"smartmapping_routes", cards,
         join({after(plus(toScreen, {KEY_RIGHT, KEY_RIGHT, KEY_OK})), {state("route1")}, repeat(KEY_RIGHT, 9),
               {state("route10")}, repeat(KEY_RIGHT, 7), {state("cancel")}})},
        {"smartmapping_scan_port", cards,
         join({after({KEY_RIGHT}), {state("preview")}, keys({KEY_OK}), walk("item", KEY_RIGHT, 3),
               {panel::key(KEY_RIGHT), panel::key(KEY_OK), state("grid"), panel::key(KEY_RIGHT),
                state("grid_tile2")}})},
        {"smartmapping_scan_files", cards,
         join({after({KEY_RIGHT, KEY_OK, KEY_LEFT, KEY_OK}), {state("row1")}, keys({KEY_RIGHT}), {state("row2")},
               keys({KEY_RIGHT, KEY_RIGHT}), {state("page2")}, keys({KEY_OK}), {state("chosen")},
               keys({KEY_RIGHT}), {state("previous")}, keys({KEY_BACK, KEY_LEFT}), {state("back_to_rows")},
               // Back to the function list, and on to the next function.
               keys({KEY_BACK, KEY_BACK}), {state("list")}, keys({KEY_RIGHT}), {state("list_cure")}})},
        {"smartmapping_cure", cards,
         join({after({KEY_RIGHT, KEY_RIGHT}), {state("list"), panel::key(KEY_OK), state("confirm")}})},
        {"smartmapping_mapping", cards,
         join({after({KEY_RIGHT, KEY_RIGHT, KEY_RIGHT}), {state("list"), panel::key(KEY_OK), state("switch")}})},
        {"smartmapping_failed", cards,
         join({mapping, {panel::check([] { g_smartmapping->operation_failed(SEND_OP_LOAD_SCAN, RcvFailure::NO_DATA); })}}),
         {hideTip()}},
        {"rcv_recovery", cards, join({{menus(), page(g_rcv_recovery, PAGE_RCV_RECOVERY)}, walk("item", KEY_RIGHT, 3)})},
        {"rcv_recovery_failed", cards,
         {menus(), page(g_rcv_recovery, PAGE_RCV_RECOVERY), panel::check([] {
              g_rcv_recovery->operation_failed(SEND_OP_RECOVERY_CHECK, RcvFailure::BAD_FILE);
              g_rcv_recovery->rcv_self_recovery_file_list();
          })}},
    });
}

// The factory page's own language change and the PC's meet in the image's
// language: in each order they can come before the scaler's notification,
// the panel ends in the language the device holds, every page open drawn
// as it is drawn opened anew in it.
TEST_F(PcLanguageTest, ThePanelsOwnChangeAndThePcsEndInTheLanguageTheDeviceHolds) {
    const std::vector<panel::Step> openFactory = {menus(), page(g_factory, PAGE_FACTORY)};
    const auto chooseEnglish = [] { panel::press({KEY_OK, KEY_RIGHT, KEY_OK}); };   // from Chinese
    struct Case {
        const char* what;
        std::function<void()> meet;
        uint8_t held;
    } cases[] = {
        {"the panel sets English, then the PC sets the saved Chinese back",
         [&] {
             chooseEnglish();
             pcWritesLanguage(LANG_CHINESE);
         },
         LANG_CHINESE},
        {"the PC sets Russian, then the panel sets English",
         [&] {
             pcWritesLanguage(LANG_RUSSIAN);
             chooseEnglish();
         },
         LANG_ENGLISH},
        {"the PC's Russian reaches the panel while the user picks English",
         [&] {
             panel::press({KEY_OK, KEY_RIGHT});
             pcSetsLanguage(LANG_RUSSIAN);
             EXPECT_EQ(g_language, LANG_RUSSIAN);
             EXPECT_EQ(g_factory->findChild<QComboBox*>(QStringLiteral("Box_lang_2"))->currentIndex(), LANG_ENGLISH)
                 << "the language the user is choosing";
             panel::press(KEY_OK);
         },
         LANG_ENGLISH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        setLanguage(LANG_CHINESE);
        openPanel();
        SyncUpdate::listen(ram);
        panel::run(openFactory);
        c.meet();
        scalerPass();
        EXPECT_EQ(ram->QevLanguage(), c.held);
        EXPECT_EQ(g_language, c.held);
        const Shown shown = shownNow();
        closePanel();
        setLanguage(c.held);
        openPanel();
        panel::run(openFactory);
        const Shown fresh = shownNow();
        EXPECT_EQ(missingFrom(shown, fresh), "");
        EXPECT_EQ(missingFrom(fresh, shown), "");
    }
}

}  // namespace
