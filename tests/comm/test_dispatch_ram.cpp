// The dispatcher's group table and the RAM commands: the processor's address
// space, the staging of PC writes, the FPGA-side spaces, and requests that
// try to run past the body, an image, a slot or the reply buffer.
#include <cstring>

#include "comm/dispatch_support.h"
#include "core/ram_layout.h"
#include "platform/host.h"
#include "sim/fpga/fpga_flash.h"

namespace {
using V = std::vector<uint8_t>;
}

TEST_F(DispatchTest, GroupsWithoutHandlerGetNoReply) {
    for (uint8_t g : {0x62, 0x00, 0x85, 0xFF}) {
        Reply r = ask(kCpu, g, {1, 2, 3, 4});
        EXPECT_EQ(r.n, 0) << "group " << int(g);
        EXPECT_EQ(r.b[10], 1) << "the request is left as it was";
    }
}

TEST_F(DispatchTest, ProcessorWritesLandWhereTheAddressSays) {
    struct Case {
        uint32_t address;
        V bytes;
        uint8_t status;
    };
    const Case cases[] = {
        {0x0FFE, {1, 2, 3, 4}, 1},          // past the image
        {0x0FFC, {1, 2, 3, 4}, 0},
        {0x2002, {7, 8}, 0},                // user mode 2, image offset 0x380
        {0x00500000, {1}, 1},               // no writable window
        {0x600000, {1}, 1},                 // read-only description
        {0xA1000000, {0xAA, 0x12}, 0},      // the 4G module's window
        {0x10FFF, {1, 2}, 1},               // runs past user mode 16's record
        {0x11000, {1}, 1},                  // no user mode 17
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> before(ram->ram_para, ram->ram_para + RAM_IMAGE_SIZE);
        Reply r = writeRam(kCpu, c.address, c.bytes);
        EXPECT_EQ(r.n, 1) << std::hex << c.address;
        EXPECT_EQ(r.status(), c.status) << std::hex << c.address;
        if (c.address != 0x0FFC) {
            EXPECT_TRUE(std::equal(before.begin(), before.end(), ram->ram_para)) << std::hex << c.address;
        }
    }
    EXPECT_EQ(ram->ram_para[0xFFC], 1);
    EXPECT_EQ(ram->ram_para[0xFFF], 4);
    EXPECT_EQ(ram->RAM_USER_MODE_SLOT[1][2], 7);
    EXPECT_EQ(ram->RAM_USER_MODE_SLOT[1][3], 8);
    EXPECT_EQ(g_4G_RAM[0], 0xAA);
    EXPECT_EQ(g_4G_RAM[1], 0x12);
    EXPECT_EQ(m->para_change_flag, 0) << "PC writes are staged until a commit";
}

TEST_F(DispatchTest, HostileRequestsAreRefusedAndChangeNothing) {
    std::vector<uint8_t> image(ram->ram_para, ram->ram_para + RAM_IMAGE_SIZE);
    std::vector<uint8_t> g4(g_4G_RAM, g_4G_RAM + G_4G_RAM_SIZE);
    board().fpgaFlash->clearOps();
    const QString ip = g_str_ip;
    struct Case {
        const char* what;
        uint16_t dest;
        uint8_t group;
        V data;
        size_t capacity = kCapacity;
    };
    const Case cases[] = {
        {"write count past the body", kCpu, 0x60, ramRequest(0x100, 64, {1, 2, 3, 4})},
        {"write count 0xFFFF", kCpu, 0x60, ramRequest(0x0, 0xFFFF, {1})},
        {"4G window with 32-bit wrap", kCpu, 0x60, ramRequest(0xFFFFFF00, 0x200, V(0x200, 9))},
        {"4G window past its 256 bytes", kCpu, 0x60, ramRequest(0xA10000FF, 2, {1, 2})},
        {"user mode past its slot", kCpu, 0x60, ramRequest(0x1FFF, 2, {1, 2})},
        {"write shorter than its header", kCpu, 0x60, {0, 0, 0}},
        {"FPGA write past 1024", kFpgaSide, 0x60, ramRequest(0x3FE, 4, {1, 2, 3, 4})},
        {"FPGA write count past the body", kFpgaSide, 0x60, ramRequest(0x0, 300, {1})},
        {"register write too short", kCpu, 0xA0, {11, 2}},
        {"register 200", kCpu, 0xA0, {200, 0xFF, 0, 1}},
        {"read of 0xFFFF bytes", kCpu, 0x61, {0, 0, 0, 0, 0xFF, 0xFF}},
        {"read past the reply buffer", kCpu, 0x61, {0, 0, 0, 0, 0xF5, 0x0F}},
        {"read shorter than its header", kCpu, 0x61, {0, 0}},
        {"flash write count past the body", kCpu, 0x71, ramRequest(0x02000000, 64, {1, 2})},
        {"flash write past the flash", kCpu, 0x71, ramRequest(0x027FFFFF, 2, {1, 2})},
        {"flash write shorter than its header", kCpu, 0x71, {0, 0, 0}},
        {"flash erase past the flash", kCpu, 0x70, {0x00, 0xF0, 0x7F, 0x02, 1, 2}},
        {"flash read past the flash", kCpu, 0x72, {0xF1, 0xFF, 0x7F, 0x02, 16, 0}},
        {"flash read past the reply buffer", kCpu, 0x72, {0, 0, 0, 2, 0xF5, 0x0F}},
        {"clock shorter than its fields", kCpu, 0x87, {0x24, 0x20, 0x03}},
        {"single parameters without an item", kCpu, 0xB0, {0x31, 0, 6}},
        {"address shorter than its fields", kCpu, 0xA4, {1, 0, 0, 0, 10, 1, 2}},
        {"address with TCP port 0", kCpu, 0xA4, {1, 0, 0, 0, 10, 1, 2, 3, 255, 255, 0, 0, 10, 1, 2, 254, 0, 0}},
        {"device information past the reply buffer", kCpu, 0xA4, {16}, 200},
    };
    for (const Case& c : cases) {
        Reply r = ask(c.dest, c.group, c.data, 0, 0, 0, c.capacity);
        EXPECT_EQ(r.n, 1) << c.what;
        EXPECT_EQ(r.status(), 1) << c.what;
        EXPECT_EQ(r.b[11], c.data.size() > 1 ? c.data[1] : kFill) << c.what << ": nothing written past the status";
    }
    EXPECT_TRUE(std::equal(image.begin(), image.end(), ram->ram_para));
    EXPECT_TRUE(std::equal(g4.begin(), g4.end(), g_4G_RAM));
    EXPECT_EQ(fpga->MCU_RAM_PARA_func[0][0x3FE], 0);
    EXPECT_TRUE(board().fpgaFlash->ops().empty()) << "no flash touched";
    EXPECT_EQ(g_str_ip, ip);
    EXPECT_TRUE(pf::shell::history().empty());
}

TEST_F(DispatchTest, ProcessorReadsFollowTheWindows) {
    ram->setWord(RAM_LED_WIDTH, 0x0780);
    ram->setWord(RAM_LED_HEIGHT, 0x0438);
    ram->RAM_USER_MODE_SLOT[4][2] = 0x55;
    ram->RAM_REG_BLOCK[RAM_REG_INPUT_STATUS] = 0x21;
    ram->ram_para[0x123] = 0x77;
    g_4G_RAM[0] = 0xAA;
    g_4G_RAM[1] = 0x42;
    g_update_status = 1;
    struct Case {
        uint32_t address;
        V expect;
    };
    const Case cases[] = {
        {0x600042, {0x10, 0x00, 0xFC, 0x1F}},
        {0x600000, {6, 3, 9, 9, 8, 8, 0}},
        {0x600440, {0x52, 0x8B, 0x19, 0}},
        {0xA0000080, {0x07, 0x80, 0x04, 0x38}},
        {0xA0000010, {1, 0x08}},
        {0xA0000FFF, {0, 0}},               // past the status window: 0
        {0x00500000, {0, 0, 0}},            // no window: 0
        {0xFEFFFFFF, {0, 0}},
        {0xFFFFFFFE, {0, 0, 0, 0}},         // wraps: 0
        {0x5002, {0x55}},
        {0x600880, {0x21}},
        {0x123, {0x77}},
        {0xA1000010, {0xAA, 0x42}},         // read from the window's start
        {0x800002, {0x40, 0x01, 0xF0, 0x00, 24}},
    };
    for (const Case& c : cases) {
        Reply r = readRam(kCpu, c.address, unsigned(c.expect.size()));
        EXPECT_EQ(r.n, int(c.expect.size()) + 1) << std::hex << c.address;
        EXPECT_EQ(r.status(), 0) << std::hex << c.address;
        EXPECT_EQ(r.data(), c.expect) << std::hex << c.address;
    }
    Reply empty = readRam(kCpu, 0x0, 0);
    EXPECT_EQ(empty.n, 1);
    EXPECT_EQ(empty.status(), 0);
}

// Fills the image, every user-mode slot and the 4G module's window with
// bytes that tell each place from the others.
static void markWindows(QevRamPara* ram) {
    for (unsigned s = 0; s < RAM_USER_MODE_COUNT; ++s)
        for (unsigned k = 0; k < RAM_USER_MODE_SLOT_SIZE; ++k) ram->RAM_USER_MODE_SLOT[s][k] = uint8_t(s * 16 + k * 7);
    for (unsigned k = 0; k < RAM_IMAGE_SIZE; ++k) ram->ram_para[k] = uint8_t(k * 3 + 1);
    for (unsigned k = 0; k < G_4G_RAM_SIZE; ++k) g_4G_RAM[k] = uint8_t(k + 1);
}

// A read that runs from one window into the next gives, byte for byte, what
// reads that stay inside each window give (a read from a user-mode slot
// and one into the 4G module's window aside: below); a write that would
// cross a window's end is refused and changes nothing.
TEST_F(DispatchTest, AccessesAcrossWindowEnds) {
    markWindows(ram);
    const size_t room = 0x4000;
    struct Case {
        uint32_t address;
        unsigned n;
        std::vector<uint32_t> ends;   // the window ends the read runs over
    };
    const Case cases[] = {
        {0x0F00, 0x1110, {0x1000, 0x2000}},           // image, slot 0, slot 1
        {0x0FF0, 0x2020, {0x1000, 0x2000, 0x3000}},
        {0x10FF0, 0x20, {0x11000}},                   // the last slot, then no window
        {0x600020, 0x30, {0x600028, 0x600040}},       // table 1, a gap, table 2
        {0xA0000FF0, 0x20, {0xA0001000}},             // the status window's end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address << "+" << c.n);
        V direct;
        uint32_t from = c.address;
        std::vector<uint32_t> ends = c.ends;
        ends.push_back(c.address + c.n);
        for (uint32_t end : ends) {
            const Reply piece = readRam(kCpu, from, end - from, 0, 0, room);
            ASSERT_EQ(piece.status(), 0);
            const V d = piece.data();
            direct.insert(direct.end(), d.begin(), d.end());
            from = end;
        }
        const Reply r = readRam(kCpu, c.address, c.n, 0, 0, room);
        ASSERT_EQ(r.n, int(c.n) + 1);
        EXPECT_EQ(r.status(), 0);
        EXPECT_TRUE(r.data() == direct);
    }
    // The bytes themselves, where the first read crosses.
    const V first = readRam(kCpu, 0x0F00, 0x1110, 0, 0, room).data();
    EXPECT_EQ(first[0xFF], ram->ram_para[0xFFF]);
    EXPECT_EQ(first[0x100], ram->RAM_USER_MODE_SLOT[0][0]);
    EXPECT_EQ(first[0x10FF], ram->RAM_USER_MODE_SLOT[0][0xFFF]);
    EXPECT_EQ(first[0x1100], ram->RAM_USER_MODE_SLOT[1][0]);

    const V image(ram->ram_para, ram->ram_para + RAM_IMAGE_SIZE);
    const V modes(&ram->RAM_USER_MODE_SLOT[0][0], &ram->RAM_USER_MODE_SLOT[0][0] + sizeof ram->RAM_USER_MODE_SLOT);
    const V g4(g_4G_RAM, g_4G_RAM + G_4G_RAM_SIZE);
    for (uint32_t address : {0x0FF0u, 0x1FF0u, 0x10FF0u, 0xA10000F0u}) {
        EXPECT_EQ(writeRam(kCpu, address, V(0x20, 0x99)).status(), 1) << std::hex << address;
    }
    EXPECT_TRUE(std::equal(image.begin(), image.end(), ram->ram_para));
    EXPECT_TRUE(std::equal(modes.begin(), modes.end(), &ram->RAM_USER_MODE_SLOT[0][0]));
    EXPECT_TRUE(std::equal(g4.begin(), g4.end(), g_4G_RAM));
}

// A read from a user-mode slot takes the slot from its start address: its
// 4098 bytes, the last two at the next slot's first addresses, then each
// byte from its own slot. The 4G module's window gives byte i of the
// request its byte i, however the request entered the window.
TEST_F(DispatchTest, ReadsFromASlotAndIntoTheModuleWindow) {
    markWindows(ram);
    const size_t room = 0x2000;
    const unsigned char* slot0 = ram->RAM_USER_MODE_SLOT[0];
    const unsigned char* slot1 = ram->RAM_USER_MODE_SLOT[1];
    for (unsigned n : {4097u, 4098u}) {
        const Reply r = readRam(kCpu, 0x1000, n, 0, 0, room);
        ASSERT_EQ(r.n, int(n) + 1);
        EXPECT_TRUE(r.data() == V(slot0, slot0 + n)) << n << " bytes: slot 0's own";
    }
    const V tail = readRam(kCpu, 0x1FF0, 0x20, 0, 0, room).data();
    ASSERT_EQ(tail.size(), 0x20u);
    EXPECT_TRUE(V(tail.begin(), tail.begin() + 0x12) == V(slot0 + 0xFF0, slot0 + RAM_USER_MODE_SLOT_SIZE));
    EXPECT_TRUE(V(tail.begin() + 0x12, tail.end()) == V(slot1 + 2, slot1 + 0x10)) << "then slot 1 past its markers";
    const V slot15 = readRam(kCpu, 0x10000, RAM_USER_MODE_SLOT_SIZE, 0, 0, room).data();
    const unsigned char* last = ram->RAM_USER_MODE_SLOT[RAM_USER_MODE_COUNT - 1];
    EXPECT_TRUE(V(slot15.begin(), slot15.begin() + 0x1000) == V(last, last + 0x1000));
    EXPECT_TRUE(V(slot15.begin() + 0x1000, slot15.end()) == V(2, 0)) << "past the window, no bytes";

    const V entering = readRam(kCpu, 0xA0FFFFF0, 0x20, 0, 0, room).data();
    EXPECT_TRUE(V(entering.begin(), entering.begin() + 0x10) == V(0x10, 0)) << "the gap below reads 0";
    EXPECT_TRUE(V(entering.begin() + 0x10, entering.end()) == V(g_4G_RAM + 0x10, g_4G_RAM + 0x20));
    const V longer = readRam(kCpu, 0xA1000000, 0x110, 0, 0, room).data();
    EXPECT_TRUE(V(longer.begin(), longer.begin() + G_4G_RAM_SIZE) == V(g_4G_RAM, g_4G_RAM + G_4G_RAM_SIZE));
    EXPECT_TRUE(V(longer.begin() + G_4G_RAM_SIZE, longer.end()) == V(0x10, 0)) << "none past the window";
}

TEST_F(DispatchTest, ReadsAreLimitedByTheCallersReplyBuffer) {
    const size_t small = 64;   // header, status, 52 bytes and the check byte
    EXPECT_EQ(readRam(kCpu, 0, 52, 0, 0, small).n, 53);
    Reply big = readRam(kCpu, 0, 53, 0, 0, small);
    EXPECT_EQ(big.n, 1);
    EXPECT_EQ(big.status(), 1);
}

// One send of the transport bounds a reply with its escapes: a read that
// cannot fit even unescaped is refused before it reads, one whose escaped
// bytes make it too long once it has read.
TEST_F(DispatchTest, ReadsAreLimitedByOneSendOfTheTransport) {
    dispatcher.frame_room = 100;   // 3 start bytes, header, status, 84 bytes, check byte, end byte
    std::memset(ram->ram_para, 0, 0x100);
    struct Case {
        const char* what;
        uint8_t group;
        unsigned n;
        uint8_t escapedByte;   // written at image offset 5 first (0: none)
        int reply;             // N, or 1 for a refusal
    };
    const Case cases[] = {
        {"largest plain read", 0x61, 84, 0, 85},
        {"one byte more", 0x61, 85, 0, 1},
        {"with an escape pair", 0x61, 84, 0x5B, 1},
        {"one byte less with it", 0x61, 83, 0xA5, 84},
        {"largest flash read", 0x72, 84, 0, 85},
        {"flash read one byte more", 0x72, 85, 0, 1},
    };
    for (const Case& c : cases) {
        ram->ram_para[5] = c.escapedByte;
        const uint32_t address = c.group == 0x72 ? 0x02000000 : 0;
        std::vector<uint8_t> d = ramRequest(address, c.n);
        d.resize(6);
        const Reply r = ask(kCpu, c.group, d);
        EXPECT_EQ(r.n, c.reply) << c.what;
        EXPECT_EQ(r.status(), c.reply == 1 ? 1 : 0) << c.what;
    }
}

TEST_F(DispatchTest, ParameterRamWritesMirrorIntoTheCompactCopy) {
    fpgaUp();
    pf::trace::clear();   // what the load sent
    Reply a = writeRam(kFpgaSide, 8, {1, 2, 3, 4});
    EXPECT_EQ(a.status(), 0);
    const uint8_t* back = fpga_manage::MCU_RAM_ETH_BACK_PARA_func[0];
    EXPECT_EQ(V(back + 4, back + 8), (V{1, 2, 3, 4}));
    const V portSize(back + 8, back + 12);
    writeRam(kFpgaSide, 12, {9, 9, 9, 9});   // port 0 width and height: not mirrored
    EXPECT_EQ(V(back + 8, back + 12), portSize);
    writeRam(kFpgaSide, 576 + 8, {5, 6, 7, 8});   // port 9 x, y
    EXPECT_EQ(V(back + 76, back + 80), (V{5, 6, 7, 8}));
    EXPECT_EQ(V(fpga_manage::MCU_RAM_PARA_func[0] + 8, fpga_manage::MCU_RAM_PARA_func[0] + 16),
              (V{1, 2, 3, 4, 9, 9, 9, 9}));
    bool wrote = false;
    for (const auto& l : trace()) wrote |= l.rfind("/dev/spidev32766.1 w", 0) == 0;
    EXPECT_TRUE(wrote) << "the bytes go to the FPGA's parameter RAM";
}

TEST_F(DispatchTest, FpgaSideSpacesAndRanges) {
    struct Case {
        uint32_t address;
        unsigned n;
        uint8_t status;
    };
    const Case writes[] = {
        {0x000003FC, 4, 0}, {0x000003FE, 4, 1}, {0x00000400, 1, 1}, {0x00000BFF, 1, 0}, {0x00000C00, 1, 1},
        {0x01001000, 4, 0}, {0x010013FD, 4, 1}, {0x02002000, 4, 0}, {0x03000000, 1, 0}, {0x06000100, 4, 0},
        {0x060003FF, 2, 1}, {0x00010000, 1, 1}, {0x05000000, 4, 0},
    };
    fpgaUp();
    for (const Case& c : writes) {
        Reply r = writeRam(kFpgaSide, c.address, V(c.n, 0x3C));
        EXPECT_EQ(r.status(), c.status) << std::hex << c.address;
    }
    EXPECT_EQ(fpga->MCU_RAM_EXTEND[0x3FF], 0x3C) << "space 0 from 0x800 is the extend image";
    EXPECT_EQ(fpga->MCU_RAM_CMD[0], 0x3C);
    Reply refused = readRam(kFpgaSide, 0x000003FE, 4);
    EXPECT_EQ(refused.n, 2);
    EXPECT_EQ(refused.status(), 1);
    Reply ext = readRam(kFpgaSide, 0x06000100, 4);
    EXPECT_EQ(ext.data(), (V{0x3C, 0x3C, 0x3C, 0x3C}));
}

TEST_F(DispatchTest, ExtendWritesSetTheMulticastPorts) {
    fpga->multicast_port_mode = 1;
    writeRam(kFpgaSide, 0x06000101, {0x0F, 0x00, 0x01, 0x00});
    fpga->MCU_RAM_EXTEND[49] = 0xFF;
    writeRam(kFpgaSide, 0x06000000, {0});
    EXPECT_EQ(fpga->multicast_port_mode, 0);
    EXPECT_EQ(fpga->multicast_port_mask, 0x0001000Fu);
    EXPECT_EQ(fpga->MCU_RAM_EXTEND[49], 0xBF);
}

TEST_F(DispatchTest, ExtendReadCarriesTheDeviceClock) {
    ASSERT_TRUE(pf::clock::takeDateCommand("2024-3-5 9:7:0"));
    Reply r = readRam(kFpgaSide, 0x06000010, 6);
    EXPECT_EQ(r.data(), (V{0x24, 0x20, 0x03, 0x05, 0x09, 0x07}));
}
