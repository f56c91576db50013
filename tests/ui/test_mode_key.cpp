// The page chain and the shared mode key: every page and menu stacked over
// the main window closes, innermost first, and the user-mode page opens;
// keys that arrive while a page change is still under way; and the test
// helper that types on the keypad as the knob does.
#include <QAbstractButton>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "panel_fixture.h"
#include "platform/panel_stack.h"
#include "ui/frame/machinestate.h"
#include "ui/frame/mode_key.h"
#include "ui/frame/option.h"
#include "ui/pages/custommode.h"
#include "ui/pages/inputcut.h"
#include "ui/settings/ledset.h"

namespace {

// Records the order in which watched pages close.
class CloseRecorder : public QObject {
public:
    void watch(QWidget* w) { w->installEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Close) closed.append(o->objectName());
        return false;
    }
    QStringList closed;
};

class ModeKeyTest : public PanelTest {
protected:
    void TearDown() override {
        g_option = nullptr;
        g_inputcut = nullptr;
        g_custommode = nullptr;
        PanelTest::TearDown();
    }
};

TEST_F(ModeKeyTest, ClosesTheWholeChainInnermostFirstAndOpensUserModes) {
    openPanel();
    CloseRecorder recorder;
    QPointer<Option> menu;
    QPointer<InputCut> crop;
    panel::run({panel::keys({panel::KEY_RIGHT, panel::KEY_RIGHT, panel::KEY_RIGHT}), panel::key(panel::KEY_OK),
                panel::check([&] {
                    ASSERT_NE(g_option, nullptr);
                    menu = g_option;
                    recorder.watch(g_option);
                    g_option->on_input_cut_clicked();   // a page over the menu, run with exec()
                }),
                panel::check([&] {
                    ASSERT_NE(g_inputcut, nullptr);
                    crop = g_inputcut;
                    recorder.watch(g_inputcut);
                    EXPECT_EQ(panel::openChain(), (QList<QWidget*>{g_inputcut, g_option}));
                    mode_key_to_user_modes();
                })});
    EXPECT_EQ(recorder.closed, (QStringList{QStringLiteral("InputCut"), QStringLiteral("Option")}));
    EXPECT_EQ(g_inputcut, nullptr);
    EXPECT_EQ(g_option, nullptr);
    EXPECT_TRUE(menu.isNull());   // deleted on close
    EXPECT_TRUE(crop.isNull());
    ASSERT_NE(g_custommode, nullptr);
    EXPECT_TRUE(g_custommode->isVisible());
    EXPECT_EQ(g_page_focus, PAGE_CUSTOM_MODE);
    EXPECT_EQ(g_mode_shortcut_key, 1);
    EXPECT_TRUE(panel::openChain().isEmpty());
    EXPECT_TRUE(g_mainwindow->isVisible());
}

TEST_F(ModeKeyTest, PagesClosedByBackLeaveTheChain) {
    openPanel();
    panel::run({panel::keys({panel::KEY_RIGHT, panel::KEY_RIGHT, panel::KEY_RIGHT}), panel::key(panel::KEY_OK),
                panel::check([] { g_option->on_input_cut_clicked(); }),
                panel::key(panel::KEY_BACK),   // the crop page closes onto the menu
                panel::check([] { EXPECT_EQ(panel::openChain(), QList<QWidget*>{g_option}); }),
                panel::key(panel::KEY_MODE)});
    EXPECT_EQ(g_option, nullptr);
    ASSERT_NE(g_custommode, nullptr);
    EXPECT_EQ(g_page_focus, PAGE_CUSTOM_MODE);
}

TEST_F(ModeKeyTest, HomeScreenModeKeyOpensUserModesOverTheMainWindow) {
    openPanel(true);
    panel::press(panel::KEY_MODE);
    EXPECT_EQ(g_lockwindow, nullptr);
    ASSERT_NE(g_custommode, nullptr);
    EXPECT_EQ(panel::activePage(), g_custommode);
    EXPECT_EQ(g_mode_shortcut_key, 1);
}

// A fast hand: the first key starts a page change, and the keys after it
// arrive while the change still waits for the window system to catch up
// (posted before the change completes, as the window system queues them);
// each reaches the page on top when it is delivered, which may close the
// page the change was for before the window system gave it the focus. Run
// with the page trace on and off.
struct Burst {
    const char* name;
    std::vector<int> keys;
    std::vector<std::string> shown;   // the pages the keys open, in order
    const char* top;                  // the page on top at the end
    uint8_t focus;                    // g_page_focus at the end
};
const Burst kBursts[] = {
    {"mode_back", {panel::KEY_MODE, panel::KEY_BACK}, {"CustomMode", "LockWindow"}, "LockWindow", PAGE_HOME},
    {"mode_back_ok",
     {panel::KEY_MODE, panel::KEY_BACK, panel::KEY_OK},
     {"CustomMode", "LockWindow"},
     "MainWindow",
     PAGE_MAIN},
    // The device information page runs its own loop inside the change.
    {"mode_back_ok_ok_back",
     {panel::KEY_MODE, panel::KEY_BACK, panel::KEY_OK, panel::KEY_OK, panel::KEY_BACK},
     {"CustomMode", "LockWindow", "MachineState"},
     "MainWindow",
     PAGE_MAIN},
};

// Records the class of each page shown.
class ShowRecorder : public QObject {
public:
    ShowRecorder() { qApp->installEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Show && o->isWidgetType() && static_cast<QWidget*>(o)->isWindow())
            shown.push_back(o->metaObject()->className());
        return false;
    }
    std::vector<std::string> shown;
};

// What the window system reports as its own errors (on X, a request it
// refused, such as the focus given to a window not viewable), collected
// while it lives.
class WindowSystemErrors {
public:
    WindowSystemErrors() {
        collected_ = &messages_;
        previous_ = qInstallMessageHandler(&WindowSystemErrors::handle);
    }
    ~WindowSystemErrors() {
        qInstallMessageHandler(previous_);
        collected_ = nullptr;
    }
    // After a round trip to the window system, so that an error for a
    // request already made has come back.
    QStringList seen() const {
        QGuiApplication::sync();
        panel::settle();
        return messages_;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (collected_ && QByteArray(context.category ? context.category : "").startsWith("qt.qpa") &&
            text.contains(QLatin1String("error"), Qt::CaseInsensitive))
            collected_->append(text);
        if (previous_) previous_(type, context, text);
    }
    static QStringList* collected_;
    static QtMessageHandler previous_;
    QStringList messages_;
};
QStringList* WindowSystemErrors::collected_ = nullptr;
QtMessageHandler WindowSystemErrors::previous_ = nullptr;

// The window system gives the focus on its own time; offscreen at once.
bool activeIsTop() {
    return waitUntil([] { return QApplication::activeWindow() == pf::PanelStack::instance()->top(); },
                     std::chrono::seconds(2));
}

// Keys that come while the window system is still showing a page: on the X
// window system (x11_page_changes), which shows a page on its own time and
// where the page stack has them wait; the other platforms show a page as it
// is opened.
class PageChangeTest : public ModeKeyTest {
protected:
    void SetUp() override {
        ModeKeyTest::SetUp();
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "runs on the X window system (x11_page_changes)";
    }
    void TearDown() override {
        pf::PanelStack::instance()->setTrace(false);
        ModeKeyTest::TearDown();
    }
};

class KeysDuringAPageChange : public PageChangeTest, public testing::WithParamInterface<std::tuple<int, bool>> {};

TEST_P(KeysDuringAPageChange, ReachThePageOnTopAndOnlyItIsReported) {
    const Burst& burst = kBursts[std::get<0>(GetParam())];
    const bool trace = std::get<1>(GetParam());
    pf::PanelStack* stack = pf::PanelStack::instance();
    openPanel();
    stack->setTrace(trace);
    ShowRecorder recorder;
    WindowSystemErrors errors;
    testing::internal::CaptureStdout();
    // From the program's own loop, as the window system delivers them.
    QEventLoop loop;
    QMetaObject::invokeMethod(
        qApp,
        [&] {
            panel::key(burst.keys.front())();
            for (size_t i = 1; i < burst.keys.size(); ++i) {
                const int k = burst.keys[i];
                QMetaObject::invokeMethod(qApp, [k] { panel::key(k)(); }, Qt::QueuedConnection);
            }
            QMetaObject::invokeMethod(qApp, [&] { loop.quit(); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    loop.exec();
    panel::settle();
    const QString out = QString::fromStdString(testing::internal::GetCapturedStdout());

    EXPECT_EQ(recorder.shown, burst.shown);
    ASSERT_NE(stack->top(), nullptr);
    EXPECT_STREQ(stack->top()->metaObject()->className(), burst.top);
    EXPECT_TRUE(activeIsTop());
    EXPECT_EQ(g_page_focus, burst.focus);
    EXPECT_EQ(g_custommode, nullptr);
    EXPECT_EQ(g_machinestate, nullptr);
    EXPECT_EQ(g_lockwindow != nullptr, burst.focus == PAGE_HOME);

    // Every page the keys opened was closed again before the window system
    // had given it the focus, except the one on top at the end: only that
    // one is reported, and only when it is not the main window reported
    // before the keys.
    std::vector<std::string> reports;
    for (const QString& line : out.split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("panel top: "))) reports.push_back(line.mid(11).toStdString());
    std::vector<std::string> expected;
    if (trace && std::string(burst.top) != "MainWindow") expected.push_back(burst.top);
    EXPECT_EQ(reports, expected) << out.toStdString();
    // No page was given the focus before the window system showed it.
    const QStringList refused = errors.seen();
    EXPECT_TRUE(refused.isEmpty()) << refused.join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Bursts, KeysDuringAPageChange,
                         testing::Combine(testing::Range(0, int(std::size(kBursts))), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<int, bool>>& info) {
                             return std::string(kBursts[std::get<0>(info.param)].name) +
                                    (std::get<1>(info.param) ? "_trace" : "_quiet");
                         });

// Records the deepest event-loop level at which a key reached a page.
class KeyDepth : public QObject {
public:
    KeyDepth() { qApp->installEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::KeyRelease && o->isWidgetType() && static_cast<QWidget*>(o)->isWindow())
            deepest = std::max(deepest, QThread::currentThread()->loopLevel());
        return false;
    }
    int deepest = 0;
};

// A fast hand on the main menu queues many keys while the first of them
// opens the device information page (which runs its own loop): OK opens the
// page, back closes it, over and over. Each key reaches the page on top in
// its turn, and none is delivered inside the delivery of another: however
// many keys wait, a key reaches a page no deeper than inside the one loop
// that page runs.
TEST_F(PageChangeTest, ManyKeysQueuedDuringAChangeReachTheTopInTurnWithoutNesting) {
    constexpr int kOpenings = 150;   // 300 keys
    openPanel();
    ASSERT_TRUE(activeIsTop());
    ShowRecorder recorder;
    KeyDepth depth;
    WindowSystemErrors errors;
    int base = -1;
    QEventLoop loop;
    QMetaObject::invokeMethod(
        qApp,
        [&] {
            base = QThread::currentThread()->loopLevel();
            for (int i = 0; i < kOpenings; ++i)
                for (int k : {panel::KEY_OK, panel::KEY_BACK})
                    QMetaObject::invokeMethod(qApp, [k] { panel::key(k)(); }, Qt::QueuedConnection);
            QMetaObject::invokeMethod(qApp, [&] { loop.quit(); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    loop.exec();
    // On until the page stack has handed on every key: a slow build (a
    // sanitizer's) takes longer than one settling allows.
    constexpr qint64 kMostWaitMs = 120000;
    QElapsedTimer waited;
    waited.start();
    do {
        panel::settle();
    } while (!pf::PanelStack::instance()->settled() && waited.elapsed() < kMostWaitMs);

    EXPECT_EQ(recorder.shown, std::vector<std::string>(kOpenings, "MachineState"));
    ASSERT_NE(pf::PanelStack::instance()->top(), nullptr);
    EXPECT_EQ(pf::PanelStack::instance()->top(), g_mainwindow);
    EXPECT_EQ(g_machinestate, nullptr);
    EXPECT_EQ(g_lockwindow, nullptr);
    EXPECT_EQ(g_page_focus, PAGE_MAIN);
    EXPECT_TRUE(activeIsTop());
    ASSERT_GE(base, 1);
    EXPECT_LE(depth.deepest, base + 1) << "keys nested inside one another";
    const QStringList refused = errors.seen();
    EXPECT_TRUE(refused.isEmpty()) << refused.join(QLatin1Char('\n')).toStdString();
}

// A page closed by its own button before the window system has shown it
// (a tap on the device information page's back button, on the keypad's
// cancel button): the window system refuses no request of the program (the
// focus given to a window no longer viewable), the page under it is active
// again, and the next key reaches it.
TEST_F(PageChangeTest, APageClosedByItsOwnButtonBeforeItIsShownHandsTheKeysBack) {
    const struct {
        const char* what;
        std::function<void()> open;          // the pages under the one closed
        std::function<QAbstractButton*()> button;
        std::function<QWidget*()> under;
        std::function<int()> focus;          // the focus of the page under, which the next key moves
    } cases[] = {
        {"the device information page over the main menu", [] {},
         [] { return g_machinestate->findChild<QAbstractButton*>(QStringLiteral("Button_back")); },
         [] { return static_cast<QWidget*>(g_mainwindow); }, [] { return int(g_mainwindow->ui_select); }},
        {"the keypad over the LED size page",
         [] {
             g_ledset = new ledset();
             panel::chainPage(g_ledset);
             g_page_focus = PAGE_LED_SET;
             g_ledset->show();
         },
         [] { return g_numberkeyboard->findChild<QAbstractButton*>(QStringLiteral("Button_close")); },
         [] { return static_cast<QWidget*>(g_ledset); }, [] { return int(g_ledset->ui_select); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        openPanel();
        c.open();
        panel::settle();
        ASSERT_TRUE(activeIsTop());
        const int before = c.focus();
        WindowSystemErrors errors;
        panel::run({panel::key(panel::KEY_OK),   // opens the page with its own loop
                    panel::check([&] {
                        QAbstractButton* button = c.button();
                        ASSERT_NE(button, nullptr);
                        button->click();
                    })});
        QWidget* under = c.under();
        ASSERT_NE(under, nullptr);
        EXPECT_EQ(pf::PanelStack::instance()->top(), under);
        EXPECT_TRUE(activeIsTop());
        const QStringList refused = errors.seen();
        EXPECT_TRUE(refused.isEmpty()) << refused.join(QLatin1Char('\n')).toStdString();
        panel::press(panel::KEY_RIGHT);
        EXPECT_NE(c.focus(), before) << "the key did not reach the page under the one closed";
        TearDown();
        SetUp();
    }
}

// A page stand-in that asks for a number on the keypad and keeps the answer.
class NumberPage : public QDialog {
public:
    NumberPage() {
        connect(g_numberkeyboard, &NumberKeyboard::sendKeyBoardUIDataToLineEdit, this,
                [this](const QString& t) { answers.append(t); });
    }
    void ask(const QString& shown) {
        g_numberkeyboard->label_show(QStringLiteral("W"), shown);
        g_numberkeyboard->exec();
    }
    QStringList answers;
};

TEST_F(ModeKeyTest, TypeOnKeypadEntersTheDigitsAndConfirms) {
    openPanel();
    struct Case {
        const char* shown;
        const char* typed;
    };
    // Digits on both sides of the keypad's walk, 0 included; empty deletes.
    const Case cases[] = {{"1", "1920"}, {"5", "1080"}, {"77", "90"}, {"4096", ""}, {"0", "7"}};
    for (const Case& c : cases) {
        NumberPage page;
        page.show();
        panel::run({panel::check([&] { page.ask(QString::fromLatin1(c.shown)); }),
                    panel::typeOnKeypad(QString::fromLatin1(c.typed))});
        EXPECT_FALSE(g_numberkeyboard->isVisible());
        EXPECT_EQ(page.answers, QStringList{QString::fromLatin1(c.typed)}) << c.typed;
    }
}

TEST_F(ModeKeyTest, TypeOnKeypadNoConfirmLeavesTheKeypadShowingTheDigits) {
    openPanel();
    NumberPage page;
    page.show();
    panel::run({panel::check([&] { page.ask(QStringLiteral("3")); }), panel::typeOnKeypadNoConfirm(QStringLiteral("64")),
                panel::check([&] {
                    EXPECT_TRUE(g_numberkeyboard->isVisible());
                    EXPECT_EQ(g_numberkeyboard->shownText(), QStringLiteral("64"));
                    EXPECT_TRUE(page.answers.isEmpty());
                }),
                panel::key(panel::KEY_BACK)});
    EXPECT_FALSE(g_numberkeyboard->isVisible());
    EXPECT_TRUE(page.answers.isEmpty());
}

}  // namespace
