// The FPGA manager: the output FPGAs (index 0 and 1; only FPGA 0 is fitted)
// with the flash behind them, their register and RAM images, the output
// ports with the pass-through of PC frames to the receiving cards, and the
// output-port geometry kept in the parameter RAM.
//
// One class, its operations split by subject over several files:
//   fpga_manage.cpp   creation, pad lines, opening the devices
//   fpga_link.cpp     command words and FPGA register/RAM transfers
//   fpga_regs.cpp     register image operations, command block, identification
//   fpga_ports.cpp    output-port sends, PC pass-through, answers, interrupt
//   fpga_geometry.cpp parameter image, port areas, link mirror, LED-size tables
//   fpga_init.cpp     loading an FPGA
//   fpga_thread.cpp   the manager thread and its pass, resets, hand-offs, idle task
//   fpga_powerup.cpp  V-by-One start and power-up check machines
//   fpga_bright.cpp   brightness task, multi-function card, power control
//   fpga_clock.cpp    kept time, clock setting, on/off schedule
//   rcv_frame_build.cpp, rcv_search.cpp  receiving-card frames, card search, receive path
//   fpga_receive.cpp  the receive path
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <pthread.h>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "ledout/flash_record.h"
#include "ledout/fpga_drv.h"
#include "ledout/pc_answers.h"
#include "platform/lock_rank.h"
#include "platform/line_wait.h"
#include "platform/pf.h"
#include "platform/wakeup.h"
#include "rcv_frame.h"
#include "rcv_operations.h"

// ---- register map (register image byte = register address) ----
namespace fpga_reg {
constexpr unsigned COUNT = 170;             // addresses 0..169
constexpr unsigned FPGA_LOW_END = 63;       // 0..63 FPGA-backed
constexpr unsigned CPU_RW_FIRST = 64;       // 64..96 processor-only, writable
constexpr unsigned CPU_RW_LAST = 96;
constexpr unsigned CPU_RO_LAST = 127;       // 97..127 processor-only, read-only
constexpr unsigned FPGA_HIGH_FIRST = 128;   // 128..169 FPGA-backed

constexpr unsigned SCREEN_CTRL = 0;         // MCU_REG_SCREEN_CTRL
constexpr unsigned CMD_CTRL = 2;            // MCU_REG_CMD_CTRL
constexpr unsigned START_CTRL = 3;
constexpr unsigned BRIGHT = 6;
constexpr unsigned STATUS7 = 7;
constexpr unsigned STATUS21 = 21;
constexpr unsigned IRQ_STATUS = 22;
constexpr unsigned PULSE_CTRL = 23;
constexpr unsigned RX_LEN_LO_0 = 24;
constexpr unsigned RX_LEN_HI_0 = 25;
constexpr unsigned TX_LEN_LO_0 = 26;
constexpr unsigned TX_LEN_HI_0 = 27;
constexpr unsigned FPGA_VERSION = 28;       // MCU_REG_FPGA_VERSION: 28..31
constexpr unsigned VERSION_YEAR = 31;       // build year in BCD
constexpr unsigned UID_FIRST = 32;          // 32..39 controller unique ID
constexpr unsigned AGE_LOG = 40;            // MCU_REG_AGE_LOG
constexpr unsigned CHECK41 = 41;
constexpr unsigned BRIGHTNESS = 64;         // MCU_REG_BRIGHTNESS
constexpr unsigned ONOFF_VALID = 66;        // MCU_REG_ONOFF_VALID
constexpr unsigned POWER_CTRL = 67;         // MCU_REG_POWER_CTRL
constexpr unsigned VMF_ERRORS = 85;         // MCU_REG_VMF_ERRORS
constexpr unsigned FPGA_STATE = 80;         // MCU_REG_FPGA_STATE
constexpr unsigned LINK_LO = 128;           // MCU_REG_LINK_LO
constexpr unsigned PORT_STATUS_LO = 129;    // receive ready / send busy, ports 0-7
constexpr unsigned PORT_CTRL_LO = 130;      // receive release / send start, ports 0-7
constexpr unsigned PORT_CLEAR_LO = 131;
constexpr unsigned PORT_SEL_LO = 132;
constexpr unsigned LINK_HI = 144;           // MCU_REG_LINK_HI
constexpr unsigned PORT_STATUS_HI = 145;
constexpr unsigned PORT_CTRL_HI = 146;
constexpr unsigned PORT_CLEAR_HI = 147;
constexpr unsigned PORT_SEL_HI = 148;
constexpr unsigned RX_LEN_HI_1 = 153;
constexpr uint8_t HAND_BRIGHT = 0x04;       // register 3 bit 2
constexpr uint8_t SEND_START_BITS = 0xF0;   // registers 130/146 bits 4-7: send start of a port pair
constexpr unsigned TX_LEN_HI_1 = 158;

constexpr uint8_t CMD_PARA_WRITTEN = 0x01;  // register 2 bit 0
constexpr uint8_t CMD_CLEAR_BIT1 = 0x02;    // register 2 bit 1
constexpr uint8_t CMD_BLOCK = 0x04;         // register 2 bit 2
constexpr uint8_t CMD_PARA_LOADED = 0x08;   // register 2 bit 3
constexpr uint8_t SCREEN_BLACK = 0x04;      // register 0 bit 2
constexpr uint8_t IRQ_ACK = 0x20;           // register 22 bit 5
constexpr uint8_t IRQ_HEALTH = 0x40;        // register 22 bit 6
constexpr uint8_t RX_READY_BITS = 0x55;     // register 129/145 bits 0, 2, 4, 6

constexpr uint8_t STATE_NOT_READY = 0;
constexpr uint8_t STATE_STARTING = 2;
constexpr uint8_t STATE_UP = 3;
constexpr uint8_t YEAR_MIN = 25;            // register 31 of a live FPGA
constexpr uint8_t YEAR_MAX = 48;
}  // namespace fpga_reg

// ---- FPGA internal RAM ids ----
namespace fpga_ram {
constexpr uint8_t PARA = 1;                 // output parameter RAM (1 KB)
constexpr uint8_t RX_FIRST = 2;             // receive RAM of pair r: 2 + 2r
constexpr uint8_t TX_FIRST = 3;             // send RAM of pair r: 3 + 2r
constexpr uint8_t TABLE0 = 33;
constexpr uint8_t ROW_TABLE = 34;
constexpr uint8_t COL_TABLE = 35;
constexpr uint8_t CONFIG_BLOCK = 50;        // block loaded from flash at start
constexpr unsigned IMAGE_SIZE = 1024;
constexpr unsigned DEFAULT_SIZE = 2048;
constexpr unsigned CMD_SIZE = 1024;
constexpr unsigned ETH_PARA_SIZE = 136;
}  // namespace fpga_ram

// ---- output ports ----
namespace fpga_port {
constexpr unsigned COUNT = 16;              // ports 0..15 per FPGA
constexpr unsigned PAIRS = 8;
constexpr unsigned MAX_FRAME = 1024;        // 10-bit length fields
constexpr unsigned SEND_WAIT_TICKS = 300;
constexpr unsigned SEND_LOOK_US = 1000;     // a busy pair is looked at again after this
constexpr unsigned RX_FRAMES = 16;          // answers a pair's receive RAM holds
}  // namespace fpga_port

// ---- FPGA-side flash records (flash select = FPGA index + 2) ----
// Each record the program writes has its own sector (where PC tools and
// earlier versions read it) and a copy sector (flash_record.h). The copies
// lie in the records' own 64 KB block (sectors 1728-1743), beside them, in
// sectors nothing else uses: the configuration block is in sector 1728, the
// records in 1735, 1741 and 1742.
namespace fpga_flash_rec {
constexpr uint32_t RAM50_BLOCK = 0x6C0001;  // FPGA_FLASH_RAM50_BLOCK, 256 bytes
constexpr uint32_t RAM50_SIZE = 256;
constexpr uint32_t PARA_SECTOR = 1735;      // FPGA_FLASH_PARA_RECORD
constexpr uint32_t PARA_MARKER = 0x6C7000;
constexpr uint32_t PARA_IMAGE = 0x6C7001;
constexpr uint32_t PARA_COPY_SECTOR = 1736;
constexpr unsigned PARA_SIZE = 1 + 1024;    // the marker, then the image
constexpr unsigned SCHEDULE_SECTOR = 1741;  // 0x6CD000
constexpr unsigned SCHEDULE_COPY_SECTOR = 1740;
constexpr unsigned BRIGHT_SECTOR = 1742;    // 0x6CE000
constexpr unsigned BRIGHT_COPY_SECTOR = 1743;
constexpr uint32_t SCHEDULE_RECORD = 0x6CD000;   // FPGA_FLASH_ONOFF_RECORD
constexpr uint32_t BRIGHT_RECORD = 0x6CE000;     // FPGA_FLASH_BRIGHT_RECORD
constexpr unsigned SCHEDULE_READ = 50;
constexpr unsigned BRIGHT_READ = 57;
constexpr unsigned BLOCK_RECORD_SIZE = 1024;     // a command block, header and data
constexpr uint8_t VALID = 0xAA;

constexpr flash_record::Place PARA_PLACE = {PARA_SECTOR, PARA_COPY_SECTOR, PARA_SIZE, "output parameters"};
constexpr flash_record::Place SCHEDULE_PLACE = {SCHEDULE_SECTOR, SCHEDULE_COPY_SECTOR, BLOCK_RECORD_SIZE,
                                                "on/off schedule"};
constexpr flash_record::Place BRIGHT_PLACE = {BRIGHT_SECTOR, BRIGHT_COPY_SECTOR, BLOCK_RECORD_SIZE, "brightness"};
}  // namespace fpga_flash_rec

// ---- command block MCU_RAM_CMD ----
namespace fpga_cmd {
constexpr unsigned PRESENT = 0;             // 0xAA = a command is present
constexpr unsigned COMMAND = 1;             // 1 clock, 2 schedule, 3 brightness
constexpr unsigned FLASH_FLAG = 2;          // 0xAA store, 0x55 erase
constexpr unsigned LENGTH = 6;              // u16 data length n
constexpr unsigned DATA = 8;
constexpr unsigned HEADER = 8;
constexpr unsigned FPGA_VERSION = 12;       // registers 28..31
constexpr unsigned VERSION = 24;            // software version 24..27
constexpr unsigned PHY_STATUS = 30;         // 30..33
constexpr uint8_t MARK = 0xAA;
constexpr uint8_t FLAG_STORE = 0xAA;
constexpr uint8_t FLAG_ERASE = 0x55;
constexpr uint8_t CMD_CLOCK = 1;
constexpr uint8_t CMD_SCHEDULE = 2;
constexpr uint8_t CMD_BRIGHTNESS = 3;
}  // namespace fpga_cmd

// ---- output parameter image (FPGA RAM id 1), byte offsets ----
namespace fpga_para {
constexpr unsigned OUT_AREA = 56;           // MCU_PARA_OUT_AREA: x, y, width, height
constexpr unsigned LINK_0_3 = 96;           // bits 0, 1, 3, 4 = ports 0..3
constexpr uint8_t LINK_0_3_KEEP = 0xE4;
constexpr unsigned RUNTIME_FIRST = 96;      // 96..127 cleared on load
constexpr unsigned RUNTIME_LAST = 127;
constexpr unsigned PORT_NUMBERS = 276;      // 16 bytes
constexpr unsigned PORT_PAIRS_LO = 296;     // ports 0-7: u16 a, b at 296 + 4k
constexpr unsigned PORT_PAIRS_HI = 328;     // ports 8-15
constexpr uint16_t PAIR_A_DEFAULT = 1398;
constexpr uint16_t PAIR_B_DEFAULT = 466;
constexpr unsigned LED_AREA = 424;          // x, y, width, height
constexpr unsigned ZERO_496 = 496;
constexpr unsigned ZERO_498 = 498;
constexpr unsigned LINK_4_7 = 512;          // bits 0..3 = ports 4..7
constexpr uint8_t LINK_4_7_KEEP = 0xF0;
constexpr unsigned LINK_8_15 = 513;
constexpr unsigned MONITOR = 116;           // power-check values (116..123)
constexpr unsigned BRIGHT_SET = 256;        // 1 once the brightness was written
constexpr uint16_t DEFAULT_PORT_W = 1280;
constexpr uint16_t DEFAULT_PORT_H = 512;
constexpr unsigned DEFAULT_SIZE = 256;      // bytes of RAM1
}  // namespace fpga_para

// Offsets of one port's area in the parameter image (MCU_PARA_PORT_AREA).
struct FpgaPortArea {
    unsigned x, y, w, h;
};

// A port's area as an image holds it: x, y, width, height.
struct FpgaPortPlace {
    uint16_t x, y, w, h;
};

class rcvRecovery;

// A date and time as the clock reader fills it.
struct TimeRealType {
    uint8_t second;    // 0..59
    uint8_t minute;    // 0..59
    uint8_t hour;      // 0..23
    uint8_t day;       // 1..31
    uint8_t byte4;     // not set by the clock reader
    uint8_t month;     // 1..12
    uint16_t year;     // four digits
};
static_assert(sizeof(TimeRealType) == 8, "time record is 8 bytes");

class fpga_manage {
public:
    static fpga_manage* pInstance();
    static fpga_manage* p_fpga_manage;
    ~fpga_manage();

    // Opens FPGA 0 and flash A, maps the SoC register window and sets the
    // pad lines; 0 on success, 255 when the window cannot be had.
    int initialize();

    // ---- hand-off flags set by the scaler manager ----
    std::atomic<uint8_t> set_bri_flag{0};      // 0 idle, 1 pending
    std::atomic<uint8_t> set_lcd_flag{0};
    std::atomic<uint8_t> output_status_flag{0};
    // Raises a hand-off flag and posts the work.
    void raise_handoff(std::atomic<uint8_t>& flag) {
        flag = 1;
        post_work();
    }

    // ---- work posted to the manager's thread ----
    // Idle, the thread sleeps until its next tick; a poster of work (an
    // operation in g_send_para, a hand-off flag, an LED-size step) calls this
    // after storing its request, and the thread's next pass starts at once.
    static void post_work();
    // A new LED size for the hand-over (g_set_led_para 1, step 0), posted.
    static void post_led_size();
    // Whether the pass has work that goes on without waiting for a tick: an
    // operation posted, a card answer waiting in the FPGA, or a hand-off
    // that can be applied (FPGA 0 up).
    bool pass_busy();
    // Passes the manager's thread has run.
    std::atomic<uint32_t> pass_count{0};
    // How long the idle thread waits for a post before its next pass: one
    // tick (tests lengthen it to tell a wake-up from the tick).
    std::atomic<unsigned> idle_wait_us{10000};

    // ---- SoC pad lines (16-bit registers of the mapped window) ----
    pf::Reg16 pad_s5p210_a;       // reset of FPGA 0 (0 held, 0x10 released)
    pf::Reg16 pad_s5p210_b;       // reset of FPGA 1
    pf::Reg16 pad_spi_sel_a;      // SPI bus steering
    pf::Reg16 pad_spi_sel_b;
    pf::Reg16 pad_fpga_cmd_a;     // command phase of FPGA 0
    pf::Reg16 pad_fpga_cmd_b;     // command phase of FPGA 1
    pf::Reg16 pad_flash_cs_a;     // FPGA-side flash selects
    pf::Reg16 pad_flash_cs_b;
    pf::Reg16 pad_fpga_irq_a;     // interrupt input of FPGA 0 (bit 0), read only
    pf::Reg16 pad_fpga_irq_b;     // interrupt input of FPGA 1
    pf::Reg16 pad_rx_reset;       // IT6602 receivers' reset: 0 held, 0x10 released
    pf::Reg16 pad_ite6805_reset;  // iTE6805 receivers' reset: 0 held, 0x10 released
    pf::Reg16 pad_edid_wp;        // EDID EEPROM write line: 0 while writing, 0x10 otherwise
    pf::Reg16 pad_gs2971_reset;   // SDI receiver reset: 0 held, 1 released
    pf::Reg16 pad_sdi_init;       // SDI input path set-up

    // ---- SPI link (fpga_link.cpp) ----
    fpga_drv* p_fpga_drv = nullptr;
    int spi_fd[FPGA_SEL_COUNT] = {-1, -1, -1, -1};   // FPGA 0, FPGA 1, flash A, flash B

    static uint32_t fpga_cmd_to_spi_data(unsigned type, unsigned ram_id, unsigned offset, unsigned read);
    static uint32_t fpga_reg_cmd_to_spi_data(unsigned type, unsigned ram_id, unsigned address,
                                             unsigned read, unsigned mask);
    // 0 done, -1 the transfer failed (no device, I/O error).
    int read_fpga_register(unsigned address, uint8_t* out, int fpga);
    int write_fpga_register(unsigned address, uint8_t value, int fpga, uint8_t mask);
    int write_LCD_register(unsigned command, const uint8_t* data, int fpga, unsigned count);
    int write_fpga_ram(const uint8_t* buffer, unsigned offset, unsigned length, unsigned ram_id, int fpga);
    int read_fpga_ram(uint8_t* buffer, unsigned offset, unsigned length, unsigned ram_id, int fpga);
    void fpga_flash_access() {}

    // ---- register and RAM images (fpga_regs.cpp) ----
    static uint8_t* MCU_REG_func[2];
    static uint8_t* MCU_RAM_PARA_func[2];
    static uint8_t* MCU_RAM_RX_func[2];
    static uint8_t* MCU_RAM_TX_func[2];
    static uint8_t* MCU_RAM_ETH_PARA_func[2];
    static uint8_t* MCU_RAM_ETH_BACK_PARA_func[2];
    uint8_t MCU_RAM_DEFAULT[fpga_ram::DEFAULT_SIZE] = {};
    uint8_t MCU_RAM_ZOOM[fpga_ram::IMAGE_SIZE] = {};
    uint8_t MCU_RAM_CMD[fpga_ram::CMD_SIZE] = {};
    uint8_t MCU_RAM_EXTEND[fpga_ram::IMAGE_SIZE] = {};

    // Guards the register image and MCU_RAM_EXTEND (the PC's reads and
    // writes of it on every transport, the screen state byte); taken last
    // but the SPI lock (the order: at para_image_mutex).
    mutable lock_rank::Mutex reg_mutex{"fpga_manage::reg_mutex", lock_rank::Rank::Reg};

    // A register's image byte (0 for an index or address out of range),
    // read under reg_mutex: any thread may ask while the manager's thread
    // writes.
    uint8_t reg(unsigned address, int fpga = 0) const;
    void set_reg(unsigned address, uint8_t value, int fpga = 0);
    // An FPGA going into reset keeps no register: its FPGA-backed register
    // bytes read 0, as the chip answers while held, and it is not ready
    // (register 80), until it is started again.
    void forget_chip_registers(int fpga);
    void read_from_register(unsigned address, int fpga);
    // false when the write ran the command block (register 2 bit 2) and the
    // record the block asked to store or erase is not as it asked.
    bool write_to_register(unsigned address, uint8_t mask, uint8_t value, int fpga);
    // Runs the command block; false when it asked to store or erase its
    // record and the flash did not take it (the record before standing).
    bool Dealwith_mcu_ram();
    void FPGA_to_RAM(int fpga);
    void Version_to_RAM();
    void PHY_status_to_RAM();

    // Guards MCU_RAM_CMD and the on/off schedule table between the thread
    // that runs the command block (the writer of register 2), the PC's
    // accesses of the block and the manager's record reloads. Taken after
    // para_image_mutex (the load reloads the records), never before it.
    lock_rank::Mutex cmd_mutex{"fpga_manage::cmd_mutex", lock_rank::Rank::Cmd};
    // The schedule or brightness record (by its sector) of flash A: writes
    // a record from the sector's start, or "no record" (flash_record.h);
    // false when the flash refused or read back other bytes, the record
    // before standing. Each takes flash_rec_mutex.
    bool store_flash_record(unsigned sector, const uint8_t* data, unsigned length);
    bool erase_flash_record(unsigned sector);
    // The brightness and the schedule record (`select`: the flash) into
    // `out` as the flash holds them; false when there is none. Each takes
    // flash_rec_mutex.
    bool read_bright_record(uint8_t (&out)[fpga_flash_rec::BRIGHT_READ]);
    bool read_schedule_record(int select, uint8_t (&out)[fpga_flash_rec::SCHEDULE_READ]);
    // The manager's idle task: writes the record of each record sector
    // written or read since into its copy sector (flash_record::backUp),
    // each under its record's lock, so that the next write finds its record
    // before there and costs one erase. Runs where nobody waits: a write
    // wakes the manager's thread for it and is answered meanwhile; a load
    // (on that thread) leaves it to the next pass.
    void back_up_records();
    // A command block (header and n data bytes) as a sector's record; false,
    // with an error logged, when it runs past the block.
    bool store_block_record(unsigned sector, const uint8_t* block, unsigned n);
    // Command 2 of the command block, from a copy of the block taken under
    // cmd_mutex (the table is taken then, by OnOff_time): stores or erases
    // its record without the lock; false when that failed.
    bool run_schedule_block(const uint8_t* block);

    // ---- output ports and PC pass-through (fpga_ports.cpp) ----
    // Serialises the interrupt service: held by every caller of
    // reg_IRQ_Dealwith (the answer step runs inside it), by the card-answer
    // thread while it serves, and for the start and stop of that thread.
    // Never held across a send's wait for its port or a wait for the cards.
    // The first of the locks but para_record_mutex (the order: at
    // para_image_mutex).
    lock_rank::Mutex irq_mutex{"fpga_manage::irq_mutex", lock_rank::Rank::Irq};

    uint8_t multicast_port_mode = 0;      // under Utils::_fpga_multicast_mutex
    uint32_t multicast_port_mask = 0;
    uint32_t rx_wait[2] = {0, 0};         // receive data waits (per FPGA)
    uint32_t pass_step[2] = {0, 0};       // pass-through step word (per FPGA)
    uint32_t pass_step_tick[2] = {0, 0};

    // 1 when the send pair of `port` is free; 0 when it stays busy for
    // SEND_WAIT_TICKS, or for a port above 15.
    int wait_fpga_send_ready(unsigned port, int fpga);
    // Sends a frame on an output port once its pair is free (or has stayed
    // busy for SEND_WAIT_TICKS): the look at the pair and the send are one
    // step under para_image_mutex, which is let go between the looks.
    void Send_to_port(const uint8_t* frame, unsigned length, unsigned port, int fpga);
    // Sends the calling thread has started on the output ports so far (writes
    // of a send-start register with a start bit: Send_to_port's, or a PC's
    // register command after it wrote a port's send RAM): a transport tells
    // by it whether a command it handled reached the cards.
    static unsigned long sends_started_by_this_thread();
    // Marks a frame for port p (destination bits 12-13) keeping its check byte.
    static void mark_port(uint8_t* frame, unsigned length, unsigned port);
    // Sends one frame on every selected port.
    void multi_port_send(uint8_t* frame, unsigned length);
    int check_multi_port_send() { return 0; }
    // Passes a PC body to the receiving cards for no asker (its answers go to
    // no one); 1.
    int Dealwith1_PC_to_eth(unsigned length, uint8_t* frame);

    // ---- a PC's wait for the cards' answer ----
    // The pass-throughs whose answers are awaited, each with its asker.
    PcAnswerTable pc_answers;
    // How long after its last frame went out a pass-through waits for the
    // cards' answer; a later answer goes to no one. On the clock the sleeps
    // follow, not the panel's tick.
    static constexpr uint64_t PC_ANSWER_LIMIT_US = 1000000;
    // Pass-throughs' frames in flight on one port pair at most: its receive
    // RAM holds fpga_port::RX_FRAMES answers, and one place is kept for the
    // manager's own frames (a card search sends one a pair each pass).
    static constexpr unsigned PC_PAIR_WINDOW = fpga_port::RX_FRAMES - 1;
    // Pass-throughs waiting for their turn to be sent: at most
    // PC_WAITING_PER_ASKER of one asker and PC_WAITING_LIMIT in all; a
    // further one is refused.
    static constexpr size_t PC_WAITING_PER_ASKER = 64;
    static constexpr size_t PC_WAITING_LIMIT = PC_TURNS_LIMIT;
    // How long a pass-through waits in its turn while FPGA 0 is in no state
    // to answer (held in reset by an update or after a failed health check,
    // not started again yet), counted from when it came: about when its PC
    // gives up waiting for the answer. Past it, it is refused, its asker
    // told as of a refused command; none is written into a chip in reset.
    static constexpr uint64_t PC_HELD_LIMIT_US = PC_ANSWER_LIMIT_US;
    // Meanwhile the card-answer thread looks at the FPGA once a tick.
    static constexpr unsigned PC_HELD_LOOK_US = 10000;
    // Passes a PC body from `asker` to the receiving cards (as
    // Dealwith1_PC_to_eth) and keeps the pass-through in pc_answers until
    // its answer comes or its limit passes. It is sent now when nothing
    // waits before it, FPGA 0 is in a state to answer, its pair has room
    // for one more answer and is not busy sending; else it waits its turn,
    // which the card-answer thread gives (serve_pc_sends): the calling
    // thread never waits for a pair or the FPGA.
    PcPass pc_pass_through(const PcAsker& asker, unsigned length, uint8_t* frame);
    // Sends the waiting pass-throughs whose turn has come: each asker in
    // turn sends its oldest while its pairs have room and are not busy;
    // while FPGA 0 is in no state to answer, refuses those that waited
    // PC_HELD_LIMIT_US. How long until a busy pair or the FPGA is looked at
    // again (pf::LineWait::FOREVER: none is waited for). Takes no lock
    // across a wait.
    unsigned serve_pc_sends();
    // What a frame carries that the answer to a request echoes: a request's
    // or an answer's fields, `card` its card index (of a request's
    // destination, of an answer's source).
    static PcCardKey card_key(const uint8_t* frame, unsigned length, uint16_t card);
    // Pass-throughs waiting for their turn; pass-throughs refused so far.
    size_t pc_sends_waiting() const { return pc_waiting_.load(); }
    unsigned long pc_sends_refused() const { return pc_refused_.load(); }
    // Starts the thread that serves the FPGA's interrupt the moment it rises
    // while pass-throughs wait for their answers, so that no transport polls
    // for them (once; the first pass-through of a transport starts it).
    void watch_pc_answers();
    // The answer step: a card answer meant for the PC, from receive group
    // `group` (0..3) of `fpga`, rewritten and handed to the transport of the
    // pass-through it answers. Runs under irq_mutex and the image lock
    // (called by the receive path).
    void pc_answer_deal(uint8_t* frame, unsigned length, int fpga, unsigned group);
    // Ports of a broadcast: the selected ports (mode 0: the linked ports,
    // registers read anew when `refresh`) that have cards; with the image
    // lock held.
    uint32_t broadcast_ports(bool refresh);
    void reg_IRQ_Dealwith(int fpga, int force);
    void check_fpga_net_data_status(int fpga);
    // Whether the FPGA is in a state to be served (starting or up): its
    // interrupt service runs, its receive RAMs hold the cards' answers.
    bool fpga_serves(int fpga);
    // When the interrupt service found the FPGA not ready (a health check
    // answered by a dead build year), and that the manager has yet to reset
    // it; the service may run in a transport's thread.
    uint32_t not_ready_tick[2] = {0, 0};
    std::atomic<uint8_t> not_ready_reset[2] = {{0}, {0}};
    // The receive path: takes the first waiting receive RAM, looking from
    // the one after the RAM it took last; with the image lock held (the
    // interrupt service's).
    void Rcv_data_from_eth(int fpga);
    // Releases receive RAM r (0..7) for its next frame.
    void release_rx(unsigned r, int fpga);

    // A transport's entry for answers, by its pass-through code (1 PC serial
    // port, 2 TCP, 3 UDP, 4 the 4G module's serial port): frames the answer
    // body (check byte included) for the asker and wakes the transport to
    // send it. Called under irq_mutex and the image lock, from whichever
    // thread runs the interrupt service.
    using pc_answer_entry = std::function<void(const uint8_t* body, unsigned length, const PcAsker& asker)>;
    static constexpr unsigned PASSBY_CODES = 5;      // codes 1..4
    static void set_pc_answer_entry(uint8_t code, pc_answer_entry entry);

    // ---- geometry and net parameters (fpga_geometry.cpp) ----
    // "With the image lock held" below: the caller holds para_image_mutex;
    // the others take it themselves.
    static const uint8_t RAM1[fpga_para::DEFAULT_SIZE];
    uint8_t control_uid[16] = {};   // written by the load (image lock held)

    static int get_eth_param_addr(unsigned port, unsigned* x, unsigned* y, unsigned* w, unsigned* h);
    static FpgaPortArea port_area(unsigned port);
    // A port's area as the image of `fpga` holds it (0 above port 15 is port
    // 0's), read as one (the network page's port places).
    FpgaPortPlace port_place(unsigned port, int fpga = 0) const;
    int get_eth_min_x_y(int fpga, uint16_t* x, uint16_t* y);
    int get_eth_max_border(int fpga, uint16_t* right, uint16_t* bottom);
    int get_eth_lcd_x_y(int fpga, uint16_t* x, uint16_t* y);
    int get_eth_lcd_w_h(int fpga, uint16_t* w, uint16_t* h);
    // With the image lock held (the load's steps).
    void eth_param_init(int mode, int fpga);
    int check_fpga_ram_param(int fpga);
    // With the image lock held: the link mirror (the load, the interrupt
    // service).
    void update_eth_state(int fpga);
    // With the image lock held (the load).
    void K58_back_mcu_set_net_para(int fpga);
    void K58_mcu_set_net_para(int fpga);
    // Applies the output offset to the image and sends the whole image to
    // the FPGA, as one step against the PC's accesses.
    void send_net_para(int fpga);
    // The PC's accesses to the parameter RAM (bytes offset..offset+n-1 of
    // 1024). The picture size and position and every port's x and y are
    // the PC's without the output offset (the readback copy); the image and
    // the FPGA hold them with the offset the image carries. A write sends
    // the bytes to the FPGA; a read answers into out what the FPGA holds
    // (with half the measured monitor width when asked) and leaves the
    // image as it is. Each takes para_image_mutex and touches nothing, the
    // write returning false and the read leaving out as it is, until
    // para_in_chip() holds.
    bool para_pc_write(int fpga, unsigned offset, const uint8_t* data, unsigned n);
    bool para_pc_read(int fpga, unsigned offset, unsigned n, uint8_t* out, bool halveMonitorWidth);
    // With the image lock held: the 1024 bytes the flash record keeps of an
    // FPGA's image: the image without the output offset, so that a
    // start-up, which applies the offset to the record, shows the same
    // picture.
    void para_record(int fpga, uint8_t* out) const;
    // A parameter save's two steps on the image, each taking
    // para_image_mutex itself; the flash is written between them without it,
    // so that no PC access of the image waits for an erase. The first takes
    // the record into out and the count of PC writes it holds; false, and
    // nothing taken, until para_in_chip() holds. The second gives the
    // readback copy from the record the flash then holds (the image stays as
    // it is), only when no PC write came in since the record was taken and
    // the FPGA still holds its image: an older place is never put back over
    // a newer write.
    bool para_record_take(int fpga, uint8_t* out, uint32_t* writes);
    void para_record_saved(int fpga, const uint8_t* record, uint32_t writes);
    // Between the two: the 1024-byte record into the FPGA's flash (its
    // record sector and copy, flash_record.h), with para_record_mutex held;
    // true once both read back. On false the record before stands, unless
    // the failure came after the record's own sector was erased: then the
    // copy holds the new one, whole, for the next start.
    bool para_record_write(int fpga, const uint8_t* image);
    // Held by a parameter save from its record to its put-back (a
    // transport's thread) and by a load while it reads (and, after a cut,
    // puts right) the record (fpgainit, the manager's thread, before it
    // takes the image lock): saves write the flash one at a time, in the
    // order they took their records, and a load never reads a record that a
    // save is writing; and by the manager's back-up of the record into its
    // copy (back_up_records). Held across the flash's erases and writes of the
    // record; no other lock is held when it is taken. The first of the
    // locks (the order: at para_image_mutex).
    lock_rank::Mutex para_record_mutex{"fpga_manage::para_record_mutex", lock_rank::Rank::ParaRecord,
                                       lock_rank::Across::SlowWork};
    void K58_mcu_set_lcd_x_y_para(int fpga) { (void)fpga; }
    // The identifier: read from flash A (a flash operation, no lock needed)
    // and set into control_uid and the FPGA's registers 32-39 (with the
    // image lock held); get_control_uid does both, taking the lock.
    void get_control_uid(int fpga);
    void read_control_uid(uint8_t (&uid)[fpga_flash::UID_LEN]);
    void set_control_uid(int fpga, const uint8_t (&uid)[fpga_flash::UID_LEN]);
    // The LED area into the image and the FPGA, with the LED-size tables.
    void set_fpga_lcd_wh(int fpga);
    void set_fpga_row_col_ram(unsigned width, unsigned height, int fpga);
    static void row_col_calcul_ram(unsigned n, unsigned m, uint8_t* buffer, unsigned capacity);
    // Card count of port 0-15 from the image of FPGA 0 (0 above 15).
    uint16_t get_port_card_num(unsigned port);
    // Offsets of a port's card count and status byte in the image.
    static unsigned port_cards_offset(unsigned port);
    static unsigned port_status_offset(unsigned port);
    // With the image lock held: u16 of a parameter image (little-endian);
    // the setter changes the image only.
    uint16_t para16(int fpga, unsigned offset) const;
    void set_para16(int fpga, unsigned offset, uint16_t v);
    // An FPGA update: the configuration block into RAM `ramId`, the update
    // bit (`mask` of register `address`), then the FPGA's reset, as one step
    // under the image lock (no load, save or PC access falls between them).
    // False, with nothing done, for an index that is no FPGA.
    bool start_update_reset(int fpga, const uint8_t* block, unsigned length, unsigned ramId, unsigned address,
                            uint8_t mask);

    // ---- receiving-card frames ----
    // Templates (last byte: XOR, computed when sent).
    static const uint8_t SEARCH_CARD_BUF[15];
    static const uint8_t SEND_BRI_ETH_CMD[20];
    static const uint8_t SEND_BRI_ETH_REG[15];
    static const uint8_t SEND_BRI_SAVE_CMD[13];
    static const uint8_t SEND_READ_VMF_RAM0_CMD[19];
    static const uint8_t SEND_READ_VMF_DATA_CMD[19];
    static const uint8_t SEND_WRITE_VMF_REG_CMD[15];
    // Builders: each writes the frame into `frame`, computes its XOR byte and
    // returns its length; all but the first also store the length in
    // g_send_para bytes 12-13. `all` addresses every card (0x0FFF).
    static int rcv_card_cmd_create(uint8_t* frame, int port);
    static int rcv_card_position_frame(uint8_t* frame, int port, uint16_t card, uint16_t x, uint16_t y);
    static int load_write_ram_cmd_create(int port, uint16_t card, uint32_t address, const uint8_t* data, uint16_t n,
                                         uint8_t* frame, bool all);
    static int rcv_active_firmware_cmd_create(int port, uint16_t card, const uint8_t* data, uint16_t n,
                                              uint8_t* frame);
    static int ram_reset_cmd_create(uint8_t* frame, const uint8_t* scan, int port);
    static int save_para_cmd_create(uint8_t* frame, int port);
    static int save_para2flash_cmd_create(int port, uint16_t card, uint8_t* frame, bool all);
    static int load_write_reg_cmd_create(int port, uint16_t card, const uint8_t* data, uint16_t n, uint8_t* frame,
                                         bool all);
    static int load_write_user_defined_cmd_create(int port, uint16_t card, const uint8_t* data, uint16_t n,
                                                  uint8_t* frame, bool all);
    static int rcv_reconfig_cmd_create(int port, uint16_t card, const uint8_t* data, uint16_t n, uint8_t* frame,
                                       bool all);
    static int load_search_rxc_cmd_create(int port, const uint8_t* data, uint16_t n, uint8_t* frame);
    static int mapping_enable_cmd_create(int port, uint8_t* frame);

    // ---- long receiving-card operations (rcv_operations.cpp, rcv_recovery.cpp) ----
    // Kept by a check for the recovery that follows it.
    uint8_t recover_screen = 0;   // screen index
    uint8_t recover_net = 0;      // the net's global output port (net_ledx)
    uint8_t recover_card = 0;     // card index on the net
    // The check, recovery or scan load running: why it fails (NONE while it
    // goes well; a record the executor refuses sets BAD_FILE and the load
    // goes on without it) and how many package records it has started.
    RcvFailure rcv_failure = RcvFailure::NONE;
    unsigned rcv_records_started = 0;
    // One step of the executor of the package reader's current record
    // (g_send_para byte 28, 20-32); 1 when the record is done.
    int load_rcv_xy_operate(const QString& file, uint32_t data_offset, bool all);
    // While a PC command that reached the cards holds the machines: stamps
    // `tick` (the search tick when null) and the send time, and after 80
    // ticks releases the hold clearing the sent (or answer) search bits; true
    // while held. Other PC commands do not hold them.
    bool rcv_pc_hold(std::atomic<uint32_t>* tick, bool searchSent);
    // The busy progress while a step waits: steps the counter 1..99 when more
    // than 100 ticks have passed since `since`; returns the new progress tick.
    uint32_t rcv_busy_progress(uint32_t since);
    void rcv_send(const uint8_t* frame, int len, int port, int fpga, const char* in, const char* out);
    struct PortSweep;
    void port_sweep_deal(const PortSweep& s);
    bool rcv_start_record(uint64_t dataOffset, uint8_t index, uint16_t count, uint8_t page);
    void rcv_recovery_result(int mode, uint8_t screen);

    // ---- loading an FPGA (fpga_init.cpp) ----
    uint8_t ram_check_ok[2] = {0, 0};
    // The image lock: one lock for everything an FPGA's parameter image
    // shares, whichever thread touches it (the manager's, a transport's, the
    // card-answer thread's, the GUI's). It guards
    //   - the parameter images (MCU_RAM_PARA_func), their readback copies
    //     (MCU_RAM_ETH_BACK_PARA_func), the output offset they carry and the
    //     count of PC writes (para_writes_);
    //   - the staging buffers: the send image (MCU_RAM_TX_func: frames for
    //     the output ports, the load's configuration block), the receive
    //     image (MCU_RAM_RX_func) and the table buffer (MCU_RAM_DEFAULT);
    //   - every access of the FPGA's internal RAMs (write_fpga_ram,
    //     read_fpga_ram), with the select, length and start registers of a
    //     send, so that no two frames, or a frame and the load, mix in a
    //     send RAM;
    //   - control_uid and para_in_chip_ (set only under it);
    //   - the start and end of a reset (rst_tick, the reset line, the
    //     registers forgotten).
    // Who holds it: the load to install what it read of the flash (fpgainit);
    // each reset's start (hold_in_reset) and end (check_fpga_rst); the
    // interrupt service while it serves the FPGA (link mirror, card counts,
    // receive path, answer step); each send on an output port with its look
    // at the port pair (Send_to_port; let go between the looks while the pair
    // is busy); the card search's judging
    // of a pass; the LED area and tables (set_fpga_lcd_wh), the offset
    // commit (send_net_para), the picture measurement, the brightness mark,
    // the multi-function card's port; each PC read and write of the image,
    // a save's taking of its record and its put-back (not its flash erase
    // and write), and each PC access of the other RAMs; an update's block,
    // register and reset; the panel's and the pages' reads (port_place,
    // get_port_card_num, get_eth_*). Every hold is short but the load's;
    // none waits for a tick, a peer or a flash erase.
    // The order of the locks is lock_rank::Rank (platform/lock_rank.h):
    // para_record_mutex, irq_mutex, bright_mutex, para_image_mutex, then the
    // shell's and the multicast mutexes, a transport's card answers and the
    // pending pass-throughs' table, cmd_mutex, flash_rec_mutex, a flash's
    // own lock (fpga_drv), reg_mutex, and last Utils::_spi_mutex. The host's
    // builds check it as they run.
    mutable lock_rank::Mutex para_image_mutex{"fpga_manage::para_image_mutex", lock_rank::Rank::ParaImage};
    // Whether the FPGA holds its parameter image: loaded (the record or the
    // defaults) and written into the FPGA, and checked there, since the
    // FPGA's last reset, and the FPGA neither held in reset nor marked not
    // ready since. Every PC access of the image (read, write, save) waits
    // for it, checked under para_image_mutex; before it the image and its
    // readback copy are the last start's or empty, and the FPGA's RAM
    // holds its power-on zeros.
    bool para_in_chip(int fpga) const;
    std::atomic<uint8_t> rst_pending[2] = {{0}, {0}};   // read by get_fpga_status from any thread
    uint32_t rst_tick[2] = {0, 0};   // under para_image_mutex
    std::atomic<uint8_t> vbo_reset_count[2] = {{0}, {0}};   // also zeroed by a reset from any thread
    void fpgainit(int fpga);
    // Starts a hardware reset of the FPGA (begin_reset) with its V-by-One
    // resets counted anew.
    void reset_fpga_rst(int fpga);

    // ---- manager thread, start-up and power-up (fpga_thread.cpp, fpga_powerup.cpp) ----
    rcvRecovery* p_rcvRecovery = nullptr;   // the package reader
    // initialize() starts the manager thread; the tests clear this and drive
    // the passes themselves.
    static std::atomic<bool> thread_autostart;
    enum : uint8_t { VBO_S1 = 1, VBO_S2 = 2, VBO_S3 = 3, VBO_S5 = 5, VBO_S6 = 6, VBO_DONE = 7, VBO_RESET_WAIT = 17 };
    static constexpr uint8_t POWER_CHECK_DONE = 18;
    // Power-check resets after which the check goes on regardless.
    static constexpr uint16_t kMaxPowerResets = 100;
    enum : uint32_t { MONITOR_IDLE = 0, MONITOR_START = 1, MONITOR_MEASURE = 2, MONITOR_WAIT_TX = 3, MONITOR_APPLY = 4 };

    std::atomic<uint8_t> vbo_init_step[2] = {{0}, {0}};
    uint16_t vbo_err_count[2] = {0, 0};
    std::atomic<uint8_t> power_check_step[2] = {{0}, {0}};
    uint8_t power_check_flag[2] = {0, 0};
    uint16_t power_check_polls[2] = {0, 0};    // wider than a byte: the budget grows per reset
    uint16_t power_check_resets[2] = {0, 0};
    uint32_t power_check_tick[2] = {0, 0};
    uint32_t led_para_tick = 0;
    uint16_t link_state = 0;
    uint32_t monitor_step[2] = {MONITOR_WAIT_TX, MONITOR_WAIT_TX};
    uint32_t monitor_period[2] = {100, 100};
    uint32_t monitor_tick[2] = {0, 0};

    // Rest of initialize: softinit, 2 s, g_fpga_c331_start := 0, the thread;
    // 0 when it runs, 255 when it could not be created.
    int start_manager_thread();
    void stop_manager_thread();
    void softinit();
    static void* fpgamanageThread(void* arg);
    void fpga_manage_deal(void* arg);
    void check_fpga_rst();
    // Starts the reset of an FPGA the interrupt service found not ready.
    void reset_not_ready(int fpga);
    void power_up_fpga_start(int check, int fpga);
    void power_up_check_fpga_status(int fpga);
    // 1 when FPGA 0 is up (any thread).
    uint32_t get_fpga_status();
    int set_output_status();
    int set_fpga_bri_val();
    int set_fpga_lcd();
    // Takes a hand-off flag under its mutex, then applies it: a request
    // raised while the apply runs stays pending, and a refused apply (0:
    // FPGA 0 not up) raises the flag again.
    template <class Mutex>
    static void apply_handoff(std::atomic<uint8_t>& flag, Mutex& mutex, const std::function<int()>& apply) {
        {
            std::lock_guard<Mutex> lock(mutex);
            if (flag != 1) return;
            flag = 0;
        }
        if (apply() == 0) {
            std::lock_guard<Mutex> lock(mutex);
            flag = 1;
        }
    }
    void set_led_para_deal();
    void SCREEN_fpgactrl_status(int SCREEN_status);
    void SCREEN_fpgactrl_status2(int SCREEN_status, int fpga);
    uint32_t get_wlan_state();
    void check_wlanonline_state();
    void Check_search_card();
    void set_lcd_change_flag();
    void set_9022_para(int index);
    void check_monitor_change(int fpga);

    // ---- clock and on/off schedule (fpga_clock.cpp) ----
    TimeRealType kept_time{};
    struct OnOffEntry {
        uint8_t bytes[4];      // the entry's BCD bytes, converted
        uint8_t flags[2];      // both 1 when the entry was taken
    };
    static constexpr unsigned ONOFF_ENTRIES = 4;
    OnOffEntry onoff_table[ONOFF_ENTRIES] = {};   // under cmd_mutex
    // The device's local date and time into *t (byte 4 left alone); 0.
    uint32_t IT8563WE_Get(TimeRealType* t);
    void Record_Time_Deal();
    // Command 1 of the command block, from a copy of the block: sets the
    // clock through the shell (no lock held).
    void Checktime(const uint8_t* block);
    // Command 2's table from the command block; called with cmd_mutex held.
    void OnOff_time();
    void record_onoff_time(uint8_t select);

    // ---- brightness and power control (fpga_bright.cpp) ----
    static constexpr unsigned HALF_HOURS = 48;
    static constexpr unsigned VMF_SENSOR_SIZE = 128;
    static constexpr unsigned VMF_RAM0_SIZE = 256;
    static constexpr uint8_t VMF_PORT_NONE = 252;
    static constexpr uint8_t HALF_HOUR_START = 15;
    // 0 hand by level, 16 hand by raw value, 1 half-hour table, 2 light sensor.
    std::atomic<uint8_t> bri_mode{0};
    uint8_t bri_last_slot = 255;
    uint8_t HalfHourValue[HALF_HOURS];
    uint8_t vmf_sensor_block[VMF_SENSOR_SIZE] = {};
    uint8_t vmf_ram0_block[VMF_RAM0_SIZE] = {};
    uint8_t vmf_port = 0;
    uint8_t vmf_fpga = 0;
    uint8_t pwr_signal = 0, pwr_armed = 0, pwr_timing = 0, pwr_stopping = 0, pwr_all_stopped = 0;
    uint8_t pwr_next_output = 1;

    void Brightness_init(const uint8_t* cmd);
    void record_bright_change();
    void Extension_function();
    void Brightness_task();
    void Brightness_hand_change();
    void Brightness_time_change();
    void Brightness_auto_change();
    void Brightness_check_VMF();
    void Brightness_read_VMF_value();
    void Send_read_VMF_data_cmd();
    void Brightness_VMF_run();
    void VMF_data_back_result();
    void Brightness_auto_filter();
    // Writes the brightness to FPGA 0; `mode` 1 when the scaler handed it
    // over (RAM_BRIGHTNESS, and the hand record is saved). Returns 1.
    int Brightness_hand_dealwith(int mode);
    void Power_ctrl_init();
    void Power_ctrl_reset();
    void Power_ctrl_deal();
    void Power_ctrl_task();
    void Power_check_VMF();
    void Power_read_VMF_value();
    void Send_read_VMF_RAM0_data_cmd();
    void Power_VMF_run();
    void VMF_RAM0_data_back_result(int fpga);
    void Power_ctrl_filter();
    // option 0 on, 1 off; output 1..8 (others send nothing).
    void Send_write_VMF_reg_cmd(int option, int output);
    void wait_VMF_result();
    void VMF_reg_back_result(int fpga);
    void eth_data_send_stop();
    void eth_data_send_start();
    void Brightness_task_run();
    void Search_Card_task_run();

    // Receiving-card operation tasks of the pass (rcv_operations.cpp, rcv_recovery.cpp).
    void SmartMapping_deal();
    void save_para_deal();
    void mapping_enable_deal();
    void rcv_recovery_check_deal(int mode);
    // Config id of the package reader's current screen; false when none.
    bool package_config_id(uint32_t* id);

    // ---- card search and receive (rcv_search.cpp) ----
    uint32_t search_sent_mask = 0;
    std::atomic<uint32_t> search_answer_mask{0};
    uint32_t search_pass = 0;
    uint32_t search_tick = 0;
    uint8_t search_request = 0;
    uint8_t vmf_answer_ready = 0;
    uint8_t vmf_answer[130] = {};
    uint8_t vmf_answer_check_ok = 0;   // the stored answer's check byte was right
    // The whole answer as the receive path read it (zeros after its end)
    // and the receive RAM it came from (8 x fpga + pair): the answer checks
    // of the power control take it from here, because the receive path has
    // released the RAM, where the FPGA may already present the next frame.
    uint8_t vmf_frame[fpga_ram::IMAGE_SIZE] = {};
    unsigned vmf_frame_len = 0;
    unsigned vmf_frame_rx = 0;
    uint8_t vbo_relock_active[2] = {0, 0};
    uint8_t vbo_relock_step[2] = {0, 0};
    uint16_t vbo_relock_count[2] = {0, 0};
    uint32_t vbo_check_tick[2] = {0, 0};

    void check_error_rcv_search_card_cmd(int port, int fpga, uint32_t config_id, uint32_t reserved, uint8_t flag);
    void Search_Card_Cmd();
    void CHECK_search_cmd_status();
    void update_eth_rcv_num(uint8_t* answer, int port, int fpga);
    void Search_concurrent_back_result(uint8_t* answer, int group, int fpga, unsigned length);
    int deal_with_search_concurrent(int fpga);
    int check_vbo_status(int fpga);
    void Send_rcv_card_cmd(int port, int kind, int fpga);
    uint16_t check_netport_card();

private:
    fpga_manage();
    static bool valid_fpga(int fpga) { return fpga == 0 || fpga == 1; }

    int msys_fd_ = -1;
    int mem_fd_ = -1;
    void* window_ = nullptr;
    size_t window_len_ = 0;

    // The images of both FPGAs; the static pointer tables point here.
    uint8_t reg_image_[2][fpga_reg::COUNT] = {};
    uint8_t ram_para_[2][fpga_ram::IMAGE_SIZE] = {};
    uint8_t ram_rx_[2][fpga_ram::IMAGE_SIZE] = {};
    uint8_t ram_tx_[2][fpga_ram::IMAGE_SIZE] = {};
    uint8_t eth_para_[2][fpga_ram::ETH_PARA_SIZE] = {};
    uint8_t eth_back_[2][fpga_ram::ETH_PARA_SIZE] = {};
    // The output offset (x, y) each image's moved words carry: set when it
    // is applied, 0 when the image is taken as it is (FPGA 1's never gets
    // it). Under the image lock, as the images and readback copies are.
    uint16_t image_offset_[2][2] = {};
    void apply_output_offset(int fpga);   // with the image lock held
    uint16_t back16(int fpga, unsigned at) const;
    // With the image lock held: port 0-15's card count in FPGA 0's image.
    uint16_t cards_of(unsigned port) const;
    // With the image lock held: the LED-size tables into RAMs 34 and 35.
    void write_row_col_tables(unsigned width, unsigned height, int fpga);

    // Set by fpgainit, under para_image_mutex, once the image is in the
    // FPGA and checked; cleared, under it too, when the FPGA leaves that
    // state (a reset starts, its health check fails, a load begins).
    std::atomic<bool> para_in_chip_[2] = {{false}, {false}};
    // PC writes of each image so far, under para_image_mutex.
    uint32_t para_writes_[2] = {0, 0};
    void para_leaves_chip(int fpga);
    // Reset line low, the reset pending from now, the image out of the FPGA
    // and its registers forgotten: a PC reads it as not ready from now on
    // (para_image_mutex held: a PC access of the image in progress ends
    // before the FPGA goes down, and none starts after).
    void hold_in_reset(int fpga);

    // FPGA access framing: command word with the command line raised, then data.
    int fpga_command(int fpga, uint32_t word);
    void fpga_release(int fpga);
    // ---- manager thread and card search helpers ----
    void begin_reset(int fpga);   // hold_in_reset under para_image_mutex; counters kept
    uint16_t read_link_bits();
    bool picture_measure_ok(int fpga);
    static void drop_forced_background();
    // With the image lock held: a port's card count and status byte.
    void clear_port_cards(int port, int fpga);
    void store_port_cards(const uint8_t* answer, int port, int fpga);
    unsigned rx_length(unsigned r, int fpga);
    void read_rx_status(int fpga);
    // ---- brightness and power control helpers (fpga_bright.cpp) ----
    // The brightness value for register 6 and its write; `raw` takes
    // MCU_REG_BRIGHTNESS as it is, else as a level 1..16. The scaler's
    // (the user's) brightness is also stored as the brightness record.
    void bright_write(bool fromScaler, bool raw);
    // The write, under bright_mutex; whether its record is to be stored.
    // `imagePercent`: the brightness the image held, read before (none
    // without an image); `shown`: the percentage the image is to take from
    // the FPGA, if any.
    bool bright_apply(bool fromScaler, bool raw, std::optional<uint16_t> imagePercent, std::optional<uint16_t>* shown);
    // Sends a template to the multi-function card ([28] destination) and
    // arms the answer wait for `group`.
    void vmf_send(const uint8_t* frame, unsigned length, unsigned port, uint8_t group);
    // The port of the multi-function card (the first with a card-status
    // byte) with [28] and [27] set for it; -1 (both 0) when none.
    int vmf_find_port();
    // One interrupt service of `fpga` and one answer check, under irq_mutex.
    void vmf_poll(int fpga, void (fpga_manage::*check)(int));
    // Polls until an answer result is set or 35 ticks have passed, about
    // 1 ms apart.
    void vmf_wait(int fpga, void (fpga_manage::*check)(int));
    void vmf_sensor_check(int fpga);
    // The answer check from the receive RAM; a good answer copies `copyLen`
    // data bytes into `copyTo` (none when null).
    void vmf_back_result(int fpga, uint8_t* copyTo, unsigned copyLen);
    void power_step(int option);
    bool windows_1_5_off() const;
    bool source_signal() const;
    // One brightness write at a time.
    lock_rank::Mutex bright_mutex{"fpga_manage::bright_mutex", lock_rank::Rank::Bright};
    // One read, write or back-up of the schedule or brightness record at a
    // time (a read may put the record's sector right after a cut):
    // held across the flash's erases and writes of the record, before the
    // flash's own lock in the order.
    lock_rank::Mutex flash_rec_mutex{"fpga_manage::flash_rec_mutex", lock_rank::Rank::FlashRecord,
                                     lock_rank::Across::SlowWork};
    // The records, each under its lock: the parameter record of each FPGA
    // (para_record_mutex; FPGA 1's on flash B) and the schedule and
    // brightness records of flash A (flash_rec_mutex).
    flash_record para_records_[2] = {{fpga_flash_rec::PARA_PLACE, FPGA_SEL_FLASH_A},
                                     {fpga_flash_rec::PARA_PLACE, FPGA_SEL_FLASH_B}};
    flash_record schedule_record_{fpga_flash_rec::SCHEDULE_PLACE, FPGA_SEL_FLASH_A};
    flash_record bright_record_{fpga_flash_rec::BRIGHT_PLACE, FPGA_SEL_FLASH_A};
    flash_record* block_record(unsigned sector);
    // The brightness record taken (null: none), as the load and a reload do.
    void take_bright_record(const uint8_t* record);
    // The schedule record taken into the command block, as the load and
    // record_onoff_time do.
    void take_schedule_record(const uint8_t (&record)[fpga_flash_rec::SCHEDULE_READ]);
    // The image check's failures of each FPGA logged since its last good
    // load, by cause, and how many checks failed (the load's thread only).
    uint8_t check_failures_logged_[2] = {0, 0};
    unsigned check_failures_[2] = {0, 0};
    pf::Wakeup wakeup_;   // the manager's thread sleeps on it between passes
    pthread_t manager_thread_{};
    bool manager_running_ = false;
    std::atomic<bool> stop_{false};

    // ---- the cards' answers (fpga_ports.cpp) ----
    // A send on an output port, stamped for the pending pass-through
    // `pending` (0: none) in the send's own step.
    void send_frame(const uint8_t* frame, unsigned length, unsigned port, int fpga, PcAnswerTable::Id pending);
    // Whether a wait for a busy pair that began at tick `start` and has
    // waited `waitedUs` is over: counted in ticks, the time waited bounds it
    // too while no tick runs.
    static bool send_wait_over(unsigned start, uint64_t waitedUs);
    // The send's one step: sends when the pair is free or `anyway`; whether
    // it sent.
    bool send_step(const uint8_t* frame, unsigned length, unsigned port, int fpga, PcAnswerTable::Id pending,
                   bool anyway);

    // A pass-through waiting for its turn (pc_sends.cpp).
    struct pc_send {
        PcAsker asker;
        std::vector<uint8_t> frame;   // marked for its port, unless it goes to all
        PcCardKey key;
        bool all = false;
        bool allCardsOfPort = false;
        unsigned port = 0;            // unless it goes to all
        bool started = false;         // its entry is open and its ports reserved
        uint32_t left = 0;            // ports it has yet to go out on, once started
        PcAnswerTable::Id id = 0;
        uint64_t busySinceUs = 0;     // its pair was found busy then (0: not)
        unsigned busySinceTick = 0;
        uint64_t sinceUs = 0;         // it came then
        uint8_t destHi = 0;           // the body's destination byte 1 as it came (a refusal answers that)
    };
    // Sends `s` now when nothing waits before it and it can go, else puts
    // it in its asker's turn (or refuses it past the bounds).
    PcPass pc_send_or_wait(pc_send s);
    // What became of a step of a send: out (or given up with the chip's
    // answers), no place for its answer, its pair busy, FPGA 0 in no state
    // to answer.
    enum class pc_step { sent, no_room, busy, held };
    // Sends what it can of `s` now (pc_send_mutex_ held).
    pc_step pc_send_now(pc_send& s, uint64_t nowUs);
    // Takes out of their turns the sends that waited PC_HELD_LIMIT_US for
    // FPGA 0 into `out` (pc_send_mutex_ held); whether it took one.
    bool take_held_too_long(uint64_t nowUs, std::vector<pc_send>& out);
    // Answers each of `sends` to its asker as refused (irq_mutex and
    // pc_send_mutex_ not held).
    void refuse_pc_sends(const std::vector<pc_send>& sends);
    // Hands an answer body (check byte included) to the transport of
    // `asker` through its entry; irq_mutex held.
    static void answer_asker(const uint8_t* body, unsigned length, const PcAsker& asker);
    // The asker's pass-throughs in their order, and whether its latest was
    // refused (a burst of refusals is logged once).
    struct pc_asker_sends {
        PcAsker asker;
        std::deque<pc_send> sends;
        bool refusing = false;
    };
    // Taken first by a pass-through's send, whoever sends it (a transport's
    // thread for one sent at once, the card-answer thread for one that
    // waited), and held across the send's one step: the image lock and the
    // table's are taken inside it. Never held across a wait or a log line.
    lock_rank::Mutex pc_send_mutex_{"fpga_manage::pc_sends", lock_rank::Rank::PcSends};
    std::list<pc_asker_sends> pc_turns_;   // under pc_send_mutex_: the front's turn comes first
    unsigned pc_reserved_[fpga_port::PAIRS] = {};   // ports of started sends not yet out, per pair (same)
    bool pc_all_refusing_ = false;         // same
    bool pc_held_refusing_ = false;        // same: sends that waited for FPGA 0 are being refused
    std::atomic<size_t> pc_waiting_{0};
    std::atomic<unsigned long> pc_refused_{0};
    // Whether the send pair of `port` is free now (a look at its register).
    bool send_pair_free(unsigned port, int fpga);
    // Receive RAMs released so far: the card-answer thread tells by it
    // whether a service took a frame.
    std::atomic<unsigned long> rx_released_{0};
    // The receive RAM the receive path looks at first (the one after the RAM
    // it took last), per FPGA; under the image lock.
    unsigned rx_next_[2] = {0, 0};
    // The card-answer thread: while pass-throughs wait it sleeps on FPGA 0's
    // interrupt line and serves the interrupt whenever the line is raised;
    // otherwise until the next pass-through.
    void pc_answer_thread();
    void stop_pc_answers();
    // Tells the card-answer thread that the table changed.
    void pc_answers_changed();
    std::unique_ptr<pf::LineWait> answer_line_;   // set once, before answer_started_
    std::thread answer_thread_;
    std::atomic<bool> answer_started_{false};
    bool answer_stop_ = false;   // under irq_mutex
};

// Offsets of the pad lines in the SoC register window.
namespace fpga_pad {
constexpr uint32_t S5P210_A = 0x207858;
constexpr uint32_t S5P210_B = 0x207864;
constexpr uint32_t SPI_SEL_A = 0x207900;
constexpr uint32_t SPI_SEL_B = 0x207810;
constexpr uint32_t FPGA_CMD_A = 0x207838;
constexpr uint32_t FPGA_CMD_B = 0x20794C;
constexpr uint32_t FLASH_CS_A = 0x207860;
constexpr uint32_t FLASH_CS_B = 0x20790C;
constexpr uint32_t FPGA_IRQ_A = 0x207908;
constexpr uint32_t FPGA_IRQ_B = 0x207910;
constexpr uint32_t RX_RESET = 0x207940;
constexpr uint32_t ITE6805_RESET = 0x207944;
constexpr uint32_t EDID_WP = 0x207948;
constexpr uint32_t GS2971_RESET = 0x202848;
constexpr uint32_t SDI_INIT = 0x207800;
constexpr uint16_t HIGH = 0x10;
constexpr uint16_t LOW = 0;
}  // namespace fpga_pad
