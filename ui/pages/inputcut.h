// Input crop page: the crop rectangles of each input. A row of six source
// tabs (with each source's entry count), the crop list of the selected
// source (the whole input, then its crops in crop-id order, six a page,
// with an add button on the first page) and an editor (X, Y, W, H, Delete,
// Cancel, OK) for a new or an existing crop; numbers come from the keypad.
//
// Opened with exec() from the settings menu or the source switch page; back
// returns to whichever opened it.
#pragma once

#include <QDialog>
#include <QFont>
#include <QString>

#include <cstdint>

#include "core/global.h"
#include "core/ram_layout.h"
#include "ui/pages/source_row.h"

namespace Ui {
class InputCut;
}
class My_lineEdit;
class QFrame;
class QLabel;
class QPushButton;

class InputCut : public QDialog {
    Q_OBJECT
public:
    explicit InputCut(QWidget* parent = nullptr);
    ~InputCut() override;

    enum State : uint8_t { STATE_SOURCES = 0, STATE_CROPS = 1, STATE_ADDING = 2, STATE_EDITING = 3 };
    static constexpr uint8_t kEntriesPerPage = 6;
    // Editor elements, counted from N (the entry count) in states Adding and Editing.
    enum Element : uint8_t { EL_X = 0, EL_Y, EL_W, EL_H, EL_DELETE, EL_CANCEL, EL_OK, EL_COUNT };

    void language_changed();
    // Refresh while on screen: the texts on a language change.
    void syncUpdate();
    void menulist_init();
    // N of the current source; stores the last page.
    int source_current_check();
    int get_source_num(unsigned char id) const;
    void crop_source_num_update();
    void source_name_update();
    void source_init();
    void qev_button_input_clicked();
    void para_changed_over();
    // mode 0: element `position` normal, 1: focused, 2: all normal; n is N.
    void qev_sel_info(int position, int mode, int n);

    uint8_t position = 0;
    uint8_t state = STATE_SOURCES;
    uint8_t saved_tab = 0;
    uint8_t saved_position = 0;
    uint8_t page = 0;
    uint8_t last_page = 0;
    uint8_t source = SRC_HDMI1;
    uint8_t crop_ordinal = 0;
    uint8_t entry_count[RAM_SOURCE_COUNT] = {};

    // For tests and the page's look.
    QFrame* editor() const;
    QFrame* listFrame() const { return list_frame_; }
    QFrame* tabHighlight() const { return tab_highlight_; }
    QPushButton* addButton() const { return add_button_; }
    My_lineEdit* field(uint8_t element) const;
    QWidget* element(uint8_t element) const;

public slots:
    void qev_button_source_clicked();
    void qev_button_add_clicked();
    void qev_button_cancel_clicked();
    void qev_button_ok_clicked();
    void qev_button_delete_clicked();
    void show_numberkeyboard_ui(QString text);
    void confirmString(QString text);

private slots:
    void slot_Button_back_clicked();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void sourcesKey(int key, int n);
    void cropsKey(int key, int n);
    void editorKey(int key, int n);
    void editorHeader(int cropNumber);
    void showEditorName();
    void showEditor();
    // The list (and the editor over it) in the language of g_language.
    void relabelList();
    // Index of the first field whose text is no valid number, EL_COUNT when all are.
    uint8_t firstBadField() const;
    void focusElement(uint8_t element, int n);
    // Places the title, the tabs and the list for the room the tabs and the
    // tiles need; the highlight of tab k.
    void layOutRows();
    QRect tabRect(int k) const;

    Ui::InputCut* ui;
    QFrame* tab_highlight_ = nullptr;
    QFrame* list_frame_ = nullptr;
    QPushButton* add_button_ = nullptr;
    QPushButton* button_cancel_ = nullptr;
    QPushButton* button_ok_ = nullptr;
    QPushButton* button_delete_ = nullptr;
    source_row::Row tabs_ = {};   // the tabs' names and icons
    int row_need_ = 0;            // height a tab's name and its icon need
    int tab_h_ = 0;               // a tab's highlight, from under the title to the list
    int tile_h_ = 0;              // height of an entry's tile
    int raise_ = 0;               // pixels the title and the tabs stand above the form's place
    QRect list_rect_;
    QString source_name_;
    QString crop_suffix_;
    QString editor_suffix_;   // the crop the editor names
    QFont list_font_;
    uint8_t bad_field_ = EL_COUNT;
    // The editor's elements in a look of theirs (a style with "%1" for the
    // size of the letters): the fields' 10 px, the buttons' size.
    void paintElement(uint8_t element, const QString& look);
    QString looks_[EL_COUNT];
    int button_px_ = 0;
    int editor_n_ = 0;   // N when the editor opened: its elements are editor_n_ + Element

    const QString style_tab_blue_;
    const QString style_tab_focus_;
    const QString style_list_blue_;
    const QString style_list_focus_;
    const QString style_edit_;
    const QString style_edit_focus_;
    const QString style_edit_bad_;
    const QString style_entry_;
    const QString style_entry_focus_;
    const QString style_entry_icon_;
    const QString style_entry_text_;
    const QString style_add_focus_;
    const QString style_add_;
};

// The open page (0 when none).
extern InputCut* g_inputcut;
