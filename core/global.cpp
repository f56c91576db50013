/*
 * Defines the globals that global.h declares, with the values they hold until start-up or a page
 * changes them. The strings and lists are built before main, in an order C++ leaves open between
 * source files, so no other static initialiser may rely on them. g_mainwindow, g_lockwindow and
 * g_timer stay null until main has brought the managers up.
 */
#include "global.h"

std::atomic<unsigned int> G_timeTicks{0};
unsigned int G_reboot_tickTicks = 0;
unsigned int G_factoryage_ticks = 0;
unsigned int readtime_ticks = 0;
unsigned int g_untouched_time = 0;

uint8_t g_debugSwitch = 254;
unsigned int g_BPS = 115200;
unsigned int g_dataLen = 32;
unsigned int g_port = 5005;
unsigned int g_int_tcp_port = 5005;
uint8_t g_udpnetmode = 1;
uint8_t g_networkMode = 1;
unsigned int g_back_to_mainwindow_time = 3000;
// At 10 ms a tick this is 300 seconds, five minutes.
unsigned int g_auto_lock_time = 30000;
uint8_t ScreenState = 1;
std::atomic<uint8_t> g_force_bkcolor{1};
QString g_str_wifi_ip = QStringLiteral("192.168.22.101");

std::atomic<uint8_t> g_page_focus{0};
uint8_t g_language = 0;
uint8_t g_mode_select = 0;
uint8_t g_mode_shortcut_key = 0;
uint8_t g_tip_flag = 0;
std::atomic<uint8_t> g_update_flag{0};
QTimer* g_timer = nullptr;
MainWindow* g_mainwindow = nullptr;
LockWindow* g_lockwindow = nullptr;
MachineState* g_machinestate = nullptr;
Option* g_option = nullptr;
TIP* g_tip = nullptr;
NumberKeyboard* g_numberkeyboard = nullptr;

std::atomic<int> g_fpga_c331_start{0};
ScalerFlag<uint8_t> g_set_led_para{0};
uint8_t g_set_led_setup = 0;
uint8_t g_freeze_out = 0;
PcMark pc_cmd;
PcMark pc_card_cmd;
uint8_t g_app_reset_flag = 0;

char g_pid[33] = {0};
uint8_t g_update_status = 0;
uint8_t g_check_source = 0;
// Network texts and barcode until the configuration is loaded.
QString g_str_ip = QStringLiteral("192.168.1.199");
QString g_srt_mask = QStringLiteral("255.255.255.0");
QString g_str_gateway = QStringLiteral("192.168.1.1");
QString g_str_barcode = QStringLiteral(" ");
QString g_check_edid;
QString g_imagelayoutpassword;

// 5 MiB without an initialiser: it starts zeroed and adds nothing to the size of the executable.
unsigned char fileBuf_varko[FILE_BUF_VARKO_SIZE];
QevFileDeal g_qev_file_deal_para;
QStringList factoryage_log;
unsigned int factoryage_log_num = 0;
QString g_rcv_sync_led;

unsigned char g_cut_source_state[CUT_SOURCE_STATE_SIZE] = {0};
