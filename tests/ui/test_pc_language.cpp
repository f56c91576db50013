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
    // The panel's screen as a shot, and the fit check of the pages in view.
    static void shootScreen(const QString& name) {
        const QString shot = panel::inLanguage(name);
        panel::saveShot(panel::grabScreen(), shot);
        for (QWidget* page : pagesInView())
            panel::expectTextsFit(page, shot + QLatin1Char('/') + QLatin1String(page->metaObject()->className()));
    }

    // Closes every page and the main window, as at a restart of the
    // program; the board, the settings and the parameter image stay.
    static void closePanel() {
        if (g_qround_bar) QRoundProgressBar::del_qround_bar();
        delete SyncUpdate::p_SyncUpdate;
        SyncUpdate::p_SyncUpdate = nullptr;
        closePages();
    }

    // Opens the screen in `from`, has the PC set `to`, and checks that it
    // shows what it shows opened anew after the PC set `to` at its first
    // answer, before the panel was up.
    void expectFollows(const Screen& s, uint8_t from, uint8_t to) {
        SCOPED_TRACE(std::string(s.name) + " from " + kSuffix[from] + " to " + kSuffix[to]);
        const QString name = QString::fromLatin1(s.name);
        Shown relabelled, fresh;
        auto run = [&s](panel::Step shown) {
            std::vector<panel::Step> steps = s.open;
            steps.push_back(panel::check(shown));
            steps.insert(steps.end(), s.close.begin(), s.close.end());
            panel::run(steps);
        };

        setLanguage(from);
        openPanel(s.home);
        SyncUpdate::listen(ram);
        run([&] {
            pcSetsLanguage(to);
            EXPECT_EQ(g_language, to);
            relabelled = shownNow();
            shootScreen(name + QStringLiteral("_pc_changed"));
        });
        closePanel();

        setLanguage(from);
        startWithPcSetting(to);
        EXPECT_EQ(g_language, to);
        if (!s.home) panel::press(KEY_OK);   // the home screen opens the main menu
        run([&] {
            fresh = shownNow();
            shootScreen(name + QStringLiteral("_pc_first_answer"));
        });
        closePanel();

        const std::string kept = missingFrom(relabelled, fresh);
        const std::string lacking = missingFrom(fresh, relabelled);
        EXPECT_TRUE(kept.empty() && lacking.empty()) << "relabelled while open, the panel shows\n"
                                                     << kept << "where opened anew it shows\n"
                                                     << lacking;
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
        {"mainwindow", nullptr, {}},
        {"mainwindow_call_grid", inUse, keys({KEY_LEFT, KEY_OK, KEY_RIGHT, KEY_RIGHT, KEY_OK})},
        {"mainwindow_save_grid", inUse, keys({KEY_LEFT, KEY_OK, KEY_LEFT, KEY_OK})},
        {"machinestate", nullptr, {page(g_machinestate, PAGE_MACHINE_STATE)}},
        {"settings_menu", nullptr, {page(g_option, PAGE_OPTION)}},
        {"usb_notice", nullptr, {panel::check([] { g_tip->tip_create(TIP::TIP_USB_IN); })}, {hideTip()}},
        // Asked for from a transport thread: shown from the event loop.
        {"firmware_update", nullptr, {panel::check([] { g_mainwindow->update_start(); }), panel::check([] {})}},
    });
}

TEST_F(PcLanguageTest, SourceCropLayoutAndUserModePagesFollow) {
    auto inUse = [this] { deviceInUse(); };
    const panel::Step menu = page(g_option, PAGE_OPTION);
    expectScreensFollow({
        {"inputchoose", inUse, {page(g_inputchoose, PAGE_INPUT_CHOOSE)}},
        {"inputchoose_entries", inUse,
         join({{page(g_inputchoose, PAGE_INPUT_CHOOSE)}, keys({KEY_OK, KEY_LEFT, KEY_RIGHT, KEY_OK, KEY_RIGHT})})},
        {"custommode_empty", nullptr, {page(g_custommode, PAGE_CUSTOM_MODE)}},
        {"custommode", inUse, {page(g_custommode, PAGE_CUSTOM_MODE)}},
        {"inputcut", inUse, {menu, page(g_inputcut, PAGE_INPUT_CUT)}},
        {"inputcut_editing", inUse,
         join({{menu, page(g_inputcut, PAGE_INPUT_CUT)}, keys({KEY_OK, KEY_RIGHT, KEY_RIGHT, KEY_OK})})},
        {"inputcut_keypad", inUse,
         join({{menu, page(g_inputcut, PAGE_INPUT_CUT)}, keys({KEY_OK, KEY_RIGHT, KEY_RIGHT, KEY_OK}),
               {keypad("lineEdit_W")}}),
         {closeKeypad()}},
        {"imagelayout", inUse, {menu, page(g_imagelayout, PAGE_IMAGE_LAYOUT)}},
        {"imagelayout_window2", inUse, join({{menu, page(g_imagelayout, PAGE_IMAGE_LAYOUT)}, keys({KEY_RIGHT})})},
        {"edidset", inUse, {page(g_inputchoose, PAGE_INPUT_CHOOSE), page(g_edidset, PAGE_EDID_SET)}},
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
        {"output_menu", nullptr, {menus(), page(g_outputset, PAGE_OUTPUT_SET)}},
        {"picture_menu", nullptr, {menus(), page(g_imagequality, PAGE_IMAGE_QUALITY)}},
        {"link_menu", nullptr, {menus(), page(g_linkoption, PAGE_LINK_OPTION)}},
        {"advanced_menu", nullptr, {menus(), page(g_advancedoption, PAGE_ADVANCED_OPTION)}},
        {"ledset", nullptr, {menus(), page(g_ledset, PAGE_LED_SET)}},
        {"ledset_keypad", nullptr, {menus(), page(g_ledset, PAGE_LED_SET), keypad("lineEdit_ledw")}, {closeKeypad()}},
        {"netset", nullptr, {menus(), page(g_netset, PAGE_NET_SET)}},
        {"lcdshow", nullptr, {menus(), page(g_lcdshow, PAGE_LCD_SHOW)}},
        {"test_chart", nullptr, {menus(), page(g_test_chart, PAGE_TEST_CHART)}},
        {"othersetup", [this] { deviceInUse(); }, {menus(), page(g_othersetup, PAGE_OTHER_SETUP)}},
        {"factory", nullptr, {menus(), page(g_factory, PAGE_FACTORY)}},
        {"quality", nullptr, {menus(), page(g_quality, PAGE_QUALITY)}},
        {"temperature", nullptr, {menus(), page(g_temperature, PAGE_TEMPERATURE)}},
        {"linkcom", nullptr, {menus(), page(g_linkcom, PAGE_LINK_COM)}},
        {"linkwlan", nullptr, {menus(), page(g_linkwlan, PAGE_LINK_WLAN)}},
        {"factoryage", nullptr, {menus(), page(g_factoryage, PAGE_FACTORY_AGE)}},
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
        {"smartmapping_cabinet", cards, mapping},
        {"smartmapping_cabinet_keypad", cards, join({mapping, {keypad("lineEdit_X")}}), {closeKeypad()}},
        {"smartmapping_port", cards, after({KEY_OK, KEY_RIGHT, KEY_RIGHT, KEY_OK})},
        {"smartmapping_port_grid", cards, after({KEY_OK, KEY_RIGHT, KEY_RIGHT, KEY_OK, KEY_RIGHT, KEY_OK, KEY_LEFT})},
        {"smartmapping_screen", cards, after(toScreen)},
        {"smartmapping_routes", cards, after(plus(toScreen, {KEY_RIGHT, KEY_RIGHT, KEY_OK}))},
        {"smartmapping_scan_port", cards, after({KEY_RIGHT, KEY_OK})},
        {"smartmapping_scan_files", cards, after({KEY_RIGHT, KEY_OK, KEY_LEFT, KEY_OK})},
        {"smartmapping_cure", cards, after({KEY_RIGHT, KEY_RIGHT})},
        {"smartmapping_mapping", cards, after({KEY_RIGHT, KEY_RIGHT, KEY_RIGHT})},
        {"smartmapping_failed", cards,
         join({mapping, {panel::check([] { g_smartmapping->operation_failed(SEND_OP_LOAD_SCAN, RcvFailure::NO_DATA); })}}),
         {hideTip()}},
        {"rcv_recovery", cards, {menus(), page(g_rcv_recovery, PAGE_RCV_RECOVERY)}},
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
