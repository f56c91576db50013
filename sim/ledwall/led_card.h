// One receiving card of the simulated LED wall: what it keeps of the frames
// it takes. Card RAM is sparse (32-bit addresses, position frames land at
// 0x180), registers are written through a mask (group 0xA0), a save (group
// 0x81) copies RAM and registers to the card's flash, and firmware
// activations (0xB4), reconfigurations (0x84) and package searches (0x10
// sent as a command) are counted. A card swapped in holds no configuration
// until it has been written and saved after a check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace sim {

class LedCard {
public:
    std::map<uint32_t, uint8_t> ram;
    std::map<uint8_t, uint8_t> regs;
    std::map<uint32_t, uint8_t> savedRam;    // the card's flash copy
    std::map<uint8_t, uint8_t> savedRegs;
    int saves = 0;
    int activations = 0;
    int reconfigs = 0;
    int searches = 0;                        // package searches
    int writes = 0;                          // RAM and register writes
    bool configured = true;                  // false: swapped in, nothing loaded
    uint32_t config = 0;                     // configuration id held when configured

    // Takes a frame addressed to this card (already checked for length,
    // marker and XOR). A check (search with the config-id flag) arms the
    // card: written and then saved, it holds that check's id.
    void take(const uint8_t* f, size_t len);
    // The check this card has last seen.
    void checked(uint32_t id);
    // Whether a check for this id would report the card.
    bool differs(uint32_t id) const { return !configured || config != id; }

    // Bytes of card RAM (0 where nothing was written).
    std::vector<uint8_t> ramBytes(uint32_t addr, size_t n) const;
    uint32_t ramU32(uint32_t addr) const;
    uint8_t reg(uint8_t r) const;

private:
    bool armed_ = false;          // a check was seen
    bool writtenSinceCheck_ = false;
    uint32_t checkId_ = 0;
};

}  // namespace sim
