// An entry field of the pages: a press on it asks the page for the keypad
// (send_show); pages emit send_show themselves when OK is released on it.
#pragma once

#include <QLineEdit>

class My_lineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit My_lineEdit(QWidget* parent = nullptr);

signals:
    void send_show(QString text);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

// The line edit that receives the keypad's result: a page sets it before it
// runs the keypad and writes the keypad's text into it.
extern QLineEdit* g_lineedit;
