// The smart-mapping wizard: four functions for the LED wall's receiving
// cards, each handed to the FPGA manager thread as one request. Quick setup
// (cabinet size, output port, rows, columns, routing and offsets: the cards'
// positions), Load scan (a scan-parameter file of the device or the USB stick
// for one port), parameter curing and the mapping switch.
//
// The page writes the request fields (line_type, g_jyfile_name, the mapping
// value) and then stores operation and step of g_send_para as one 16-bit
// value; the shared progress ring follows the manager's progress signal and
// closes at 100. While the ring is up the page is busy: its actions, back and
// the mode key are refused.
#pragma once

#include <QDialog>
#include <QRect>
#include <QString>
#include <QStringList>

#include <cstdint>

#include "ledout/rcv_operations.h"

namespace Ui {
class SmartMapping;
}
class QAbstractButton;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

class SmartMapping : public QDialog {
    Q_OBJECT
public:
    explicit SmartMapping(QWidget* parent = nullptr);
    ~SmartMapping() override;

    // Functions of the list (function index).
    enum Function : uint8_t { FUNC_QUICK = 0, FUNC_LOAD_SCAN = 1, FUNC_CURE = 2, FUNC_MAPPING = 3, FUNC_COUNT = 4 };
    // Stack pages of the form.
    enum StackPage : uint8_t {
        STACK_CABINET = 0,
        STACK_PORT = 1,
        STACK_SCREEN = 2,
        STACK_ROUTES = 3,
        STACK_SCAN_PORT = 4,
        STACK_SCAN_FILES = 5,
        STACK_CURE = 6,
        STACK_MAPPING = 7,
    };
    // Most scan files listed; rows of one file page; ports of one group.
    static constexpr int kMaxFiles = 100;
    static constexpr int kRowsPerPage = 3;
    static constexpr int kTilesPerGroup = 8;
    static constexpr int kRoutes = 16;

    void language_changed();
    // Refresh by sync code: 101 and 102 rebuild a shown file list.
    void syncUpdate(int code);
    // The FPGA manager ended operation `op` on an error: a tip says what
    // failed and why.
    void operation_failed(uint8_t op, RcvFailure why);
    // Chooses route pattern n (1..16): icon and text of Button_route, route_way.
    void line_select(int n);
    // Port grid of the current group on the quick-setup (STACK_PORT) or
    // Load-scan (STACK_SCAN_PORT) page.
    void wlan_init(int page, int flag);
    void button_select(QPushButton* button);

    // Busy: the progress ring is up.
    static bool busy();

    // State, read by tests and the key handling.
    uint8_t function_index = FUNC_QUICK;
    uint8_t inside = 0;
    uint8_t scan_file_count = 0;
    QPushButton* current_function = nullptr;
    uint8_t quick_step = 0;
    uint8_t quick_focus[3] = {};
    bool port_grid = false;
    uint8_t saved_port = 0;
    bool route_grid = false;
    uint8_t route_focus = 0;
    QRect cancel_place_;   // the routing grid's Cancel where the form puts it
    bool file_page = false;
    uint8_t scan_focus = 0;
    bool scan_grid = false;
    bool port_chosen = false;
    uint8_t list_focus = 0;   // 0 the file rows, 1 the two buttons
    uint8_t row_focus = 0;
    uint8_t button_index = 1; // 0 Button_front_6, 1 Button_load
    uint8_t selected_row = 0;
    uint8_t group = 0;
    uint8_t tile = 0;
    QStringList file_list;
    int device_count = 0;
    int total_count = 0;
    int8_t file_page_index = 0;
    int last_file_page = 0;
    bool file_page_shown = false;

    // The file rows of the page shown (labels) and the page arrows (0 when absent).
    QList<QLabel*> fileRows() const { return row_labels_; }
    QPushButton* previousArrow() const { return previous_; }
    QPushButton* nextArrow() const { return next_; }
    QLabel* emptyListLabel() const { return empty_label_; }
    QFrame* portGrid() const { return grid_; }

signals:
    // Progress 0..100 of the running operation (emitted by the FPGA manager).
    void sig_qround_bar_update(int percent);

public slots:
    // Leaves the page onto the settings menu; nothing while busy. Also asked
    // for by the command protocol after it stored or deleted a file.
    void Button_back_clicked();
    void qev_button_wlan_clicked();
    void qev_button_file_clicked();
    void show_numberkeyboard_ui(QString text);
    void confirmString(QString text);
    void qev_Button_previous_clicked();
    void qev_Button_next_clicked();

private slots:
    void on_Button_shortcut_clicked();
    void on_Button_loadscan_clicked();
    void on_Button_paraweld_clicked();
    void on_Button_mapping_clicked();
    void on_Button_next_clicked();
    void on_Button_front_2_clicked();
    void on_Button_next_2_clicked();
    void on_Button_front_3_clicked();
    void on_Button_send_clicked();
    void on_Button_route_clicked();
    void on_Button_cancel_clicked();
    void on_Button_next_5_clicked();
    void on_Button_front_6_clicked();
    void on_Button_load_clicked();
    void on_Button_confirm_clicked();
    void on_Button_mapping_state_clicked();
    void on_Button_wlan1_clicked();
    void on_Button_wlan2_clicked();
    void on_Button_wlan3_clicked();
    void on_Button_wlan4_clicked();
    void on_Button_wlan5_clicked();
    void on_Button_wlan6_clicked();
    void on_Button_wlan7_clicked();
    void on_Button_wlan8_clicked();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    // Texts of each stack page and of the function list.
    void textsCabinet();
    void textsPort();
    void textsScreen();
    // Step 3's rows: each caption left of its field.
    void layoutScreen();
    void textsRoutes();
    // Whether the routing grid's texts are longer than the Chinese ones: the
    // grid then takes the page's width.
    bool routesStacked() const;
    // The frame and the steps in it, right of the function list, or across
    // the page for such a grid.
    void placeSteps();
    void textsScanPort();
    void textsScanFiles();
    void textsCure();
    void textsMapping();
    void textsFunctions();

    // Keys by state.
    void keyFunctionList(int key);
    void keyQuick(int key);
    void keyQuickGrid(int key);
    void keyRoutes(int key);
    void keyScan(int key);
    void keyScanGrid(int key);
    void keyFiles(int key);
    void keySingle(int key, QPushButton* function, QPushButton* action);

    void previewFunction();
    void leaveFunction(QWidget* focused);
    // The widget of quick-setup focus item `index` of the current step.
    QWidget* quickItem(uint8_t step, uint8_t index) const;
    void focusQuick(uint8_t index);
    QWidget* scanItem(uint8_t index) const;
    void focusScan(uint8_t index);
    void chooseGroup(QPushButton* button, uint8_t group, int stack);
    void prepareScanPort(bool opened);
    void prepareFilePage();
    void get_file_list_smartpath();
    void get_file_list_usbpath();
    void scan_file_list();
    void styleRow(int row, bool focused, bool selected);
    void moveRow(int step);
    int rowsOnPage() const;
    // The field's text as a number in its range; else the field is marked
    // and focused and false is returned.
    bool takeNumber(QLineEdit* edit, long* value);
    void markBadField(QLineEdit* edit);
    // Ring up and connected, then the operation stored; false (nothing
    // posted, no ring) without an FPGA manager.
    bool post(uint8_t operation);
    void readMappingState(bool* on);

    Ui::SmartMapping* ui;
    QPushButton* group_button_ = nullptr;
    QFrame* grid_ = nullptr;
    QFrame* frame_file_ = nullptr;
    QList<QLabel*> row_labels_;
    QStringList row_paths_;
    QPushButton* previous_ = nullptr;
    QPushButton* next_ = nullptr;
    QLabel* empty_label_ = nullptr;
    QFrame* tile_frames_[kTilesPerGroup] = {};
};

// The open page (0 when none).
extern SmartMapping* g_smartmapping;
