#include "soc.h"

#include <cerrno>

namespace sim {

SocMemory::SocMemory() : mem_(pf::kSocWindowSize, 0) {}

int SocMemory::onOpen(int) { return faults.absent ? ENOENT : 0; }

void* SocMemory::mmap(size_t len, off_t off) {
    uint64_t start = static_cast<uint64_t>(off);
    if (start < pf::kSocWindowBase || start + len > uint64_t(pf::kSocWindowBase) + mem_.size()) {
        errno = EINVAL;
        return nullptr;
    }
    return mem_.data() + (start - pf::kSocWindowBase);
}

// Registers are 16-bit words at even offsets, read and written whole (the
// program's accesses through pf::Reg16 are atomic too): a line a model drives
// from its own thread is seen whole.
uint16_t SocMemory::reg16(uint32_t offset) const {
    if (offset % 2 || offset + 2 > mem_.size()) return 0;
    return __atomic_load_n(reinterpret_cast<const uint16_t*>(mem_.data() + offset), __ATOMIC_RELAXED);
}

// A model's write of a line the program may be waiting on tells the program
// when it changes the line.
void SocMemory::setReg16(uint32_t offset, uint16_t v) {
    if (offset % 2 == 0 && offset + 2 <= mem_.size()) {
        const uint16_t was =
            __atomic_exchange_n(reinterpret_cast<uint16_t*>(mem_.data() + offset), v, __ATOMIC_RELAXED);
        if (was != v) pf::mem::lineChanged(offset);
    }
    written(offset, v);
}

void SocMemory::watch(uint32_t offset, std::function<void(uint16_t)> f) {
    std::lock_guard<std::mutex> lock(watchMutex_);
    watchers_.emplace(offset, std::move(f));
}

void SocMemory::written(uint32_t offset, uint16_t v) {
    std::vector<std::function<void(uint16_t)>> fs;
    {
        std::lock_guard<std::mutex> lock(watchMutex_);
        auto range = watchers_.equal_range(offset);
        for (auto it = range.first; it != range.second; ++it) fs.push_back(it->second);
    }
    for (auto& f : fs) f(v);
}

int MsysDriver::onOpen(int) { return faults.absent ? ENOENT : 0; }

int MsysDriver::ioctl(unsigned long request, void* arg) {
    if (request != pf::kMsysRequestDmem || !arg || faults.ioError) {
        errno = EINVAL;
        return -1;
    }
    auto* r = static_cast<pf::MsysDmemRequest*>(arg);
    r->physBase = pf::kSocWindowBase;
    r->length = pf::kSocWindowSize;
    return 0;
}

}  // namespace sim
