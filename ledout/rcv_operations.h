// Long receiving-card operations of the FPGA manager: names, time limits and
// the scan operation record.
#pragma once

#include <QString>
#include <cstdint>

// Argument of fpga_manage::rcv_recovery_check_deal.
enum RCV_CHECK_OR_RECOVERY : uint8_t {
    RCV_CHECK = 0,
    RCV_RECOVERY = 1,
    RCV_LOAD_SCAN = 2,
};

// Why a check, recovery or scan load ended without doing what was asked;
// the page of the operation shows it.
enum class RcvFailure : uint8_t {
    NONE = 0,
    FPGA_DOWN,    // the LED output (FPGA 0) is not up
    NO_FILE,      // the package or scan file is not there
    MANY_FILES,   // the recovery folder holds more than its one package
    BAD_FILE,     // a part of the file cannot be read, or a record of it cannot be sent
    NO_DATA,      // the package holds nothing for the card to recover
    NO_CARD,      // the port holds no receiving card, or not the card to recover
};

namespace rcv_op {
// Page machines (smart mapping, parameter save, mapping enable).
constexpr unsigned PC_HOLD_TICKS = 80;        // a PC command holds the machines this long
constexpr unsigned BUSY_TICKS = 100;          // busy progress steps after more than this
constexpr unsigned BUSY_WRAP = 99;            // busy progress runs 1..99
constexpr unsigned ACK_TICKS = 1200;          // a card's acknowledgement
constexpr unsigned SAVE_TICKS_PER_CARD = 100; // parameter save: 1200 + 100 x cards
constexpr unsigned END_TICKS = 200;           // from the last progress to 100
constexpr int SMART_END_PROGRESS = 90;
constexpr int SAVE_END_PROGRESS = 95;
constexpr int PORTS = 16;
constexpr int SAVE_PROGRESS_PORTS = 17;       // progress port x 100 / 17

// Operation-record executor (g_send_para byte 28).
enum ExecStep : uint8_t {
    EXEC_START = 20,
    EXEC_CARD = 21,
    EXEC_TYPE = 22,
    EXEC_WRITE_RAM = 23,
    EXEC_WRITE_REG = 24,
    EXEC_ACTIVATE = 25,
    EXEC_RAM2FLASH = 26,
    EXEC_RECONFIG = 27,
    EXEC_SLEEP = 28,
    EXEC_SEARCH = 29,
    EXEC_USER = 30,
    EXEC_WAIT = 31,
    EXEC_DONE = 32,
};
constexpr unsigned PACKET_BYTES = 1000;       // a card-RAM write is sent in pieces of this
constexpr unsigned MAX_PACKETS = 255;         // the packet count is one byte
constexpr unsigned EXEC_RETRIES = 3;
constexpr unsigned RAM2FLASH_TICKS_PER_CARD = 1000;   // added to the record's time, x count
// Longest wait a record may ask for (its time / 10 ticks): 10 minutes.
constexpr uint32_t MAX_RECORD_WAIT_TICKS = 60000;

// Recovery machine (g_send_para byte 1).
constexpr unsigned CHECK_TICKS = 500;         // a net's check answer
constexpr unsigned START_TICKS = 240;         // step 1 waits this long
constexpr unsigned START_QUIET_TICKS = 80;
constexpr unsigned ERROR_END_TICKS = 100;     // step 35
constexpr int CHG_RCV_TICK = 2;               // g_change word of the machine's time stamp
constexpr int CHG_BUSY = 46;                  // g_change word of the busy counter
constexpr uint16_t CHECK_NONE = 0xFFFF;       // no check answer yet
constexpr uint16_t CHECK_ALL_GOOD = 255;      // no card needs recovery
}  // namespace rcv_op

// The scan file chosen on the smart-mapping wizard's load-scan page: a file
// directly inside /data/smartmapping or /mnt/usb1/. The page writes it in the
// GUI thread, a scan load reads it in the FPGA manager thread: both go
// through these two calls (one lock).
extern QString g_jyfile_name;
QString jyfile_name();
void set_jyfile_name(const QString& path);
