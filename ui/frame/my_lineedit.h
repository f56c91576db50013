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

// The edit that receives the keypad's result: the page sets it to the edit
// that asked for the keypad before it runs the keypad.
extern My_lineEdit* g_lineedit;
