// The front panel's main menu and the anchor of the GUI thread: four large
// entries (device information, source switch, user modes, settings), the
// menu lock, the tool row (LED output off, mute, user-mode call and save)
// with its 16-cell user-mode grid, the program's 10 ms tick, the two shared
// pop-ups (number keypad, tip) and the hand-over of the firmware-update
// dialog from the protocol threads.
//
// Keys act on release; no widget takes keyboard focus: ui_select and the
// style sheets mark the focused entry, and the key handler moves it.
#pragma once

#include <QFont>
#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <cstdint>

class QFrame;
class QLabel;
class QPushButton;
class QWidget;

namespace Ui {
class MainWindow;
}

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    void menulist_init();
    // Tool icons and the lock state from the parameter image.
    void para_init();
    // Every text and icon for g_language; then para_init() and ip_changed().
    void language_changed();
    void ip_changed();
    // Refresh after a change from elsewhere (SyncUpdate::para_sync).
    void syncUpdate();
    // Closes the user-mode grid if it is open.
    void mode_window_close();
    // Builds a new hidden user-mode grid (the caller places and shows it).
    void mode_init();

    // Writes user-mode slot idx (0..15) as it stands to its file; with flag
    // 0 also copies the OSD configuration to the mode's OSD file while the
    // OSD is on. 1 when written, 0 otherwise (an index outside 0..15 writes
    // nothing; a file that could not be written is logged).
    int mode_file_write(int idx, int flag);
    // Appends one aging record from FPGA 0's registers 40, 42 and 43.
    void getagelog();
    // Appends one record to factoryage_log, drops the oldest beyond 3360 and
    // counts the step of register 42 since the previous record.
    static void agelog_append(const QString& record);

    // Any thread: shows or closes the firmware-update dialog in the GUI
    // thread, in the order of the calls.
    void update_start();
    void update_over();

    // Keys inside the grid and the tool row.
    void on_usermodesel_clicked(char dir);
    void on_deletewidgetmode_clicked();
    void on_toolusermode_clicked();

    // Set when a user mode was called or a save requested from the grid:
    // the next refresh of the main menu shows the check-mark tip.
    uint8_t l_mode_tip = 0;

    // State of the menu, tool row and grid.
    uint8_t l_call_state = 0;   // grid open for calling
    uint8_t l_save_state = 0;   // grid open for saving
    uint8_t l_lock_state = 0;   // menu lock on
    uint8_t ui_select = 0;      // focused entry 0..5, or tool 0..3
    uint8_t l_mode_index = 0;   // focused grid cell 0..15

    QWidget* modeGrid() const { return widget_mode; }
    QPushButton* modeButton(int i) const { return (i >= 0 && i < kModeCells) ? mode_buttons_[i] : nullptr; }
    QLabel* modeTitle() const { return mode_title_; }
    QLabel* pointerLabel() const { return pointer_; }

public slots:
    void on_option_clicked();
    void on_machinestate_clicked();
    void on_inputchoose_clicked();
    void on_custommode_clicked();
    void on_tools_clicked();
    void on_toolButton1_clicked();
    void on_toolButton2_clicked();
    void on_toolButton3_clicked();
    void on_toolButton4_clicked();
    void on_Button_lock_clicked();
    void qev_button_mode_clicked();
    void qev_checkbox_mode_clicked();
    void slot_update_timer_ticks();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    static constexpr int kModeCells = 16;
    static constexpr int kMenuEntries = 6;
    static constexpr int kTools = 4;

    // Moves the focus border from the focused widget to `w`.
    void focusOn(QWidget* w);
    QString unfocusedStyle(const QWidget* w) const;
    QString focusedStyle(const QWidget* w) const;
    bool isRowEntry(const QWidget* w) const;
    void listKey(int key, QWidget* const* list, void (MainWindow::*const* actions)(), int count);
    void menuKey(int key);
    void toolKey(int key);
    void gridKey(int key);
    // Where an opening grid puts its focus: on the first saved slot at or
    // after the focused one, or on the focused one as it stands (the slot
    // just saved, whose store has not landed yet).
    enum class GridFocus { FirstSaved, Keep };
    // Opens the grid in the given state (the call and save tools).
    void openGrid(uint8_t& state, uint8_t& other, QPushButton* tool, QPushButton* otherTool,
                  GridFocus focus = GridFocus::FirstSaved);
    void showGrid();
    // Tool row and grid closed, tools idle, focus on the first entry.
    void backToMenuStart();
    void dropGrid();
    void setToolIdle(QPushButton* tool);
    // The call or save tool drawn idle, or active (its grid open on a slot).
    void setToolIcon(QPushButton* tool, bool active);
    template <class Page>
    void openPage(Page*& pointer, uint8_t page, bool modal);

    Ui::MainWindow* ui;
    QWidget* widget_mode = nullptr;
    QLabel* mode_title_ = nullptr;
    QLabel* pointer_ = nullptr;
    QFont mode_font_;
    QPushButton* mode_buttons_[kModeCells] = {};
    QWidget* focused_ = nullptr;
    bool call_tool_active_ = false;
    bool save_tool_active_ = false;
    QWidget* menu_list_[kMenuEntries] = {};
    QWidget* tool_list_[kTools] = {};

    QString style_row_;
    QString style_small_;
    QString style_row_focus_;
    QString style_small_focus_;
    QString style_grid_;
    QString style_cell_;
    QString style_cell_focus_;
};

// Frames of the grid's cells, rewritten by every rebuild (null when no grid).
extern QFrame* g_mode[16];
// Always 0: the grid has no check box.
extern uint8_t g_mode_blank_check;
// Steps of FPGA register 42 between aging records, by size.
extern unsigned int factoryage_log_diff3;
extern unsigned int factoryage_log_diff5;
extern unsigned int factoryage_log_diff10;
extern unsigned int factoryage_log_diff20;
extern unsigned int factoryage_log_diffmore;
