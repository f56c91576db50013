// What the tests of the records in the FPGA-side flash share: the manager
// brought up on a fresh board, the PC's commands through a dispatcher of
// its own, the command block run as the PC's register-2 write runs it, and
// flash content read from a text file (address, then bytes) such as the
// records an earlier version wrote.
#pragma once

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "comm/frame_body.h"
#include "comm/message_deal.h"
#include "fpga_manager_support.h"
#include "sim/fpga/fpga_flash.h"

namespace flash_test {

using V = std::vector<uint8_t>;
constexpr uint32_t kSectorSize = 4096;
constexpr uint16_t kFpgaSide = 0xF000;
constexpr unsigned kPort0X = 8;   // port 0's x and y in the parameter image

inline uint32_t at(uint32_t sector) { return sector * kSectorSize; }

// "<hex address> <hex byte> ..." lines; '#' starts a comment line.
inline std::vector<std::pair<uint32_t, V>> readFlashText(const std::string& path) {
    std::vector<std::pair<uint32_t, V>> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string word;
        words >> word;
        const uint32_t address = uint32_t(std::stoul(word, nullptr, 16));
        V bytes;
        while (words >> word) bytes.push_back(uint8_t(std::stoul(word, nullptr, 16)));
        out.emplace_back(address, bytes);
    }
    return out;
}

// The records of flash A as the version with one copy of each wrote them.
inline std::vector<std::pair<uint32_t, V>> singleCopyRecords() {
    return readFlashText(std::string(VP_SOURCE_DIR) + "/tests/ledout/data/single_copy_records.txt");
}

class FlashRecordFixture : public FpgaManagerTest {
protected:
    sim::FpgaFlash& flash() { return *board().fpgaFlash; }

    // One command of the PC to FPGA 0 through the dispatcher: the reply's
    // status, -1 without a reply.
    int command(uint8_t group, const V& data) {
        V b = {uint8_t(kFpgaSide), uint8_t(kFpgaSide >> 8), 0x10, 0xF0, 0x10, 0, 0, 0, 0, group};
        b.insert(b.end(), data.begin(), data.end());
        const unsigned length = unsigned(b.size());
        b.resize(2048);
        md_.body_capacity = b.size();
        const int n = md_.message_group_deal(b.data(), length, 5);
        return n > 0 ? b[frame_body::DATA] : -1;
    }
    int save() { return command(0x81, {}); }
    int placePort0(uint16_t x, uint16_t y) {
        return command(0x60, {kPort0X, 0, 0, 0, 4, 0, 0, 0, uint8_t(x), uint8_t(x >> 8), uint8_t(y), uint8_t(y >> 8)});
    }
    // Port 0's x and y as the image holds them.
    V port0() const { return V(fpga_manage::MCU_RAM_PARA_func[0] + kPort0X, fpga_manage::MCU_RAM_PARA_func[0] + kPort0X + 4); }
    static V place(uint16_t x, uint16_t y) { return {uint8_t(x), uint8_t(x >> 8), uint8_t(y), uint8_t(y >> 8)}; }

    // The command block (command, flash flag, data) run as the PC's
    // register-2 write runs it.
    void block(uint8_t cmd, uint8_t flag, const V& data) {
        {
            std::lock_guard lock(fpga->cmd_mutex);
            std::memset(fpga->MCU_RAM_CMD, 0, fpga_ram::CMD_SIZE);
            fpga->MCU_RAM_CMD[fpga_cmd::PRESENT] = fpga_cmd::MARK;
            fpga->MCU_RAM_CMD[fpga_cmd::COMMAND] = cmd;
            fpga->MCU_RAM_CMD[fpga_cmd::FLASH_FLAG] = flag;
            fpga->MCU_RAM_CMD[fpga_cmd::LENGTH] = uint8_t(data.size());
            std::memcpy(fpga->MCU_RAM_CMD + fpga_cmd::DATA, data.data(), data.size());
        }
        fpga->Dealwith_mcu_ram();
    }
    V commandBlock(unsigned n) {
        std::lock_guard lock(fpga->cmd_mutex);
        return V(fpga->MCU_RAM_CMD, fpga->MCU_RAM_CMD + n);
    }

    V sector(uint32_t s) { return flash().contents(at(s), kSectorSize); }
    void setSector(uint32_t s, const V& content) { flash().load(at(s), content); }
    void wipe(uint32_t s) { setSector(s, V(kSectorSize, 0xFF)); }
    // The records as the version with one copy of each left them, on an
    // otherwise erased record block.
    void singleCopyFlash() {
        for (uint32_t s = fpga_flash_rec::PARA_SECTOR; s <= fpga_flash_rec::BRIGHT_COPY_SECTOR; ++s) wipe(s);
        for (const auto& r : singleCopyRecords()) flash().load(r.first, r.second);
    }

    size_t logLines(const std::string& text) {
        const std::string log = readFile("/data/varkojy/log/zadEnglneLog");
        size_t n = 0;
        for (size_t p = log.find(text); p != std::string::npos; p = log.find(text, p + 1)) ++n;
        return n;
    }

    message_deal md_;
};

}  // namespace flash_test
