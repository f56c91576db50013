// What the pages of the settings menus share: the key handling with its
// debug traces, a focus that walks a row list with wrap-around, the texts
// chosen by g_language from a table, writes of the parameter image under the
// scaler's hand-off rule, and the ways a page leaves (back to its menu, or
// the mode key to the user-mode page).
#pragma once

#include <QDialog>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/global.h"
#include "ui/frame/mode_key.h"

class QKeyEvent;
class QWidget;

// One widget's text in Chinese, English, Russian and Vietnamese (UTF-8).
struct PageText {
    const char* object;
    const char* text[4];
};

// How a row of a page looks.
enum class RowLook { Rest, Focused, Editing };

class SettingsPage : public QDialog {
    Q_OBJECT
public:
    // `traceName` is the class name the key traces carry.
    SettingsPage(const char* traceName, QWidget* parent);

    // The focused row.
    uint8_t ui_select = 0;

    // Column of g_language in the four-language tables: any value other than
    // 0, 2 and 3 reads as English (1).
    static int languageColumn();
    // Sets the text of every named widget under `root` (labels, buttons, edits).
    static void applyTexts(QWidget* root, const PageText* texts, size_t count);
    template <size_t N>
    static void applyTexts(QWidget* root, const PageText (&texts)[N]) {
        applyTexts(root, texts, N);
    }
    // Sets the text of a label, button or edit; a text wider than the widget
    // is drawn in a smaller font (down to 6 points) rather than clipped.
    static void setFittedText(QWidget* w, const QString& text);
    // The entry of a four-language row for g_language.
    static QString textOf(const char* const (&text)[4]);
    // The captions of a form, each left of the widget of `fields` in its row
    // (or of the frame's padding when none): each takes the room up to it,
    // so that the captions can be drawn at one size (panel::fitAsOne after
    // their texts are set).
    static void widenCaptions(const std::vector<QWidget*>& captions, const std::vector<QWidget*>& fields);

protected:
    // Key handlers; each key release is traced before it runs.
    virtual void knob(int step) = 0;   // -1 left, +1 right
    virtual void okKey() = 0;
    virtual void backKey() = 0;
    virtual void modeKey() = 0;

    // The captions of the rows (set after `rows_`): each takes the room up to
    // its row's widget (widenCaptions), and setTexts() draws them at one size
    // on the line of their widgets' texts.
    void setCaptions(std::vector<QWidget*> captions);
    // The page's texts (applyTexts), the captions at one size, each on the
    // line of its row's text (panel::alignCaption).
    void setTexts(const PageText* texts, size_t count);
    template <size_t N>
    void setTexts(const PageText (&texts)[N]) {
        setTexts(texts, N);
    }

    // The focus over `rows_`: moves it by `step` with wrap-around, giving the
    // row left its rest look and the new row its focused look.
    void moveFocus(int step);
    virtual void styleRow(int row, RowLook look) = 0;
    std::vector<QWidget*> rows_;

    // Closes this page with delete-on-close.
    void closeSelf();
    // Clears the page's global pointer while it still points to this page.
    template <class Self>
    void release(Self*& self) const {
        if (self && static_cast<const SettingsPage*>(self) == this) self = nullptr;
    }
    // The mode key: this page closes (its pointer `self` cleared), then
    // every page and menu still open below it, and the user-mode page opens.
    template <class Self>
    void leaveForUserModes(Self*& self) {
        release(self);
        closeSelf();
        mode_key_to_user_modes();
    }
    // Back onto the menu `parent`: this page closes (its pointer cleared),
    // the menu refreshes its texts (always, or with `onlyOnLanguageChange`
    // only when the language changed) and has the panel again.
    template <class Self, class Menu>
    void returnTo(Self*& self, uint8_t page, Menu* parent, bool onlyOnLanguageChange = false) {
        release(self);
        closeSelf();
        if (parent && (!onlyOnLanguageChange || languageChanged())) parent->language_changed();
        g_page_focus = page;
    }
    // True (and g_language updated) when the image's language changed.
    static bool languageChanged();

    void keyReleaseEvent(QKeyEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    const char* traceName_;
    std::vector<QWidget*> captions_;
    std::vector<QWidget*> fields_;   // the row widget beside each caption (0: none)
};

// A row of choices edited in place: OK starts the edit, the knob steps
// through the entries with wrap-around, OK applies and back restores.
inline int wrapIndex(int value, int count) {
    if (count <= 0) return 0;
    value %= count;
    return value < 0 ? value + count : value;
}
