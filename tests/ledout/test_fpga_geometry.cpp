// The output parameter image: port areas and their accessors, the link
// mirror, the output offset, the image check, the controller identifier and
// the LED-size tables.
#include <bitset>
#include <cstring>

#include "core/ram_layout.h"
#include "fpga_support.h"

// Each test puts known values into the 16-bit fields of FPGA 0's parameter image or into the board
// settings in ram_para, runs one fpga_manage operation and compares the result with literal
// numbers. Results are read back from the image, from the readback copy, or from the simulated
// chip's RAM and registers, which can differ from the image until an operation writes them. Ports
// start without link, so a count or status survives a link update only where a test raises that
// port first.
class GeometryTest : public FpgaTest {
protected:
    void SetUp() override {
        FpgaTest::SetUp();
        for (unsigned p = 0; p < 16; ++p) chip().setLink(p, false);   // links only where a test sets them
    }
};

namespace {
unsigned ones(const uint8_t* p, size_t n) {
    unsigned c = 0;
    for (size_t i = 0; i < n; ++i) c += unsigned(std::bitset<8>(p[i]).count());
    return c;
}
// Positions count from 1, lowest bit first: position 42 is bit 1 of byte 5. Position 0 is not
// allowed, since the unsigned subtraction would wrap.
bool bitAt(const uint8_t* p, unsigned position) { return p[(position - 1) / 8] & (1u << ((position - 1) % 8)); }
}  // namespace

TEST_F(GeometryTest, PortAreaOffsets) {
    unsigned x, y, w, h;
    fpga_manage::get_eth_param_addr(1, &x, &y, &w, &h);
    EXPECT_EQ(std::vector<unsigned>({x, y, w, h}), std::vector<unsigned>({19, 21, 23, 25}));
    fpga_manage::get_eth_param_addr(13, &x, &y, &w, &h);
    EXPECT_EQ(std::vector<unsigned>({x, y, w, h}), std::vector<unsigned>({616, 618, 620, 622}));
    fpga_manage::get_eth_param_addr(16, &x, &y, &w, &h);   // answers as port 0
    EXPECT_EQ(std::vector<unsigned>({x, y, w, h}), std::vector<unsigned>({8, 10, 12, 14}));
    // Card counts do not follow one stride: ports 0, 1 and 3 sit at 100, 102 and 110 and port 6 at
    // 568, so offsets have to come from the accessors.
    EXPECT_EQ(fpga_manage::port_cards_offset(2), 108u);
    EXPECT_EQ(fpga_manage::port_status_offset(2), 112u);
    EXPECT_EQ(fpga_manage::port_cards_offset(6), 568u);
    EXPECT_EQ(fpga_manage::port_status_offset(9), 646u);
    EXPECT_EQ(f->get_port_card_num(16), 0);
}

TEST_F(GeometryTest, MinimumAndBorder) {
    // The border sums below rely on the 1280 by 512 port size this leaves in the image.
    f->eth_param_init(1, 0);
    for (unsigned p = 0; p < 15; ++p) {
        f->set_para16(0, fpga_manage::port_area(p).x, uint16_t(100 + p));
        f->set_para16(0, fpga_manage::port_area(p).y, uint16_t(50 + p));
    }
    for (unsigned o : {0u, 2u, 4u, 6u}) f->set_para16(0, fpga_manage::port_area(15).x + o, 0);
    // Nonzero start values, so the zeros expected below must come from the call.
    uint16_t x = 1, y = 1;
    f->get_eth_min_x_y(0, &x, &y);
    EXPECT_EQ(x, 0);   // port 15's empty area counts too
    EXPECT_EQ(y, 0);

    f->set_para16(0, fpga_manage::port_area(2).x, 65000);
    f->set_para16(0, fpga_manage::port_area(2).w, 1000);
    uint16_t right = 0, bottom = 0;
    f->get_eth_max_border(0, &right, &bottom);
    // Edges are summed in 16 bits: 65000 + 1000 - 65536 = 464, which leaves port 14 the furthest
    // right at 114 + 1280 = 1394.
    EXPECT_EQ(right, 114 + 1280);   // port 2 wraps to 464
    f->set_para16(0, fpga_manage::port_area(2).x, 65535);
    f->set_para16(0, fpga_manage::port_area(2).w, 2000);
    // With the other widths at 0, no other right edge exceeds 114, so port 2's wrapped 65535 +
    // 2000 = 1999 wins. Heights are untouched, and port 14 still sets the bottom.
    for (unsigned p = 0; p < 16; ++p) f->set_para16(0, fpga_manage::port_area(p).w, p == 2 ? 2000 : 0);
    f->get_eth_max_border(0, &right, &bottom);
    EXPECT_EQ(right, 1999);
    EXPECT_EQ(bottom, 50 + 14 + 512);

    f->set_para16(0, 56, 3);
    f->set_para16(0, 58, 4);
    f->set_para16(0, 60, 1920);
    f->set_para16(0, 62, 1080);
    uint16_t a, b;
    f->get_eth_lcd_x_y(0, &a, &b);
    EXPECT_EQ(std::vector<unsigned>({a, b}), std::vector<unsigned>({3, 4}));
    f->get_eth_lcd_w_h(0, &a, &b);
    EXPECT_EQ(std::vector<unsigned>({a, b}), std::vector<unsigned>({1920, 1080}));
}

TEST_F(GeometryTest, LinkMirror) {
    uint8_t* img = fpga_manage::MCU_RAM_PARA_func[0];
    // Bits preset on purpose: the update may replace only the link bits. Byte 96 keeps 0xE4 and
    // byte 512 its high nibble.
    img[96] = 0xFF;
    img[512] = 0xA5;
    for (unsigned p = 0; p < 16; ++p) {
        f->set_para16(0, fpga_manage::port_cards_offset(p), 7);
        img[fpga_manage::port_status_offset(p)] = 9;
    }
    // A filler in the chip's own RAM shows which ports the update writes there: ports without link
    // get zeros, a linked port keeps 0x77.
    chip().setRam(1, 100, std::vector<uint8_t>(16, 0x77));
    chip().setLink(0, true);
    chip().setLink(2, true);
    chip().setLink(5, true);
    chip().setLink(9, true);
    f->update_eth_state(0);
    EXPECT_EQ(img[96], 0xE4 | 0x01 | 0x08);
    EXPECT_EQ(img[512], 0xA0 | 0x02);
    EXPECT_EQ(img[513], 0x02);
    EXPECT_EQ(chip().ram(1, 96, 1), std::vector<uint8_t>{img[96]});
    EXPECT_EQ(chip().ram(1, 513, 1), std::vector<uint8_t>{0x02});
    for (unsigned p = 0; p < 16; ++p) {
        const bool up = p == 0 || p == 2 || p == 5 || p == 9;
        SCOPED_TRACE(p);
        EXPECT_EQ(f->get_port_card_num(p), up ? 7 : 0);
        EXPECT_EQ(img[fpga_manage::port_status_offset(p)], up ? 9 : 0);
    }
    EXPECT_EQ(chip().ram(1, 102, 2), std::vector<uint8_t>(2, 0));   // port 1 in the FPGA too
    EXPECT_EQ(chip().ram(1, 110, 2), std::vector<uint8_t>(2, 0));   // port 3
    EXPECT_EQ(chip().ram(1, 100, 2), std::vector<uint8_t>(2, 0x77)); // port 0 untouched
}

TEST_F(GeometryTest, ReadbackAndOutputOffset) {
    for (unsigned p = 0; p < 16; ++p) {
        const FpgaPortArea a = fpga_manage::port_area(p);
        f->set_para16(0, a.x, uint16_t(0x20 + p));
        f->set_para16(0, a.y, uint16_t(0x40 + p));
        f->set_para16(0, a.w, 256);
        f->set_para16(0, a.h, 128);
    }
    f->set_para16(0, 56, 5);
    f->set_para16(0, 58, 6);
    f->set_para16(0, 60, 1000);
    f->set_para16(0, 62, 500);
    f->K58_back_mcu_set_net_para(0);
    const uint8_t* back = fpga_manage::MCU_RAM_ETH_BACK_PARA_func[0];
    EXPECT_EQ(back[0] | back[1] << 8, 1000);
    // In the readback copy port p's x is at 4 + 8p, so port 3's is at 28; the window's x follows
    // the 16 areas at 132.
    EXPECT_EQ(back[4 + 8 * 3] | back[5 + 8 * 3] << 8, 0x23);
    EXPECT_EQ(back[132], 5);

    ram->ram_para[RAM_OUT_OFFSET_X] = 0xF0;
    ram->ram_para[RAM_OUT_OFFSET_X + 1] = 0xFF;   // -16 as u16
    ram->ram_para[RAM_OUT_OFFSET_Y] = 10;
    ram->ram_para[RAM_OUT_OFFSET_Y + 1] = 0;
    f->K58_mcu_set_net_para(0);
    // The offset is added modulo 65536: 0x23 + 0xFFF0 gives 0x13.
    EXPECT_EQ(f->para16(0, fpga_manage::port_area(3).x), 0x13);
    EXPECT_EQ(f->para16(0, fpga_manage::port_area(0).x), 0x10);
    EXPECT_EQ(f->para16(0, fpga_manage::port_area(1).x), 0x11);
    EXPECT_EQ(f->para16(0, fpga_manage::port_area(3).y), 0x40 + 3 + 10);
    EXPECT_EQ(f->para16(0, fpga_manage::port_area(3).w), 256);   // sizes kept
    // The window takes the offset in its size, 1000 - 16 and 500 + 10, while its x stays 5.
    EXPECT_EQ(f->para16(0, 60), 1000 - 16);
    EXPECT_EQ(f->para16(0, 62), 510);
    EXPECT_EQ(f->para16(0, 56), 5);
    // Applying it again starts from the readback copy, not from the last result.
    f->K58_mcu_set_net_para(0);
    // Adding to the last result would give 0 here.
    EXPECT_EQ(f->para16(0, fpga_manage::port_area(0).x), 0x10);
}

TEST_F(GeometryTest, ImageCheck) {
    uint8_t* img = fpga_manage::MCU_RAM_PARA_func[0];
    for (unsigned i = 0; i < 1024; ++i) img[i] = uint8_t(i * 5);
    f->write_fpga_ram(img, 0, 1024, 1, 0);
    EXPECT_EQ(f->check_fpga_ram_param(0), 1);
    // One flipped bit must be enough to fail the check. Each byte is restored before the next is
    // changed, so every failure has a single cause.
    chip().setRam(1, 358, {uint8_t(img[358] ^ 1)});   // last word of the per-port pairs
    EXPECT_EQ(f->check_fpga_ram_param(0), 0);
    chip().setRam(1, 358, {img[358]});
    chip().setRam(1, 639, {uint8_t(img[639] ^ 1)});   // port 15's height
    EXPECT_EQ(f->check_fpga_ram_param(0), 0);
    chip().setRam(1, 639, {img[639]});
    // The RAM matches the image again here; only the reads are wrong.
    chip().corruptReads = true;
    EXPECT_EQ(f->check_fpga_ram_param(0), 0);
}

TEST_F(GeometryTest, ControllerIdentifier) {
    // The filler proves that the call itself clears the upper 8 bytes.
    std::memset(f->control_uid, 0x33, sizeof f->control_uid);
    f->get_control_uid(0);
    const std::vector<uint8_t> uid(flash().uid.begin(), flash().uid.end());
    EXPECT_EQ(std::vector<uint8_t>(f->control_uid, f->control_uid + 8), uid);
    EXPECT_EQ(std::vector<uint8_t>(f->control_uid + 8, f->control_uid + 16), std::vector<uint8_t>(8, 0));
    for (unsigned k = 0; k < 8; ++k) EXPECT_EQ(chip().reg(32 + k), uid[k]);
}

TEST_F(GeometryTest, TableRule) {
    struct Case {
        unsigned n, m;
        std::vector<uint8_t> want;   // first bytes; the rest stays 0xEE
    };
    // For n above m, the i-th one goes to position floor(i x n / m), and the bits after position n
    // in its last byte are set too. 10 over 4 steps by 2.5 to positions 2, 5, 7 and 10: 0x52, then
    // 0x02 plus the filled 0xFC gives 0xFE.
    const Case cases[] = {
        {10, 4, {0x52, 0xFE}},
        {0, 4, {}},
        {10, 0, {}},
        {4, 4, {}},              // m below 8: nothing
        {16, 20, {0xFF, 0xFF}},  // n not above m: m / 8 bytes
        {9, 8, {0x7F, 0xFF}},    // 8 ones over 9 positions (8 is skipped), then the rest of the byte set
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << " over " << c.m);
        std::vector<uint8_t> buf(8, 0xEE);
        fpga_manage::row_col_calcul_ram(c.n, c.m, buf.data(), unsigned(buf.size()));
        std::vector<uint8_t> want = c.want;
        want.resize(8, 0xEE);
        EXPECT_EQ(buf, want);
    }

    // One byte more than the capacity passed in, to catch a write past the end.
    std::vector<uint8_t> col(2001, 0);
    fpga_manage::row_col_calcul_ram(2000, 1024, col.data(), 2000);
    // 2000 positions fill exactly 250 bytes, so no trailing bits are added and the count is exact.
    EXPECT_EQ(ones(col.data(), 250), 1024u);
    EXPECT_TRUE(bitAt(col.data(), 42));    // i = 22: floor(22 x 1.953125) = 42
    EXPECT_FALSE(bitAt(col.data(), 43));
    EXPECT_TRUE(bitAt(col.data(), 2000));  // i = 1024 lands on the last position
    EXPECT_EQ(col[250], 0);

    // A size above the table's capacity fills it and stops there.
    std::vector<uint8_t> big(2001, 0x5A);
    fpga_manage::row_col_calcul_ram(60000, 1024, big.data(), 2000);
    EXPECT_EQ(big[2000], 0x5A);
    std::vector<uint8_t> wide(2001, 0x5A);
    // 60000 / 8 would be 7500 bytes of 0xFF; the capacity cuts it to 2000.
    fpga_manage::row_col_calcul_ram(1024, 60000, wide.data(), 2000);
    EXPECT_EQ(wide[1999], 0xFF);
    EXPECT_EQ(wide[2000], 0x5A);
}

TEST_F(GeometryTest, LedSizeReachesTheFpga) {
    ram->ram_para[RAM_LED_WIDTH] = uint8_t(2000 & 0xFF);
    ram->ram_para[RAM_LED_WIDTH + 1] = uint8_t(2000 >> 8);
    ram->ram_para[RAM_LED_HEIGHT] = uint8_t(600 & 0xFF);
    ram->ram_para[RAM_LED_HEIGHT + 1] = uint8_t(600 >> 8);
    f->set_fpga_lcd_wh(0);
    // Width and height arrive low byte first in the last four bytes: 2000 is 0x07D0, 600 is
    // 0x0258.
    EXPECT_EQ(chip().ram(1, 424, 8), (std::vector<uint8_t>{0, 0, 0, 0, 0xD0, 0x07, 0x58, 0x02}));
    const auto column = chip().ram(35, 0, 2000);
    EXPECT_EQ(ones(column.data(), 2000), 1024u);
    const auto row = chip().ram(34, 0, 512);
    // A height of 600 gives a solid table: 96 bytes hold 768 ones, and 600 is not above 768, so
    // nothing is spread out.
    EXPECT_EQ(row, [] {
        std::vector<uint8_t> r(512, 0);
        std::fill(r.begin(), r.begin() + 96, 0xFF);
        return r;
    }());
}
