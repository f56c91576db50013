// The FPGA-side serial NOR flash (8 MB) on /dev/spidev32766.3. Selected
// while the steering pads select it and its flash line is low. Each SPI
// message is one command: write enable, read status, 4/32/64 KB erase, page
// program (only clears bits; the address wraps inside its 256-byte page),
// fast read, unique ID, write status registers.
//
// An erase or a page program keeps the flash busy as long as a real part
// takes, on the board's clock (pf::clock: virtual time in tests): the
// status register's busy bit reads 1 until then, and every other command is
// ignored meanwhile. The times come from sim/fpga_flash.conf under the
// device root, read when the board starts (a missing file: the defaults):
//   sector_erase_ms = <ms>    4 KB erase, 0..10000, default 50
//   block32_erase_ms = <ms>   32 KB erase, 0..10000, default 160
//   block64_erase_ms = <ms>   64 KB erase, 0..10000, default 250
//   page_program_us = <us>    one page program, 0..100000, default 800
//   tear_seed = <n>           the power cut's pattern (below), 0..4294967295;
//                             without it each board draws its own
// Problems are warnings on standard error, the line ignored.
//
// The content lives in a file under the device root's sim/ folder, so a
// second run on the same root finds what the first one saved. A fresh flash
// is erased but for a 256-byte configuration block at 0x6C0001; its file is
// made, whole, when the flash is first changed, and a sector is read from
// the file when it is first touched.
//
// A power cut: from the moment an erase or a page program starts, the file
// holds its range as a real part leaves it when its power goes before the
// command's time is up: each bit the command changes has changed or not
// (an erase done in part, a page programmed in part), in a pattern drawn
// from tearSeed and the command's number (the same seed and commands tear
// the same way in every run). The file takes the finished range
// once the flash is next looked at after the command's time (the program's
// wait for the busy bit does), or when the flash goes away or powers up
// again after that time. So a process that ends while a command is under
// way, or before it was seen finished, leaves the range torn, and the next
// run on the root finds it so.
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
    static constexpr uint32_t kSector = 4096;
    static constexpr uint32_t kPage = 256;
    static constexpr uint32_t kConfigBlock = 0x6C0001;
    static constexpr uint32_t kConfigBlockSize = 256;

    // How long an erase or a page program keeps the flash busy.
    struct Timing {
        uint32_t sectorEraseUs;    // 4 KB
        uint32_t block32EraseUs;
        uint32_t block64EraseUs;
        uint32_t pageProgramUs;
    };
    static constexpr Timing kDefaultTiming = {50000, 160000, 250000, 800};

    // One command the flash carried out.
    struct Op {
        uint8_t command;
        uint32_t addr;
        uint32_t len;   // data bytes (erase: block size)
    };

    // `index` 0 is flash A (file sim/fpga_flash_a.bin), 1 flash B.
    FpgaFlash(std::string devPath, std::shared_ptr<SocMemory> mem, int index);
    void transfer(const uint8_t* tx, uint8_t* rx, size_t len, uint32_t speedHz) override;

    // ---- the content, without going through the bus ----
    std::vector<uint8_t> contents(uint32_t addr, size_t n);
    void load(uint32_t addr, const std::vector<uint8_t>& data);   // also saved to the file
    // The configuration block a fresh flash carries.
    static std::vector<uint8_t> configBlock();
    std::string filePath() const;

    // The commands seen, oldest first; at kOpsLimit entries the older half
    // is dropped, so that a long run's reads cannot grow it without end.
    static constexpr size_t kOpsLimit = 1u << 16;
    std::vector<Op> ops() const;
    void clearOps();
    std::array<uint8_t, 8> uid{{0x5A, 0x17, 0x93, 0x2C, 0x68, 0xE1, 0x04, 0xB7}};

    // ---- timing ----
    void setTiming(const Timing& t);
    Timing timing() const;
    // Whether an erase or a program is still under way.
    bool busy() const;
    // The description file's settings; a seed drawn when it sets none.
    void loadDescription(const std::string& hostPath);
    // Its settings from `text`; whether it set the seed.
    bool parseDescription(const std::string& text, const std::string& where = "fpga_flash.conf");
    // Whether the seed was drawn for this board (no tear_seed line).
    bool tearSeedDrawn() const { return tearSeedDrawn_; }
    std::vector<std::string> warnings() const;

    std::atomic<unsigned> ignored{0};   // transfers while not selected
    // ---- faults (besides absent and I/O error) ----
    std::atomic<bool> busyForever{false};
    std::atomic<bool> corruptReads{false};
    // Erase and program commands refused, on the whole flash or in one 4 KB
    // sector (-1: none): the flash ignores them (its write enable is
    // dropped), as a part does over a protected block.
    std::atomic<bool> refuseWrites{false};
    std::atomic<int> refusedSector{-1};

    // ---- power cuts ----
    ~FpgaFlash() override;
    std::atomic<uint32_t> tearSeed{1};
    // Erase and page program commands the flash has started so far.
    unsigned writeCommands() const;
    // Cuts the power at the erase or program command number `command` (as
    // writeCommands() counts them): While it runs (its range left torn) or
    // After it finished. From then on the file keeps what it holds and the
    // flash answers nothing (its data lines read 0), until powerUp().
    enum class CutWhen { While, After };
    void cutAt(unsigned command, CutWhen when);
    bool powered() const;
    // Power again, as a new run on the same root finds the flash: its
    // content comes from the file (a command not seen finished before a cut
    // stays torn), no command under way, no cut armed.
    void powerUp();

private:
    bool selected() const;
    bool busyLocked() const;
    uint8_t& at(uint32_t addr);   // the sector read in on its first touch
    void keep(uint32_t addr, size_t n);   // into the file, made whole on the first change
    // An erase or program command starts on [addr, addr + n): `before` is
    // what the range held; the memory holds the result already, the file the
    // range torn until finishUnderWay() (or a cut) ends the command.
    void startCommand(uint32_t addr, const std::vector<uint8_t>& before, uint32_t n, uint64_t durationUs);
    void finishUnderWay(bool timeCounts);   // the finished range into the file once its time is up
    void writeFile(uint32_t addr, const uint8_t* data, size_t n);
    // The file, kept open once present (-1: not open).
    int openFile();
    void closeFile();
    int fd_ = -1;
    std::vector<uint8_t> freshSector(unsigned sector) const;
    void warn(const std::string& text);

    enum class File { Unknown, Absent, Present };

    mutable std::mutex state_;
    std::shared_ptr<SocMemory> mem_;
    int index_;
    const std::string filePath_;
    std::vector<std::vector<uint8_t>> sectors_;   // empty until first touched
    File file_ = File::Unknown;
    bool wel_ = false;
    uint64_t busyUntilUs_ = 0;
    Timing timing_ = kDefaultTiming;
    uint8_t status2_ = 0;
    // The command under way and the cut armed.
    struct UnderWay {
        bool active = false;
        uint32_t addr = 0, len = 0;
        unsigned number = 0;
    } underWay_;
    unsigned writeCommands_ = 0;
    bool powered_ = true;
    bool cutArmed_ = false;
    unsigned cutCommand_ = 0;
    CutWhen cutWhen_ = CutWhen::While;
    std::vector<Op> ops_;
    void logOp(const Op& op);   // called with state_ held
    std::vector<std::string> warnings_;
    bool tearSeedDrawn_ = false;   // set once, by loadDescription
};

}  // namespace sim
