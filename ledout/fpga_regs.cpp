// The register image: reads and read-modify-writes with their side effects,
// the command block the PC posts, and the identification bytes.
#include <cstring>
#include <string>
#include <vector>

#include "core/global.h"
#include "core/logMsg.h"
#include "fpga_manage.h"

namespace {
enum class RegKind { FpgaBacked, CpuWritable, CpuReadOnly, None };

RegKind regKind(unsigned address) {
    if (address <= fpga_reg::FPGA_LOW_END) return RegKind::FpgaBacked;
    // The FPGA's state is the manager's own record of it (set_reg): like the
    // read-only bytes, no register write changes it, so that no PC makes an
    // FPGA "up" beside an image of zeros, or one that is up "not ready" for
    // good.
    if (address == fpga_reg::FPGA_STATE) return RegKind::CpuReadOnly;
    if (address <= fpga_reg::CPU_RW_LAST) return RegKind::CpuWritable;
    if (address <= fpga_reg::CPU_RO_LAST) return RegKind::CpuReadOnly;
    if (address < fpga_reg::COUNT) return RegKind::FpgaBacked;
    return RegKind::None;
}

constexpr uint8_t kVersionBytes[4] = {1, 0x11, 0, 0};
constexpr unsigned kPhyStatusBytes = 4;
constexpr unsigned kVersionRegs = 4;   // registers 28..31
constexpr unsigned kExtendScreenState = 29;
constexpr uint8_t kBrightRawBit = 0x10;   // bit 4: hand by raw value
constexpr uint8_t kBrightModeMask = static_cast<uint8_t>(~kBrightRawBit);

thread_local unsigned long t_sendsStarted = 0;

// Whether a register write starts a send on an output port.
bool startsSend(unsigned address, uint8_t written) {
    return (address == fpga_reg::PORT_CTRL_LO || address == fpga_reg::PORT_CTRL_HI) &&
           (written & fpga_reg::SEND_START_BITS) != 0;
}
}  // namespace

unsigned long fpga_manage::sends_started_by_this_thread() { return t_sendsStarted; }

uint8_t fpga_manage::reg(unsigned address, int fpga) const {
    if (!valid_fpga(fpga) || address >= fpga_reg::COUNT) return 0;
    std::lock_guard lock(reg_mutex);
    return reg_image_[fpga][address];
}

void fpga_manage::set_reg(unsigned address, uint8_t value, int fpga) {
    if (!valid_fpga(fpga) || address >= fpga_reg::COUNT) return;
    std::lock_guard lock(reg_mutex);
    reg_image_[fpga][address] = value;
}

void fpga_manage::forget_chip_registers(int fpga) {
    if (!valid_fpga(fpga)) return;
    std::lock_guard lock(reg_mutex);
    for (unsigned a = 0; a < fpga_reg::COUNT; ++a)
        if (regKind(a) == RegKind::FpgaBacked) reg_image_[fpga][a] = 0;
    reg_image_[fpga][fpga_reg::FPGA_STATE] = fpga_reg::STATE_NOT_READY;
}

void fpga_manage::read_from_register(unsigned address, int fpga) {
    if (!valid_fpga(fpga) || regKind(address) != RegKind::FpgaBacked) return;
    uint8_t v = 0;
    if (read_fpga_register(address, &v, fpga) != 0) return;
    std::lock_guard lock(reg_mutex);
    reg_image_[fpga][address] = v;
}

bool fpga_manage::write_to_register(unsigned address, uint8_t mask, uint8_t value, int fpga) {
    if (!valid_fpga(fpga)) return true;
    const RegKind kind = regKind(address);
    if (kind == RegKind::CpuWritable) {
        std::lock_guard lock(reg_mutex);
        uint8_t& b = reg_image_[fpga][address];
        b = uint8_t((b & ~mask) | (value & mask));
        return true;
    }
    if (kind != RegKind::FpgaBacked) return true;

    read_from_register(address, fpga);
    // The command block runs for the write that asks for it, never for a
    // trigger bit an earlier write left in the register image: a later write
    // of register 2 (the load's, with the image lock held) would run it again.
    const bool runBlock = address == fpga_reg::CMD_CTRL && (value & mask & fpga_reg::CMD_BLOCK);
    uint8_t send;
    {
        std::lock_guard lock(reg_mutex);
        uint8_t& b = reg_image_[fpga][address];
        b = uint8_t((b & ~mask) | (value & mask));
        if (address == fpga_reg::CMD_CTRL) b &= uint8_t(~fpga_reg::CMD_BLOCK);
        send = b;
        if (address == fpga_reg::SCREEN_CTRL) {
            ScreenState = (send & fpga_reg::SCREEN_BLACK) ? 0 : 1;
            MCU_RAM_EXTEND[kExtendScreenState] = ScreenState;
        }
    }
    bool blockDone = true;
    if (address == fpga_reg::CMD_CTRL) {
        if (runBlock) blockDone = Dealwith_mcu_ram();
        send &= uint8_t(~fpga_reg::CMD_CLEAR_BIT1);
    }
    if (write_fpga_register(address, send, fpga, mask) == 0 && startsSend(address, send & mask)) ++t_sendsStarted;
    return blockDone;
}

// ---- command block ----

flash_record* fpga_manage::block_record(unsigned sector) {
    if (sector == fpga_flash_rec::SCHEDULE_SECTOR) return &schedule_record_;
    if (sector == fpga_flash_rec::BRIGHT_SECTOR) return &bright_record_;
    return nullptr;
}

bool fpga_manage::store_flash_record(unsigned sector, const uint8_t* data, unsigned length) {
    flash_record* record = block_record(sector);
    if (!record) return false;
    std::lock_guard lock(flash_rec_mutex);
    fpga_flash_access();
    const bool stored = record->write(*p_fpga_drv, data, length);
    wakeup_.notify();   // the manager's next pass backs the record up
    return stored;
}

bool fpga_manage::erase_flash_record(unsigned sector) {
    flash_record* record = block_record(sector);
    if (!record) return false;
    std::lock_guard lock(flash_rec_mutex);
    fpga_flash_access();
    const bool cleared = record->clear(*p_fpga_drv);
    wakeup_.notify();
    return cleared;
}

void fpga_manage::back_up_records() {
    for (flash_record& record : para_records_) {
        if (!record.backUpDue()) continue;
        std::lock_guard lock(para_record_mutex);
        record.backUp(*p_fpga_drv);
    }
    for (flash_record* record : {&schedule_record_, &bright_record_}) {
        if (!record->backUpDue()) continue;
        std::lock_guard lock(flash_rec_mutex);
        fpga_flash_access();
        record->backUp(*p_fpga_drv);
    }
}

bool fpga_manage::Dealwith_mcu_ram() {
    // The block runs from a copy, after cmd_mutex is let go: the clock runs
    // a shell command, the records erase the flash, and the brightness
    // write takes the image lock, which comes before cmd_mutex. Only the
    // schedule's table is taken from the block under the lock.
    uint8_t b[fpga_ram::CMD_SIZE];
    {
        std::lock_guard lock(cmd_mutex);
        if (MCU_RAM_CMD[fpga_cmd::PRESENT] != fpga_cmd::MARK) return true;
        std::memcpy(b, MCU_RAM_CMD, sizeof b);
        if (b[fpga_cmd::COMMAND] == fpga_cmd::CMD_SCHEDULE) OnOff_time();
    }
    switch (b[fpga_cmd::COMMAND]) {
    case fpga_cmd::CMD_CLOCK:
        Checktime(b);
        return true;
    case fpga_cmd::CMD_SCHEDULE:
        return run_schedule_block(b);
    case fpga_cmd::CMD_BRIGHTNESS:
        break;
    default:
        return true;
    }
    const unsigned n = b[fpga_cmd::LENGTH] | (b[fpga_cmd::LENGTH + 1] << 8);
    const uint8_t flag = b[fpga_cmd::FLASH_FLAG];
    const uint8_t mode = b[fpga_cmd::DATA] & kBrightModeMask;
    const uint8_t value = b[fpga_cmd::DATA + 1];
    if (mode == 0) {
        write_to_register(fpga_reg::BRIGHTNESS, 0xFF, value, 0);
        g_change[chg::BRI_LEVEL] = value;
        // The value is a level or a raw value as the command says.
        bright_write(false, (b[fpga_cmd::DATA] & kBrightRawBit) != 0);
        if (flag != fpga_cmd::FLAG_STORE) return true;
        if (!store_block_record(fpga_flash_rec::BRIGHT_SECTOR, b, n)) return false;
        g_change[chg::BRI_RELOAD] = 1;
        return true;
    }
    g_change[chg::VMF_MISSES] = 0;
    if (flag != fpga_cmd::FLAG_STORE && flag != fpga_cmd::FLAG_ERASE) return true;
    const bool done = flag == fpga_cmd::FLAG_STORE ? store_block_record(fpga_flash_rec::BRIGHT_SECTOR, b, n)
                                                   : erase_flash_record(fpga_flash_rec::BRIGHT_SECTOR);
    if (done) g_change[chg::BRI_RELOAD] = 1;
    return done;
}

bool fpga_manage::run_schedule_block(const uint8_t* b) {
    const unsigned n = b[fpga_cmd::LENGTH] | (b[fpga_cmd::LENGTH + 1] << 8);
    const uint8_t flag = b[fpga_cmd::FLASH_FLAG];
    if (flag == fpga_cmd::FLAG_STORE) {
        if (!store_block_record(fpga_flash_rec::SCHEDULE_SECTOR, b, n)) return false;
        write_to_register(fpga_reg::ONOFF_VALID, 0xFF, 1, 0);
    } else if (flag == fpga_cmd::FLAG_ERASE) {
        if (!erase_flash_record(fpga_flash_rec::SCHEDULE_SECTOR)) return false;
        write_to_register(fpga_reg::ONOFF_VALID, 0xFF, 0, 0);
    }
    return true;
}

// Stores a command block (header and n data bytes) as the record of a sector.
bool fpga_manage::store_block_record(unsigned sector, const uint8_t* block, unsigned n) {
    const unsigned total = n + fpga_cmd::HEADER;
    if (total > fpga_ram::CMD_SIZE) {
        writeLogMsg(LOG_ERROR, "command block length " + std::to_string(n) + " exceeds the block: record not stored");
        return false;
    }
    return store_flash_record(sector, block, total);
}

// ---- identification bytes ----

void fpga_manage::FPGA_to_RAM(int fpga) {
    if (!valid_fpga(fpga)) return;
    for (unsigned i = 0; i < kVersionRegs; ++i) {
        read_from_register(fpga_reg::FPGA_VERSION + i, fpga);
        std::lock_guard lock(cmd_mutex);
        MCU_RAM_CMD[fpga_cmd::FPGA_VERSION + i] = reg(fpga_reg::FPGA_VERSION + i, fpga);
    }
}

void fpga_manage::Version_to_RAM() {
    std::memcpy(MCU_RAM_CMD + fpga_cmd::VERSION, kVersionBytes, sizeof kVersionBytes);
}

void fpga_manage::PHY_status_to_RAM() { std::memset(MCU_RAM_CMD + fpga_cmd::PHY_STATUS, 0, kPhyStatusBytes); }
