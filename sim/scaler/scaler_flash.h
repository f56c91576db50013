// The scaler chip's serial NOR flash behind its serial-flash (SFL) controller
// in register bank 4, the chip memory its DMA fills, and the OSD palette.
//
// The controller is driven byte by byte through registers: an address in
// 0x4E..0x51 (latched when its last byte is written; a new address programs
// the bytes queued at the previous one), the data port 0x52, the read start
// 0x53, the command 0x48 (2 DMA, 4 erase, 5 one-byte command) with the
// opcode in 0x4B, and the status registers 0x53 (bit 7 busy, bit 5 write
// queue empty), 0x54 (bit 0 DMA, bit 1 write, bit 3 erase busy) and 0x55 (the
// flash's own status: bit 0 WIP, bit 1 WEL).
//
// Tests preload and inspect the 32 MB image, read the chip memory and the
// palette, list the operations carried out, and inject faults: status bits
// that never clear, a WEL that stays set after a program or erase.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "sim/scaler/scaler_chip.h"

namespace sim {

class Board;

// Chip memory (frame stores, OSD buffers, fonts), 32-bit byte addresses,
// held sparsely; unwritten bytes read 0.
class ScalerMemory {
public:
    void write(uint32_t addr, const uint8_t* data, size_t n);
    void read(uint32_t addr, uint8_t* data, size_t n) const;
    std::vector<uint8_t> bytes(uint32_t addr, size_t n) const;
    uint8_t byte(uint32_t addr) const;
    void setByte(uint32_t addr, uint8_t v);
    void clear() { pages_.clear(); }

private:
    static constexpr uint32_t kPageBits = 16;
    std::unordered_map<uint32_t, std::vector<uint8_t>> pages_;
};

class ScalerFlash : public ScalerPeripheral {
public:
    static constexpr uint32_t kSize = 32u << 20;
    static constexpr uint32_t kPage = 256;
    static constexpr size_t kPaletteBytes = 1024;   // three bytes (R, G, B) per entry

    // One operation the controller carried out.
    struct Op {
        enum Kind { Read, Program, Erase, Dma, Command } kind;
        uint32_t addr;    // flash address (Erase: block start)
        uint32_t len;     // bytes (Erase: block size; Command: opcode)
        uint32_t dest;    // Dma: chip-memory address or palette entry
        int type;         // Dma: destination type
    };

    ScalerFlash();

    void written(ScalerChip& chip, uint8_t bank, uint8_t addr, uint8_t value) override;
    bool read(ScalerChip& chip, uint8_t bank, uint8_t addr, uint8_t& value) override;

    // ---- the flash image ----
    std::vector<uint8_t> image;                     // kSize bytes, 0xFF when blank
    void load(uint32_t addr, const std::vector<uint8_t>& data);
    std::vector<uint8_t> contents(uint32_t addr, size_t n) const;

    // ---- what the DMA and the palette port reach ----
    ScalerMemory memory;
    std::array<uint8_t, kPaletteBytes> palette{};

    // Every operation in order; when it reaches kLogLimit entries the older
    // half is dropped, so a long run cannot grow it without end.
    static constexpr size_t kLogLimit = 4096;
    std::vector<Op> ops;
    uint32_t pinSetups = 0;   // bank 5 pin set-ups seen (register 0x42 written)

    // ---- faults ----
    std::atomic<uint8_t> stuckDtctl{0};   // bits of 0x53 that stay set (bit 5: WEMPTY never set)
    std::atomic<uint8_t> stuckStat{0};    // bits of 0x54 that stay set
    std::atomic<uint8_t> stuckRdsr{0};    // bits of 0x55 that stay set
    std::atomic<bool> welAfterWrite{false};  // WEL left set by program/erase

    // The flash model of the board last installed (null when none).
    static ScalerFlash* current();
    // A register of `width` bytes as the chip holds it (little-endian).
    static uint32_t regValue(ScalerChip& chip, uint8_t bank, uint8_t addr, int width);

private:
    void latchAddress(ScalerChip& chip);
    void programPending();
    void erase(uint8_t opcode);
    void dma(ScalerChip& chip);
    void oneByteCommand(uint8_t opcode);
    void logOp(const Op& op);

    uint8_t mode_ = 0;
    uint32_t addr_ = 0;
    uint32_t readPtr_ = 0;
    std::vector<uint8_t> pending_;
    bool wel_ = false;
    unsigned paletteIndex_ = 0;
};

// The chip's OSD drawing engine (bank 4): fill, copy and text commands on
// the chip memory of the flash model, each carried out at once and logged.
// A text command draws 1-bit glyphs (rows top to bottom, bit 0 leftmost)
// from the font address by the queued entries (index, colours, advance).
class ScalerOsdEngine : public ScalerPeripheral {
public:
    struct Glyph {
        unsigned index, fg, bg, advance;
    };
    struct Command {
        unsigned cmd;            // 1 fill, 2 copy, 3 text
        uint32_t src, dst;       // copy source or font address; destination
        unsigned w, h;           // fill and copy size (text: glyph height)
        unsigned srcPitch, dstPitch;   // bytes
        unsigned value;          // fill value
        std::vector<Glyph> glyphs;     // text
    };

    explicit ScalerOsdEngine(std::shared_ptr<ScalerFlash> flash) : flash_(flash), memory_(flash->memory) {}
    void written(ScalerChip& chip, uint8_t bank, uint8_t addr, uint8_t value) override;
    bool read(ScalerChip& chip, uint8_t bank, uint8_t addr, uint8_t& value) override;

    // Every command in order, bounded as the flash's operations are.
    std::vector<Command> commands;
    std::atomic<bool> stuckBusy{false};   // the busy bit never clears

    static ScalerOsdEngine* current();

private:
    void run(ScalerChip& chip, unsigned cmd);
    std::shared_ptr<ScalerFlash> flash_;   // owns the memory drawn into
    ScalerMemory& memory_;
    bool expectHeight_ = false;
    unsigned glyphHeight_ = 0;
    std::vector<uint8_t> queue_;
};

// Attaches a fresh flash model and OSD engine to the board's scaler chip.
void installScalerFlash(Board& board);

}  // namespace sim
