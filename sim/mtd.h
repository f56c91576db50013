// An MTD character device (/dev/mtdN) backed by a file under the device root,
// with MEMGETINFO, MEMUNLOCK and MEMERASE as the kernel gives them: an erase
// sets whole blocks to 0xFF, a write can only clear bits.
//
// As on a NOR part, an erase and a write take their time on the board's
// clock (pf::clock: virtual time in tests), and the caller's request
// returns once it is over: each block's erase 250 ms, each 256-byte page
// written 800 microseconds. The times come from sim/mtd.conf under the
// device root, read when the board starts (a missing file: the defaults),
// for both devices:
//   block_erase_ms = <ms>    one erase block, 0..10000, default 250
//   page_program_us = <us>   one 256-byte page, 0..100000, default 800
// Problems are warnings on standard error, the line ignored.
#pragma once

#include <condition_variable>
#include <string>
#include <vector>

#include "bus.h"

namespace sim {

class MtdFlash : public pf::Device {
public:
    MtdFlash(std::string devPath, uint32_t size, uint32_t eraseSize, uint32_t writeSize);

    // How long an erase block's erase and a page's program take.
    struct Timing {
        uint32_t blockEraseUs;
        uint32_t pageProgramUs;
    };
    static constexpr Timing kDefaultTiming = {250000, 800};
    static constexpr uint32_t kPage = 256;
    void setTiming(const Timing& t);
    Timing timing() const;
    void loadDescription(const std::string& hostPath);
    void parseDescription(const std::string& text, const std::string& where = "mtd.conf");
    std::vector<std::string> warnings() const;

    // For tests: while held, an erase that has begun waits (in its
    // caller's request) until release().
    void holdErases();
    void release();

    int onOpen(int flags) override;
    int ioctl(unsigned long request, void* arg) override;
    ssize_t pread(void* buf, size_t n, off_t off) override;
    ssize_t pwrite(const void* buf, size_t n, off_t off) override;

    std::vector<uint8_t> contents();
    void fill(uint8_t value);

    uint32_t size, eraseSize, writeSize;
    // Counters of the requests seen, for tests.
    std::atomic<int> erases{0}, unlocks{0}, writes{0};
    // The sizes of the writes seen, oldest first; at kWriteSizesLimit the
    // older half is dropped (a kernel image is some thousand writes).
    static constexpr size_t kWriteSizesLimit = 1u << 16;
    std::vector<uint32_t> writeSizes;
    Faults faults;
    std::atomic<bool> failInfo{false}, failErase{false}, failUnlock{false};
    std::atomic<bool> shortWrite{false};   // writes transfer one byte less

private:
    void ensureFile();   // the backing file is made on first use
    void takeTime(uint64_t us);   // the caller's request lasts as long as the part takes
    bool created_ = false;
    std::string file_;
    std::string path_;
    std::mutex mutex_;
    mutable std::mutex timingMutex_;
    Timing timing_ = kDefaultTiming;           // under timingMutex_
    std::vector<std::string> warnings_;        // under timingMutex_
    std::mutex holdMutex_;
    std::condition_variable released_;
    bool held_ = false;                        // under holdMutex_
};

}  // namespace sim
