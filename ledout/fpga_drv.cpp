/*
 * Drives two serial NOR flashes over spidev and opens the descriptors that the FPGAs and flashes
 * are reached through. An erase or write takes the flash's lock, then for each block or page holds
 * the bus through FlashBus, sends write enable and the command, frees the bus and polls the
 * status. Reads and the unique ID hold the bus for the whole operation. Descriptors and steering
 * pads stay in the owning manager and are looked up on each call, so a flash must be opened there
 * before its operations can succeed.
 */
#include "fpga_drv.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/spi/spidev.h>
#include <vector>

#include "core/global.h"
#include "core/logMsg.h"
#include "core/utils.h"
#include "ledout/fpga_manage.h"
#include "platform/pf.h"

namespace {
// Indexed by FpgaSelect, so the order must follow that enum.
const char* const kDevices[FPGA_SEL_COUNT] = {
    "/dev/spidev32766.1",   // FPGA 0
    "/dev/spidev32766.2",   // FPGA 1
    "/dev/spidev32766.3",   // flash A
    "/dev/spidev32766.4",   // flash B
};
constexpr uint8_t kSpiMode = SPI_MODE_3;
constexpr uint8_t kBitsPerWord = 8;
constexpr uint32_t kSpeedHz = 10000000;
constexpr uint8_t kFiller = 0xFF;
constexpr unsigned kReadHeader = 5;    // command, 3 address bytes, dummy
constexpr unsigned kUidHeader = 5;     // command, 4 dummy bytes

// Erase block sizes in sectors and their commands, by kind.
struct EraseKind {
    uint8_t command;
    unsigned sectors;
};
// The index is the `kind` argument of the erase, so reordering the entries changes what callers
// erase.
constexpr EraseKind kEraseKinds[] = {
    {fpga_flash::CMD_ERASE_4K, 1},
    {fpga_flash::CMD_ERASE_32K, 8},
    {fpga_flash::CMD_ERASE_64K, 16},
};

void debugPrint(const char* text) {
    if (g_debugSwitch == 254) std::printf("%s", text);
}

// Most significant byte first, as the flash commands expect: 0x012345 becomes 01 23 45. The top 8
// bits are dropped, which loses nothing below the flash's 8 MB.
void put24(uint8_t* p, uint32_t address) {
    p[0] = uint8_t(address >> 16);
    p[1] = uint8_t(address >> 8);
    p[2] = uint8_t(address);
}
}  // namespace

fpga_drv::fpga_drv(fpga_manage* owner) : owner_(owner) {
    writeLogMsg(LOG_INFO, "====fpga_drv::fpga_drv()=====");
}

// A select outside the table gives -1 before anything is opened. Failed settings are only
// reported, and the descriptor is the caller's to keep: nothing here closes it.
int fpga_drv::initialize_vbyne1(int select) {
    if (select < 0 || select >= FPGA_SEL_COUNT) return -1;
    int fd = pf::open(kDevices[select], O_RDWR);
    debugPrint("\n fpga_drv SPI - Open Succeed. Start Init SPI...");

    uint8_t mode = kSpiMode;
    if (pf::ioctl(fd, SPI_IOC_WR_MODE, &mode) == -1) std::perror("can't set spi mode\n");
    if (pf::ioctl(fd, SPI_IOC_RD_MODE, &mode) == -1) debugPrint("can't get spi mode");
    uint8_t bits = kBitsPerWord;
    if (pf::ioctl(fd, SPI_IOC_WR_BITS_PER_WORD, &bits) == -1) debugPrint("can't set bits per word");
    if (pf::ioctl(fd, SPI_IOC_RD_BITS_PER_WORD, &bits) == -1) debugPrint("can't get bits per word");
    uint32_t speed = kSpeedHz;
    if (pf::ioctl(fd, SPI_IOC_WR_MAX_SPEED_HZ, &speed) == -1) debugPrint("can't set max speed hz");
    if (pf::ioctl(fd, SPI_IOC_RD_MAX_SPEED_HZ, &speed) == -1) debugPrint("can't get max speed hz");
    return fd;
}

int fpga_drv::SPI_Transfer(int fd, const uint8_t* tx, uint8_t* rx, int length) {
    spi_ioc_transfer tr;
    // Fields not set below must reach the kernel as zero.
    std::memset(&tr, 0, sizeof tr);
    tr.tx_buf = reinterpret_cast<uintptr_t>(tx);
    tr.rx_buf = reinterpret_cast<uintptr_t>(rx);
    tr.len = static_cast<uint32_t>(length);
    tr.delay_usecs = 0;
    tr.speed_hz = kSpeedHz;
    tr.bits_per_word = kBitsPerWord;
    tr.cs_change = 0;
    // On success the ioctl returns the number of bytes transferred, which is why callers test for
    // a result above 0.
    int ret = pf::ioctl(fd, SPI_IOC_MESSAGE(1), &tr);
    if (ret <= 0) std::perror("can't send spi message\n");
    return ret;
}

int fpga_drv::SPI_Transfer_Write(int fd, const uint8_t* tx, int length) {
    return SPI_Transfer(fd, tx, nullptr, length);
}

// The bus held and steered to a flash for the transfers of one step.
class fpga_drv::FlashBus {
public:
    FlashBus(const fpga_drv& d, int select) : d_(d), select_(select), lock_(Utils::_spi_mutex) {
        // Runs with the bus already locked, since members are initialised before the constructor's
        // body.
        d_.steerFlash(select_, true);
    }
    // The body runs before lock_ is destroyed, so the pads are released while the bus is still
    // held.
    ~FlashBus() { d_.steerFlash(select_, false); }
    FlashBus(const FlashBus&) = delete;
    FlashBus& operator=(const FlashBus&) = delete;

private:
    const fpga_drv& d_;
    int select_;
    std::lock_guard<lock_rank::Mutex> lock_;
};

lock_rank::Mutex& fpga_drv::flashLock(int select) { return flash_lock_[select == FPGA_SEL_FLASH_B ? 1 : 0]; }

int fpga_drv::FPGA_SPI_WAIT_BUSY(int select, unsigned limitUs) {
    lock_rank::blocking("the flash's busy wait");
    const uint8_t tx[2] = {fpga_flash::CMD_RDSR, kFiller};
    const int fd = flashFd(select);
    // `waited` counts only the sleeps, not the transfers, so the real wait is somewhat longer.
    // With a limit of 100000 us and 100 us polls, the status is read up to 1001 times.
    for (unsigned waited = 0;; waited += fpga_flash::BUSY_POLL_US) {
        uint8_t rx[2] = {0, 0};
        {
            FlashBus bus(*this, select);
            if (SPI_Transfer(fd, tx, rx, 2) <= 0) return 0;
        }
        // The first received byte was clocked in while the command went out; the status is the
        // second.
        if (!(rx[1] & fpga_flash::SR_BUSY)) return 1;
        if (waited >= limitUs) return 0;
        pf::usleep(fpga_flash::BUSY_POLL_US);
    }
}

// Takes no lock and steers no pads, unlike the flash operations; it works on whatever flash `fd`
// reaches at that moment.
void fpga_drv::FPGA_SPI_Disable_WP(int fd) {
    const uint8_t wren = fpga_flash::CMD_WREN;
    const uint8_t wrsr[3] = {fpga_flash::CMD_WRSR, 0xFF, 0xFF};
    const uint8_t wrsr2[2] = {fpga_flash::CMD_WRSR2, 0x00};
    const uint8_t readFF[2] = {0xFF, 0xFF};
    const uint8_t read00[2] = {0xFF, 0x00};
    auto show = [&](const uint8_t* tx, const char* n) {
        uint8_t rx[2] = {0, 0};
        SPI_Transfer(fd, tx, rx, 2);
        if (g_debugSwitch == 254) std::printf("\n FPGA_SPI_Disable_WP  %s busy=%#x \n", n, rx[1]);
    };
    SPI_Transfer_Write(fd, &wren, 1);
    SPI_Transfer_Write(fd, wrsr, 3);
    show(readFF, "01");
    SPI_Transfer_Write(fd, &wren, 1);
    SPI_Transfer_Write(fd, wrsr2, 2);
    SPI_Transfer_Write(fd, &wren, 1);
    show(read00, "02");
    SPI_Transfer_Write(fd, &wren, 1);
    show(read00, "03");
    show(read00, "04");
}

int fpga_drv::flashFd(int select) const {
    if (!owner_ || (select != FPGA_SEL_FLASH_A && select != FPGA_SEL_FLASH_B)) return -1;
    return owner_->spi_fd[select];
}

void fpga_drv::steerFlash(int select, bool on) const {
    if (!owner_) return;
    const bool a = select == FPGA_SEL_FLASH_A;
    pf::Reg16& mine = a ? owner_->pad_spi_sel_a : owner_->pad_spi_sel_b;
    pf::Reg16& other = a ? owner_->pad_spi_sel_b : owner_->pad_spi_sel_a;
    pf::Reg16& cs = a ? owner_->pad_flash_cs_a : owner_->pad_flash_cs_b;
    if (on) {
        // The other flash is steered away before this one's chip select goes low, so that two
        // flashes are not addressed together.
        mine = fpga_pad::HIGH;
        other = fpga_pad::LOW;
        cs = fpga_pad::LOW;
    } else {
        // Chip select rises first, ending the access before the steering changes; both select
        // lines then rest high, whichever flash was used.
        cs = fpga_pad::HIGH;
        owner_->pad_spi_sel_a = fpga_pad::HIGH;
        owner_->pad_spi_sel_b = fpga_pad::HIGH;
    }
}

int fpga_drv::FPGA_SPI_FLASH_VBYONE_ERASE(int select, unsigned sector, unsigned kind, unsigned count) {
    if (kind >= sizeof kEraseKinds / sizeof kEraseKinds[0]) return 0;
    const EraseKind& k = kEraseKinds[kind];
    // Computed in 64 bits so a large count cannot wrap past the check. Sector 2040 with one 64 KB
    // block ends at 2056, beyond 2048, and is refused.
    if (uint64_t(sector) + uint64_t(count) * k.sectors > fpga_flash::SECTORS) return 0;
    const int fd = flashFd(select);

    std::lock_guard flash(flashLock(select));
    // A flash ignores an erase command while it is still busy, so earlier work must end first.
    int ok = FPGA_SPI_WAIT_BUSY(select, fpga_flash::BUSY_LIMIT_ERASE_US);
    uint32_t address = (sector & 0xFFFF) * fpga_flash::SECTOR;
    for (unsigned b = 0; ok && b < count; ++b) {
        const uint8_t wren = fpga_flash::CMD_WREN;
        uint8_t cmd[4] = {k.command, 0, 0, 0};
        put24(cmd + 1, address);
        cmd[3] = 0x00;
        {
            FlashBus bus(*this, select);
            // The flash clears its write enable after each erase, so every block needs a new one.
            ok = SPI_Transfer_Write(fd, &wren, 1) > 0 && SPI_Transfer_Write(fd, cmd, 4) > 0;
        }
        ok = ok && FPGA_SPI_WAIT_BUSY(select, fpga_flash::BUSY_LIMIT_ERASE_US);
        address += k.sectors * fpga_flash::SECTOR;
    }
    if (!ok) writeLogMsg(LOG_ERROR, "fpga flash erase failed: flash busy or not answering");
    return ok ? 1 : 0;
}

// Programs without erasing, so the range must have been erased beforehand. After a failure, pages
// already written stay written.
int fpga_drv::FPGA_SPI_FLASH_VBYONE_WRITE(int select, uint32_t address, uint8_t* buffer, uint32_t length) {
    if (length == 0 || uint64_t(address) + length > fpga_flash::SIZE) return 0;
    const int fd = flashFd(select);

    std::lock_guard flash(flashLock(select));
    int ok = 1;
    uint32_t done = 0;
    while (ok && done < length) {
        const uint32_t at = address + done;
        // A page program that runs past its page wraps to the page's start, so pieces stop at page
        // ends. Address 250 with 300 bytes gives pieces of 6, 256 and 38.
        const uint32_t piece = std::min(length - done, fpga_flash::PAGE - at % fpga_flash::PAGE);
        uint8_t* data = buffer + fpga_flash::WRITE_ROOM + done;
        {
            FlashBus bus(*this, select);
            // The header is built in place, in the room at the front or over data already sent.
            // Write enable must be sent first, because its byte is then overwritten by the
            // address.
            data[-1] = fpga_flash::CMD_WREN;
            ok = SPI_Transfer_Write(fd, data - 1, 1) > 0;
            data[-4] = fpga_flash::CMD_PP;
            put24(data - 3, at);
            ok = ok && SPI_Transfer_Write(fd, data - 4, int(piece + 4)) > 0;
        }
        ok = ok && FPGA_SPI_WAIT_BUSY(select, fpga_flash::BUSY_LIMIT_PAGE_US);
        done += piece;
    }
    if (!ok) writeLogMsg(LOG_ERROR, "fpga flash write failed: flash busy or not answering");
    return ok ? 1 : 0;
}

int fpga_drv::FPGA_SPI_FLASH_VBYONE_READ(int select, uint32_t address, uint32_t length, uint8_t* buffer) {
    if (length == 0 || uint64_t(address) + length > fpga_flash::SIZE) return 0;
    const int fd = flashFd(select);
    std::vector<uint8_t> tx(fpga_flash::READ_CHUNK + kReadHeader, kFiller);
    std::vector<uint8_t> rx(tx.size());

    std::lock_guard flash(flashLock(select));
    FlashBus bus(*this, select);
    int ok = 1;
    for (uint32_t done = 0; ok && done < length;) {
        // A read of 5000 bytes goes as 2048, 2048 and 904.
        const uint32_t chunk = std::min(length - done, fpga_flash::READ_CHUNK);
        tx[0] = fpga_flash::CMD_FAST_READ;
        put24(&tx[1], address + done);
        tx[4] = kFiller;
        ok = SPI_Transfer(fd, tx.data(), rx.data(), int(chunk + kReadHeader)) > 0;
        // The bytes received during the header carry no data and are skipped. If a later chunk
        // fails, the earlier ones remain in `buffer`.
        if (ok) std::memcpy(buffer + done, rx.data() + kReadHeader, chunk);
        done += chunk;
    }
    return ok ? 1 : 0;
}

// A failed transfer leaves `buffer` untouched and is not returned to the caller; read_control_uid
// zeroes its buffer first for that reason.
void fpga_drv::FPGA_SPI_FLASH_SSTF016B_RD_UID(int select, uint8_t* buffer) {
    const int fd = flashFd(select);
    uint8_t tx[kUidHeader + fpga_flash::UID_LEN] = {fpga_flash::CMD_RD_UID, 0, 0, 0, 0};
    std::memset(tx + kUidHeader, kFiller, fpga_flash::UID_LEN);
    uint8_t rx[sizeof tx] = {};

    std::lock_guard flash(flashLock(select));
    FlashBus bus(*this, select);
    if (SPI_Transfer(fd, tx, rx, sizeof tx) > 0) std::memcpy(buffer, rx + kUidHeader, fpga_flash::UID_LEN);
}
