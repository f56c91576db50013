// The SoC register window behind /dev/mem and the /dev/msys driver that
// tells where it is. Pad lines and identifier registers are plain memory
// here; pad writes made through pf::Reg16 appear in the trace.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "bus.h"
#include "platform/soc.h"

namespace sim {

class SocMemory : public pf::Device {
public:
    SocMemory();
    int onOpen(int flags) override;
    void* mmap(size_t len, off_t off) override;

    uint16_t reg16(uint32_t offset) const;
    void setReg16(uint32_t offset, uint16_t v);
    // A model that follows a register: called after each write of it (by
    // the program's pad writes and by setReg16).
    void watch(uint32_t offset, std::function<void(uint16_t)> f);
    void written(uint32_t offset, uint16_t v);

    Faults faults;

private:
    std::vector<uint8_t> mem_;
    std::mutex watchMutex_;
    std::multimap<uint32_t, std::function<void(uint16_t)>> watchers_;
};

class MsysDriver : public pf::Device {
public:
    int onOpen(int flags) override;
    int ioctl(unsigned long request, void* arg) override;
    Faults faults;
};

}  // namespace sim
