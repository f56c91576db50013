// What the four small settings menus (output, picture, communication,
// advanced) share: a row of large buttons walked with the knob, OK opening
// the focused row's page modally, back returning to the settings menu, and
// the mode key leaving for the user-mode page. The rows open their pages
// with panel::openPage (ui/frame/mode_key.h).
#pragma once

#include <QDialog>
#include <QRect>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

#include "core/global.h"

class QPushButton;

class SubMenu : public QDialog {
    Q_OBJECT
public:
    uint8_t ui_select = 0;
    QPushButton* current = nullptr;

    // The rows in focus order, ui_select := 0 and row 0 focused.
    void menulist_init();
    // Texts for g_language (and what each menu refreshes with them).
    virtual void language_changed() = 0;
    // Refresh while the menu is on screen: language_changed() on a new language.
    void syncUpdate();
    // Closes the menu onto the settings menu.
    virtual void slot_Button_back_clicked();

    uint8_t rowCount() const { return uint8_t(rows_.size()); }
    QPushButton* row(uint8_t index) const { return rows_[index]; }

protected:
    // `trace` names the menu in the key traces.
    SubMenu(const char* trace, const QString& normal, const QString& focused, QWidget* parent);
    // The menus of two rows (output, picture, communication) share their look.
    SubMenu(const char* trace, QWidget* parent);

    // A row: its button and the clicked slot that opens its page.
    struct Row {
        QPushButton* button;
        std::function<void()> open;
    };
    void setRows(std::vector<Row> rows);
    // From each row's place and size in the form, steps its font down until
    // every line of its text fits the button (long translations); the rows
    // are then drawn at one size, the one the row that needs the most room
    // fits at. Where the marks of one row raise them past a row's room,
    // every row widens evenly into the gaps between them by what the widest
    // text lacks: a menu relabelled in another language starts again from
    // the form.
    void fitRowTexts();
    // The style of a row, focused or not.
    virtual QString rowStyle(uint8_t index, bool focused) const;
    // Clears the menu's own global pointer (when it still points here).
    virtual void releaseGlobal() = 0;
    // Whether back refreshes the settings menu's texts.
    virtual bool refreshesOptionOnBack() const { return true; }

    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

    const QString style_normal_;
    const QString style_focused_;

private:
    void moveFocus(uint8_t index);

    const char* trace_;
    std::vector<QPushButton*> rows_;
    std::vector<std::function<void()>> openers_;
    std::vector<int> row_points_;   // each row's point size in the form
    std::vector<QRect> row_places_;   // each row's place in the form
};
