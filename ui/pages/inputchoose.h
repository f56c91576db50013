// Source switch page: which input, or which crop of an input, each output
// window shows. Three levels: the window tabs (and the buttons to the crop
// and EDID pages), the row of the six inputs, and the entry list of one
// input (the whole input, then its crops in crop-id order, three a page);
// OK on an entry gives it to the window of the focused tab.
//
// Opened from the main menu with exec(). Back returns to the main menu, or
// to the screen layout page when that is open beneath.
#pragma once

#include <QDialog>
#include <QFont>
#include <QString>

#include <cstdint>

#include "core/ram_layout.h"
#include "ui/pages/source_row.h"

namespace Ui {
class InputChoose;
}
class QFrame;
class QLabel;

class InputChoose : public QDialog {
    Q_OBJECT
public:
    explicit InputChoose(QWidget* parent = nullptr);
    ~InputChoose() override;

    static constexpr uint8_t kTabs = RAM_WIN_COUNT;
    static constexpr uint8_t kEntriesPerPage = 3;
    // Level 0 positions after the tabs.
    static constexpr uint8_t kButtonInputCut = 6;
    static constexpr uint8_t kButtonEdid = 7;
    enum Level : uint8_t { LEVEL_TABS = 0, LEVEL_SOURCES = 1, LEVEL_ENTRIES = 2 };

    // Refresh while on screen: language, and the source row when the input
    // timings changed or the link state was reported.
    void syncUpdate(int code);
    // Title and button texts for g_language.
    void language_changed();
    // Redraws the entry list.
    void initSource();
    // Recounts the entries of every source, redraws the source row.
    void crop_source_num_update();
    void source_name_update();
    void source_check_update();
    void initMenu();
    void TextCreate(char window, char unused);
    void imagemenu();
    void image_select();
    void on_Button_source_clicked();
    void para_source_index_init();
    void para_uiselect_init();
    void qev_button_inputcut_clicked();
    void qev_button_EDID_clicked();
    int source_current_check();
    int get_source_num(unsigned char source) const;
    void menulist_init();

    uint8_t ui_select = 0;
    uint8_t ui_seltype = 0;
    uint8_t source_entry_count[RAM_SOURCE_COUNT] = {};
    uint8_t current_window = 0;
    uint8_t list_source = 0;
    uint8_t list_seq = 0;
    uint8_t routed_source = 0;
    uint8_t routed_crop_index = 0;
    int16_t source_type = 0;
    uint8_t tab_index = 0;
    uint8_t current_page = 0;
    uint8_t last_page = 0;
    uint8_t tab_count = 0;
    uint8_t tab_window[kTabs] = {};

    // For tests and the page's look.
    QLabel* tab(uint8_t n) const { return n < tab_count ? tabs_[n] : nullptr; }
    QLabel* tabSource(uint8_t window) const { return window < kTabs ? tab_sources_[window] : nullptr; }
    QFrame* tabIndicator() const { return tab_focus_; }
    QFrame* listFrame() const { return list_frame_; }

public slots:
    void qev_source_button_clicked();
    void slot_Button_back_clicked();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    // Place of the window's crop in the list order (1..), 0 for the whole source.
    int usedEntry() const;
    QString sourceName(uint8_t source) const;
    void levelTabsKey(int key);
    void levelSourcesKey(int key);
    void levelEntriesKey(int key);
    void nextEntry();
    void previousEntry();
    // Places the title, the tabs, the line under them, the source row, the
    // entry list and the buttons for the room the row and the entries need.
    void layOutRows();

    Ui::InputChoose* ui;
    QFrame* tab_bar_ = nullptr;
    QFrame* tab_focus_ = nullptr;
    QLabel* tabs_[kTabs] = {};
    QLabel* tab_sources_[kTabs] = {};
    QFrame* list_frame_ = nullptr;
    source_row::Row row_ = {};   // the source row's names and icons
    int row_need_ = 0;           // height a name and its icon need
    int row_h_ = 0;              // the row's highlight, from the line under the tabs to the list
    int entry_h_ = 0;            // height of an entry of the list
    int raise_ = 0;              // pixels the rows over the list stand above the form's place
    int list_y_ = 0;
    QString source_name_;
    QString crop_suffix_;
    QFont list_font_;

    const QString style_tab_focus_;
    const QString style_tab_blue_;
    const QString style_tab_hidden_;
    const QString style_button_;
    const QString style_button_focus_;
    const QString style_row_blue_;
    const QString style_row_focus_;
    const QString style_list_blue_;
    const QString style_list_focus_;
};

// The open page (0 when none).
extern InputChoose* g_inputchoose;
