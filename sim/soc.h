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

// The SoC pad lines as the board wires them, by offset in the register
// window. A line reads 0 while low; a chip held in reset by its line is
// released by any non-zero value.
namespace pad {
constexpr uint32_t FPGA0_RESET = 0x207858;
constexpr uint32_t FPGA1_RESET = 0x207864;
constexpr uint32_t SPI_SEL_A = 0x207900;     // bus steering: FPGA 0 and flash A
constexpr uint32_t SPI_SEL_B = 0x207810;     // FPGA 1 and flash B
constexpr uint32_t FPGA0_CMD = 0x207838;     // command phase of an FPGA access
constexpr uint32_t FPGA1_CMD = 0x20794C;
constexpr uint32_t FLASH_A_CS = 0x207860;    // flash selects, active low
constexpr uint32_t FLASH_B_CS = 0x20790C;
constexpr uint32_t FPGA0_IRQ = 0x207908;     // interrupt output of FPGA 0 (bit 0)
constexpr uint32_t FPGA1_IRQ = 0x207910;
constexpr uint32_t RX_RESET = 0x207940;      // the IT6602 receivers
constexpr uint32_t ITE6805_RESET = 0x207944;
constexpr uint32_t EDID_WP = 0x207948;       // EDID EEPROM writes, low while writing
}  // namespace pad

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
