// The page chain and the shared mode key: every page and menu stacked over
// the main window closes, innermost first, and the user-mode page opens;
// and the test helper that types on the keypad as the knob does.
#include <QDialog>
#include <QEvent>
#include <QSignalSpy>

#include "panel_fixture.h"
#include "ui/frame/mode_key.h"
#include "ui/frame/option.h"
#include "ui/pages/custommode.h"
#include "ui/pages/inputcut.h"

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
