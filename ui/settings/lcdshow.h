// LCD display page and Other Settings page: rows of choices, each a combo
// box. The knob walks the rows; OK starts editing the focused row (red
// border), the knob then steps through its entries with wrap-around and OK
// applies the entry shown. Both are opened with exec() from the
// advanced-settings menu; back returns to it.
#pragma once

#include <initializer_list>

#include "settings_page.h"

class QComboBox;

namespace Ui {
class lcdshow;
class othersetup;
}

// A page of combo rows edited in place.
class ChoicePage : public SettingsPage {
    Q_OBJECT
public:
    uint8_t edit = 0;
    uint8_t selection = 0;
    QComboBox* combo(int row) const;

protected:
    using SettingsPage::SettingsPage;
    // Entries of `row` the knob steps through while editing.
    virtual int entries(int row) const;
    // Applies `selection` to the focused row.
    virtual void applyRow() = 0;
    // Gives every row its look (the focused one focused) and fits each
    // combo's font to its widest entry, the boxes at one size (fitRows).
    void prepareRows();
    void fitRows();
    // Sets the texts of a combo's entries, one per name (a four-language
    // row), in g_language; entries it has not are added.
    static void nameEntries(QComboBox* box, std::initializer_list<const char* const*> names);

    void knob(int step) override;
    void startEdit();
    void finishEdit();
    void styleRow(int row, RowLook look) override;
};

class lcdshow : public ChoicePage {
    Q_OBJECT
public:
    explicit lcdshow(QWidget* parent = nullptr);
    ~lcdshow() override;

    void para_init();
    void menulist_init();
    void language_changed();
    // Idle time before the panel returns to the main screen, by selection.
    void on_button_backtolock_clicked();
    // Idle time before the panel locks itself, by selection.
    void on_button_autolock_clicked();

public slots:
    void slot_Button_back_clicked();

protected:
    void applyRow() override;
    void okKey() override;
    void backKey() override { slot_Button_back_clicked(); }
    void modeKey() override;

private:
    Ui::lcdshow* ui;
};

class othersetup : public ChoicePage {
    Q_OBJECT
public:
    explicit othersetup(QWidget* parent = nullptr);
    ~othersetup() override;

    enum Row : uint8_t { ROW_AUDIO_WINDOW, ROW_AUDIO, ROW_SWITCH, ROW_PROJECTION, ROW_WIFI, ROW_DBD, ROWS };

    void menulist_init();
    void para_init();
    void language_changed();
    void syncUpdate();
    void on_button_box_clicked();

    uint8_t saved_index = 0;
    uint8_t entry_count[ROWS] = {6, 2, 2, 1, 2, 2};

public slots:
    void slot_Button_back_clicked();

protected:
    int entries(int row) const override { return entry_count[row]; }
    void applyRow() override { on_button_box_clicked(); }
    void okKey() override;
    void backKey() override;
    void modeKey() override;

private:
    void applyAudio(uint8_t on);
    void applySwitchMode(uint8_t fade);
    void applyWifi(uint8_t off);
    void applyDbd(uint8_t on);
    // The entries' texts in g_language.
    void entryTexts();
    Ui::othersetup* ui;
};

// The open pages (0 when none).
extern lcdshow* g_lcdshow;
extern othersetup* g_othersetup;
