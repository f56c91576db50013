// Network address page: the Ethernet address, mask and gateway as twelve
// octet fields filled in with the number keypad, Apply and Cancel. Apply
// stores the three settings and applies them to eth0 at once; octets that are
// not 1 to 3 digits of 0..255 are refused (nothing written, the first bad
// one focused with a red border). Opened with exec() from the communication
// menu; back and Cancel return to it. Settings that cannot be stored are
// not applied: the page shows the address the device keeps and a notice
// that the save failed.
#pragma once

#include <QString>

#include "settings_page.h"

namespace Ui {
class linkwlan;
}
class My_lineEdit;

class linkwlan : public SettingsPage {
    Q_OBJECT
public:
    explicit linkwlan(QWidget* parent = nullptr);
    ~linkwlan() override;

    static constexpr uint8_t kOctets = 12;
    static constexpr uint8_t kApplyRow = 12;
    static constexpr uint8_t kCancelRow = 13;
    static constexpr uint8_t kRows = 14;

    void para_init() {}
    void menulist_init();
    void language_changed();
    void syncUpdate();
    void on_Button_net_apply_clicked();

    My_lineEdit* octet(int i) const;
    QWidget* row(int i) const { return rows_[size_t(i)]; }

    // An octet as typed, made canonical ("010" -> "10"); empty when it is
    // not 1 to 3 decimal digits of value 0..255.
    static QString canonicalOctet(const QString& typed);

public slots:
    void slot_Button_back_clicked();
    void confirmString(QString text);
    void show_numberkeyboard_ui(QString);

protected:
    void knob(int step) override { moveFocus(step); }
    void okKey() override;
    void backKey() override { slot_Button_back_clicked(); }
    void modeKey() override;
    void styleRow(int row, RowLook look) override;

private:
    // The fields show the address, mask and gateway the device holds.
    void showSettings();

    Ui::linkwlan* ui;
};

// Serial port view: the link's fixed parameters. Opened with exec() from the
// communication menu; back returns to it.
namespace Ui {
class linkcom;
}

class linkcom : public SettingsPage {
    Q_OBJECT
public:
    explicit linkcom(QWidget* parent = nullptr);
    ~linkcom() override;

    void para_init() {}
    void menulist_init() {}
    void language_changed();
    void syncUpdate();

public slots:
    void slot_Button_back_clicked();

protected:
    void knob(int) override {}
    void okKey() override {}
    void backKey() override { slot_Button_back_clicked(); }
    void modeKey() override;
    void styleRow(int, RowLook) override {}

private:
    Ui::linkcom* ui;
};

// The open pages (0 when none).
extern linkwlan* g_linkwlan;
extern linkcom* g_linkcom;
