// A selector the knob steps through: a combo box between a "<" and a ">"
// label. Orange borders when merely focused (default look), blue while being
// changed (modify look). The owner fills and steps the combo box.
#pragma once

#include <QRect>
#include <QWidget>

class QComboBox;
class QLabel;

class qevcontrol : public QWidget {
    Q_OBJECT
public:
    qevcontrol(QRect box, QRect left, QRect right, QWidget* parent = nullptr);

    void set_box_default();
    void set_box_modify();
    void set_boxindexsel(char index);

    QComboBox* combobox() const { return box_; }
    QLabel* leftLabel() const { return left_; }
    QLabel* rightLabel() const { return right_; }

private:
    void applyLook(const QString& box, const QString& label);

    const QString label_default_;
    const QString label_modify_;
    const QString box_default_;
    const QString box_modify_;
    QFont font_;
    QComboBox* box_;
    QLabel* left_;
    QLabel* right_;
};
