/*
 * Builds the selector from three child widgets and switches it between two looks. The style sheets
 * are composed once, in the constructor; set_box_default and set_box_modify each pass a matching
 * pair to applyLook, so the box and both arrows change together.
 */
#include "qevcontrol.h"

#include <QComboBox>
#include <QLabel>

#include "ui/frame/panel.h"

qevcontrol::qevcontrol(QRect box, QRect left, QRect right, QWidget* parent)
    : QWidget(parent),
      label_default_(QStringLiteral("color: rgb(255, 255, 255);border:1px solid rgb(255,171,84);background-color:rgb(0, 0, 0)")),
      label_modify_(QStringLiteral("color: rgb(255, 255, 255);border:1px solid rgb(71,119,255);background-color:rgb(0, 0, 0)")),
      box_default_(panel::comboStyle(QStringLiteral("color:rgb(255,255,255);\nborder:1px solid rgb(255,171,84);\n"))),
      box_modify_(panel::comboStyle(QStringLiteral("color:rgb(255,255,255);\nborder:1px solid rgb(71,119,255);\n"))),
      box_(new QComboBox(this)),
      left_(new QLabel(QStringLiteral("<"), this)),
      right_(new QLabel(QStringLiteral(">"), this)) {
    font_.setPointSize(9);
    box_->setObjectName(QStringLiteral("qevcontrol"));
    // The combo box never takes keyboard focus, so key presses are not consumed by its own
    // stepping.
    box_->setFocusPolicy(Qt::NoFocus);
    box_->setGeometry(box);
    left_->setGeometry(left);
    right_->setGeometry(right);
    for (QWidget* w : {static_cast<QWidget*>(box_), static_cast<QWidget*>(left_), static_cast<QWidget*>(right_)})
        w->setFont(font_);
    // Runs last because applyLook needs the three child widgets.
    set_box_default();
}

void qevcontrol::applyLook(const QString& box, const QString& label) {
    box_->setStyleSheet(box);
    left_->setStyleSheet(label);
    right_->setStyleSheet(label);
}

void qevcontrol::set_box_default() { applyLook(box_default_, label_default_); }

void qevcontrol::set_box_modify() { applyLook(box_modify_, label_modify_); }

// Where char is signed, an index above 127 would arrive negative.
void qevcontrol::set_boxindexsel(char index) { box_->setCurrentIndex(index); }
