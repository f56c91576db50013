// The FPGA-side serial NOR flash (8 MB) on /dev/spidev32766.3. Selected
// while the steering pads select it and its flash line is low. Each SPI
// message is one command: write enable, read status (busy for a few status
// reads after a program or erase), 4/32/64 KB erase, page program (only
// clears bits; the address wraps inside its 256-byte page), fast read,
// unique ID, write status registers.
//
// The image lives in a file under the device root's sim/ folder, made
// erased on first use with a 256-byte configuration block at 0x6C0001, so
// a second run on the same root finds what the first one saved.
#pragma once

#include <array>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "sim/bus.h"
#include "sim/soc.h"

namespace sim {

class FpgaFlash : public SpiDevice {
public:
    static constexpr uint32_t kSize = 0x800000;
    static constexpr uint32_t kPage = 256;
    static constexpr uint32_t kConfigBlock = 0x6C0001;
    static constexpr uint32_t kConfigBlockSize = 256;
    static constexpr unsigned kBusyReads = 3;   // status reads a program or erase stays busy

    // One command the flash carried out.
    struct Op {
        uint8_t command;
        uint32_t addr;
        uint32_t len;   // data bytes (erase: block size)
    };

    // `index` 0 is flash A (file sim/fpga_flash_a.bin), 1 flash B.
    FpgaFlash(std::string devPath, std::shared_ptr<SocMemory> mem, int index);
    void transfer(const uint8_t* tx, uint8_t* rx, size_t len, uint32_t speedHz) override;

    // ---- the image, without going through the bus ----
    std::vector<uint8_t> contents(uint32_t addr, size_t n);
    void load(uint32_t addr, const std::vector<uint8_t>& data);   // also saved to the file
    // The configuration block a fresh flash carries.
    static std::vector<uint8_t> configBlock();
    std::string filePath() const;

    std::vector<Op> ops() const;
    void clearOps();
    std::array<uint8_t, 8> uid{{0x5A, 0x17, 0x93, 0x2C, 0x68, 0xE1, 0x04, 0xB7}};

    std::atomic<unsigned> ignored{0};   // transfers while not selected
    // ---- faults (besides absent and I/O error) ----
    std::atomic<bool> busyForever{false};
    std::atomic<bool> corruptReads{false};

private:
    bool selected() const;
    void ensureLoaded();
    void save(uint32_t addr, size_t n);

    mutable std::mutex state_;
    std::shared_ptr<SocMemory> mem_;
    int index_;
    std::vector<uint8_t> image_;
    bool wel_ = false;
    unsigned busy_ = 0;
    uint8_t status2_ = 0;
    std::vector<Op> ops_;
};

}  // namespace sim
