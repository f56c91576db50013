// Raw SPI access to the output FPGAs and the serial NOR flashes behind them:
// opening the spidev devices, full-duplex transfers and the flash commands.
// Only the flash operations (erase, write, read, unique ID and the busy
// wait) take locks: each holds its flash's own lock across the whole
// operation, so that operations on one flash never interleave, and
// Utils::_spi_mutex, the bus, only for its transfers. While the flash is
// busy erasing or programming, the bus is free for the FPGA and the scaler:
// an erase takes tens to hundreds of milliseconds. Lock order: the flash's
// lock, then Utils::_spi_mutex.
#pragma once

#include <cstdint>
#include <mutex>

#include "platform/lock_rank.h"

class fpga_manage;

// Device selects of initialize_vbyne1.
enum FpgaSelect {
    FPGA_SEL_FPGA0 = 0,
    FPGA_SEL_FPGA1 = 1,
    FPGA_SEL_FLASH_A = 2,
    FPGA_SEL_FLASH_B = 3,
    FPGA_SEL_COUNT = 4,
};

// The FPGA-side serial flash.
namespace fpga_flash {
constexpr uint32_t SIZE = 0x800000;        // 8 MB
constexpr uint32_t SECTOR = 4096;
constexpr uint32_t SECTORS = SIZE / SECTOR;   // 2048
constexpr uint32_t PAGE = 256;
constexpr uint32_t READ_CHUNK = 2048;      // bytes per fast-read transfer
constexpr unsigned UID_LEN = 8;
constexpr unsigned WRITE_ROOM = 4;         // bytes in front of the data of a write buffer

// Commands.
constexpr uint8_t CMD_WREN = 0x06;
constexpr uint8_t CMD_RDSR = 0x05;
constexpr uint8_t CMD_ERASE_4K = 0x20;
constexpr uint8_t CMD_ERASE_32K = 0x52;
constexpr uint8_t CMD_ERASE_64K = 0xD8;
constexpr uint8_t CMD_PP = 0x02;
constexpr uint8_t CMD_FAST_READ = 0x0B;
constexpr uint8_t CMD_RD_UID = 0x4B;
constexpr uint8_t CMD_WRSR = 0x01;
constexpr uint8_t CMD_WRSR2 = 0x31;
constexpr uint8_t SR_BUSY = 0x01;

// How long a busy flash is waited for before the operation gives up, and
// how often its status is looked at meanwhile: every 100 us for the first
// 2 ms, in which a page program ends (a wait that looked every millisecond
// took a third more), then every millisecond (an erase's tens of ms).
constexpr unsigned BUSY_POLL_US = 100;
constexpr unsigned BUSY_POLL_LONG_US = 1000;
constexpr unsigned BUSY_POLL_LONG_AFTER_US = 2000;
constexpr unsigned BUSY_LIMIT_ERASE_US = 3000000;
constexpr unsigned BUSY_LIMIT_PAGE_US = 100000;
}  // namespace fpga_flash

class fpga_drv {
public:
    // The manager owns the descriptors and the steering pad lines.
    explicit fpga_drv(fpga_manage* owner);
    ~fpga_drv() {}

    // Opens the device of `select` and sets SPI mode 3, 8 bits, 10 MHz.
    // Returns the descriptor whatever happened (-1 when the open failed).
    int initialize_vbyne1(int select);

    // One full-duplex transfer (rx may be null); the ioctl's result.
    int SPI_Transfer(int fd, const uint8_t* tx, uint8_t* rx, int length);
    int SPI_Transfer_Write(int fd, const uint8_t* tx, int length);

    // Polls the status of the flash of `select` until busy clears: 1
    // cleared, 0 still busy after `limitUs` or a failed transfer. Each
    // status read takes the bus; the polls sleep through the clock without
    // it. The caller holds the flash's lock.
    int FPGA_SPI_WAIT_BUSY(int select, unsigned limitUs = fpga_flash::BUSY_LIMIT_ERASE_US);
    void FPGA_SPI_Disable_WP(int fd);

    // Flash operations on select 2 (flash A) or 3 (flash B); 1 done, 0 refused
    // or failed. `kind` 0, 1, 2: blocks of 4, 32, 64 KB.
    int FPGA_SPI_FLASH_VBYONE_ERASE(int select, unsigned sector, unsigned kind, unsigned count);
    // `buffer` holds fpga_flash::WRITE_ROOM bytes of room, then the data; it is altered.
    int FPGA_SPI_FLASH_VBYONE_WRITE(int select, uint32_t address, uint8_t* buffer, uint32_t length);
    int FPGA_SPI_FLASH_VBYONE_READ(int select, uint32_t address, uint32_t length, uint8_t* buffer);
    void FPGA_SPI_FLASH_SSTF016B_RD_UID(int select, uint8_t* buffer);

private:
    // The flash's descriptor (-1 for a select that is not a flash) and its
    // steering: on for the access, off to release the lines afterwards.
    int flashFd(int select) const;
    void steerFlash(int select, bool on) const;
    // The lock of the flash of `select` (flash A's for any other select).
    lock_rank::Mutex& flashLock(int select);
    class FlashBus;
    fpga_manage* owner_;
    // Flash A, flash B: each held across a whole flash operation (an erase
    // with its busy wait).
    lock_rank::Mutex flash_lock_[2] = {{"flash A's lock", lock_rank::Rank::Flash, lock_rank::Across::SlowWork},
                                       {"flash B's lock", lock_rank::Rank::Flash, lock_rank::Across::SlowWork}};
};
