// The keypad worked by the knob and OK: what it shows and what it hands back.
#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <gtest/gtest.h>

#include "core/global.h"
#include "support/panel_shots.h"
#include "ui/frame/my_lineedit.h"
#include "ui/frame/numberkeyboard.h"
#include "ui/frame/panel.h"

namespace {

// Sends a press and then its release, as a real key does. The tests use F4 for left, F5 for right,
// F6 for OK and PowerOff for back.
void release(QWidget* w, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QKeyEvent rel(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(w, &rel);
}

// Index of a script character in the keypad's walking order.
uint8_t keyIndex(char c) {
    // KEY_1 is index 0 and the digits follow in order, so '4' gives 3. The default branch is meant
    // for '1' to '9' only: run() would never finish walking to an index that no key has.
    switch (c) {
        case '0': return NumberKeyboard::KEY_0;
        case 'C': return NumberKeyboard::KEY_CLEAR;
        case 'X': return NumberKeyboard::KEY_DELETE;
        case 'c': return NumberKeyboard::KEY_CLOSE;
        case 'O': return NumberKeyboard::KEY_OK;
        default: return uint8_t(NumberKeyboard::KEY_1 + (c - '1'));
    }
}

// Walks to each key of the script with the knob and presses OK on it; 'B' is the back key.
void run(NumberKeyboard& kb, const std::string& script) {
    for (char c : script) {
        // Back is not a key on the pad, so it is sent from wherever the focus is, without a walk.
        if (c == 'B') {
            release(&kb, Qt::Key_PowerOff);
            continue;
        }
        // The walk starts at the current focus, which stays where the last key left it, and wraps
        // from OK to 1 when the target lies behind.
        const uint8_t target = keyIndex(c);
        while (kb.ui_select != target) release(&kb, Qt::Key_F5);
        release(&kb, Qt::Key_F6);
    }
}

// A keypad opened with a value, the keys pressed on it, and the text it should then show. When
// emitted is false, no signal may come and emitted_text is not looked at.
struct KeypadCase {
    const char* opened_with;
    const char* script;
    const char* shown;
    bool emitted;
    const char* emitted_text;
};

class KeypadTest : public ::testing::TestWithParam<KeypadCase> {};

TEST_P(KeypadTest, ScriptGivesShownAndEmittedText) {
    const KeypadCase& c = GetParam();
    NumberKeyboard kb;
    QSignalSpy spy(&kb, &NumberKeyboard::sendKeyBoardUIDataToLineEdit);
    kb.label_show(QStringLiteral("W"), QString::fromLatin1(c.opened_with));
    run(kb, c.script);
    EXPECT_EQ(kb.shownText(), QString::fromLatin1(c.shown));
    // Asserted, not just expected, because the next check reads the first signal and needs it to
    // exist. More than one signal fails as well.
    ASSERT_EQ(spy.count(), c.emitted ? 1 : 0);
    if (c.emitted) {
        EXPECT_EQ(spy.at(0).at(0).toString(), QString::fromLatin1(c.emitted_text));
    }
}

// In "X7O" on 120, the delete leaves 12 and counts as an edit, so 7 appends and OK sends 127. In
// "00O" on 7, the first 0 replaces the 7 and the second appends, so leading zeros are kept as
// typed.
INSTANTIATE_TEST_SUITE_P(
    Scripts, KeypadTest,
    ::testing::Values(KeypadCase{"1920", "5", "5", false, ""},            // first digit replaces the value
                      KeypadCase{"1920", "5O", "5", true, "5"},
                      KeypadCase{"", "X", "", false, ""},                 // delete on empty stays empty
                      KeypadCase{"120", "X", "12", false, ""},
                      KeypadCase{"120", "X7O", "127", true, "127"},       // digits append to what remains
                      KeypadCase{"1920", "C", "0", false, ""},
                      KeypadCase{"1920", "C4O", "4", true, "4"},          // C's 0 is replaced
                      KeypadCase{"1920", "12B", "12", false, ""},         // back emits nothing
                      KeypadCase{"1920", "12c", "12", false, ""},         // close emits nothing
                      KeypadCase{"1920", "O", "1920", true, "1920"},      // nothing typed: shown value
                      KeypadCase{"1920", "90O", "90", true, "90"},        // 0 after 9 appends
                      KeypadCase{"7", "00O", "00", true, "00"}));

TEST(Keypad, KnobWrapsAndMovesTheFocusStyle) {
    NumberKeyboard kb;
    // Focus changes only the border; digits and OK keep their own background, so each kind of key
    // needs its own pair of styles.
    const QString digitFocused = QStringLiteral("background-color: rgb(255, 255, 255);border:1px solid rgb(255,171,84);");
    const QString digitNormal = QStringLiteral("background-color: rgb(255, 255, 255);border:1px ;");
    const QString okFocused = QStringLiteral("background-color: rgb(71, 119, 255);border:1px solid rgb(255,171,84);");
    const QString okNormal = QStringLiteral("background-color: rgb(71, 119, 255);border:1px ;");
    EXPECT_EQ(kb.ui_select, NumberKeyboard::KEY_1);
    EXPECT_EQ(kb.key(0)->styleSheet(), digitFocused);

    // Both wraps are checked on the key that loses the focus too, since a style left behind would
    // show two focused keys.
    release(&kb, Qt::Key_F4);   // left on 0 wraps to OK
    EXPECT_EQ(kb.ui_select, NumberKeyboard::KEY_OK);
    EXPECT_EQ(kb.focused, kb.key(NumberKeyboard::KEY_OK));
    EXPECT_EQ(kb.key(NumberKeyboard::KEY_OK)->styleSheet(), okFocused);
    EXPECT_EQ(kb.key(0)->styleSheet(), digitNormal);

    release(&kb, Qt::Key_F5);   // right on 13 wraps to 0
    EXPECT_EQ(kb.ui_select, NumberKeyboard::KEY_1);
    EXPECT_EQ(kb.key(NumberKeyboard::KEY_OK)->styleSheet(), okNormal);
    EXPECT_EQ(kb.key(0)->styleSheet(), digitFocused);

    release(&kb, Qt::Key_F1);   // other keys do nothing
    EXPECT_EQ(kb.ui_select, NumberKeyboard::KEY_1);
}

TEST(Keypad, FocusPersistsAndAccumulatorStartsAfreshOnEachUse) {
    NumberKeyboard kb;
    kb.label_show(QStringLiteral("W"), QStringLiteral("1"));
    // Leaves 34 typed and the focus on key 4, the two states whose fate the next label_show()
    // decides.
    run(kb, "34");
    kb.label_show(QStringLiteral("H"), QStringLiteral("1080"));
    EXPECT_EQ(kb.ui_select, keyIndex('4'));
    EXPECT_EQ(kb.titleText(), QStringLiteral("H"));
    EXPECT_EQ(kb.shownText(), QStringLiteral("1080"));
    // The focus is still on 4, so OK types it at once. It replaces 1080: the result is neither
    // 10804 nor 344, which shows that the earlier typing was dropped.
    release(&kb, Qt::Key_F6);
    EXPECT_EQ(kb.shownText(), QStringLiteral("4"));
}

TEST(Keypad, ButtonTextsFollowTheLanguage) {
    struct Row {
        uint8_t language;
        const char* close;
        const char* ok;
    };
    // The last row uses a code that is none of the four languages and expects the same texts as
    // English.
    const Row rows[] = {{LANG_CHINESE, "取消", "确定"},
                        {LANG_ENGLISH, "Cancle", "OK"},
                        {LANG_RUSSIAN, "Отмена", "OK"},
                        {LANG_VIETNAMESE, "Hủy bỏ", "Đồng ý"},
                        {9, "Cancle", "OK"}};
    NumberKeyboard kb;
    // The language is a global shared with other tests, so it is put back after the loop.
    const uint8_t saved = g_language;
    for (const Row& r : rows) {
        g_language = r.language;
        // The texts are renewed by label_show(), so the language has to be set before it.
        kb.label_show(QStringLiteral("t"), QStringLiteral("1"));
        EXPECT_EQ(kb.key(NumberKeyboard::KEY_CLOSE)->text(), QString::fromUtf8(r.close)) << int(r.language);
        EXPECT_EQ(kb.key(NumberKeyboard::KEY_OK)->text(), QString::fromUtf8(r.ok)) << int(r.language);
    }
    g_language = saved;
    EXPECT_EQ(panel::imageOf(kb.key(NumberKeyboard::KEY_DELETE)), QStringLiteral(":/png/delete.png"));
}

// The longest titles the pages give and the widest values the keypad shows
// (the access code's stars, many digits typed) are drawn whole.
TEST(Keypad, LongTitlesAndWideValuesReadWhole) {
    // An empty script leaves the given value as it is. In the "Vertical" row the first digit
    // replaces the 1, so thirteen digits are shown, and X turns 255 into 25.
    const struct {
        const char* title;
        const char* value;
        const char* script;
    } rows[] = {{"Horizontal", "65535", ""}, {"水平偏移", "65535", ""}, {"Vertical", "1", "1234567890123"},
                {"key", "**********", ""}, {"Mask", "255", "X"}};
    // One keypad serves all rows, so each title and value must also fit after the ones before it.
    NumberKeyboard kb;
    for (const auto& r : rows) {
        kb.label_show(QString::fromUtf8(r.title), QString::fromLatin1(r.value));
        run(kb, r.script);
        panel::expectTextsFit(&kb, QStringLiteral("keypad ") + QString::fromUtf8(r.title) + QLatin1Char(' ') + kb.shownText());
    }
}

// The page's side: exec() ends on OK after the page's slot got the text, and
// on back with nothing.
TEST(Keypad, ExecEndsOnOkAfterTheResultAndOnBackWithout) {
    NumberKeyboard kb;
    My_lineEdit field;
    QObject::connect(&kb, &NumberKeyboard::sendKeyBoardUIDataToLineEdit, &field, [&](QString t) {
        // The text must arrive while the keypad is still open, so the field is filled before
        // exec() returns to its caller.
        EXPECT_TRUE(kb.isVisible());
        field.setText(t);
    });
    for (const char* script : {"8O", "8B"}) {
        // Reset to 5 in each round, so that the round ended by back cannot pass on the 8 left by
        // the round before.
        field.setText(QStringLiteral("5"));
        kb.label_show(QStringLiteral("W"), field.text());
        // exec() blocks until the keypad closes, so the script is queued first and runs inside its
        // event loop.
        QTimer::singleShot(0, [&] { run(kb, script); });
        kb.exec();
        EXPECT_FALSE(kb.isVisible());
        // The second character tells how the script ends: 'O' hands over the typed 8, 'B' leaves
        // the field at 5.
        EXPECT_EQ(field.text(), QString::fromLatin1(script[1] == 'O' ? "8" : "5")) << script;
    }
}

TEST(LineEdit, PressAsksForTheKeypadWithItsText) {
    My_lineEdit field;
    EXPECT_TRUE(field.text().isEmpty());
    field.setText(QStringLiteral("1024"));
    QSignalSpy spy(&field, &My_lineEdit::send_show);
    // The event goes straight to the field, which is never shown; a single press must give one
    // signal that carries the current text, the value a page passes on to the keypad.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&field, &press);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("1024"));
}

}  // namespace
