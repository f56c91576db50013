/*
 * Reports the field's text on a mouse press, before Qt's own handling.
 */
#include "my_lineedit.h"

My_lineEdit* g_lineedit = nullptr;

My_lineEdit::My_lineEdit(QWidget* parent) : QLineEdit(parent) {}

void My_lineEdit::mousePressEvent(QMouseEvent* event) {
    emit send_show(text());
    QLineEdit::mousePressEvent(event);
}
