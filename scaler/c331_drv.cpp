/*
 * Reads and writes the scaler chip's registers through spidev, one register byte a frame. An
 * access splits its descriptor into bank, address and width, has select_bank send the bank if
 * cur_bank differs, then sends one frame for each byte of the width. Utils::_c331_bnk_mutex is
 * held over the select and the frames after it, so that another register access cannot change the
 * bank in between; each message takes Utils::_spi_mutex inside that. initialize returns the
 * descriptor that the transfers take as fd.
 */
#include "c331_drv.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/spi/spidev.h>

#include "core/logMsg.h"
#include "core/utils.h"
#include "ledout/fpga_manage.h"
#include "platform/pf.h"

namespace {
constexpr const char* kScalerDev = "/dev/spidev32766.0";
constexpr uint8_t kSpiMode = SPI_MODE_3;
constexpr uint8_t kBitsPerWord = 8;
constexpr uint32_t kWriteSpeedHz = 10000000;
constexpr uint32_t kReadSpeedHz = 5000000;
// Bit 7 of the first byte marks a write, which leaves seven bits for the address; a write to
// address 0 selects the bank.
constexpr uint8_t kWriteBit = 0x80;
constexpr uint8_t kAddrMask = 0x7F;
constexpr uint16_t kSpiSelIdle = 0x10;   // both steering pads: scaler selected

inline unsigned regBank(unsigned reg) { return (reg >> 16) & 0xFF; }
inline unsigned regAddr(unsigned reg) { return (reg >> 8) & 0xFF; }
inline unsigned regWidth(unsigned reg) { return reg & 0xFF; }

// One SPI message under the bus lock, with the FPGA side's steering pads in
// their idle state so that the scaler's chip select reaches the chip.
int spiMessage(int fd, const unsigned char* tx, unsigned char* rx, int len, uint32_t speed) {
    spi_ioc_transfer tr;
    std::memset(&tr, 0, sizeof tr);
    tr.tx_buf = reinterpret_cast<uintptr_t>(tx);
    tr.rx_buf = reinterpret_cast<uintptr_t>(rx);
    tr.len = static_cast<uint32_t>(len);
    tr.delay_usecs = 0;
    tr.speed_hz = speed;
    tr.bits_per_word = kBitsPerWord;
    tr.cs_change = 0;

    int ret;
    {
        // The pads are set inside the lock so that another holder of this mutex cannot steer the
        // bus elsewhere before the message is sent.
        std::lock_guard lock(Utils::_spi_mutex);
        if (fpga_manage* f = fpga_manage::p_fpga_manage) {
            f->pad_spi_sel_a = kSpiSelIdle;
            f->pad_spi_sel_b = kSpiSelIdle;
        }
        ret = pf::ioctl(fd, SPI_IOC_MESSAGE(1), &tr);
    }
    if (ret > 0) return ret;
    std::perror("can't send spi message\n");
    return ret;
}
}  // namespace

c331_drv::c331_drv() {
    writeLogMsg(LOG_INFO, "====c331_drv::c331_drv()=====");
    cur_bank = -1;
}

void c331_drv::init_reg_acc_param() {
    cur_bank = -1;
    reserved_ = 0;
}

int c331_drv::initialize() {
    int fd = pf::open(kScalerDev, O_RDWR);
    uint8_t mode = kSpiMode;
    if (pf::ioctl(fd, SPI_IOC_WR_MODE, &mode) == -1) {
        if (pf::ioctl(fd, SPI_IOC_RD_MODE, &mode) == -1) {
            uint8_t bits = kBitsPerWord;
            pf::ioctl(fd, SPI_IOC_WR_BITS_PER_WORD, &bits);
        }
    }
    uint8_t bits = 0;
    pf::ioctl(fd, SPI_IOC_RD_BITS_PER_WORD, &bits);
    // This is the device default; spiMessage gives its own speed with each message, 5 MHz or 10
    // MHz.
    uint32_t speed = kWriteSpeedHz;
    pf::ioctl(fd, SPI_IOC_WR_MAX_SPEED_HZ, &speed);
    uint32_t readBack = 0;
    pf::ioctl(fd, SPI_IOC_RD_MAX_SPEED_HZ, &readBack);
    return fd;
}

int c331_drv::SPI_Transfer(int fd, const unsigned char* tx, unsigned char* rx, int len) {
    return spiMessage(fd, tx, rx, len, kReadSpeedHz);
}

int c331_drv::SPI_Transfer_Write(int fd, const unsigned char* tx, int len) {
    return spiMessage(fd, tx, nullptr, len, kWriteSpeedHz);
}

// The caller holds _c331_bnk_mutex. The bank is cut to eight bits before the comparison, because
// cur_bank holds the cut value.
void c331_drv::select_bank(int fd, unsigned bank) {
    bank &= 0xFF;
    if (static_cast<int>(bank) == cur_bank) return;
    cur_bank = static_cast<int>(bank);
    const unsigned char frame[2] = {kWriteBit, static_cast<unsigned char>(bank)};
    // A select that did not reach the chip leaves its bank unknown: the next
    // access selects again instead of writing into whatever bank it holds.
    if (SPI_Transfer_Write(fd, frame, 2) <= 0) cur_bank = -1;
}

// Sends the lowest byte first, to rising addresses: 0x0384 for a two-byte register at 0x40 goes
// out as C0 84, then C1 03.
void c331_drv::write_C331(int fd, unsigned reg, unsigned value, unsigned bank_offset) {
    std::lock_guard lock(Utils::_c331_bnk_mutex);
    select_bank(fd, regBank(reg) + bank_offset);
    const unsigned addr = regAddr(reg);
    for (unsigned i = 0; i < regWidth(reg); ++i) {
        const unsigned char frame[2] = {static_cast<unsigned char>(kWriteBit | (addr + i)),
                                        static_cast<unsigned char>(value & 0xFF)};
        SPI_Transfer_Write(fd, frame, 2);
        value >>= 8;
    }
}

unsigned c331_drv::read_C331(int fd, unsigned reg, unsigned bank_offset) {
    std::lock_guard lock(Utils::_c331_bnk_mutex);
    select_bank(fd, regBank(reg) + bank_offset);
    const unsigned addr = regAddr(reg);
    unsigned result = 0;
    for (unsigned i = 0; i < regWidth(reg); ++i) {
        // 0xFF is filler; the register's byte arrives while it is clocked out, hence in rx[1].
        const unsigned char tx[2] = {static_cast<unsigned char>((addr + i) & kAddrMask), 0xFF};
        // A failed frame reads as 0 rather than as stale stack bytes.
        unsigned char rx[2] = {0, 0};
        SPI_Transfer(fd, tx, rx, 2);
        // Shifting a 32-bit value by 32 or more is undefined, so bytes past the fourth are
        // dropped.
        if (i < 4) result |= static_cast<unsigned>(rx[1]) << (8 * i);
    }
    return result;
}

// With old 0xA5, value 0x0F and mask 0x3C, 0x81 is kept, 0x0C is taken and 0x8D is written.
void c331_drv::write_c331_mask(int fd, unsigned reg, unsigned value, unsigned mask,
                               unsigned bank_offset) {
    unsigned old = read_C331(fd, reg, bank_offset);
    write_C331(fd, reg, (old & ~mask) | (value & mask), bank_offset);
}
