// The RAM commands (groups 0x60 and 0x61): the processor's address space
// (parameter image, user-mode slots, description tables, processor
// registers, screen capture, status window, the 4G module's window) and the
// FPGA-side RAM images.
#include <QStringList>

#include <pthread.h>

#include <cstring>
#include <iterator>
#include <mutex>
#include <vector>

#include "comm/frame_body.h"
#include "comm/message_deal.h"
#include "core/global.h"
#include "core/qevrampara.h"
#include "core/ram_layout.h"
#include "core/utils.h"
#include "ledout/fpga_manage.h"
#include "platform/qpath.h"
#include "scaler/c331_manage.h"

std::atomic<uint8_t> flag_varko{0};
uint32_t len_varko = 0;
FILE* file_varko = nullptr;

namespace {

// Request: bytes 10-13 address, 14-15 length n, 16-17 not read, data from 18.
constexpr unsigned RAM_ADDR = 10;
constexpr unsigned RAM_LEN = 14;
constexpr unsigned RAM_READ_END = 16;
constexpr unsigned RAM_WRITE_DATA = 18;
constexpr unsigned REPLY_STATUS = frame_body::DATA;
constexpr unsigned REPLY_DATA = frame_body::DATA + 1;
using frame_body::answer;
using frame_body::STATUS_DONE;
using frame_body::STATUS_REFUSED;

// ---- the processor's address space ----
constexpr uint32_t USER_MODE_FIRST = 0x1000;
constexpr uint32_t USER_MODE_LAST = 0x10FFF;
constexpr unsigned USER_MODE_SHIFT = 12;            // slot (address >> 12) - 1 ...
constexpr uint32_t USER_MODE_OFFSET_MASK = 0xFFF;   // ... byte address & 0xFFF
constexpr uint32_t G4_RAM_ADDR = 0xA1000000;
constexpr uint32_t CAPTURE_WINDOW = 0x800000;
constexpr uint32_t STATUS_WINDOW = 0xA0000000;

// Constant description bytes: byte k of a window, every other byte 0.
struct ConstByte {
    uint16_t k;
    uint8_t value;
};
const ConstByte kTable1[] = {{0, 6}, {1, 3}, {2, 9}, {3, 9}, {4, 8}, {5, 8}};
const ConstByte kTable2[] = {{0, 0x0F},  {2, 0x10},  {4, 0xFC},  {5, 0x1F},  {6, 0xFC},  {7, 0x1F},
                             {8, 0x40},  {10, 0x40}, {14, 0xA0}, {28, 0x06}, {30, 0x28}, {34, 0x08},
                             {36, 0x1C}, {40, 0x08}, {42, 0x01}, {44, 0x01}, {46, 0x80}, {47, 0x01}};
const ConstByte kTable3[] = {{0, 0x52},  {1, 0x8B},  {2, 0x19},  {4, 0x0C},  {6, 0x01},  {16, 0x02},
                             {18, 0x01}, {20, 0x01}, {38, 0x02}, {40, 0x01}, {42, 0x01}, {64, 0x0F},
                             {65, 0x0F}, {66, 0x03}, {67, 0x03}, {96, 0x0F}, {97, 0x0F}, {98, 0x03},
                             {99, 0x03}};
// Screen capture window (0x800000): its constant bytes; 12-15 the length.
const ConstByte kCaptureInfo[] = {{0, 0xAA}, {1, 0xAA}, {2, 0x40}, {3, 0x01}, {4, 0xF0}, {5, 0x00}, {6, 24}};
constexpr unsigned CAPTURE_LEN = 12;
constexpr unsigned CAPTURE_TRIGGER_LAST = 1;   // reading byte 0 or 1 makes a capture
// Status window (0xA0000000): constant bytes; the live ones are filled by statusWindow().
const ConstByte kStatusConst[] = {
    {0x01, 1},    {0x03, 1},    {0x04, 0x52}, {0x05, 0x8B}, {0x06, 0x0F}, {0x07, 0x0B}, {0x08, 0x10},
    {0x11, 0x08}, {0x12, 0x52}, {0x13, 0x8B}, {0x14, 0x02}, {0x15, 0x24}, {0x16, 0x05}, {0x17, 0x05},
    {0x18, 0x01}, {0x19, 0x0B}, {0x29, 0x0F}, {0x2A, 0x0B}, {0x2B, 0x0B}, {0x41, 1},    {0x42, 0x0C}};
constexpr unsigned STATUS_READY = 0x00;
constexpr uint8_t STATUS_READY_VALUE = 0xAA;
constexpr unsigned STATUS_UPDATE = 0x10;
constexpr unsigned STATUS_TICKS = 0x1C;         // G_timeTicks / 20, u32
constexpr unsigned TICKS_PER_STATUS_UNIT = 20;
constexpr unsigned STATUS_FPGA_VERSION = 0x2C;  // registers 31, 30, 29, 28
constexpr unsigned STATUS_4G_IDS = 0x43;        // g_4G_property 25..36
constexpr unsigned G4_IDS_FIRST = 25, G4_IDS_COUNT = 12;
constexpr unsigned STATUS_4G_SERVER = 0x65;     // g_4G_property 68..71
constexpr unsigned G4_SERVER_FIRST = 68, G4_SERVER_COUNT = 4;
constexpr unsigned STATUS_4G_PORT = 0x69;       // g_4G_property 127, 126
constexpr unsigned G4_PORT_HIGH = 127, G4_PORT_LOW = 126;
constexpr unsigned STATUS_UID = 0x6B;           // control_uid 0..15
constexpr unsigned STATUS_LED_SIZE = 0x80;      // width, height: high byte first
constexpr unsigned STATUS_SIZE = 0x84;          // every byte past it reads 0

enum class Space { Image, UserMode, Const, RegBlock, CaptureInfo, CaptureData, Status, G4Ram };
struct ProcWindow {
    uint32_t first, last;
    Space space;
    bool writable;
    const ConstByte* table;
    size_t count;
};
const ProcWindow kProcessorSpace[] = {
    {0x0000, 0x0FFF, Space::Image, true, nullptr, 0},
    {USER_MODE_FIRST, USER_MODE_LAST, Space::UserMode, true, nullptr, 0},
    {0x600000, 0x600027, Space::Const, false, kTable1, std::size(kTable1)},
    {0x600040, 0x60043F, Space::Const, false, kTable2, std::size(kTable2)},
    {0x600440, 0x60083F, Space::Const, false, kTable3, std::size(kTable3)},
    {0x600880, 0x600C7F, Space::RegBlock, false, nullptr, 0},
    {CAPTURE_WINDOW, 0x80007F, Space::CaptureInfo, false, kCaptureInfo, std::size(kCaptureInfo)},
    {0x800080, 0xA0007F, Space::CaptureData, false, nullptr, 0},
    {STATUS_WINDOW, 0xA0000FFF, Space::Status, false, nullptr, 0},
    {G4_RAM_ADDR, G4_RAM_ADDR + G_4G_RAM_SIZE - 1, Space::G4Ram, true, nullptr, 0},
};
constexpr unsigned REG_WINDOW_FIRST = RAM_REG_INPUT_STATUS;   // byte 0x600880 is register 37

const ProcWindow* processorWindow(uint32_t a) {
    for (const ProcWindow& w : kProcessorSpace)
        if (a >= w.first && a <= w.last) return &w;
    return nullptr;
}

// Whether a read of n bytes at `address` takes one of the capture window's
// first two bytes: it makes a new capture.
bool touchesCaptureTrigger(uint32_t address, unsigned n) {
    return uint64_t(address) <= CAPTURE_WINDOW + CAPTURE_TRIGGER_LAST && uint64_t(address) + n > CAPTURE_WINDOW;
}

uint8_t constByte(const ConstByte* table, size_t count, uint32_t k) {
    for (size_t i = 0; i < count; ++i)
        if (table[i].k == k) return table[i].value;
    return 0;
}

void put32(uint8_t* p, uint32_t v) {
    for (unsigned i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The live bytes of the status window.
void statusWindow(uint8_t* w) {
    std::memset(w, 0, STATUS_SIZE);
    for (const ConstByte& c : kStatusConst) w[c.k] = c.value;
    // No FPGA state while main is still making the FPGA manager.
    fpga_manage* fpga = message_deal::fpga_manager();
    unsigned char g4[G_4G_PROPERTY_SIZE];
    const bool g4Ok = message_deal_4g::get_4G_property(g4) == 0;
    if (g4Ok && fpga && fpga->reg(fpga_reg::FPGA_STATE, 0) == fpga_reg::STATE_UP &&
        fpga->vbo_init_step[0] == fpga_manage::VBO_DONE)
        w[STATUS_READY] = STATUS_READY_VALUE;
    w[STATUS_UPDATE] = g_update_status;
    put32(w + STATUS_TICKS, G_timeTicks / TICKS_PER_STATUS_UNIT);
    for (unsigned i = 0; i < 4 && fpga; ++i) w[STATUS_FPGA_VERSION + i] = fpga->reg(fpga_reg::FPGA_VERSION + 3 - i, 0);
    std::memcpy(w + STATUS_4G_IDS, g4 + G4_IDS_FIRST, G4_IDS_COUNT);
    std::memcpy(w + STATUS_4G_SERVER, g4 + G4_SERVER_FIRST, G4_SERVER_COUNT);
    w[STATUS_4G_PORT] = g4[G4_PORT_HIGH];
    w[STATUS_4G_PORT + 1] = g4[G4_PORT_LOW];
    if (fpga) {
        // (the load reads the identifier anew under the image lock)
        std::lock_guard lock(fpga->para_image_mutex);
        std::memcpy(w + STATUS_UID, fpga->control_uid, sizeof fpga->control_uid);
    }
    const QevRamPara* ram = QevRamPara::pInstance();
    const uint16_t width = ram->word(RAM_LED_WIDTH), height = ram->word(RAM_LED_HEIGHT);
    w[STATUS_LED_SIZE] = static_cast<uint8_t>(width >> 8);
    w[STATUS_LED_SIZE + 1] = static_cast<uint8_t>(width);
    w[STATUS_LED_SIZE + 2] = static_cast<uint8_t>(height >> 8);
    w[STATUS_LED_SIZE + 3] = static_cast<uint8_t>(height);
}

// Holds the writers' lock of the parameter image without raising the change
// flag or making a scaler manager.
struct ParaLock : ParaWriteLock {
    ParaLock() : ParaWriteLock(ParaWriteLock::Staged{}) {}
};

// ---- the FPGA side ----
constexpr unsigned SPACE_PARA = 0, SPACE_PORT = 1, SPACE_TABLE = 2, SPACE_CONFIG = 4, SPACE_CMD = 5,
                   SPACE_EXTEND = 6;
constexpr uint32_t FPGA_OFFSET_MASK = 0xFFF;
constexpr uint32_t FPGA_LOW24 = 0xFFFFFF;
constexpr uint32_t FPGA_PORT_CHECK_MASK = 0x00FF0FFF;   // bits 12-15 and 24-31 cleared
constexpr uint32_t PARA_EXTEND_OFFSET = 0x800;
constexpr unsigned FPGA_RAM_LIMIT = 1024;
constexpr uint8_t RAM_ID_PORT_BASE = 1;                 // RAM id sub-id + 1
constexpr unsigned EXTEND_MULTICAST_MASK = 0x101;       // u32
constexpr unsigned EXTEND_FLAGS = 49;
constexpr uint8_t EXTEND_MULTICAST_BIT = 0x40;

// What an FPGA-side address names, found without the manager. A staged RAM
// (port, table, configuration block) is read and written straight through
// the request's own bytes: the manager's send, receive and table buffers are
// its scratch for card frames and the load, in use on its own thread.
struct FpgaTarget {
    enum Kind { None, Para, Extend, Cmd, Staged } kind = None;
    uint8_t ramId = 0;
    unsigned offset = 0;   // offset within the target
};

int fpgaIndex(const unsigned char* body) {
    const uint8_t port = body[frame_body::PORT];
    return body[frame_body::MODE] == 0 && (port == 1 || port == 2) ? port - 1 : 0;
}

// The target of an FPGA-side address, and whether offset + n passes 1024.
FpgaTarget fpgaTarget(uint32_t address, unsigned n, bool write, bool* refused) {
    const unsigned space = (address >> 24) & 0xF;
    const unsigned sub = (address >> 12) & 0xF;
    const unsigned offset = address & FPGA_OFFSET_MASK;
    FpgaTarget t;
    uint32_t check;
    if (write) {
        check = (space == SPACE_PORT || space == SPACE_TABLE) ? address & FPGA_PORT_CHECK_MASK : address & FPGA_LOW24;
        if (space == SPACE_PARA && offset >= PARA_EXTEND_OFFSET) check -= PARA_EXTEND_OFFSET;
    } else {
        check = offset;
        if (space == SPACE_PARA && offset >= PARA_EXTEND_OFFSET) check -= PARA_EXTEND_OFFSET;
    }
    *refused = uint64_t(check) + n > FPGA_RAM_LIMIT;
    if (*refused) return t;
    switch (space) {
    case SPACE_PARA:
        if (offset >= PARA_EXTEND_OFFSET) {
            t.kind = FpgaTarget::Extend;
            t.offset = offset - PARA_EXTEND_OFFSET;
        } else {
            t.kind = FpgaTarget::Para;
            t.ramId = fpga_ram::PARA;
            t.offset = offset;
        }
        break;
    case SPACE_PORT:
        if (sub == 0) break;
        t.kind = FpgaTarget::Staged;
        t.ramId = static_cast<uint8_t>(sub + RAM_ID_PORT_BASE);
        t.offset = offset;
        break;
    case SPACE_TABLE:
        t.kind = FpgaTarget::Staged;
        t.ramId = static_cast<uint8_t>(fpga_ram::TABLE0 + sub);
        t.offset = offset;
        break;
    case SPACE_CONFIG:
        t.kind = FpgaTarget::Staged;
        t.ramId = fpga_ram::CONFIG_BLOCK;
        t.offset = offset;
        break;
    case SPACE_CMD:
        t.kind = FpgaTarget::Cmd;
        break;
    case SPACE_EXTEND:
        t.kind = FpgaTarget::Extend;
        t.offset = offset;
        break;
    default:
        break;
    }
    return t;
}

}  // namespace

// ---------------------------------------------------------------------------
// Write RAM

int message_deal::write_ram(unsigned char* body, unsigned int length) {
    if (length < RAM_READ_END) return answer(body, STATUS_REFUSED);
    const uint32_t address = frame_body::u32(body + RAM_ADDR);
    const unsigned n = frame_body::u16(body + RAM_LEN);
    const unsigned char* data = body + RAM_WRITE_DATA;
    if (uint64_t(RAM_WRITE_DATA) + n > length) return answer(body, STATUS_REFUSED);
    if (!frame_body::isProcessor(body)) return write_fpga(body, address, n);

    const ProcWindow* w = processorWindow(address);
    uint8_t s = STATUS_REFUSED;
    if (w && w->writable) {
        // The reply overwrites the request: copy it first (one spare byte
        // keeps the pointer valid for a write of no bytes).
        std::vector<unsigned char> copy(n + 1);
        std::memcpy(copy.data(), data, n);
        unsigned char* src = copy.data();
        if (w->space == Space::G4Ram) {
            if (uint64_t(address) + n <= uint64_t(G4_RAM_ADDR) + G_4G_RAM_SIZE) {
                // Under the lock of the 4G properties, which take their
                // module values from this window.
                std::lock_guard lock(g_4G_mutex);
                std::memcpy(g_4G_RAM, src, n);
                s = STATUS_DONE;
            }
        } else {
            // Staged: stored under the mutex, without the change flag; a later
            // command commits the bytes to the chips and the parameter file.
            ParaLock lock;
            QevRamPara* ram = QevRamPara::pInstance();
            s = static_cast<uint8_t>(w->space == Space::Image
                                         ? ram->QevRamParaDeal(src, static_cast<unsigned short>(n), address)
                                         : ram->QevModeUserRamParaDeal(src, static_cast<unsigned short>(n),
                                                                       address));
        }
    }
    return answer(body, s);
}

// Before the manager exists the program is starting and the FPGA is held in
// reset: a write into the FPGA is refused as while it is not up, and a write
// into the manager's own blocks (command, extend) gets no answer until the
// manager exists.
int message_deal::write_fpga(unsigned char* body, uint32_t address, unsigned n) {
    fpga_manage* fpga = fpga_manager();
    const int f = fpgaIndex(body);
    bool refused = false;
    const FpgaTarget t = fpgaTarget(address, n, true, &refused);
    if (refused) return answer(body, STATUS_REFUSED);
    const unsigned char* data = body + RAM_WRITE_DATA;
    switch (t.kind) {
    case FpgaTarget::Para:
        // Refused until the FPGA holds its image: the load would replace it.
        return answer(body, fpga && fpga->para_pc_write(f, t.offset, data, n) ? STATUS_DONE : STATUS_REFUSED);
    case FpgaTarget::Staged: {
        // An FPGA held in reset loses the write, and its load replaces its
        // configuration block: checked and written under the image's lock,
        // which every reset and the whole load take.
        if (!fpga) return answer(body, STATUS_REFUSED);
        std::lock_guard lock(fpga->para_image_mutex);
        if (!fpga->para_in_chip(f)) return answer(body, STATUS_REFUSED);
        fpga->write_fpga_ram(data, t.offset, n, t.ramId, f);
        break;
    }
    case FpgaTarget::Cmd: {
        if (!fpga) return NO_ANSWER;
        std::lock_guard lock(fpga->cmd_mutex);
        std::memmove(fpga->MCU_RAM_CMD, data, n);
        break;
    }
    case FpgaTarget::Extend: {
        if (!fpga) return NO_ANSWER;
        uint32_t mask;
        {
            std::lock_guard lock(fpga->reg_mutex);
            std::memmove(fpga->MCU_RAM_EXTEND + t.offset, data, n);
            mask = frame_body::u32(fpga->MCU_RAM_EXTEND + EXTEND_MULTICAST_MASK);
            fpga->MCU_RAM_EXTEND[EXTEND_FLAGS] &= static_cast<uint8_t>(~EXTEND_MULTICAST_BIT);
        }
        std::lock_guard lock(Utils::_fpga_multicast_mutex);
        fpga->multicast_port_mode = 0;
        fpga->multicast_port_mask = mask;
        break;
    }
    case FpgaTarget::None:
        break;
    }
    return answer(body, STATUS_DONE);
}

// ---------------------------------------------------------------------------
// Read RAM

bool message_deal::ram_read_waits(const unsigned char* body, unsigned int length) {
    if (length < RAM_READ_END || !frame_body::isProcessor(body)) return false;
    return touchesCaptureTrigger(frame_body::u32(body + RAM_ADDR), frame_body::u16(body + RAM_LEN));
}

int message_deal::read_ram(unsigned char* body, unsigned int length) {
    if (length < RAM_READ_END) return answer(body, STATUS_REFUSED);
    const uint32_t address = frame_body::u32(body + RAM_ADDR);
    const unsigned n = frame_body::u16(body + RAM_LEN);
    // The reply must fit the transport's buffer (and N its 16 bits).
    if (size_t(n) + 1 > reply_capacity()) return answer(body, STATUS_REFUSED);
    return frame_body::isProcessor(body) ? read_processor(body, address, n) : read_fpga(body, address, n);
}

int message_deal::read_processor(unsigned char* body, uint32_t address, unsigned n) {
    // A read of the capture window's first two bytes makes a new capture;
    // it is made before any lock is taken.
    if (touchesCaptureTrigger(address, n)) screen_capture();

    // The status window is built before the image lock: it reads the 4G
    // module's property file under the properties' lock.
    uint8_t statusBytes[STATUS_SIZE] = {};
    const ProcWindow* status = processorWindow(STATUS_WINDOW);
    if (uint64_t(address) <= status->last && uint64_t(address) + n > status->first) statusWindow(statusBytes);
    // So is the 4G module's window, which a PC writes under the same lock.
    uint8_t g4Ram[G_4G_RAM_SIZE] = {};
    const ProcWindow* g4 = processorWindow(G4_RAM_ADDR);
    if (uint64_t(address) <= g4->last && uint64_t(address) + n > g4->first) {
        std::lock_guard lock(g_4G_mutex);
        std::memcpy(g4Ram, g_4G_RAM, sizeof g4Ram);
    }
    // A read that starts in a user-mode slot takes that slot's bytes as far
    // as the slot goes (its 4098 bytes run two past the next slot's
    // address); past them, and in a read that enters the window from below,
    // each byte comes from the slot its own address names.
    const ProcWindow* start = processorWindow(address);
    const bool fromSlot = start && start->space == Space::UserMode;
    const uint32_t slotBase = address & ~USER_MODE_OFFSET_MASK;
    uint8_t* out = body + REPLY_DATA;
    ParaLock lock;
    QevRamPara* ram = QevRamPara::pInstance();
    for (unsigned i = 0; i < n; ++i) {
        const uint64_t a64 = uint64_t(address) + i;
        const uint32_t a = static_cast<uint32_t>(a64);
        const ProcWindow* w = a64 > 0xFFFFFFFFu ? nullptr : processorWindow(a);
        uint8_t v = 0;
        if (w) {
            const uint32_t k = a - w->first;
            switch (w->space) {
            case Space::Image: v = ram->ram_para[k]; break;
            case Space::UserMode: {
                const uint32_t inSlot = a - slotBase;
                v = fromSlot && inSlot < RAM_USER_MODE_SLOT_SIZE
                        ? ram->RAM_USER_MODE_SLOT[(slotBase >> USER_MODE_SHIFT) - 1][inSlot]
                        : ram->RAM_USER_MODE_SLOT[(a >> USER_MODE_SHIFT) - 1][a & USER_MODE_OFFSET_MASK];
                break;
            }
            case Space::Const: v = constByte(w->table, w->count, k); break;
            case Space::RegBlock: {
                const uint32_t r = REG_WINDOW_FIRST + k;
                v = r < RAM_REG_BLOCK_SIZE ? ram->RAM_REG_BLOCK[r] : 0;
                break;
            }
            case Space::CaptureInfo:
                v = k >= CAPTURE_LEN && k < CAPTURE_LEN + 4 ? static_cast<uint8_t>(len_varko >> (8 * (k - CAPTURE_LEN)))
                                                            : constByte(w->table, w->count, k);
                break;
            case Space::CaptureData:
                fileBuf_varko[0] = fileBuf_varko[1] = 0xAA;
                v = k < FILE_BUF_VARKO_SIZE ? fileBuf_varko[k] : 0;
                break;
            case Space::Status:
                v = k < STATUS_SIZE ? statusBytes[k] : 0;
                break;
            case Space::G4Ram:
                // Counted by the byte's place in the request.
                v = i < G_4G_RAM_SIZE ? g4Ram[i] : 0;
                break;
            }
        }
        out[i] = v;
    }
    body[REPLY_STATUS] = STATUS_DONE;
    return static_cast<int>(n + 1);
}

// Before the manager exists a read that needs the FPGA answers zeros, as
// while the FPGA is not up; one of the manager's own blocks gets no answer.
int message_deal::read_fpga(unsigned char* body, uint32_t address, unsigned n) {
    fpga_manage* fpga = fpga_manager();
    const int f = fpgaIndex(body);
    bool refused = false;
    const FpgaTarget t = fpgaTarget(address, n, false, &refused);
    if (refused) {
        body[REPLY_STATUS] = STATUS_REFUSED;
        body[REPLY_DATA] = 0;
        return 2;
    }
    uint8_t* out = body + REPLY_DATA;
    std::memset(out, 0, n);
    switch (t.kind) {
    case FpgaTarget::Para:
        // Zeros until the FPGA holds its image.
        if (fpga)
            fpga->para_pc_read(f, t.offset, n, out,
                               c331_manage::p_c331_manage && c331_manage::p_c331_manage->use1och == 1);
        break;
    case FpgaTarget::Staged: {
        // Zeros, as for the parameter RAM, until the FPGA holds its image:
        // the read takes the image lock every access of the FPGA's RAMs
        // takes, and reads no RAM a load or a send is writing.
        if (!fpga) break;
        std::lock_guard lock(fpga->para_image_mutex);
        if (fpga->para_in_chip(f)) fpga->read_fpga_ram(out, t.offset, n, t.ramId, f);
        break;
    }
    case FpgaTarget::Cmd: {
        if (!fpga) return NO_ANSWER;
        std::lock_guard lock(fpga->cmd_mutex);
        std::memcpy(out, fpga->MCU_RAM_CMD, n);
        break;
    }
    case FpgaTarget::Extend:
        if (!fpga) return NO_ANSWER;
        FPGA_Ex_ram_update();
        Time_to_RAM();
        {
            std::lock_guard lock(fpga->reg_mutex);
            std::memcpy(out, fpga->MCU_RAM_EXTEND + t.offset, n);
        }
        break;
    case FpgaTarget::None:
        break;
    }
    body[REPLY_STATUS] = STATUS_DONE;
    return static_cast<int>(n + 1);
}

// ---------------------------------------------------------------------------
// FPGA 0's extend image

namespace {
constexpr unsigned EXTEND_BRIGHTNESS = 28;
constexpr uint8_t EXTEND_FLAGS_VALUE = 0x9F;
constexpr unsigned EXTEND_TIME_BCD = 16;   // year % 100, year / 100, month, day, hour, minute, second
uint8_t bcd(int v) { return static_cast<uint8_t>(((v / 10) % 10) << 4 | (v % 10)); }
}  // namespace

void message_deal::FPGA_Ex_ram_update() {
    fpga_manage* fpga = fpga_manage::p_fpga_manage;
    if (!fpga) return;
    const uint8_t brightness = fpga->reg(fpga_reg::BRIGHTNESS, 0);
    std::lock_guard lock(fpga->reg_mutex);
    fpga->MCU_RAM_EXTEND[EXTEND_FLAGS] = EXTEND_FLAGS_VALUE;
    fpga->MCU_RAM_EXTEND[EXTEND_BRIGHTNESS] = brightness;
}

void message_deal::Time_to_RAM() {
    fpga_manage* fpga = fpga_manage::p_fpga_manage;
    if (!fpga) return;
    const QStringList f = pf::localDateTime().toString("yyyy/MM/dd/hh/mm/ss/ddd").split("/");
    if (f.size() < 6) return;
    const int year = f[0].toInt();
    const int fields[] = {year % 100, year / 100, f[1].toInt(), f[2].toInt(), f[3].toInt(), f[4].toInt(), f[5].toInt()};
    std::lock_guard lock(fpga->reg_mutex);
    for (unsigned i = 0; i < std::size(fields); ++i) fpga->MCU_RAM_EXTEND[EXTEND_TIME_BCD + i] = bcd(fields[i]);
}
