// The selector's looks and its stepping.
#include <QComboBox>
#include <QLabel>
#include <gtest/gtest.h>

#include "ui/frame/qevcontrol.h"

namespace {

// The sheets in this group are compared as whole strings, so a changed space or line break in the
// control's style fails the tests even if the look stays the same. Each Default and Modify pair
// differs only in the border colour, orange rgb(255,171,84) against blue rgb(71,119,255).
const QString kLabelDefault = QStringLiteral("color: rgb(255, 255, 255);border:1px solid rgb(255,171,84);background-color:rgb(0, 0, 0)");
const QString kLabelModify = QStringLiteral("color: rgb(255, 255, 255);border:1px solid rgb(71,119,255);background-color:rgb(0, 0, 0)");
const QString kBoxDefault = QStringLiteral(
    "QComboBox{color:rgb(255,255,255);\nborder:1px solid rgb(255,171,84);\npadding-left:3px;}\n"
    "QComboBox::drop-down{border-style:none;width:0px;}");
const QString kBoxModify = QStringLiteral(
    "QComboBox{color:rgb(255,255,255);\nborder:1px solid rgb(71,119,255);\npadding-left:3px;}\n"
    "QComboBox::drop-down{border-style:none;width:0px;}");

// Box and both labels are checked together, so a switch that recolours only one of them fails. The
// checks are non-fatal: one call reports every part that is wrong.
void expectLook(const qevcontrol& c, const QString& box, const QString& label) {
    EXPECT_EQ(c.combobox()->styleSheet(), box);
    EXPECT_EQ(c.leftLabel()->styleSheet(), label);
    EXPECT_EQ(c.rightLabel()->styleSheet(), label);
}

TEST(QevControl, NewIsOrangeModifyBlueDefaultOrangeAgain) {
    qevcontrol c(QRect(20, 0, 100, 20), QRect(0, 0, 15, 20), QRect(125, 0, 15, 20));
    EXPECT_EQ(c.combobox()->geometry(), QRect(20, 0, 100, 20));
    EXPECT_EQ(c.leftLabel()->geometry(), QRect(0, 0, 15, 20));
    EXPECT_EQ(c.rightLabel()->geometry(), QRect(125, 0, 15, 20));
    EXPECT_EQ(c.leftLabel()->text(), QStringLiteral("<"));
    EXPECT_EQ(c.rightLabel()->text(), QStringLiteral(">"));
    EXPECT_EQ(c.combobox()->objectName(), QStringLiteral("qevcontrol"));
    EXPECT_EQ(c.combobox()->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(c.combobox()->font().pointSize(), 9);
    // No set_box call comes before this check, so the constructor alone has to give the orange
    // look.
    expectLook(c, kBoxDefault, kLabelDefault);
    c.set_box_modify();
    expectLook(c, kBoxModify, kLabelModify);
    c.set_box_default();
    expectLook(c, kBoxDefault, kLabelDefault);
}

TEST(QevControl, StepsTheOwnersItems) {
    qevcontrol c(QRect(20, 0, 100, 20), QRect(0, 0, 15, 20), QRect(125, 0, 15, 20));
    // The items are put in from outside through combobox(), at position 0, so index 2 is "M3".
    c.combobox()->insertItems(0, {QStringLiteral("M1"), QStringLiteral("M2"), QStringLiteral("M3")});
    c.set_boxindexsel(2);
    EXPECT_EQ(c.combobox()->currentText(), QStringLiteral("M3"));
    c.set_boxindexsel(0);
    EXPECT_EQ(c.combobox()->currentIndex(), 0);
}

}  // namespace
