// The flash and card commands: erase, write and read one of the serial
// flashes (groups 0x70-0x72), save the FPGA's parameter RAM into its flash
// (0x81), the version and unique-ID answers (0x82, 0x83) and the start of an
// FPGA update (0x84).
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "comm/frame_body.h"
#include "comm/message_deal.h"
#include "core/global.h"
#include "core/logMsg.h"
#include "ledout/fpga_drv.h"
#include "ledout/fpga_manage.h"
#include "scaler/c331_manage.h"

namespace {

using frame_body::answer;
using frame_body::STATUS_DONE;
using frame_body::STATUS_REFUSED;

// Request: bytes 10-13 address; erase: 14 unit, 15 count; write and read:
// 14-15 length n; write: 16-17 not read, data from 18.
constexpr unsigned FL_ADDR = 10;
constexpr unsigned FL_UNIT = 14;
constexpr unsigned FL_COUNT = 15;
constexpr unsigned FL_LEN = 14;
constexpr unsigned FL_HEADER_END = 16;
constexpr unsigned FL_WRITE_DATA = 18;
constexpr unsigned REPLY_DATA = frame_body::DATA + 1;
static_assert(FL_WRITE_DATA - fpga_flash::WRITE_ROOM >= FL_HEADER_END - 2,
              "the room of a flash write lies in the request's unread bytes");

constexpr uint32_t FLASH_OFFSET_MASK = 0xFFFFFF;
constexpr unsigned FLASH_TARGET_SHIFT = 24;
constexpr uint32_t ERASE_ALIGN_MASK = 0xFFF;
constexpr unsigned ERASE_BLOCK_SHIFT = 12;
constexpr uint32_t ERASE_BLOCK_MASK = 0xFFF;
constexpr uint32_t BLOCK_SIZE = 4096;

// The flashes a command can name: the target is the address's top byte
// (for the FPGA destination's erase and write, port + 1 or flash A).
enum class FlashKind { Fpga, Scaler, Debug };
struct FlashTarget {
    uint8_t target;
    FlashKind kind;
    uint32_t size;
    int select;   // FPGA-side flashes
};
constexpr uint32_t FPGA_FLASH_SIZE = fpga_flash::SIZE;
const FlashTarget kFlashTargets[] = {
    {2, FlashKind::Fpga, FPGA_FLASH_SIZE, FPGA_SEL_FLASH_A},
    {3, FlashKind::Fpga, FPGA_FLASH_SIZE, FPGA_SEL_FLASH_B},
    {4, FlashKind::Scaler, uint32_t(c331_manage::SFL_SIZE), -1},
    {5, FlashKind::Fpga, FPGA_FLASH_SIZE, FPGA_SEL_FLASH_A},
    {6, FlashKind::Fpga, FPGA_FLASH_SIZE, FPGA_SEL_FLASH_A},
    {7, FlashKind::Fpga, FPGA_FLASH_SIZE, FPGA_SEL_FLASH_A},
    {8, FlashKind::Debug, 0x10000, -1},
};
const FlashTarget kFlashA = kFlashTargets[0];

const FlashTarget& targetByNumber(unsigned target) {
    for (const FlashTarget& t : kFlashTargets)
        if (t.target == target) return t;
    return kFlashA;
}

// Erase and write: the processor names the target in the address; the FPGA
// side by its port byte.
const FlashTarget& writeTarget(const unsigned char* body, uint32_t address) {
    if (frame_body::isProcessor(body)) return targetByNumber(address >> FLASH_TARGET_SHIFT);
    const uint8_t port = body[frame_body::PORT];
    if (body[frame_body::MODE] == 0 && (port == 1 || port == 2)) return targetByNumber(port + 1u);
    return kFlashA;
}

// Erase units: 1 = 4 KB (type 0), 2 = 32 KB (type 1), 4 = 64 KB (type 2).
struct EraseUnit {
    uint8_t unit;
    char type;
    unsigned blocks;   // 4 KB blocks per unit; the start must be a multiple
};
const EraseUnit kEraseUnits[] = {{1, 0, 1}, {2, 1, 8}, {4, 2, 16}};

fpga_drv* fpgaFlash() {
    fpga_manage* f = fpga_manage::p_fpga_manage;
    return f ? f->p_fpga_drv : nullptr;
}

bool debugOn() { return g_debugSwitch == 254; }

// The result of one flash operation as a reply status.
uint8_t status(bool ok) { return ok ? STATUS_DONE : STATUS_REFUSED; }

// Writes or reads n bytes at `at` of a target; false when the flash layer
// reports a failure. A write's data have fpga_flash::WRITE_ROOM bytes of room
// before them, where the flash layer builds each page command.
enum class FlashOp { Write, Read };
bool flashTransfer(const FlashTarget& t, FlashOp op, uint32_t at, unsigned n, unsigned char* data) {
    const bool write = op == FlashOp::Write;
    switch (t.kind) {
    case FlashKind::Scaler: {
        c331_manage* m = c331_manage::p_c331_manage;
        if (!m) return false;
        char* p = reinterpret_cast<char*>(data);
        return (write ? m->write_flash(m->spi_fd, int(at), int(n), p) : m->read_flash(m->spi_fd, int(at), int(n), p)) ==
               0;
    }
    case FlashKind::Debug:
        if (debugOn())
            std::printf(write ? "\n got the source chip write falsh  addr=%#x data_len=%#x \n"
                              : "\n got the source chip read falsh  addr=%#x data_len=%#x \n",
                        at, n);
        return true;
    case FlashKind::Fpga: {
        fpga_drv* d = fpgaFlash();
        if (!d) return false;
        return write ? d->FPGA_SPI_FLASH_VBYONE_WRITE(t.select, at, data - fpga_flash::WRITE_ROOM, n)
                     : d->FPGA_SPI_FLASH_VBYONE_READ(t.select, at, n, data);
    }
    }
    return false;
}

// Parameter record in the FPGA-side flash.
constexpr unsigned PARA_IMAGE_SIZE = fpga_ram::IMAGE_SIZE;

// Version reply (17 bytes from offset 10).
constexpr int VERSION_N = 17;
constexpr unsigned VERSION_TICKS = 13;   // u32 from reply byte 13 (body 23)
const uint8_t kProcessorVersion[VERSION_TICKS] = {0, 0, 8, 0x52, 0x8B, 11, 1, 5, 5, 0x24, 2, 0, 0};
constexpr unsigned VERSION_UPDATE = 1;   // processor: g_update_status
const uint8_t kFpgaVersion[VERSION_TICKS] = {0, 0, 0, 15, 11, 11, 0, 0, 0, 0, 0, 0, 0};
constexpr unsigned VERSION_FPGA_STATE = 1;   // FPGA: register 21
constexpr unsigned VERSION_FPGA_REGS = 6;    // FPGA: registers 28-31
constexpr unsigned FPGA_REG_UPDATE = 21;
constexpr unsigned TICKS_PER_UNIT = 20;

// Unique-ID reply.
constexpr int UID_N = 1 + fpga_flash::UID_LEN;

// Update start: the 256-byte block of flash A into FPGA 0's RAM 10, then the
// update bit of register 23 and a hardware reset.
constexpr unsigned UPDATE_LEN_PLAIN = 10;
constexpr unsigned UPDATE_LEN_FLAGGED = 11;
constexpr uint8_t UPDATE_FLAG = 0x02;
constexpr unsigned UPDATE_RAM_ID = 10;
constexpr unsigned UPDATE_REG = 23;
constexpr uint8_t UPDATE_REG_BIT = 0x40;

int fpgaIndex(const unsigned char* body) {
    const uint8_t port = body[frame_body::PORT];
    return body[frame_body::MODE] == 0 && (port == 1 || port == 2) ? port - 1 : 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Erase / write / read

int message_deal::cmd_erase_flash(unsigned char* body, unsigned int length) {
    if (length < FL_HEADER_END) return answer(body, STATUS_REFUSED);
    const uint32_t address = frame_body::u32(body + FL_ADDR);
    const FlashTarget& t = writeTarget(body, address);
    if (address & ERASE_ALIGN_MASK) return answer(body, STATUS_REFUSED);
    const unsigned block = (address >> ERASE_BLOCK_SHIFT) & ERASE_BLOCK_MASK;
    const unsigned count = body[FL_COUNT] ? body[FL_COUNT] : 1u;
    const EraseUnit* unit = nullptr;
    for (const EraseUnit& u : kEraseUnits)
        if (u.unit == body[FL_UNIT]) unit = &u;
    if (!unit || block % unit->blocks != 0) return answer(body, STATUS_REFUSED);
    if (block + count * unit->blocks > t.size / BLOCK_SIZE) return answer(body, STATUS_REFUSED);

    bool ok = false;
    switch (t.kind) {
    case FlashKind::Scaler:
        if (c331_manage* m = c331_manage::p_c331_manage)
            ok = m->erase_flash(m->spi_fd, int(block), int(count), unit->type) == 0;
        break;
    case FlashKind::Debug:
        if (debugOn())
            std::printf("\n got the source chip earse  start_block=%#x erase_mode=%#x erase_times=%#x\n", block,
                        unsigned(unit->type), count);
        ok = true;
        break;
    case FlashKind::Fpga:
        if (fpga_drv* d = fpgaFlash()) ok = d->FPGA_SPI_FLASH_VBYONE_ERASE(t.select, block, unsigned(unit->type), count);
        break;
    }
    return answer(body, status(ok));
}

int message_deal::cmd_write_flash(unsigned char* body, unsigned int length) {
    if (length < FL_HEADER_END) return answer(body, STATUS_REFUSED);
    const uint32_t address = frame_body::u32(body + FL_ADDR);
    const unsigned n = frame_body::u16(body + FL_LEN);
    const FlashTarget& t = writeTarget(body, address);
    const uint32_t at = address & FLASH_OFFSET_MASK;
    if (uint64_t(FL_WRITE_DATA) + n > length || uint64_t(at) + n > t.size) return answer(body, STATUS_REFUSED);
    if (n == 0) return answer(body, STATUS_DONE);
    return answer(body, status(flashTransfer(t, FlashOp::Write, at, n, body + FL_WRITE_DATA)));
}

int message_deal::cmd_read_flash(unsigned char* body, unsigned int length) {
    if (length < FL_HEADER_END) return answer(body, STATUS_REFUSED);
    const uint32_t address = frame_body::u32(body + FL_ADDR);
    const unsigned n = frame_body::u16(body + FL_LEN);
    const FlashTarget& t = targetByNumber(address >> FLASH_TARGET_SHIFT);
    const uint32_t at = address & FLASH_OFFSET_MASK;
    if (uint64_t(at) + n > t.size || !fitsReply(n + 1)) return answer(body, STATUS_REFUSED);
    unsigned char* out = body + REPLY_DATA;
    std::memset(out, 0, n);
    if (n == 0) return answer(body, STATUS_DONE);

    if (!flashTransfer(t, FlashOp::Read, at, n, out)) return answer(body, STATUS_REFUSED);
    body[frame_body::DATA] = STATUS_DONE;
    return static_cast<int>(n + 1);
}

// ---------------------------------------------------------------------------
// Parameter save

namespace {
// Until the FPGA holds its image the record would take the picture size and
// every port's place from an empty or stale copy: nothing is written. A PC
// tool retries its save through the FPGA's start: one line an interval.
lock_rank::Mutex g_saveLogMutex{"the save log", lock_rank::Rank::Leaf};
RepeatedLog g_saveLog;

int refuseSave(unsigned char* body, int fpga) {
    const std::string which = "FPGA " + std::to_string(fpga + 1);
    {
        std::lock_guard lock(g_saveLogMutex);
        g_saveLog.write(LOG_WARNING, which, "parameter save refused: the parameter image of " + which + " is not loaded");
    }
    return answer(body, STATUS_REFUSED);
}
}  // namespace

int message_deal::param_save(unsigned char* body, unsigned int /*length*/) {
    const uint8_t port = body[frame_body::PORT];
    const int f = port == 1 || port == 2 ? port - 1 : 0;   // its flash: select f + 2
    // Served while the program starts: nothing of the manager is touched
    // before it exists.
    fpga_manage* fpga = fpga_manager();
    if (!fpga || !fpga->p_fpga_drv) return refuseSave(body, f);
    // The record is taken under the image's lock, and the flash written
    // without it: the PC's reads and writes of the image go on through the
    // erases. The readback copy takes the record once the flash holds it.
    std::lock_guard recordLock(fpga->para_record_mutex);
    uint8_t record[PARA_IMAGE_SIZE];
    uint32_t writes = 0;
    if (!fpga->para_record_take(f, record, &writes)) return refuseSave(body, f);
    const bool ok = fpga->para_record_write(f, record);
    if (ok) fpga->para_record_saved(f, record, writes);
    return answer(body, status(ok));
}

// ---------------------------------------------------------------------------
// Version, unique ID, update

int message_deal::get_card_version(unsigned char* body, unsigned int /*length*/) {
    uint8_t* out = body + frame_body::DATA;
    if (frame_body::isProcessor(body)) {
        std::memcpy(out, kProcessorVersion, VERSION_TICKS);
        out[VERSION_UPDATE] = g_update_status;
    } else {
        std::memcpy(out, kFpgaVersion, VERSION_TICKS);
        // Before the manager exists the FPGA is held in reset: its register
        // fields read 0, as once ready until the FPGA is first read.
        if (fpga_manage* fpga = fpga_manager()) {
            const int f = fpgaIndex(body);
            out[VERSION_FPGA_STATE] = fpga->reg(FPGA_REG_UPDATE, f);
            for (unsigned i = 0; i < 4; ++i) out[VERSION_FPGA_REGS + i] = fpga->reg(fpga_reg::FPGA_VERSION + i, f);
        }
    }
    const uint32_t ticks = G_timeTicks / TICKS_PER_UNIT;
    for (unsigned i = 0; i < 4; ++i) out[VERSION_TICKS + i] = static_cast<uint8_t>(ticks >> (8 * i));
    return VERSION_N;
}

int message_deal::get_card_uid(unsigned char* body, unsigned int /*length*/) {
    if (frame_body::isProcessor(body)) return answer(body, STATUS_REFUSED);
    fpga_drv* d = fpgaFlash();
    if (!d) return 0;
    body[frame_body::DATA] = STATUS_DONE;
    std::memset(body + REPLY_DATA, 0, fpga_flash::UID_LEN);
    d->FPGA_SPI_FLASH_SSTF016B_RD_UID(FPGA_SEL_FLASH_A, body + REPLY_DATA);
    return UID_N;
}

int message_deal::start_update(unsigned char* body, unsigned int length) {
    const int sel = body[frame_body::PORT] - 1;
    if (debugOn())
        std::printf("\n update ok! sel_fpga : %d valid : %d,len = %#x\n", sel > 1 ? 2 : sel, sel > 1 ? 1 : 0, length);
    if (frame_body::isProcessor(body)) return answer(body, STATUS_DONE);
    if (length == UPDATE_LEN_FLAGGED && !(body[frame_body::DATA] & UPDATE_FLAG)) return 1;   // byte 10 as it was
    if (length != UPDATE_LEN_PLAIN && length != UPDATE_LEN_FLAGGED) return answer(body, STATUS_REFUSED);

    fpga_manage* fpga = fpga_manage::p_fpga_manage;
    fpga_drv* d = fpgaFlash();
    uint8_t block[fpga_flash_rec::RAM50_SIZE];
    // A block the flash did not give is not loaded into the FPGA.
    if (!fpga || !d || !d->FPGA_SPI_FLASH_VBYONE_READ(FPGA_SEL_FLASH_A, fpga_flash_rec::RAM50_BLOCK, sizeof block, block))
        return answer(body, STATUS_REFUSED);
    fpga->start_update_reset(0, block, sizeof block, UPDATE_RAM_ID, UPDATE_REG, UPDATE_REG_BIT);
    return answer(body, STATUS_DONE);
}
