// What every page relies on: the panel's images (drawn at build time, at
// their sizes, with language variants), the host page stack (placement, the
// top page taking the keys again, desktop aliases becoming device keys, a key
// released being the key pressed) and the key driver reaching pages inside
// nested loops.
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QRegularExpression>
#include <QThread>
#include <QWindow>

#include <gtest/gtest.h>

#include <vector>

#include "platform/panel_stack.h"
#include "support/panel_driver.h"
#include "ui/frame/numberkeyboard.h"
#include "ui/frame/panel.h"
#include "core/global.h"

namespace {

// A page that records the keys it is given on release and closes on back
// (or, for `modalChild`, opens a nested page on OK).
class KeyLog : public QDialog {
public:
    explicit KeyLog(std::vector<std::pair<QString, int>>* log, const QString& name, QSize size = {320, 240})
        : log_(log) {
        setObjectName(name);
        setFixedSize(size);
    }
    std::function<void()> onOk;

protected:
    void keyPressEvent(QKeyEvent* e) override { e->accept(); }
    void keyReleaseEvent(QKeyEvent* e) override {
        log_->push_back({objectName(), e->key()});
        if (e->key() == Qt::Key_PowerOff) {
            setAttribute(Qt::WA_DeleteOnClose);
            close();
        }
        if (e->key() == Qt::Key_F6 && onOk) onOk();
    }

private:
    std::vector<std::pair<QString, int>>* log_;
};

TEST(PanelImages, EveryListedImageIsDrawnAtItsSize) {
    QFile qrc(QStringLiteral(VP_SOURCE_DIR "/resources/panel.qrc"));
    ASSERT_TRUE(qrc.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(qrc.readAll());
    QRegularExpression entry(QStringLiteral("<file>(png/[A-Za-z0-9_]+\\.png)</file>"));
    int listed = 0;
    for (auto it = entry.globalMatch(text); it.hasNext(); ++listed) {
        const QString name = QStringLiteral(":/") + it.next().captured(1);
        QLabel probe;
        panel::setPixmap(&probe, name);
        EXPECT_FALSE(probe.pixmap(Qt::ReturnByValue).isNull()) << name.toStdString();
    }
    EXPECT_GT(listed, 50);

    struct Size {
        const char* name;
        int w, h;
    };
    const Size sizes[] = {
        {":/png/machinestate.png", 64, 64}, {":/png/en_machinestate.png", 64, 64},
        {":/png/inputchoose.png", 64, 64},  {":/png/en_inputchoose.png", 90, 64},
        {":/png/ru_inputchoose.png", 96, 76}, {":/png/vn_inputchoose.png", 96, 76},
        {":/png/vn_unsave.png", 24, 36},    {":/png/closeled.png", 24, 36},
        {":/png/lock.png", 16, 16},         {":/png/tools.png", 16, 16},
        {":/png/pointer.png", 9, 12},       {":/png/update.png", 64, 64},
        {":/png/mode_exist.png", 16, 16},
    };
    for (const Size& s : sizes) {
        QLabel probe;
        panel::setPixmap(&probe, QString::fromLatin1(s.name));
        EXPECT_EQ(probe.pixmap(Qt::ReturnByValue).size(), QSize(s.w, s.h)) << s.name;
        EXPECT_EQ(panel::imageOf(&probe), QString::fromLatin1(s.name));
    }

    // The tool icons fill their button's height: their edge stays clear so a
    // focus border drawn by a style is never covered.
    const QImage tool(QStringLiteral(":/png/en_uncall.png"));
    for (int x = 0; x < tool.width(); ++x) {
        EXPECT_EQ(qAlpha(tool.pixel(x, 0)), 0);
        EXPECT_EQ(qAlpha(tool.pixel(x, tool.height() - 1)), 0);
    }
    // Language variants carry their own caption.
    EXPECT_NE(QImage(QStringLiteral(":/png/option.png")), QImage(QStringLiteral(":/png/en_option.png")));
    EXPECT_NE(QImage(QStringLiteral(":/png/ru_option.png")), QImage(QStringLiteral(":/png/vn_option.png")));
}

TEST(PanelText, LanguageRule) {
    const uint8_t saved = g_language;
    const struct {
        uint8_t language;
        const char* text;
    } cases[] = {{0, "zh"}, {1, "en"}, {2, "ru"}, {3, "vn"}, {4, "en"}, {255, "en"}};
    const char* const prefixes[] = {"", "en_", "ru_", "vn_", "en_", "en_"};
    int i = 0;
    for (const auto& c : cases) {
        g_language = c.language;
        EXPECT_EQ(panel::text("zh", "en", "ru", "vn"), QString::fromLatin1(c.text));
        EXPECT_EQ(panel::localizedImage("option"), QStringLiteral(":/png/") + prefixes[i++] + "option.png");
    }
    g_language = saved;
}

// Fitting a text steps its font down to the readable floor and no further,
// raises a form size below the floor to it, and never narrows the letters: a
// text that does not fit there is reported, for its page to give it room.
TEST(PanelText, FittingStopsAtTheReadableFloor) {
    const QString text = QString::fromUtf8("Использовать");
    QFont floor;
    floor.setPixelSize(panel::kLeastTextPixels);
    const int atFloor = panel::widestLine(floor, text);
    struct Case {
        int startPixels;
        int room;
        bool fits;
        int pixels;   // 0: between the floor and the start
    } cases[] = {{12, 1000, true, 12}, {12, atFloor, true, 0},       {12, atFloor - 1, false, panel::kLeastTextPixels},
                 {12, atFloor / 3, false, panel::kLeastTextPixels}, {6, 1000, true, panel::kLeastTextPixels}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.startPixels << " px in " << c.room);
        QFont font;
        font.setPixelSize(c.startPixels);
        EXPECT_EQ(panel::shrinkToFit(font, text, c.room), c.fits);
        EXPECT_TRUE(panel::readable(font));
        EXPECT_EQ(font.stretch(), int(QFont::Unstretched));
        if (c.pixels) {
            EXPECT_EQ(font.pixelSize(), c.pixels);
        }
        if (c.fits) {
            EXPECT_LE(panel::widestLine(font, text), c.room);
        }
    }
    // A form's point size below the floor is raised to a readable one.
    QFont points;
    points.setPointSize(6);
    EXPECT_TRUE(panel::shrinkToFit(points, text, 1000));
    EXPECT_TRUE(panel::readable(points));
}

TEST(PanelStack, PagesLieWhereTheDeviceShowsThem) {
    std::vector<std::pair<QString, int>> log;
    auto* full = new KeyLog(&log, "full");
    full->show();
    auto* tip = new KeyLog(&log, "tip", {120, 120});
    tip->setGeometry(100, 60, 120, 120);
    tip->show();
    auto* keypad = new NumberKeyboard();
    keypad->show();
    auto* odd = new KeyLog(&log, "odd", {200, 100});
    odd->move(500, 400);   // where a desktop would put it
    odd->show();
    panel::settle();
    EXPECT_EQ(full->geometry().topLeft(), QPoint(0, 0));
    EXPECT_EQ(tip->geometry().topLeft(), QPoint(100, 60));
    EXPECT_EQ(keypad->geometry().topLeft(), QPoint(160, 0));
    EXPECT_EQ(odd->geometry().topLeft(), QPoint(60, 70));   // centred on the panel as the device's screen does
    EXPECT_EQ(pf::PanelStack::instance()->top(), odd);
    EXPECT_EQ(QApplication::activeWindow(), odd);
    delete odd;
    delete keypad;
    delete tip;
    delete full;
    panel::settle();
}

TEST(PanelStack, TopPageTakesTheKeysAndAliasesBecomeDeviceKeys) {
    std::vector<std::pair<QString, int>> log;
    auto* below = new KeyLog(&log, "below");
    below->show();
    auto* above = new KeyLog(&log, "above");
    above->show();
    panel::settle();

    // A key the window system still gives to the page below (its focus
    // lags behind a page change) reaches the top page, mapped as well.
    for (const int key : {int(Qt::Key_F5), int(Qt::Key_Left)}) {
        for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent e(type, key, Qt::NoModifier);
            QApplication::sendEvent(below, &e);
        }
    }
    const std::vector<std::pair<QString, int>> redirected = {{"above", Qt::Key_F5}, {"above", Qt::Key_F4}};
    EXPECT_EQ(log, redirected);
    log.clear();

    // Desktop keys reach the page as the device's keys; Escape does not
    // close a dialog behind the page's back.
    panel::press({Qt::Key_Left, Qt::Key_Right, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape});
    ASSERT_EQ(log.size(), 5u);
    const int expected[] = {Qt::Key_F4, Qt::Key_F5, Qt::Key_F6, Qt::Key_F6, Qt::Key_PowerOff};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(log[i].first, QStringLiteral("above"));
        EXPECT_EQ(log[i].second, expected[i]);
    }
    // The back key closed "above": the page below takes the keys again.
    EXPECT_EQ(pf::PanelStack::instance()->top(), below);
    EXPECT_EQ(QApplication::activeWindow(), below);
    panel::press(Qt::Key_F4);
    EXPECT_EQ(log.back(), std::make_pair(QStringLiteral("below"), int(Qt::Key_F4)));
    delete below;
    panel::settle();
}

TEST(PanelStack, AKeyReleasedIsTheKeyPressed) {
    // A key tool lends a free key code to a key symbol the window system's key
    // map lacks and takes it back right after the release: a release read
    // after that names no key, or the next one lent the code. The page, which
    // acts on the release, still gets the key that was pressed.
    std::vector<std::pair<QString, int>> log;
    auto* page = new KeyLog(&log, "page");
    QPointer<QWidget> alive(page);
    page->show();
    panel::settle();
    QWindow* window = page->windowHandle();
    ASSERT_NE(window, nullptr);
    struct Step {
        QEvent::Type type;
        int key;
        quint32 code;   // the window system's key code; 0: none
    };
    const Step steps[] = {
        {QEvent::KeyPress, Qt::Key_Stop, 8},        // mode, on a lent code
        {QEvent::KeyPress, Qt::Key_F5, 72},         // another key held meanwhile
        {QEvent::KeyRelease, 0, 8},                 // the loan has ended
        {QEvent::KeyRelease, Qt::Key_F5, 72},
        {QEvent::KeyPress, Qt::Key_F4, 8},          // the code lent again
        {QEvent::KeyRelease, Qt::Key_F6, 8},        // and to another key before the release was read
        {QEvent::KeyPress, Qt::Key_F6, 0},          // a key without a code stands as it is
        {QEvent::KeyRelease, Qt::Key_F6, 0},
        {QEvent::KeyPress, Qt::Key_Escape, 9},      // a desktop alias, released after a change
        {QEvent::KeyRelease, 0, 9},
    };
    for (const Step& step : steps) {
        QKeyEvent e(step.type, step.key, Qt::NoModifier, step.code, 0, 0);
        QApplication::sendEvent(window, &e);
    }
    const std::vector<std::pair<QString, int>> expected = {
        {"page", Qt::Key_Stop}, {"page", Qt::Key_F5}, {"page", Qt::Key_F4}, {"page", Qt::Key_F6},
        {"page", Qt::Key_PowerOff}};
    EXPECT_EQ(log, expected);
    panel::settle();
    // The back key closed the page.
    EXPECT_TRUE(alive.isNull());
    delete alive.data();
    panel::settle();
}

TEST(PanelDriver, KeysReachPagesInsideNestedLoops) {
    std::vector<std::pair<QString, int>> log;
    auto* menu = new KeyLog(&log, "menu");
    menu->onOk = [&log] {
        auto* sub = new KeyLog(&log, "sub");
        sub->onOk = [&log] {
            KeyLog subsub(&log, "subsub");
            subsub.exec();
        };
        sub->exec();
    };
    menu->show();
    panel::settle();
    int depthInside = 0;
    panel::run({panel::key(Qt::Key_F6),                 // menu opens sub (nested loop)
                panel::key(Qt::Key_F5),                 // goes to sub
                panel::key(Qt::Key_F6),                 // sub opens subsub (second loop)
                panel::check([&] { depthInside = QThread::currentThread()->loopLevel(); }),
                panel::key(Qt::Key_PowerOff),           // closes subsub
                panel::key(Qt::Key_PowerOff),           // closes sub
                panel::key(Qt::Key_F4)});               // menu again
    EXPECT_EQ(depthInside, 2);
    const std::vector<std::pair<QString, int>> expected = {
        {"menu", Qt::Key_F6}, {"sub", Qt::Key_F5},       {"sub", Qt::Key_F6},
        {"subsub", Qt::Key_PowerOff}, {"sub", Qt::Key_PowerOff}, {"menu", Qt::Key_F4}};
    EXPECT_EQ(log, expected);
    delete menu;
    panel::settle();
}

}  // namespace
