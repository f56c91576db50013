// Receiving-card frame builders: one table of expected frames.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "core/utils.h"
#include "ledout/fpga_manage.h"
#include "ledout/rcv_route.h"

namespace {
using Bytes = std::vector<uint8_t>;

// One builder call and what it must leave behind. The loop checks the returned length, the bytes,
// the check byte, the byte behind the frame and the stored length, so a further builder needs only
// a further row.
struct Case {
    const char* name;
    std::function<int(uint8_t*)> build;
    // In the rows for a single card, bytes 0 and 1 hold the address, low byte first: the card in
    // the low twelve bits, the port modulo 4 above them. Port 14, card 5 gives 14 % 4 = 2, so
    // 0x2005, expected as 0x05, 0x20.
    Bytes head;          // expected bytes from 0 (the XOR is checked separately)
    // Includes the check byte, so it is one more than head holds: 22 expected bytes make a frame
    // of 23.
    int len;
    bool storesLen;      // length stored in g_send_para bytes 12-13
};

// The first byte matters to the user defined row: there it lands at byte 9 as the group, while the
// other builders write their own group at byte 9 and put this data behind it.
const uint8_t kData[3] = {0xA0, 1, 2};

TEST(RcvFrames, BuildersOneShape) {
    // The mapping enable builder gets no value as an argument; it takes it from here, and the 9
    // comes back as byte 13 of its expected frame.
    g_send_para[SendPara::MAP_VALUE] = 9;
    const Case cases[] = {
        {"card position", [](uint8_t* f) { return fpga_manage::rcv_card_position_frame(f, 5, 3, 0x120, 0x40); },
         {0x03, 0x10, 0x00, 0xF0, 0x10, 0x67, 0x01, 6, 0, 0x60, 0x80, 0x01, 0, 0, 4, 0, 0, 0, 0x20, 0x01, 0x40, 0x00},
         23, false},
        {"write ram to one card",
         [](uint8_t* f) { return fpga_manage::load_write_ram_cmd_create(2, 7, 0x12345678, kData, 3, f, false); },
         {0x07, 0x20, 0x00, 0xF0, 0x10, 0x67, 0x01, 3, 0, 0x60, 0x78, 0x56, 0x34, 0x12, 3, 0, 0, 0, 0xA0, 1, 2}, 22,
         true},
        {"write ram to all cards",
         [](uint8_t* f) { return fpga_manage::load_write_ram_cmd_create(2, 7, 0x10, kData, 1, f, true); },
         {0xFF, 0x0F, 0x00, 0xF0, 0x10, 0x67, 0x01, 3, 0, 0x60, 0x10, 0, 0, 0, 1, 0, 0, 0, 0xA0}, 20, true},
        {"activate firmware", [](uint8_t* f) { return fpga_manage::rcv_active_firmware_cmd_create(6, 2, kData, 3, f); },
         {0x02, 0x20, 0x00, 0xF0, 0x10, 0x67, 0x01, 7, 0, 0xB4, 0xA0, 1, 2}, 14, true},
        {"ram reset from a scan record",
         [](uint8_t* f) {
             // scan[32] becomes byte 10 of the frame, scan[28] byte 11 and scan[29] byte 13. The
             // 0x99 must not show up anywhere.
             uint8_t scan[40] = {};
             scan[28] = 0x0C;
             scan[29] = 0x04;
             scan[32] = 0x21;
             scan[33] = 0x99;   // only the low byte of the u32 is the register
             return fpga_manage::ram_reset_cmd_create(f, scan, 1);
         },
         {0xFE, 0x1F, 0x00, 0xF0, 0x10, 0x67, 0x01, 2, 0, 0xA0, 0x21, 0x0C, 1, 0x04}, 15, true},
        {"save parameters", [](uint8_t* f) { return fpga_manage::save_para_cmd_create(f, 9); },
         {0xFF, 0x0F, 0x00, 0xF0, 0x10, 0x67, 0x01, 10, 0, 0x81, 0xFF, 0}, 13, true},
        {"save to flash, one card", [](uint8_t* f) { return fpga_manage::save_para2flash_cmd_create(3, 1, f, false); },
         {0x01, 0x30, 0x00, 0xF0, 0x10, 0x67, 0x01, 0, 0, 0x81, 0xFF, 0}, 13, true},
        {"write register, all", [](uint8_t* f) { return fpga_manage::load_write_reg_cmd_create(3, 1, kData, 3, f, true); },
         {0xFF, 0x0F, 0x00, 0xF0, 0x10, 0x67, 0x01, 0, 0, 0xA0, 0xA0, 1, 2}, 14, true},
        {"user defined takes its group from the data",
         [](uint8_t* f) { return fpga_manage::load_write_user_defined_cmd_create(0, 0, kData, 3, f, true); },
         {0xFF, 0x0F, 0x00, 0xF0, 0x10, 0x67, 0x01, 0, 0, 0xA0, 1, 2}, 13, true},
        {"reconfigure all cards of the port",
         [](uint8_t* f) { return fpga_manage::rcv_reconfig_cmd_create(14, 5, kData, 2, f, true); },
         {0xFE, 0x2F, 0x00, 0xF0, 0x10, 0x67, 0x01, 15, 0, 0x84, 0xA0, 1}, 13, true},
        {"reconfigure one card", [](uint8_t* f) { return fpga_manage::rcv_reconfig_cmd_create(14, 5, kData, 1, f, false); },
         {0x05, 0x20, 0x00, 0xF0, 0x10, 0x67, 0x01, 15, 0, 0x84, 0xA0}, 12, true},
        {"package search", [](uint8_t* f) { return fpga_manage::load_search_rxc_cmd_create(7, kData, 2, f); },
         {0xFE, 0x3F, 0x00, 0xF0, 0x10, 0x67, 0x01, 8, 0, 0x10, 0xA0, 1}, 13, true},
        {"mapping enable", [](uint8_t* f) { return fpga_manage::mapping_enable_cmd_create(4, f); },
         {0xFF, 0x0F, 0x00, 0xF0, 0x10, 0x67, 0x01, 5, 0, 0xA0, 3, 0x0F, 1, 9}, 15, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t frame[64];
        // The fill makes a byte written behind the check byte visible, and also a byte of the head
        // that the builder left unset.
        std::memset(frame, 0xEE, sizeof frame);
        // Set afresh for each row: a builder that does not store its length must leave 0xBEEF
        // standing, and no row can pass on the length an earlier one stored.
        g_send_para.setU16(SendPara::FRAME_LEN, 0xBEEF);
        ASSERT_EQ(c.build(frame), c.len);
        EXPECT_EQ(Bytes(frame, frame + c.head.size()), c.head);
        EXPECT_EQ(frame[c.len - 1], Utils::BCC(frame, c.len - 1));
        EXPECT_EQ(frame[c.len], 0xEE) << "wrote past the frame";
        EXPECT_EQ(g_send_para.u16(SendPara::FRAME_LEN), c.storesLen ? c.len : 0xBEEF);
    }
}

TEST(RcvFrames, CardPositionFromTheWizardLayout) {
    line_type = LINE_TYPE{};
    line_type.width = 128;
    line_type.height = 64;
    line_type.offset_x = 10;
    line_type.offset_y = 20;
    line_type.rows = 2;
    line_type.cols = 3;
    line_type.route_way = 10;   // rows top to bottom, each left to right
    // With three columns, card 4 lies in row 4 / 3 = 1 and column 4 % 3 = 1, so x is 1 * 128 + 10
    // = 138 and y is 1 * 64 + 20 = 84.
    g_send_para.setU16(SendPara::CARD_INDEX, 4);
    g_send_para.setU16(SendPara::FRAME_LEN, 0xBEEF);
    uint8_t frame[32] = {};
    ASSERT_EQ(fpga_manage::rcv_card_cmd_create(frame, 1), 23);
    EXPECT_EQ(rcv::u16(&frame[0]), 0x1004);
    EXPECT_EQ(rcv::u16(&frame[18]), 128 + 10);   // column 1
    EXPECT_EQ(rcv::u16(&frame[20]), 64 + 20);    // row 1
    EXPECT_EQ(g_send_para.u16(SendPara::FRAME_LEN), 0xBEEF) << "its caller stores the length";
}

TEST(RcvFrames, WriteRamDataMayAlreadyLieInTheFrame) {
    uint8_t frame[64] = {};
    const uint8_t data[4] = {1, 2, 3, 4};
    // The source covers bytes 10 to 13, exactly where the builder writes the RAM address, and the
    // data belongs at byte 18. It has to be moved before the address is written, or the four bytes
    // would come out as zeros.
    std::memcpy(frame + 10, data, 4);
    ASSERT_EQ(fpga_manage::load_write_ram_cmd_create(0, 0, 0, frame + 10, 4, frame, false), 23);
    EXPECT_EQ(Bytes(frame + 18, frame + 22), Bytes(data, data + 4));
}

TEST(RcvFrames, SendParaWordIsOneStore) {
    // The low byte is the operation and the high byte the step, so 0xFF00 reads as operation 0,
    // idle, at step 255.
    g_send_para.setWord(0xFF00);
    EXPECT_EQ(g_send_para.operation(), SEND_OP_IDLE);
    EXPECT_EQ(g_send_para.step(), 255);
    // The manager's step of an operation that was replaced meanwhile is lost.
    g_send_para.setWord(SEND_OP_CURE_PARA);
    // The word now holds another operation, so this call must fail and change nothing. The next
    // one names the current operation and sets step 2, which gives 0x0203: step 2 over operation
    // 3.
    EXPECT_FALSE(g_send_para.setStep(SEND_OP_SMART_MAPPING, 0, 1));
    EXPECT_TRUE(g_send_para.setStep(SEND_OP_CURE_PARA, 0, 2));
    EXPECT_EQ(g_send_para.word(), 0x0203);
}
}  // namespace
