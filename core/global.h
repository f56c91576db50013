// Program-wide globals through which the threads and pages hand state to one
// another, and the shared codes (page ids, sync codes, source ids, languages).
#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>

#include "core/pc_mark.h"
#include "core/scaler_wakeup.h"

class QTimer;
class MainWindow;
class LockWindow;
class MachineState;
class Option;
class TIP;
class NumberKeyboard;

// ---- page ids (g_page_focus) ----
enum PageId : uint8_t {
    PAGE_HOME = 0,
    PAGE_MAIN = 1,
    PAGE_MACHINE_STATE = 2,
    PAGE_INPUT_CHOOSE = 3,
    PAGE_CUSTOM_MODE = 4,
    PAGE_OPTION = 5,
    PAGE_OUTPUT_SET = 6,
    PAGE_INPUT_CUT = 7,
    PAGE_EDID_SET = 8,
    PAGE_IMAGE_LAYOUT = 9,
    PAGE_LINK_OPTION = 10,
    PAGE_IMAGE_QUALITY = 11,
    PAGE_ADVANCED_OPTION = 12,
    PAGE_LED_SET = 13,
    PAGE_NET_SET = 14,
    PAGE_LCD_SHOW = 15,
    PAGE_TEST_CHART = 16,
    PAGE_OTHER_SETUP = 17,
    PAGE_FACTORY = 18,
    PAGE_QUALITY = 19,
    PAGE_TEMPERATURE = 20,
    PAGE_LINK_COM = 21,
    PAGE_LINK_WLAN = 22,
    PAGE_FACTORY_AGE = 23,
    PAGE_SMART_MAPPING = 24,
    PAGE_RCV_RECOVERY = 25,
};

// ---- sync codes (QevRamPara::test_signal, SyncUpdate::para_sync) ----
enum SyncCode {
    SYNC_PARA_CHANGED = 1,
    SYNC_USER_MODES = 2,
    SYNC_LINK_STATE = 11,
    SYNC_RCV_RESULT = 99,
    SYNC_USB_ADDED = 100,
    SYNC_USB_REMOVED = 101,
    SYNC_USB_MOUNTED = 102,
};

// ---- source ids ----
enum SourceId {
    SRC_EXT = 0,
    SRC_DVI = 1,
    SRC_HDMI1 = 2,
    SRC_HDMI2 = 3,
    SRC_HDMI3 = 4,
    SRC_HDMI4 = 5,
};

// ---- UI languages ----
enum Language {
    LANG_CHINESE = 0,
    LANG_ENGLISH = 1,
    LANG_RUSSIAN = 2,
    LANG_VIETNAMESE = 3,
};

// ---- ticks ----
extern std::atomic<unsigned int> G_timeTicks;   // 10 ms ticks since start
extern unsigned int G_reboot_tickTicks;
extern unsigned int G_factoryage_ticks;
extern unsigned int readtime_ticks;
extern unsigned int g_untouched_time;

// ---- settings and modes with start values ----
extern uint8_t g_debugSwitch;              // 254
extern unsigned int g_BPS;                 // 115200
extern unsigned int g_dataLen;             // 32
extern unsigned int g_port;                // 5005
extern unsigned int g_int_tcp_port;        // 5005
extern uint8_t g_udpnetmode;               // 1
extern uint8_t g_networkMode;              // 1
extern unsigned int g_back_to_mainwindow_time;   // 3000
extern unsigned int g_auto_lock_time;            // 30000 (10 ms ticks); written by the LCD display page
extern uint8_t ScreenState;                // 1
extern std::atomic<uint8_t> g_force_bkcolor;     // 1
extern QString g_str_wifi_ip;              // "192.168.22.101"

// ---- front panel ----
extern std::atomic<uint8_t> g_page_focus;
extern uint8_t g_language;
extern uint8_t g_mode_select;
extern uint8_t g_mode_shortcut_key;
extern uint8_t g_tip_flag;
extern std::atomic<uint8_t> g_update_flag;
extern QTimer* g_timer;
extern MainWindow* g_mainwindow;
extern LockWindow* g_lockwindow;
extern MachineState* g_machinestate;
extern Option* g_option;
extern TIP* g_tip;
extern NumberKeyboard* g_numberkeyboard;

// ---- hand-offs between threads ----
extern std::atomic<int> g_fpga_c331_start;
extern ScalerFlag<uint8_t> g_set_led_para;   // LED-size hand-over; setting it wakes the scaler
extern uint8_t g_set_led_setup;
extern uint8_t g_freeze_out;
// A PC command came in recently (set by any transport thread, with the tick
// of the last one): holds the idle card tasks and the aging log.
extern PcMark pc_cmd;
// A PC command reached the receiving cards recently (a pass-through, or a
// command that started a send on an output port): holds the card operations.
extern PcMark pc_card_cmd;
extern uint8_t g_app_reset_flag;

// ---- results of start-up ----
extern char g_pid[33];                     // 32 characters and a terminator
extern uint8_t g_update_status;
extern uint8_t g_check_source;
extern QString g_str_ip;
extern QString g_srt_mask;
extern QString g_str_gateway;
extern QString g_str_barcode;
extern QString g_check_edid;
extern QString g_imagelayoutpassword;

// ---- shared storage ----
constexpr unsigned int FILE_BUF_VARKO_SIZE = 5242880;
extern unsigned char fileBuf_varko[FILE_BUF_VARKO_SIZE];
// The state of the PC's write transfer (one at a time).
struct QevFileDeal {
    int mtd_fd = -1;             // MTD device the write end has open
    uint8_t type = 0;            // kind of the running transfer (1 application ... 13 mapping package); 0 none
    QString name;                // target file of the named and package transfers
    unsigned int total_len = 0;  // bytes announced by the write start
};
extern QevFileDeal g_qev_file_deal_para;
extern QStringList factoryage_log;
extern unsigned int factoryage_log_num;
extern QString g_rcv_sync_led;

// ---- parameter model ----
// Crops in use per source id s (0..5): a 40-bit field in bytes 5s..5s+4, bit b
// set when crop id b+1 of source s is in use. Rebuilt from the crop table by
// QevRamPara::QevCropSourceInit; used by the GUI thread only.
constexpr unsigned CUT_SOURCE_STATE_SIZE = 30;
extern unsigned char g_cut_source_state[CUT_SOURCE_STATE_SIZE];
