/*
 * Gives the scaler chip two peripherals: the serial flash with its controller, and the OSD drawing
 * engine. Both follow the register writes of bank 4 and act when a trigger register is written,
 * taking their parameters from the chip's register file, so parameters must be written before the
 * trigger. The flash side reads, programs and erases the image at the latched address, and its DMA
 * carries image bytes to chip memory or the palette. The engine fills, copies and draws glyphs in
 * chip memory. Work is complete when the triggering write returns; the status registers show
 * delays only when a test sets them.
 */
#include "scaler_flash.h"

#include <algorithm>
#include <cstring>

#include "sim/board.h"

namespace sim {

namespace {

constexpr uint8_t kBankSfl = 0x04;
constexpr uint8_t kBankPins = 0x05;
constexpr uint8_t kBankPalette = 0x09;

// Bank 4: the SFL controller (and the OSD engine's destination register).
constexpr uint8_t kDest = 0x11;      // 4 bytes: chip-memory destination of a DMA
constexpr uint8_t kMode = 0x47;
constexpr uint8_t kCmd = 0x48;
constexpr uint8_t kOpcode = 0x4B;
constexpr uint8_t kAddr = 0x4E;      // 4 bytes, latched on its last byte
constexpr uint8_t kAddrLast = kAddr + 3;
constexpr uint8_t kData = 0x52;
constexpr uint8_t kDtctl = 0x53;
constexpr uint8_t kStat = 0x54;
constexpr uint8_t kRdsr = 0x55;
constexpr uint8_t kDmaLen = 0x56;    // 4 bytes, bit 31 set
constexpr uint8_t kDmaType = 0x5A;

constexpr uint8_t kModeProcessor = 0x31;
constexpr uint8_t kModeErase = 0x01;
constexpr uint8_t kModeDma = 0x33;

constexpr uint8_t kCmdDma = 2;
constexpr uint8_t kCmdErase = 4;
constexpr uint8_t kCmdOneByte = 5;

constexpr uint8_t kDtctlWempty = 0x20;
constexpr uint8_t kRdsrWel = 0x02;

constexpr uint8_t kOpWrdi = 0x04;
constexpr uint8_t kOpWren = 0x06;

// Bank 9: palette entry (0x1F) and data port (0x20).
constexpr uint8_t kPalEntry = 0x1F;
constexpr uint8_t kPalData = 0x20;

// Bank 5: the first register of the pin set-up.
constexpr uint8_t kPinsFirst = 0x42;

// Returns 0 for an opcode that erases nothing, which erase() relies on. The sizes are powers of
// two, as its address mask needs.
uint32_t eraseBlockSize(uint8_t opcode) {
    switch (opcode) {
    case 0x20: return 4u << 10;
    case 0x52: return 32u << 10;
    case 0xD8: return 64u << 10;
    default: return 0;
    }
}

// Does not own the object; installScalerFlash() keeps it alive.
ScalerFlash* g_current = nullptr;

// Appends to a log the tests read, dropping its older half at the limit.
template <class T>
void keep(std::vector<T>& log, T entry) {
    // Dropping half at once keeps the costly move of the remaining entries rare.
    if (log.size() >= ScalerFlash::kLogLimit) log.erase(log.begin(), log.begin() + ScalerFlash::kLogLimit / 2);
    log.push_back(std::move(entry));
}

}  // namespace

void ScalerFlash::logOp(const Op& op) { keep(ops, op); }

// ---- chip memory ----------------------------------------------------------

void ScalerMemory::write(uint32_t addr, const uint8_t* data, size_t n) {
    constexpr uint32_t kPageSize = 1u << kPageBits;
    while (n) {
        const uint32_t at = addr & (kPageSize - 1);
        // A piece ends at the page boundary at the latest, and the loop goes on in the next page.
        const size_t chunk = std::min<size_t>(n, kPageSize - at);
        auto& page = pages_[addr >> kPageBits];
        // A page comes into being at its first write and starts zeroed, matching what read() gives
        // for absent pages.
        if (page.empty()) page.assign(kPageSize, 0);
        std::memcpy(page.data() + at, data, chunk);
        addr += static_cast<uint32_t>(chunk);
        data += chunk;
        n -= chunk;
    }
}

void ScalerMemory::read(uint32_t addr, uint8_t* data, size_t n) const {
    constexpr uint32_t kPageSize = 1u << kPageBits;
    while (n) {
        const uint32_t at = addr & (kPageSize - 1);
        const size_t chunk = std::min<size_t>(n, kPageSize - at);
        auto it = pages_.find(addr >> kPageBits);
        // An absent page reads as zeros and is not created, so reading costs no memory.
        if (it == pages_.end()) std::memset(data, 0, chunk);
        else std::memcpy(data, it->second.data() + at, chunk);
        addr += static_cast<uint32_t>(chunk);
        data += chunk;
        n -= chunk;
    }
}

std::vector<uint8_t> ScalerMemory::bytes(uint32_t addr, size_t n) const {
    std::vector<uint8_t> out(n);
    read(addr, out.data(), n);
    return out;
}

uint8_t ScalerMemory::byte(uint32_t addr) const {
    auto it = pages_.find(addr >> kPageBits);
    if (it == pages_.end()) return 0;
    return it->second[addr & ((1u << kPageBits) - 1)];
}

void ScalerMemory::setByte(uint32_t addr, uint8_t v) {
    auto& page = pages_[addr >> kPageBits];
    if (page.empty()) page.assign(1u << kPageBits, 0);
    page[addr & ((1u << kPageBits) - 1)] = v;
}

// ---- the flash and its controller ------------------------------------------

ScalerFlash::ScalerFlash() : image(kSize, 0xFF) {}

ScalerFlash* ScalerFlash::current() { return g_current; }

void ScalerFlash::load(uint32_t addr, const std::vector<uint8_t>& data) {
    // Replaces the bytes outright, so it can set bits that a program could not. Addresses past the
    // end wrap to the start.
    for (size_t i = 0; i < data.size(); ++i) image[(addr + i) % kSize] = data[i];
}

std::vector<uint8_t> ScalerFlash::contents(uint32_t addr, size_t n) const {
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = image[(addr + i) % kSize];
    return out;
}

uint32_t ScalerFlash::regValue(ScalerChip& chip, uint8_t bank, uint8_t addr, int width) {
    uint32_t v = 0;
    // Goes from the highest address down, leaving the lowest address in the lowest byte: 0x78,
    // 0x56, 0x34, 0x12 give 0x12345678.
    for (int i = width - 1; i >= 0; --i) v = v << 8 | chip.reg(bank, static_cast<uint8_t>(addr + i));
    return v;
}

void ScalerFlash::programPending() {
    if (pending_.empty()) return;
    // A NOR page program only clears bits and wraps inside its 256-byte page.
    const uint32_t pageBase = addr_ & ~(kPage - 1);
    for (size_t i = 0; i < pending_.size(); ++i) {
        // Only the offset in the page advances: four bytes from 0x1FE go to 0x1FE, 0x1FF, 0x100
        // and 0x101.
        uint32_t a = (pageBase | ((addr_ + i) & (kPage - 1))) % kSize;
        image[a] &= pending_[i];
    }
    logOp({Op::Program, addr_, static_cast<uint32_t>(pending_.size()), 0, 0});
    pending_.clear();
    // With this switch on, the write-enable bit reads as set after the program, whatever it was
    // before.
    if (welAfterWrite) wel_ = true;
}

void ScalerFlash::latchAddress(ScalerChip& chip) {
    // The collected bytes belong to the old address, so they must be programmed before addr_
    // changes.
    programPending();
    addr_ = regValue(chip, kBankSfl, kAddr, 4);
    readPtr_ = addr_;
}

void ScalerFlash::erase(uint8_t opcode) {
    const uint32_t size = eraseBlockSize(opcode);
    if (!size) {
        // Not an erase opcode: the controller sends it as it stands.
        oneByteCommand(opcode);
        return;
    }
    // Rounds down to the block holding the address: 0x12345 erases from 0x12000 with opcode 0x20
    // and from 0x10000 with 0xD8.
    const uint32_t start = (addr_ % kSize) & ~(size - 1);
    std::fill(image.begin() + start, image.begin() + start + size, 0xFF);
    logOp({Op::Erase, start, size, 0, 0});
    if (welAfterWrite) wel_ = true;
}

void ScalerFlash::oneByteCommand(uint8_t opcode) {
    if (opcode == kOpWrdi) wel_ = false;
    if (opcode == kOpWren) wel_ = true;
    // The opcode goes where program and erase entries have their byte count.
    logOp({Op::Command, addr_, opcode, 0, 0});
}

void ScalerFlash::dma(ScalerChip& chip) {
    // Bit 31 of the register is not part of the length.
    const uint32_t len = regValue(chip, kBankSfl, kDmaLen, 4) & 0x7FFFFFFFu;
    const int type = chip.reg(kBankSfl, kDmaType) & 15;
    if (type == 4) {
        const uint32_t entry = chip.reg(kBankPalette, kPalEntry);
        // Three bytes per entry, so entry 16 starts at byte 48. The copy stops at the end of the
        // palette, though the log keeps the full length asked for.
        for (uint32_t i = 0; i < len && entry * 3 + i < kPaletteBytes; ++i)
            palette[entry * 3 + i] = image[(addr_ + i) % kSize];
        logOp({Op::Dma, addr_, len, entry, type});
        return;
    }
    // Straight from the flash image: a font is megabytes, and a copy of it
    // on the heap would stay behind in the arena of the thread that loaded it.
    const uint32_t dest = regValue(chip, kBankSfl, kDest, 4);
    for (uint32_t done = 0; done < len;) {
        const uint32_t from = (addr_ + done) % kSize;
        // A piece ends where the image ends; the next continues from its start, while the
        // destination runs on without a gap.
        const uint32_t chunk = std::min(len - done, kSize - from);
        memory.write(dest + done, image.data() + from, chunk);
        done += chunk;
    }
    logOp({Op::Dma, addr_, len, dest, type});
}

void ScalerFlash::written(ScalerChip& chip, uint8_t bank, uint8_t addr, uint8_t value) {
    if (bank == kBankPins && addr == kPinsFirst) ++pinSetups;
    if (bank == kBankPalette) {
        // The entry register sets a byte position that every data write then advances: entry 5
        // starts at byte 15. Data beyond the palette is ignored.
        if (addr == kPalEntry) paletteIndex_ = value * 3u;
        if (addr == kPalData && paletteIndex_ < kPaletteBytes) palette[paletteIndex_++] = value;
        return;
    }
    if (bank != kBankSfl) return;
    switch (addr) {
    case kMode: mode_ = value; break;
    // The last byte of the address triggers the latch; the chip has already stored it, so the
    // other three must have been written before.
    case kAddrLast: latchAddress(chip); break;
    case kData:
        // Bytes are only collected here; the next address latch programs them. In other modes they
        // are dropped.
        if (mode_ == kModeProcessor) pending_.push_back(value);
        break;
    case kDtctl:
        // Bit 0 starts a read: the pointer returns to the latched address, and a log entry of
        // length 0 opens for read() to count in.
        if (value & 1) {
            readPtr_ = addr_;
            logOp({Op::Read, addr_, 0, 0, 0});
        }
        break;
    case kCmd:
        // DMA and erase run only in their own mode and are otherwise ignored; a one-byte command
        // is taken in any mode.
        if (value == kCmdDma && mode_ == kModeDma) dma(chip);
        else if (value == kCmdErase && mode_ == kModeErase) erase(chip.reg(kBankSfl, kOpcode));
        else if (value == kCmdOneByte) oneByteCommand(chip.reg(kBankSfl, kOpcode));
        break;
    default: break;
    }
}

bool ScalerFlash::read(ScalerChip&, uint8_t bank, uint8_t addr, uint8_t& value) {
    if (bank != kBankSfl) return false;
    switch (addr) {
    case kData:
        value = image[readPtr_ % kSize];
        readPtr_ = (readPtr_ + 1) % kSize;
        // Bytes count towards the read only while it is the newest entry; after another operation
        // is logged they are still served but not counted.
        if (!ops.empty() && ops.back().kind == Op::Read) ++ops.back().len;
        return true;
    case kDtctl:
    {
        // Bit 5 in stuckDtctl stands for a write queue that never empties.
        const uint8_t stuck = stuckDtctl;
        // Bit 5 is inverted and the rest pass through: 0x00 reads as 0x20, queue empty, and 0x21
        // reads as 0x01.
        value = static_cast<uint8_t>((stuck & ~kDtctlWempty) | (stuck & kDtctlWempty ? 0 : kDtctlWempty));
        return true;
    }
    case kStat: value = stuckStat; return true;
    // The test's bits are ORed in, so they can add to the write-enable bit but not hide it.
    case kRdsr: value = static_cast<uint8_t>((wel_ ? kRdsrWel : 0) | stuckRdsr); return true;
    default: return false;
    }
}

// ---- the OSD drawing engine ---------------------------------------------------

namespace {
constexpr uint8_t kEngCmd = 0x08;
constexpr uint8_t kEngSrc = 0x0D;
constexpr uint8_t kEngFill = 0x0F;
constexpr uint8_t kEngBusy = 0x17;
constexpr uint8_t kEngDstPitch = 0x1B;
constexpr uint8_t kEngSrcPitch = 0x1C;
constexpr uint8_t kEngW = 0x1E;
constexpr uint8_t kEngH = 0x20;
constexpr uint8_t kEngUnits = 0x22;
constexpr uint8_t kEngLast = 0x24;
constexpr uint8_t kEngQctlHigh = 0x28;   // high byte of the queue control 0x27
constexpr uint8_t kEngQdata = 0x29;
constexpr uint8_t kEngGsize = 0x2A;
constexpr uint8_t kQctlStart = 0x0A;
constexpr uint8_t kUnitsDst512 = 0x10, kUnitsSrc512 = 0x20, kGsize64 = 0x40;

ScalerOsdEngine* g_engine = nullptr;

uint32_t regN(ScalerChip& chip, uint8_t addr, int n) { return ScalerFlash::regValue(chip, kBankSfl, addr, n); }
}  // namespace

ScalerOsdEngine* ScalerOsdEngine::current() { return g_engine; }

void ScalerOsdEngine::written(ScalerChip& chip, uint8_t bank, uint8_t addr, uint8_t value) {
    if (bank != kBankSfl) return;
    if (addr == kEngQctlHigh) {
        // The start value makes the next data bytes set the glyph height and empties the queue of
        // earlier glyphs. Another value written here turns data bytes into glyph entries.
        expectHeight_ = value == kQctlStart;
        if (expectHeight_) queue_.clear();
    } else if (addr == kEngQdata) {
        if (expectHeight_) glyphHeight_ = value;
        else queue_.push_back(value);
    } else if (addr == kEngCmd && value >= 1 && value <= 3) {
        run(chip, value);
    }
}

bool ScalerOsdEngine::read(ScalerChip&, uint8_t bank, uint8_t addr, uint8_t& value) {
    if (bank != kBankSfl || addr != kEngBusy) return false;
    value = stuckBusy ? 1 : 0;
    return true;
}

void ScalerOsdEngine::run(ScalerChip& chip, unsigned cmd) {
    const unsigned units = chip.reg(kBankSfl, kEngUnits);
    Command c{};
    c.cmd = cmd;
    c.src = regN(chip, kEngSrc, 4);
    c.dst = regN(chip, kDest, 4);
    // The pitch counts units of 128 or 512 bytes, chosen separately for source and destination: a
    // register of 4 means 512 or 2048 bytes.
    c.dstPitch = chip.reg(kBankSfl, kEngDstPitch) * ((units & kUnitsDst512) ? 512u : 128u);
    c.srcPitch = chip.reg(kBankSfl, kEngSrcPitch) * ((units & kUnitsSrc512) ? 512u : 128u);
    // Width and height registers hold the count minus one, 639 for 640, so neither is ever zero.
    c.w = regN(chip, kEngW, 2) + 1;
    c.h = regN(chip, kEngH, 2) + 1;
    c.value = regN(chip, kEngFill, 2);
    if (cmd == 1) {
        // One byte per pixel: only the low byte of the fill value is drawn.
        const std::vector<uint8_t> line(c.w, static_cast<uint8_t>(c.value));
        for (unsigned y = 0; y < c.h; ++y) memory_.write(c.dst + y * c.dstPitch, line.data(), line.size());
    } else if (cmd == 2) {
        std::vector<uint8_t> line(c.w);
        for (unsigned y = 0; y < c.h; ++y) {
            // A row is read whole before it is written, so source and destination may overlap
            // within the row.
            memory_.read(c.src + y * c.srcPitch, line.data(), line.size());
            memory_.write(c.dst + y * c.dstPitch, line.data(), line.size());
        }
    } else {
        const unsigned g = (chip.reg(kBankSfl, kEngGsize) & kGsize64) ? 64 : 32;
        // Glyphs have one bit per pixel: 32 dots make 4 bytes a row and 128 a glyph, 64 dots make
        // 8 and 512.
        const unsigned rowBytes = g / 8, glyphBytes = rowBytes * g;
        const unsigned count = chip.reg(kBankSfl, kEngLast) + 1u;
        // Replaces the height from the registers in the log; the cells drawn below have g rows
        // regardless.
        c.h = glyphHeight_;
        uint32_t x = 0;
        // Each entry takes five bytes, and an incomplete last one is skipped: 12 queued bytes draw
        // at most two glyphs.
        for (unsigned k = 0; k < count && 5 * k + 4 < queue_.size(); ++k) {
            const uint8_t* e = &queue_[5 * k];
            Glyph gl{static_cast<unsigned>(e[0] | e[1] << 8), e[2], e[3], e[4]};
            c.glyphs.push_back(gl);
            const std::vector<uint8_t> bits = memory_.bytes(c.src + gl.index * glyphBytes, glyphBytes);
            for (unsigned row = 0; row < g; ++row)
                for (unsigned col = 0; col < g; ++col) {
                    // The lowest bit is the leftmost pixel: column 10 is bit 2 of the row's second
                    // byte.
                    const bool ink = (bits[row * rowBytes + col / 8] >> (col % 8)) & 1;
                    memory_.setByte(c.dst + row * c.dstPitch + x + col, static_cast<uint8_t>(ink ? gl.fg : gl.bg));
                }
            // The next cell starts after the advance, not after g columns. Background pixels are
            // drawn too, so with a smaller advance it covers the right part of this one.
            x += gl.advance;
        }
    }
    keep(commands, std::move(c));
}

void installScalerFlash(Board& board) {
    auto flash = std::make_shared<ScalerFlash>();
    auto engine = std::make_shared<ScalerOsdEngine>(flash);
    if (board.scaler) {
        // The flash is asked first on reads; it declines the engine's busy register, which
        // therefore reaches the engine.
        board.scaler->addPeripheral(flash);
        board.scaler->addPeripheral(engine);
    }
    // These plain pointers stay valid because the static owners below hold the same objects until
    // the next call replaces them.
    g_current = flash.get();
    g_engine = engine.get();
    // Kept with the board even before a chip model takes them.
    static std::shared_ptr<ScalerFlash> keepFlash;
    static std::shared_ptr<ScalerOsdEngine> keepEngine;
    keepFlash = flash;
    keepEngine = engine;
}

}  // namespace sim
