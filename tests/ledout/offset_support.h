// The output offset, the PC's accesses to FPGA 0's parameter RAM, its
// parameter save and a restart, as a PC and the panel drive them, on the
// FPGA manager's fixture.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "comm/message_deal.h"
#include "core/qevrampara.h"
#include "core/ram_layout.h"
#include "fpga_manager_support.h"

class OffsetSave {
public:
    explicit OffsetSave(FpgaManagerTest& t) : t_(t) {}

    // Picture size, then x and y of every port: as the FPGA holds them, as
    // the live image holds them, and as the PC reads them.
    std::vector<uint16_t> areas() {
        return words([this](unsigned at) {
            const std::vector<uint8_t> b = t_.chip().ram(fpga_ram::PARA, at, 2);
            return uint16_t(b[0] | b[1] << 8);
        });
    }
    std::vector<uint16_t> imageAreas() { return words([](unsigned at) { return u16(image0() + at); }); }
    std::vector<uint16_t> pcAreas() {
        const std::vector<uint8_t> low = pcRead(0, kLowEnd), high = pcRead(kHighFirst, kHighEnd - kHighFirst);
        return words([&](unsigned at) { return at < kLowEnd ? u16(&low[at]) : u16(&high[at - kHighFirst]); });
    }
    // What the PC reads with the output offset added, as the picture should show it.
    std::vector<uint16_t> withOffset(std::vector<uint16_t> a) const {
        const uint16_t ox = t_.ram->word(RAM_OUT_OFFSET_X), oy = t_.ram->word(RAM_OUT_OFFSET_Y);
        for (size_t i = 0; i < a.size(); ++i) a[i] = uint16_t(a[i] + (i % 2 ? oy : ox));
        return a;
    }
    void setOffset(uint16_t x, uint16_t y) {
        t_.ram->setWord(RAM_OUT_OFFSET_X, x);
        t_.ram->setWord(RAM_OUT_OFFSET_Y, y);
        t_.fpga->set_lcd_flag = 1;
        t_.pass();
        ASSERT_EQ(t_.fpga->set_lcd_flag, 0);
    }
    // Group 0x81; the live image is left as it was.
    void save() {
        const std::vector<uint8_t> image(image0(), image0() + fpga_ram::IMAGE_SIZE);
        ASSERT_EQ(saveStatus(), 0) << "saved";
        EXPECT_TRUE(std::equal(image.begin(), image.end(), image0())) << "the live image kept";
    }
    // Group 0x81 as another peer sends it: the reply's status.
    int saveStatus() {
        std::vector<uint8_t> body = head(0x81);
        body.resize(kBody);   // room for the reply's status byte
        EXPECT_EQ(dealer().param_save(body.data(), 11), 1);
        return body[10];
    }
    // Group 0x61 / 0x60 on FPGA-side space 0 (port byte 2: FPGA 1).
    std::vector<uint8_t> pcRead(unsigned at, unsigned n) {
        std::vector<uint8_t> body = head(0x61);
        body.insert(body.end(), {uint8_t(at), uint8_t(at >> 8), 0, 0, uint8_t(n), uint8_t(n >> 8), 0, 0});
        body.resize(kBody);
        EXPECT_EQ(dealer().read_ram(body.data(), 18), int(n + 1));
        EXPECT_EQ(body[10], 0);
        return std::vector<uint8_t>(body.begin() + 11, body.begin() + 11 + n);
    }
    // The reply's status.
    int pcWrite(uint32_t at, const std::vector<uint8_t>& bytes, uint8_t port = 0) {
        std::vector<uint8_t> body = head(0x60);
        body[7] = port;
        const size_t n = bytes.size();
        body.insert(body.end(),
                    {uint8_t(at), uint8_t(at >> 8), uint8_t(at >> 16), uint8_t(at >> 24), uint8_t(n), uint8_t(n >> 8), 0, 0});
        body.insert(body.end(), bytes.begin(), bytes.end());
        const unsigned length = unsigned(body.size());
        body.resize(kBody);
        EXPECT_EQ(dealer().write_ram(body.data(), length), 1);
        return body[10];
    }
    std::vector<uint16_t> pcReadPort0() {
        const std::vector<uint8_t> b = pcRead(kPort0X, 4);
        return {u16(&b[0]), u16(&b[2])};
    }
    void pcWritePort0(uint16_t x, uint16_t y) {
        EXPECT_EQ(pcWrite(kPort0X, {uint8_t(x), uint8_t(x >> 8), uint8_t(y), uint8_t(y >> 8)}), 0);
    }
    // Group 0xA0: register 2 bit 0, "parameters written", as a PC tool sets
    // it after its RAM writes.
    void pcCommit() {
        std::vector<uint8_t> body = head(0xA0);
        body.insert(body.end(), {fpga_reg::CMD_CTRL, fpga_reg::CMD_PARA_WRITTEN, 0, fpga_reg::CMD_PARA_WRITTEN});
        const unsigned length = unsigned(body.size());
        body.resize(kBody);
        ASSERT_EQ(dealer().write_register(body.data(), length), 1);
        ASSERT_EQ(body[10], 0);
    }
    // The flash file stays under the root; the parameter file keeps the offset.
    void restart() {
        const uint16_t ox = t_.ram->word(RAM_OUT_OFFSET_X), oy = t_.ram->word(RAM_OUT_OFFSET_Y);
        t_.fresh();
        t_.ram->setWord(RAM_OUT_OFFSET_X, ox);
        t_.ram->setWord(RAM_OUT_OFFSET_Y, oy);
        t_.bringUp();
    }

private:
    static constexpr uint8_t kPort0X = 8;
    static constexpr unsigned kLowEnd = 64, kHighFirst = 520, kHighEnd = 640;   // the areas' two blocks
    static constexpr size_t kBody = 2048;
    static uint16_t u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
    template <typename Word>
    static std::vector<uint16_t> words(Word word) {
        std::vector<uint16_t> a = {word(fpga_para::OUT_AREA + 4), word(fpga_para::OUT_AREA + 6)};
        for (unsigned p = 0; p < fpga_port::COUNT; ++p) {
            a.push_back(word(fpga_manage::port_area(p).x));
            a.push_back(word(fpga_manage::port_area(p).y));
        }
        return a;
    }
    static const uint8_t* image0() { return fpga_manage::MCU_RAM_PARA_func[0]; }
    static std::vector<uint8_t> head(uint8_t group) { return {0x00, 0x00, 0x10, 0xF0, 0x10, 0, 0, 0, 0, group}; }
    message_deal& dealer() {
        md_.body_capacity = kBody;
        return md_;
    }
    FpgaManagerTest& t_;
    message_deal md_;
};

