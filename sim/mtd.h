// An MTD character device (/dev/mtdN) backed by a file under the device root,
// with MEMGETINFO, MEMUNLOCK and MEMERASE as the kernel gives them: an erase
// sets whole blocks to 0xFF, a write can only clear bits.
#pragma once

#include <string>
#include <vector>

#include "bus.h"

namespace sim {

class MtdFlash : public pf::Device {
public:
    MtdFlash(std::string devPath, uint32_t size, uint32_t eraseSize, uint32_t writeSize);

    int onOpen(int flags) override;
    int ioctl(unsigned long request, void* arg) override;
    ssize_t pread(void* buf, size_t n, off_t off) override;
    ssize_t pwrite(const void* buf, size_t n, off_t off) override;

    std::vector<uint8_t> contents();
    void fill(uint8_t value);

    uint32_t size, eraseSize, writeSize;
    // Counters of the requests seen, for tests.
    std::atomic<int> erases{0}, unlocks{0}, writes{0};
    std::vector<uint32_t> writeSizes;
    Faults faults;
    std::atomic<bool> failInfo{false}, failErase{false}, failUnlock{false};
    std::atomic<bool> shortWrite{false};   // writes transfer one byte less

private:
    void ensureFile();   // the backing file is made on first use
    bool created_ = false;
    std::string file_;
    std::string path_;
    std::mutex mutex_;
};

}  // namespace sim
