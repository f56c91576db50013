// The scaler chip's serial flash, reached through the chip's serial-flash
// (SFL) controller in register bank 4: processor read, page write and block
// erase byte by byte, the DMA that copies flash contents into chip memory or
// the OSD palette, and the OSD fonts kept in that flash.
#include <cstdio>
#include <cstring>

#include "c331_manage.h"
#include "core/global.h"
#include "core/qevrampara.h"
#include "platform/pf.h"

namespace {

constexpr unsigned B_SFL = 0x04;
constexpr unsigned B_PINS = 0x05;
constexpr unsigned B_PALETTE = 0x09;

// Pin set-up of the flash lines (bank 5).
constexpr unsigned R_PIN_MODE = C331_REG(B_PINS, 0x42, 3);
constexpr unsigned R_PIN_DRIVE_A = C331_REG(B_PINS, 0x3C, 2);
constexpr unsigned R_PIN_DRIVE_B = C331_REG(B_PINS, 0x3E, 2);
constexpr unsigned R_PIN_PULL = C331_REG(B_PINS, 0x45, 2);

// The SFL controller (bank 4).
constexpr unsigned R_OSD_CMD = C331_REG(B_SFL, 0x08, 1);   // OSD drawing engine command
constexpr unsigned R_DMA_DEST = C331_REG(B_SFL, 0x11, 4);
constexpr unsigned R_SFL_MODE = C331_REG(B_SFL, 0x47, 1);
constexpr unsigned R_SFL_CMD = C331_REG(B_SFL, 0x48, 1);
constexpr unsigned R_SFL_PP_OP = C331_REG(B_SFL, 0x49, 1);
constexpr unsigned R_SFL_READ_OP = C331_REG(B_SFL, 0x4A, 1);
// Shared by the erase opcodes, WRDI and the DMA opcode. Sending WRDI therefore destroys an erase
// opcode loaded earlier.
constexpr unsigned R_SFL_OP = C331_REG(B_SFL, 0x4B, 1);
constexpr unsigned R_SFL_WREN_OP = C331_REG(B_SFL, 0x4C, 1);
constexpr unsigned R_SFL_RDSR_OP = C331_REG(B_SFL, 0x4D, 1);
constexpr unsigned R_SFL_ADDR = C331_REG(B_SFL, 0x4E, 4);
// The transfer loops use this one register for byte after byte and set no address in between, so
// they rely on the controller to advance.
constexpr unsigned R_SFL_DATA = C331_REG(B_SFL, 0x52, 1);
// Has two uses: read_flash writes 1 and 0 to it around the start of a read, and its BUSY and
// WEMPTY bits are polled.
constexpr unsigned B4_SFLDTCTL = C331_REG(B_SFL, 0x53, 1);
constexpr unsigned B4_SFLSTAT = C331_REG(B_SFL, 0x54, 1);
constexpr unsigned B4_SFLRDSR = C331_REG(B_SFL, 0x55, 1);
constexpr unsigned R_SFL_DMA_LEN = C331_REG(B_SFL, 0x56, 4);
constexpr unsigned R_SFL_DMA_TYPE = C331_REG(B_SFL, 0x5A, 1);
constexpr unsigned R_SFL_PATH = C331_REG(B_SFL, 0x5F, 1);
constexpr unsigned R_SFL_CLEAR = C331_REG(B_SFL, 0x60, 1);
constexpr unsigned R_PAL_ENTRY = C331_REG(B_PALETTE, 0x1F, 1);

// Controller modes, commands and opcodes.
constexpr unsigned MODE_RESET = 0x80, MODE_PROCESSOR = 0x31, MODE_ERASE = 0x01, MODE_DMA = 0x33;
constexpr unsigned CMD_IDLE = 0, CMD_DMA = 2, CMD_ERASE = 4, CMD_ONE_BYTE = 5;
constexpr unsigned PATH_PROCESSOR = 1, PATH_DMA = 2;
constexpr unsigned OP_PAGE_PROGRAM = 0x12, OP_READ = 0x0C, OP_WREN = 0x06, OP_RDSR = 0x05;
constexpr unsigned OP_WRDI = 0x04, OP_DMA = 0xC7;
constexpr unsigned OP_ERASE_4K = 0x20, OP_ERASE_32K = 0x52, OP_ERASE_64K = 0xD8;

// Status bits.
constexpr unsigned DTCTL_BUSY = 0x80, DTCTL_WEMPTY = 0x20;
constexpr unsigned STAT_DMA_BUSY = 0x01, STAT_WBUSY = 0x02, STAT_EBUSY = 0x08;
// Bits of the flash's own status register, as opposed to the controller's: operation still in
// progress, and write-enable latch set.
constexpr unsigned RDSR_WIP = 0x01, RDSR_WEL = 0x02;

// A page program cannot run on across a 256-byte boundary, so write_flash commits at each multiple
// of this.
constexpr int kPage = 256;
constexpr int kFontHeader = 35;
constexpr char kFontPresent = 'P';

// Poll bounds: reads back to back up to the count that selects a time-out
// message, then one read a millisecond up to the time an operation of that
// kind may take at the most.
constexpr int kPollFast = 10000;
constexpr int kEbusyFast = 5000;
constexpr int kEraseStatusFast = 1000;
constexpr int kCommitSlowMs = 100;
constexpr int kEraseSlowMs = 3000;
constexpr int kDmaSlowMs = 5000;

// Printing one of these texts does not mean that the call failed: they also appear when the flag
// comes after the fast reads but within the slow phase, and the operation then carries on.
const char* const kTimeoutWempty =
    "B4_SFLDTCTL WEMPTY Timeout Error!!. Please check the circumestance of Serial Flash.";
const char* const kTimeoutWbusy =
    "B4_SFLSTAT WBUSY Timeout Error!!. Please check the circumestance of Serial Flash.";
const char* const kTimeoutEbusy =
    "B4_SFLSTAT EBUSY Timeout Error!!. Please check the circumestance of Serial Flash.";
const char* const kTimeoutWip =
    "B4_SFLRDSR WIP Timeout Error!!. Please check the circumestance of Serial Flash.";
const char* const kTimeoutWrdi =
    "B4_SFLRDSR WRDI Timeout Error!!. Please check the circumestance of Serial Flash.";
const char* const kWelSet = "B4_SFLRDSR WEL is 1, and have to clear WEL bit.";
const char* const kWrdiStart = "Serial Flash WRDI command process start.";

void flashMsg(const char* text) {
    if (c331_manage::prn(c331_manage::PRN_FLASH)) puts(text);
}

// The four fonts: where their header lies and which presence bits they own.
struct FontSlot {
    uint32_t addr;
    const char* name;
    uint32_t flag;         // c331_manage::font_flags
    // The order differs from that of flag: 32x32 Chinese has flag 0x01 but status bit 0x02. Each
    // 64x64 font owns two status bits, for example 0x28 = 0x20 + 0x08.
    uint8_t statusBits;    // RAM_REG_FONT_STATUS
};
constexpr FontSlot kFontSlots[4] = {
    {0x010000, "32x32 chinese", 0x01, 0x02},
    {0x000000, "32x32 ascii", 0x02, 0x01},
    {0x450000, "64x64 chinese", 0x04, 0x28},
    {0x410000, "64x64 ascii", 0x08, 0x14},
};

// Glyph ranges of the 32x32 fonts for the debug print.
constexpr int kAsciiFirst = 0x20, kAsciiLast = 0x7F;
constexpr int kChnFirst = 0x4E00, kChnLast = 0x9FFF;
// 32 * 32 dots at one bit each are 1024 bits, or 128 bytes.
constexpr int kGlyph32Bytes = 128;

}  // namespace

// Reads until (v & mask) == want and returns the number of reads, or -1 when both bounds are used
// up. With fast = 10000 and slowMs = 100 it gives up after 10100 reads. Callers tell three results
// apart: below fast is prompt, fast or more is late but done, and -1 is a failure.
int c331_manage::poll_reg(int fd, unsigned reg, unsigned mask, unsigned want, int fast, int slowMs,
                          unsigned* last) {
    int reads = 0, slept = 0;
    for (;;) {
        const unsigned v = rfd(fd, reg);
        ++reads;
        // Stored on each read, so that after a success the caller can test other bits of the very
        // value that ended the wait, as is done for WEL after WIP has dropped.
        if (last) *last = v;
        if ((v & mask) == want) return reads;
        if (reads >= fast) {
            if (slept >= slowMs) return -1;
            pf::msleep(1);
            ++slept;
        }
    }
}

namespace {

// Pin set-up before every flash access; the DMA writes the same values in
// another order.
void sflPins(c331_manage* m, int fd, bool dmaOrder) {
    m->wfd(fd, R_PIN_MODE, 0x55);
    if (dmaOrder) m->wfd(fd, R_PIN_PULL, 0x3FF);
    m->wfd(fd, R_PIN_DRIVE_A, 0x300);
    m->wfd(fd, R_PIN_DRIVE_B, 0x300);
    if (!dmaOrder) m->wfd(fd, R_PIN_PULL, 0x3FF);
    flashMsg("GIO setting OK.");
}

// Controller set-up of each operation, in the order the controller takes it.
struct SflStep {
    unsigned reg, value;
};
// The mode register is reset before the working mode is written, here as in the other tables, so
// the two writes to it must not be merged or swapped.
const SflStep kReadSetup[] = {
    {R_SFL_CMD, CMD_IDLE},         {R_SFL_MODE, MODE_RESET}, {R_SFL_MODE, MODE_PROCESSOR}, {R_SFL_READ_OP, OP_READ},
    {R_SFL_PATH, PATH_PROCESSOR}, {R_SFL_CMD, CMD_IDLE},    {R_SFL_CLEAR, 0},
};
const SflStep kWriteSetup[] = {
    {R_SFL_MODE, MODE_RESET},   {R_SFL_CMD, CMD_IDLE},          {R_SFL_MODE, MODE_PROCESSOR},
    {R_SFL_WREN_OP, OP_WREN},   {R_SFL_RDSR_OP, OP_RDSR},       {R_SFL_PP_OP, OP_PAGE_PROGRAM},
    {R_SFL_PATH, PATH_PROCESSOR}, {R_SFL_CMD, CMD_IDLE},        {R_SFL_CLEAR, 0},
};
const SflStep kEraseSetup[] = {
    {R_SFL_CMD, CMD_IDLE}, {R_SFL_MODE, MODE_RESET}, {R_SFL_MODE, MODE_ERASE},
};
const SflStep kEraseSetupTail[] = {
    {R_SFL_WREN_OP, OP_WREN}, {R_SFL_RDSR_OP, OP_RDSR}, {R_SFL_PATH, PATH_PROCESSOR},
};
// The OSD engine's command is set to 0 before the controller is touched, and the path is switched
// from the processor to the DMA.
const SflStep kDmaSetup[] = {
    {R_OSD_CMD, 0},           {R_SFL_CMD, CMD_IDLE},   {R_SFL_MODE, MODE_RESET},   {R_SFL_MODE, MODE_DMA},
    {R_SFL_PATH, PATH_DMA},   {R_SFL_PP_OP, OP_PAGE_PROGRAM}, {R_SFL_READ_OP, OP_READ}, {R_SFL_OP, OP_DMA},
    {R_SFL_WREN_OP, OP_WREN}, {R_SFL_RDSR_OP, OP_RDSR},
};

template <size_t N>
void sflSteps(c331_manage* m, int fd, const SflStep (&steps)[N]) {
    for (const SflStep& s : steps) m->wfd(fd, s.reg, s.value);
}

// Clears a write-enable latch left set: sends WRDI and waits for WEL to drop.
// Returns false on a time-out.
bool sflClearWel(c331_manage* m, int fd, bool reportFinish) {
    flashMsg(kWelSet);
    // This overwrites the opcode register and leaves the controller on CMD_ONE_BYTE. The caller
    // has to write CMD_IDLE afterwards and load its own opcode again before another erase.
    m->wfd(fd, R_SFL_OP, OP_WRDI);
    m->wfd(fd, R_SFL_CMD, CMD_ONE_BYTE);
    flashMsg(kWrdiStart);
    const int n = m->poll_reg(fd, B4_SFLRDSR, RDSR_WEL, 0, kEraseStatusFast, kCommitSlowMs);
    if (n < 0 || n >= kEraseStatusFast) flashMsg(kTimeoutWrdi);
    else if (reportFinish) flashMsg("B4_SFLRDSR WRDI finish");
    return n >= 0;
}

// Closes the page being written by giving the controller the next address
// and waits until the flash has programmed it. False on a time-out.
bool sflCommit(c331_manage* m, int fd, int next) {
    // Three waits follow, from the controller outwards: its data buffer is empty, its write is no
    // longer busy, and the flash reports no operation in progress. Each has its own time limit,
    // and the first to fail ends the commit.
    m->wfd(fd, R_SFL_ADDR, static_cast<unsigned>(next));
    int n = m->poll_reg(fd, B4_SFLDTCTL, DTCTL_WEMPTY, DTCTL_WEMPTY, kPollFast, kCommitSlowMs);
    if (n < 0 || n >= kPollFast) flashMsg(kTimeoutWempty);
    if (n < 0) return false;
    n = m->poll_reg(fd, B4_SFLSTAT, STAT_WBUSY, 0, kPollFast, kCommitSlowMs);
    if (n < 0 || n >= kPollFast) flashMsg(kTimeoutWbusy);
    if (n < 0) return false;
    unsigned rdsr = 0;
    n = m->poll_reg(fd, B4_SFLRDSR, RDSR_WIP, 0, kPollFast, kCommitSlowMs, &rdsr);
    if (n < 0 || n >= kPollFast) flashMsg(kTimeoutWip);
    if (n < 0) return false;
    if (rdsr & RDSR_WEL) {
        const bool ok = sflClearWel(m, fd, false);
        // Written whether or not the latch was cleared, since sflClearWel leaves the one-byte
        // command in the register.
        m->wfd(fd, R_SFL_CMD, CMD_IDLE);
        return ok;
    }
    return true;
}

}  // namespace

int c331_manage::read_flash(int fd, int addr, int len, char* buf) {
    // The range is cut to the flash; nothing is read outside it.
    if (addr < 0 || addr >= SFL_SIZE || len < 0 || (len > 0 && !buf)) return -1;
    // A range that starts inside the flash but runs over its end is shortened and still returns 0:
    // from SFL_SIZE - 10 with len = 35, ten bytes are read and the rest of buf keeps its old
    // contents.
    if (len > SFL_SIZE - addr) len = SFL_SIZE - addr;
    std::lock_guard lock(sfl_mutex);

    sflPins(this, fd, false);
    sflSteps(this, fd, kReadSetup);
    wfd(fd, R_SFL_ADDR, static_cast<unsigned>(addr));
    // Writing 1 starts the read, and the first byte may be fetched once BUSY has dropped. The 0 is
    // written before the result is tested, so that it is also written after a time-out.
    wfd(fd, B4_SFLDTCTL, 1);
    const int n = poll_reg(fd, B4_SFLDTCTL, DTCTL_BUSY, 0, kPollFast, kCommitSlowMs);
    wfd(fd, B4_SFLDTCTL, 0);
    if (n < 0) return -1;
    for (int i = 0; i < len; ++i) {
        buf[i] = static_cast<char>(rfd(fd, R_SFL_DATA));
        if ((i + 1) % 1024 == 0 && prn(PRN_FLASH))
            printf("#### %8d byte of %8d byte read finish. ###\n", i + 1, len);
    }
    if (prn(PRN_FLASH)) printf("#### %8d byte of %8d byte read finish. ###\n", len, len);
    wfd(fd, R_SFL_ADDR, static_cast<unsigned>(addr));
    return 0;
}

// Unlike read_flash, this refuses a range that runs over the end instead of shortening it, and
// comparing len with SFL_SIZE - addr avoids an overflow of addr + len. Nothing is erased here:
// programming can only turn ones into zeros, so the range has to be erased beforehand. After -1,
// earlier pages may already be written.
int c331_manage::write_flash(int fd, int addr, int len, char* buf) {
    if (addr < 0 || addr > SFL_SIZE || len < 0 || len > SFL_SIZE - addr || (len > 0 && !buf)) return -1;
    std::lock_guard lock(sfl_mutex);

    sflPins(this, fd, false);
    sflSteps(this, fd, kWriteSetup);
    wfd(fd, R_SFL_ADDR, static_cast<unsigned>(addr));
    wfd(fd, R_SFL_ADDR, static_cast<unsigned>(addr));
    for (int i = 0; i < len; ++i) {
        // The cast keeps a signed char such as 0xFF from widening to 0xFFFFFFFF.
        wfd(fd, R_SFL_DATA, static_cast<unsigned char>(buf[i]));
        // Address of the byte after this one; when it starts a new page, the finished page is
        // committed. With addr = 0x1F0 and len = 0x20, that happens at 0x200 after 16 bytes, and
        // the other 16 are committed after the loop at 0x210.
        const int next = addr + i + 1;
        if (next % kPage == 0 && !sflCommit(this, fd, next)) return -1;
        if ((i + 1) % 8192 == 0 && prn(PRN_FLASH))
            printf("#### %8d byte of %8d byte write finish. ###\n", i + 1, len);
    }
    // Commits a last page that is only partly filled; when the data ends on a page boundary the
    // loop has already done so.
    if ((addr + len) % kPage != 0 && !sflCommit(this, fd, addr + len)) return -1;
    return 0;
}

// start counts units of 4096 bytes whatever the type, while count is in blocks of the chosen size:
// start = 16, count = 2 and type 2 erase the 64K blocks at 0x10000 and 0x20000. Any type other
// than 0 and 1 means 64K.
int c331_manage::erase_flash(int fd, int start, int count, char type) {
    if (start < 0 || count < 0) return -1;
    unsigned opcode;
    int64_t blockSize;
    switch (type) {
    case 0: opcode = OP_ERASE_4K; blockSize = 4 << 10; break;
    case 1: opcode = OP_ERASE_32K; blockSize = 32 << 10; break;
    default: opcode = OP_ERASE_64K; blockSize = 64 << 10; break;
    }
    std::lock_guard lock(sfl_mutex);

    sflPins(this, fd, false);
    sflSteps(this, fd, kEraseSetup);
    wfd(fd, R_SFL_OP, opcode);
    sflSteps(this, fd, kEraseSetupTail);

    bool opcodeLost = false;   // the WEL recovery left WRDI in the opcode register
    for (int i = 0; i < count; ++i) {
        // Computed in 64 bits, because start * 4096 no longer fits an int from start = 0x80000 on,
        // and the range test below needs the true value.
        const int64_t block = int64_t(start) * 4096 + int64_t(i) * blockSize;
        // Tested block by block, so the blocks before the end of the flash are already erased when
        // this returns -1.
        if (block >= SFL_SIZE) return -1;   // past the end of the flash
        if (opcodeLost) {
            wfd(fd, R_SFL_OP, opcode);
            opcodeLost = false;
        }
        wfd(fd, R_SFL_ADDR, static_cast<unsigned>(block));
        wfd(fd, R_SFL_CMD, CMD_ERASE);

        // Erase running: a status line every 40th read when flash messages are on.
        int reads = 0, slept = 0;
        // The same two-phase wait as poll_reg, written out here for the sake of the status line:
        // 5000 reads at full speed, then up to 3000 with a millisecond's sleep before each.
        bool timedOut = false;
        for (;;) {
            const unsigned st = rfd(fd, B4_SFLSTAT);
            ++reads;
            if (!(st & STAT_EBUSY)) break;
            if (reads % 40 == 0 && prn(PRN_FLASH)) printf("B4_SFLSTAT = %02x.Wait Please.\n", st);
            if (reads >= kEbusyFast) {
                if (slept >= kEraseSlowMs) {
                    timedOut = true;
                    break;
                }
                pf::msleep(1);
                ++slept;
            }
        }
        flashMsg(reads < kEbusyFast ? "B4_SFLSTAT EBUSY finish" : kTimeoutEbusy);
        if (timedOut) {
            // Each failure exit after the erase command sets the controller back to idle, so that
            // the next operation does not find that command still in place.
            wfd(fd, R_SFL_CMD, CMD_IDLE);
            return -1;
        }

        unsigned rdsr = 0;
        // EBUSY concerned the controller; this asks the flash itself whether the erase is over,
        // and keeps the value for the WEL test.
        const int n = poll_reg(fd, B4_SFLRDSR, RDSR_WIP, 0, kEraseStatusFast, kEraseSlowMs, &rdsr);
        flashMsg(n >= 0 && n < kEraseStatusFast ? "B4_SFLRDSR WIP finish" : kTimeoutWip);
        if (n < 0) {
            wfd(fd, R_SFL_CMD, CMD_IDLE);
            return -1;
        }
        if (rdsr & RDSR_WEL) {
            opcodeLost = true;
            if (!sflClearWel(this, fd, true)) {
                wfd(fd, R_SFL_CMD, CMD_IDLE);
                return -1;
            }
        }
        wfd(fd, R_SFL_CMD, CMD_IDLE);
    }
    return 0;
}

// type 0 copies to the memory address dest, and type 4 to the palette from entry dest & 0xFF; for
// other types dest is not used. The flash lock is held until the copy ends or times out, so other
// flash calls wait that long.
int c331_manage::osd_write_dma_sfl(int fd, int src, int dest, int type, int length) {
    // The copy never reads past the end of the flash.
    if (src < 0 || src >= SFL_SIZE || length < 0) return -1;
    if (length > SFL_SIZE - src) length = SFL_SIZE - src;
    std::lock_guard lock(sfl_mutex);

    sflPins(this, fd, true);
    sflSteps(this, fd, kDmaSetup);
    wfd(fd, R_SFL_ADDR, static_cast<unsigned>(src));
    // Bit 31 is set along with the length: 0x1000 bytes are written as 0x80001000.
    wfd(fd, R_SFL_DMA_LEN, static_cast<unsigned>(length) | 0x80000000u);
    wfd(fd, R_SFL_DMA_TYPE, type & 15);
    if (type == 0) wfd(fd, R_DMA_DEST, static_cast<unsigned>(dest));
    else if (type == 4) wfd(fd, R_PAL_ENTRY, dest & 0xFF);
    wfd(fd, R_SFL_CMD, CMD_DMA);
    const int n = poll_reg(fd, B4_SFLSTAT, STAT_DMA_BUSY, 0, kPollFast, kDmaSlowMs);
    // Written before the result is returned, so the DMA command is withdrawn after a time-out as
    // well.
    wfd(fd, R_SFL_CMD, CMD_IDLE);
    return n < 0 ? -1 : 0;
}

// Looks for a font header in each of the four slots and records the result twice, in font_flags
// and in the RAM register block. A header that cannot be read counts as a missing font.
void c331_manage::read_c331_font(int fd) {
    QevRamPara* para = QevRamPara::pInstance();
    // A reference into the shared block: each font sets or clears its own bits there, and bits
    // outside the four masks stay as they are.
    uint8_t& status = para->RAM_REG_BLOCK[RAM_REG_FONT_STATUS];
    font_flags = 0;
    for (const FontSlot& f : kFontSlots) {
        char hdr[kFontHeader] = {};
        const bool read = read_flash(fd, static_cast<int>(f.addr), kFontHeader, hdr) == 0;
        const bool present = read && hdr[0] == kFontPresent;
        if (present) {
            font_flags |= f.flag;
            status = static_cast<uint8_t>(status | f.statusBits);
        } else {
            font_flags &= ~f.flag;
            status = static_cast<uint8_t>(status & ~f.statusBits);
        }
        if (g_debugSwitch == 254)
            printf("font at %06x (%s): type %02x, width %d, height %d\n", f.addr, f.name,
                   static_cast<uint8_t>(hdr[0]), static_cast<uint8_t>(hdr[17]), static_cast<uint8_t>(hdr[18]));
    }
}

// Copies the four fonts from flash into chip memory back to back from PS_FONT_ADDR and records
// where each begins. If the first had 0x3000 bytes and began at 0x100000, the second would begin
// at 0x103000, so a changed size moves the fonts behind it.
void c331_manage::update_font(int fd) {
    struct Load {
        uint32_t* addr;
        int32_t src;
        int32_t size;
    };
    const Load loads[4] = {
        {&g_font_addr_32ASCII, PS_CHAR_ADDR_32ASCII, PS_CHAR_SIZE_32ASCII},
        {&g_font_addr_32CHN, PS_CHAR_ADDR_32CHN, PS_CHAR_SIZE_32CHN},
        {&g_font_addr_64ASCII, PS_CHAR_ADDR_64ASCII, PS_CHAR_SIZE_64ASCII},
        {&g_font_addr_64CHN, PS_CHAR_ADDR_64CHN, PS_CHAR_SIZE_64CHN},
    };
    uint32_t at = PS_FONT_ADDR;
    for (const Load& l : loads) {
        *l.addr = at;
        osd_write_dma_sfl(fd, l.src, static_cast<int>(at), 0, l.size);
        at += static_cast<uint32_t>(l.size);
    }
}

void c331_manage::qevApi_debug_printf_unicode(int code, int fd) {
    if (g_debugSwitch != 254) return;
    printf("unicode:%x\n", code);
    int addr;
    if (code >= kAsciiFirst && code <= kAsciiLast) {
        // Glyphs are stored in code order: 'A' (0x41) is number 0x21, so it lies 33 * 128 = 4224
        // bytes into the font.
        addr = PS_CHAR_ADDR_32ASCII + (code - kAsciiFirst) * kGlyph32Bytes;
    } else if (code >= kChnFirst && code <= kChnLast) {
        addr = PS_CHAR_ADDR_32CHN + (code - kChnFirst) * kGlyph32Bytes;
    } else {
        printf("\t unicode:%x OOR, rang:%x - %x, return;\n", code, kChnFirst, kChnLast);
        return;
    }
    // Zeroed, so that a failed read prints an empty glyph instead of stray memory.
    char glyph[kGlyph32Bytes] = {};
    read_flash(fd, addr, kGlyph32Bytes, glyph);
    // Each row is four bytes, and the lowest bit is the leftmost dot: a first byte of 0x01 gives
    // an 'O' in column 0 and blanks in the next seven.
    for (int row = 0; row < 32; ++row) {
        // 32 dots and the terminating zero.
        char line[33];
        for (int b = 0; b < 4; ++b)
            for (int bit = 0; bit < 8; ++bit)
                line[b * 8 + bit] = (static_cast<uint8_t>(glyph[row * 4 + b]) >> bit) & 1 ? 'O' : ' ';
        line[32] = '\0';
        printf("\033[1;34m%s\033[0m\n", line);
    }
}
