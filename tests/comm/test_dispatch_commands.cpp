// The flash, card, update, clock, barcode and network commands: one table of
// requests with their replies and what each leaves on the flashes, the FPGA
// and the shell; then the parameter save with its read-back, failing flash
// layers, the WiFi part of the device information and the address setting.
#include <functional>

#include "comm/dispatch_support.h"
#include "comm/k58_wifi_config.h"
#include "core/ram_layout.h"
#include "platform/host.h"
#include "sim/fpga/fpga_chip.h"
#include "sim/fpga/fpga_flash.h"
#include "sim/scaler/scaler_flash.h"

namespace {
using V = std::vector<uint8_t>;

// Low byte first, as the requests carry an address: 0x02001000 becomes 00 10 00 02. On a processor
// request the top byte names the target (2 is flash A, 4 the scaler's flash) and the low 24 bits
// are the offset inside it.
V addr(uint32_t a) { return {uint8_t(a), uint8_t(a >> 8), uint8_t(a >> 16), uint8_t(a >> 24)}; }
V cat(V a, const V& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// Unit 1 is a 4 KB block and unit 2 is 32 KB; count is in those units, not in bytes.
V erase(uint32_t a, uint8_t unit, uint8_t count) { return cat(addr(a), {unit, count}); }
V readFlash(uint32_t a, uint16_t n) { return cat(addr(a), {uint8_t(n), uint8_t(n >> 8)}); }
// A negative n takes the length from the data. A given n goes into the length field as it is, so a
// request can claim 40 bytes and carry 2. Two zero bytes stand between the length and the data.
V writeFlash(uint32_t a, const V& data, int n = -1) {
    const uint16_t len = n < 0 ? uint16_t(data.size()) : uint16_t(n);
    return cat(cat(addr(a), {uint8_t(len), uint8_t(len >> 8), 0, 0}), data);
}
// Sixteen different bytes, so a read that is shifted or cut short cannot compare equal.
const V kPattern = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0x01, 0x02};

// Counts whole-line matches, so a command that merely contains the text does not count, and a
// command run twice shows up as 2.
size_t countOf(const std::vector<std::string>& lines, const std::string& line) {
    size_t n = 0;
    for (const auto& l : lines) n += l == line;
    return n;
}

}  // namespace

// Fixture for the command tests: known network, barcode and ID values in the globals, empty
// operation logs on both flashes, and helpers that judge a request by the commands flash A carried
// out.
class CommandTest : public DispatchTest {
protected:
    void SetUp() override {
        DispatchTest::SetUp();
        flashA = board().fpgaFlash.get();
        flashA->clearOps();
        sim::ScalerFlash::current()->ops.clear();
        // Must stay ahead of the assignments below: loading the configuration later would replace
        // the test's values with those it loads.
        ConfigEngine::pInstance();   // loads the network globals first
        pf::shell::clearHistory();
        g_str_ip = QStringLiteral("192.168.1.10");
        g_srt_mask = QStringLiteral("255.255.255.0");
        g_str_gateway = QStringLiteral("192.168.1.1");
        g_str_mac = QStringLiteral("FF:FF:FF:FF:FF:FF");
        // 5005 is 0x138D, which the replies below show low byte first as 0x8D, 0x13. The two
        // variables start out equal, so an address request that names 5005 counts as keeping the
        // port.
        g_port = g_int_tcp_port = 5005;
        g_str_barcode = QStringLiteral("SN-0042");
        std::memset(g_pid, 0, sizeof g_pid);
        // Copies the 32 characters without the literal's terminating zero; the device information
        // reply is compared with these same 32 bytes.
        std::memcpy(g_pid, "0123456789abcdef0123456789ABCDEF", 32);
    }
    // FPGA-side flash commands the flash carried out, by command byte.
    size_t flashOps(uint8_t command) const {
        // Each comparison adds 0 or 1, so n is the number of logged operations with this command
        // byte since the last clearOps().
        size_t n = 0;
        for (const auto& op : flashA->ops()) n += op.command == command;
        return n;
    }
    // 0x20, 0x52 and 0xD8 are the usual serial flash erases and 0x02 is the page program. Reads
    // may still have happened. The log has to be cleared before the request, or an earlier write
    // makes this false.
    bool flashUntouched() const { return flashOps(0x20) + flashOps(0x52) + flashOps(0xD8) + flashOps(0x02) == 0; }
    // Borrowed from the simulated board, which keeps ownership; it must not be deleted here.
    sim::FpgaFlash* flashA = nullptr;
};

// The rows share one fixture and run in order, so globals changed by one row stay changed for the
// next. The refused barcode rows expect SN-0042 and therefore stand before the rows that store ABC
// and X.
TEST_F(CommandTest, RequestsAndWhatTheyDo) {
    // One request with its expected outcome. The reply bytes may be fewer than n, in which case
    // they are compared as a prefix and check looks at the rest. A null arrange or check is
    // skipped, and rows that leave out port send 0.
    struct Case {
        const char* what;
        uint16_t dest;
        uint8_t group;
        V data;
        int n;                       // reply length
        V reply;                     // reply bytes from offset 10
        std::function<void()> arrange;
        std::function<void(const Reply&)> check;
        uint8_t port = 0;
    };
    // Puts the barcode back for rows that report it, since the rows that set it have left another
    // text there.
    const auto sn42 = [] { g_str_barcode = QStringLiteral("SN-0042"); };
    const Case cases[] = {
        // ---- erase ----
        {"erase 32 KB from block 1: not a multiple of 8", kCpu, 0x70, erase(0x02001000, 2, 1), 1, {1}, nullptr,
         [&](const Reply&) { EXPECT_TRUE(flashUntouched()); }},
        {"erase 32 KB at block 8, count 0 counts as 1", kCpu, 0x70, erase(0x02008000, 2, 0), 1, {0}, nullptr,
         [&](const Reply&) {
             // ASSERT, because back() on an empty log would be undefined. The expected address is
             // the request's 0x02008000 without its target byte: block 8 times 4096 is 0x8000, and
             // 8 is a multiple of the eight blocks that make 32 KB. Block 1, in the row above, is
             // not.
             ASSERT_EQ(flashOps(0x52), 1u);
             EXPECT_EQ(flashA->ops().back().addr, 0x8000u);
         }},
        {"erase of block 2047 alone", kCpu, 0x70, erase(0x027FF000, 1, 1), 1, {0}, nullptr,
         [&](const Reply&) { EXPECT_EQ(flashOps(0x20), 1u); }},
        {"erase of blocks 2047 and 2048: past the flash", kCpu, 0x70, erase(0x027FF000, 1, 2), 1, {1}, nullptr,
         [&](const Reply&) { EXPECT_TRUE(flashUntouched()); }},
        {"erase unit 3", kCpu, 0x70, erase(0x02000000, 3, 1), 1, {1}, nullptr, [&](const Reply&) { EXPECT_TRUE(flashUntouched()); }},
        {"erase from inside a block", kCpu, 0x70, erase(0x02000800, 1, 1), 1, {1}, nullptr,
         [&](const Reply&) { EXPECT_TRUE(flashUntouched()); }},
        {"erase of flash B, which the system never opens", kCpu, 0x70, erase(0x03000000, 1, 1), 1, {1}, nullptr,
         [&](const Reply&) { EXPECT_TRUE(flashUntouched()); }},
        {"FPGA-side erase names flash A by its port byte, not the top byte", kFpgaSide, 0x70,
         erase(0x09001000, 1, 1), 1, {0}, nullptr, [&](const Reply&) { EXPECT_EQ(flashOps(0x20), 1u); }},
        {"FPGA-side erase on port 2 is flash B", kFpgaSide, 0x70, erase(0x02001000, 1, 1), 1, {1}, nullptr,
         [&](const Reply&) { EXPECT_TRUE(flashUntouched()); }, 2},
        // ---- read / write ----
        {"read of the flash's last 16 bytes", kCpu, 0x72, readFlash(0x027FFFF0, 16), 17, cat({0}, kPattern),
         [&] { flashA->load(0x7FFFF0, kPattern); }, nullptr},
        {"read one byte past the flash", kCpu, 0x72, readFlash(0x027FFFF1, 16), 1, {1}, nullptr, nullptr},
        {"read of nothing", kCpu, 0x72, readFlash(0x02000000, 0), 1, {0}, nullptr, nullptr},
        {"read of target 8 fills zeros", kCpu, 0x72, readFlash(0x08000000, 3), 4, {0, 0, 0, 0}, nullptr, nullptr},
        {"write of 4 bytes to target 8 writes nothing", kCpu, 0x71, writeFlash(0x08000000, {1, 2, 3, 4}), 1, {0},
         nullptr,
         [&](const Reply&) {
             // Both flashes are checked, since a request accepted with status 0 could have landed
             // in either of them.
             EXPECT_TRUE(flashUntouched());
             EXPECT_TRUE(sim::ScalerFlash::current()->ops.empty());
         }},
        {"write into flash A", kCpu, 0x71, writeFlash(0x020000FE, {1, 2, 3, 4}), 1, {0}, nullptr,
         [&](const Reply&) { EXPECT_EQ(flashA->contents(0xFE, 4), (V{1, 2, 3, 4})) << "across a page boundary"; }},
        {"write whose length runs past the body", kCpu, 0x71, writeFlash(0x02000000, {1, 2}, 40), 1, {1}, nullptr,
         [&](const Reply&) { EXPECT_TRUE(flashUntouched()); }},
        {"write past the flash's end", kCpu, 0x71, writeFlash(0x027FFFFE, {1, 2, 3}), 1, {1}, nullptr,
         [&](const Reply&) { EXPECT_TRUE(flashUntouched()); }},
        {"write into the scaler's flash", kCpu, 0x71, writeFlash(0x04001000, {9, 8, 7}), 1, {0}, nullptr,
         [&](const Reply&) { EXPECT_EQ(sim::ScalerFlash::current()->contents(0x1000, 3), (V{9, 8, 7})); }},
        {"read of the scaler's flash", kCpu, 0x72, readFlash(0x04002000, 3), 4, {0, 5, 6, 7},
         [&] { sim::ScalerFlash::current()->load(0x2000, {5, 6, 7}); }, nullptr},
        // ---- version, unique ID ----
        {"version of the processor", kCpu, 0x82, {}, 17, {0, 1, 8, 0x52, 0x8B, 11, 1, 5, 5, 0x24, 2, 0, 0, 50, 0, 0, 0},
         [&] {
             // The other input of this row is the tick count: 1000 ticks come back as 50, low byte
             // first, in the last four reply bytes.
             g_update_status = 1;
             G_timeTicks = 1000;
         },
         nullptr},
        {"version of FPGA 0 from its register image", kFpgaSide, 0x82, {}, 17,
         {0, 0x21, 0, 15, 11, 11, 0x28, 0x29, 0x30, 0x31, 0, 0, 0, 50, 0, 0, 0},
         [&] {
             // The register values are written like the register numbers (register 28 holds 0x28),
             // so a byte taken from the wrong register is visible in the reply. Register 21 comes
             // back at index 1 and registers 28 to 31 at indexes 6 to 9.
             G_timeTicks = 1000;
             fpga->set_reg(21, 0x21, 0);
             fpga->set_reg(28, 0x28, 0);
             fpga->set_reg(29, 0x29, 0);
             fpga->set_reg(30, 0x30, 0);
             fpga->set_reg(31, 0x31, 0);
         },
         nullptr},
        {"unique ID asked of the processor", kCpu, 0x83, {}, 1, {1}, nullptr, nullptr},
        {"unique ID of flash A", kFpgaSide, 0x83, {}, 9, {0, 0x5A, 0x17, 0x93, 0x2C, 0x68, 0xE1, 0x04, 0xB7}, nullptr,
         nullptr},
        // ---- update start ----
        {"update with 0x02 starts it", kFpgaSide, 0x84, {0x02}, 1, {0}, nullptr,
         [&](const Reply&) {
             EXPECT_EQ(fpga->rst_pending[0], 1);
             // The bit is looked up in the chip's record of bits that were set, because the
             // register itself already reads 0 again, as the next check shows.
             EXPECT_EQ(board().fpga->takeBitsSet(23) & 0x40, 0x40) << "the update bit reached the FPGA";
             EXPECT_EQ(fpga->reg(23, 0), 0) << "an FPGA held in reset keeps no register";
             EXPECT_EQ(fpga->reg(fpga_reg::FPGA_STATE, 0), fpga_reg::STATE_NOT_READY);
         }},
        {"update with 0x01 does nothing and keeps byte 10", kFpgaSide, 0x84, {0x01}, 1, {0x01}, nullptr,
         [&](const Reply&) { EXPECT_EQ(fpga->rst_pending[0], 0); }},
        {"update with two data bytes", kFpgaSide, 0x84, {0x02, 0x02}, 1, {1}, nullptr,
         [&](const Reply&) { EXPECT_EQ(fpga->rst_pending[0], 0); }},
        {"update without a data byte starts it", kFpgaSide, 0x84, {}, 1, {0}, nullptr,
         [&](const Reply&) { EXPECT_EQ(fpga->rst_pending[0], 1); }},
        {"update asked of the processor does nothing", kCpu, 0x84, {0x02}, 1, {0}, nullptr,
         [&](const Reply&) { EXPECT_EQ(fpga->rst_pending[0], 0); }},
        // ---- clock ----
        {"clock 2024-3-5 9:7:2", kCpu, 0x87, {0x24, 0x20, 0x03, 0x05, 0x09, 0x07, 0x02}, 1, {0}, nullptr,
         [&](const Reply&) { EXPECT_EQ(countOf(pf::shell::history(), "date \"2024-3-5 9:7:2\";hwclock -wu"), 1u); }},
        {"clock with a field missing", kCpu, 0x87, {0x24, 0x20, 0x03, 0x05, 0x09, 0x07}, 1, {1}, nullptr,
         [&](const Reply&) { EXPECT_TRUE(pf::shell::history().empty()); }},
        // ---- barcode ----
        {"set barcode with L = 2", kCpu, 0xA2, {30, 2, 0}, 2, {5, 30}, nullptr,
         [&](const Reply&) { EXPECT_EQ(g_str_barcode, QStringLiteral("SN-0042")); }},
        {"set barcode whose text runs past the body", kCpu, 0xA2, {30, 10, 0, 'A', 'B'}, 2, {1, 30}, nullptr,
         [&](const Reply&) { EXPECT_EQ(g_str_barcode, QStringLiteral("SN-0042")); }},
        {"set barcode ABC", kCpu, 0xA2, {30, 5, 0, 'A', 'B', 'C'}, 2, {0, 30}, nullptr,
         [&](const Reply&) {
             // The length field counts its own two bytes: 5 is 2 plus three characters. So L = 2
             // means no text and is answered with 5, and reading the seven characters of SN-0042
             // gives a length of 9.
             EXPECT_EQ(g_str_barcode, QStringLiteral("ABC"));
             EXPECT_NE(readFile("/data/configs/tcpip.ini").find("Barcode=ABC"), std::string::npos);
         }},
        {"set barcode stops at a 0 inside the text", kCpu, 0xA2, {30, 6, 0, 'X', 0, 'Y', 'Z'}, 2, {0, 30}, nullptr,
         [&](const Reply&) { EXPECT_EQ(g_str_barcode, QStringLiteral("X")); }},
        {"read of an empty barcode", kCpu, 0xA2, {31}, 4, {0, 31, 2, 0}, [&] { g_str_barcode.clear(); }, nullptr},
        {"read of the barcode", kCpu, 0xA2, {31}, 11, {0, 31, 9, 0, 'S', 'N', '-', '0', '0', '4', '2'}, sn42, nullptr},
        {"barcode sub-code 32", kCpu, 0xA2, {32}, 0, {}, nullptr, nullptr},
        // ---- network ----
        {"search", kCpu, 0xA4, {3}, 25,
         {0, 3, 22, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 192, 168, 1, 10, 255, 255, 255, 0, 192, 168, 1, 1, 0x8D,
          0x13},
         nullptr, nullptr},
        {"device information without the WiFi manager", kCpu, 0xA4, {16}, 208,
         cat(cat({0, 16, 0x74, 1, 1, 0x52, 0x8B, 15, 11, 1, 2}, {'S', 'N', '-', '0', '0', '4', '2', 0, 0, 0, 0, 0, 0, 0,
                                                               0, 0}),
             V(g_pid, g_pid + 32)),
         sn42,
         [&](const Reply& r) {
             // The 208 reply bytes fill offsets 10 to 217. These last 21 are the MAC, port,
             // address, mask and gateway, then one byte that holds the WiFi mode when there is a
             // manager.
             const V tail(r.b.begin() + 197, r.b.begin() + 218);
             EXPECT_EQ(tail, (V{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x8D, 0x13, 192, 168, 1, 10, 255, 255, 255, 0, 192,
                                168, 1, 1, 0}));
             // Offset 69 follows the 59 bytes compared by the table: 11 leading bytes, 16 for the
             // barcode and 32 of g_pid.
             EXPECT_EQ(V(r.b.begin() + 69, r.b.begin() + 197), V(128, 0));
         }},
        {"network sub-code 2", kCpu, 0xA4, {2}, 0, {}, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The logs and the pending reset are cleared before every row, because the checks expect
        // exact counts; what an earlier row did would otherwise be charged to this one.
        flashA->clearOps();
        sim::ScalerFlash::current()->ops.clear();
        pf::shell::clearHistory();
        fpga->rst_pending[0] = 0;
        // An empty std::function throws when called, hence the test here and before check.
        if (c.arrange) c.arrange();
        Reply r = ask(c.dest, c.group, c.data, 0, c.port);
        EXPECT_EQ(r.n, c.n);
        // Compares as many bytes as the row lists, starting at the status byte. For a row with no
        // reply both sides are empty and the length check above does the work.
        EXPECT_EQ(V(r.b.begin() + 10, r.b.begin() + 10 + long(c.reply.size())), c.reply);
        if (c.check) c.check(r);
    }
}

TEST_F(CommandTest, ParameterSaveWritesTheRecordAndTrustsOnlyWhatReadsBack) {
    fpgaUp();
    uint8_t* image = fpga_manage::MCU_RAM_PARA_func[0];
    // 7 is odd, so 256 consecutive bytes are all different and a shifted or partial record does
    // not match.
    for (unsigned i = 0; i < fpga_ram::IMAGE_SIZE; ++i) image[i] = uint8_t(i * 7);
    fpga->K58_back_mcu_set_net_para(0);   // the compact copy of that image
    // The pattern put 12 * 7 = 84 (0x54) here, so 0x34 is a new value. Finding it at byte 8 of the
    // compact copy further down shows that the save rebuilt the copy.
    image[12] = 0x34;   // port 0 width: the copy takes it when the save rebuilds it
    // Taken after the last change to the image; it is the reference for the flash record and for
    // the image itself after both saves.
    const V saved(image, image + fpga_ram::IMAGE_SIZE);

    Reply ok = ask(kFpgaSide, 0x81, {});
    EXPECT_EQ(ok.n, 1);
    EXPECT_EQ(ok.status(), 0);
    EXPECT_EQ(flashA->contents(fpga_flash_rec::PARA_MARKER, 1), V{0xAA});
    EXPECT_EQ(flashA->contents(fpga_flash_rec::PARA_IMAGE, fpga_ram::IMAGE_SIZE), saved);
    EXPECT_EQ(V(image, image + fpga_ram::IMAGE_SIZE), saved);
    EXPECT_EQ(fpga_manage::MCU_RAM_ETH_BACK_PARA_func[0][8], 0x34);

    // A flash that reads back something else: the image keeps its bytes.
    flashA->corruptReads = true;
    // The same save again, now with a read-back that differs. It must answer 1, and the bad bytes
    // must not get into the image in memory.
    Reply bad = ask(kFpgaSide, 0x81, {});
    EXPECT_EQ(bad.status(), 1);
    EXPECT_EQ(V(image, image + fpga_ram::IMAGE_SIZE), saved);
    flashA->corruptReads = false;

    // Port 2 saves FPGA 1 into flash B, which is never opened.
    uint8_t* image1 = fpga_manage::MCU_RAM_PARA_func[1];
    image1[0] = 0x5C;
    // The saves above wrote to flash A; without this the last check would see their operations.
    flashA->clearOps();
    Reply second = ask(kFpgaSide, 0x81, {}, 0, 2);
    EXPECT_EQ(second.status(), 1);
    EXPECT_EQ(image1[0], 0x5C);
    EXPECT_TRUE(flashUntouched());
}

TEST_F(CommandTest, AFailingFlashIsReportedAsRefused) {
    struct Case {
        const char* what;
        uint8_t group;
        V data;
    };
    // Offset 0x10000 is block 16, aligned and well inside the flash, so a refusal here comes from
    // the fault and not from the range checks.
    const Case cases[] = {
        {"erase", 0x70, erase(0x02010000, 1, 1)},
        {"write", 0x71, writeFlash(0x02010000, {1, 2, 3})},
        {"read", 0x72, readFlash(0x02010000, 3)},
    };
    board().fpgaFlash->faults.ioError = true;
    for (const Case& c : cases) {
        Reply r = ask(kCpu, c.group, c.data);
        EXPECT_EQ(r.n, 1) << c.what;
        EXPECT_EQ(r.status(), 1) << c.what;
    }
    // The fault is removed first, so that the next refusal can come only from the flash that stays
    // busy.
    board().fpgaFlash->faults.ioError = false;
    flashA->busyForever = true;
    EXPECT_EQ(ask(kCpu, 0x70, erase(0x02010000, 1, 1)).status(), 1) << "the flash stays busy";
    flashA->busyForever = false;
    // The same erase now succeeds: a failure leaves nothing behind that blocks later commands.
    EXPECT_EQ(ask(kCpu, 0x70, erase(0x02010000, 1, 1)).status(), 0);
}

TEST_F(CommandTest, RepliesThatWouldNotFitTheTransportAreRefused) {
    // The data starts at offset 10 and one byte is kept after it: 120 - 10 - 1 = 109. A read of
    // 108 bytes plus its status fits exactly; one of 109 needs 110 and is cut down to a status of
    // 1.
    const size_t capacity = 120;   // reply data up to 109 bytes
    Reply fits = ask(kCpu, 0x72, readFlash(0x02000000, 108), 0, 0, 0, capacity);
    EXPECT_EQ(fits.n, 109);
    Reply big = ask(kCpu, 0x72, readFlash(0x02000000, 109), 0, 0, 0, capacity);
    EXPECT_EQ(big.n, 1);
    EXPECT_EQ(big.status(), 1);
    EXPECT_EQ(big.b[11], 0) << "nothing written past the status";
    Reply info = ask(kCpu, 0xA4, {16}, 0, 0, 0, capacity);
    EXPECT_EQ(info.n, 1);
    EXPECT_EQ(info.status(), 1);
    // The search reply needs 25 bytes and a capacity of 20 leaves 9. Unlike the reads above, it is
    // not answered with a status.
    EXPECT_EQ(ask(kCpu, 0xA4, {3}, 0, 0, 0, 20).n, 0) << "a transport without room for a fixed reply gets none";
}

TEST_F(CommandTest, UniqueIdWithoutTheFpgaManagerGetsNoReply) {
    // Deleting does not clear the static pointer, so it is set to null as well; otherwise the
    // handlers would find a destroyed manager.
    delete fpga_manage::p_fpga_manage;
    fpga_manage::p_fpga_manage = nullptr;
    EXPECT_EQ(ask(kFpgaSide, 0x83, {}).n, 0);
    EXPECT_EQ(ask(kFpgaSide, 0x81, {}).status(), 1);
    EXPECT_EQ(ask(kFpgaSide, 0x84, {}).status(), 1);
    // The fixture's fpga still points at the deleted object, so it gets a live manager before the
    // test ends.
    fpga = fpga_manage::pInstance();
}

TEST_F(CommandTest, DeviceInformationWithTheWifiManager) {
    K58_WIFI_CONFIG wifi;
    WifiSettings s;
    s.wifi_mode = QStringLiteral("2");
    s.ap_mac = QStringLiteral("0A1B2C3D4E5F");
    s.ap_port = QStringLiteral("5005");
    s.ap_ip = QStringLiteral("192.168.22.101");
    s.sta_mac = QStringLiteral("ERR");
    s.sta_port = QStringLiteral("5005");
    s.sta_ip = QStringLiteral("10.0.0.7");
    s.sta_mask = QStringLiteral("255.0.0.0");
    s.sta_gateway = QStringLiteral("10.0.0.1");
    wifi.setSettings(s);
    // Lends the handler an object on this test's stack. The pointer is taken back right after the
    // request and before the ASSERT, which may leave the function while the pointer would still be
    // set.
    K58_WIFI_CONFIG::p_wifi = &wifi;
    Reply r = ask(kCpu, 0xA4, {16});
    K58_WIFI_CONFIG::p_wifi = nullptr;
    // 161 bytes more than the 208 of the reply without a manager; the data now ends at offset 378.
    ASSERT_EQ(r.n, 369);
    // n bytes starting at an offset of the whole body, so the reply's status is at 10.
    auto at = [&](unsigned off, unsigned n) { return V(r.b.begin() + off, r.b.begin() + off + n); };
    EXPECT_EQ(at(213, 5), (V{192, 168, 1, 1, 2})) << "gateway, then the WiFi mode";
    EXPECT_EQ(at(218, 6), (V{0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F})) << "two hex digits per byte";
    EXPECT_EQ(at(224, 64), V(64, 0));
    EXPECT_EQ(at(288, 6), (V{0x8D, 0x13, 192, 168, 22, 101}));
    EXPECT_EQ(at(294, 6), V(6, 0)) << "\"ERR\" gives no MAC bytes";
    // The station's port, address, mask and gateway, then a closing zero: 2 + 4 + 4 + 4 + 1 = 15
    // bytes, up to the end of the reply.
    EXPECT_EQ(at(364, 15), (V{0x8D, 0x13, 10, 0, 0, 7, 255, 0, 0, 0, 10, 0, 0, 1, 0}));
}

TEST_F(CommandTest, SettingTheAddress) {
    // Sub-code 1, three zero bytes, then address, mask, gateway and the port low byte first. Only
    // the port varies, so it alone decides between refusal, a direct change and a reboot.
    const auto setAddress = [&](uint16_t port) {
        return ask(kCpu, 0xA4, {1, 0, 0, 0, 10, 1, 2, 3, 255, 255, 0, 0, 10, 1, 2, 254, uint8_t(port),
                                uint8_t(port >> 8)});
    };
    int refreshes = 0;
    QObject::connect(ram, &QevRamPara::sig_update_para, [&](int code) { refreshes += code == SYNC_PARA_CHANGED; });
    // A recognisable tick value, found again below as the time stamp of the reboot request.
    G_timeTicks = 777;

    // A port of 0 would leave the device unreachable: nothing changes.
    Reply zero = setAddress(0);
    EXPECT_EQ(zero.status(), 1);
    EXPECT_EQ(g_str_ip, QStringLiteral("192.168.1.10"));
    EXPECT_TRUE(pf::shell::history().empty());

    // The same port: the address is applied and the page refreshed, no reboot.
    Reply same = setAddress(5005);
    EXPECT_EQ(same.status(), 0);
    EXPECT_EQ(g_str_ip, QStringLiteral("10.1.2.3"));
    EXPECT_EQ(g_srt_mask, QStringLiteral("255.255.0.0"));
    EXPECT_EQ(g_str_gateway, QStringLiteral("10.1.2.254"));
    EXPECT_EQ(countOf(pf::shell::history(), "ifconfig eth0 10.1.2.3 netmask 255.255.0.0"), 1u);
    // The counts run through the whole test: this is the first refresh, and the count of 1 after
    // the port change shows that the reboot path adds none.
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(g_app_reset_flag, 0);

    // A new port: stored, and the device reboots to take it.
    Reply moved = setAddress(6006);
    EXPECT_EQ(moved.status(), 0);
    EXPECT_EQ(g_port, 6006u);
    EXPECT_EQ(g_app_reset_flag, 1);
    EXPECT_EQ(G_reboot_tickTicks, 777u);
    EXPECT_EQ(refreshes, 1);
    const std::string ini = readFile("/data/configs/tcpip.ini");
    EXPECT_NE(ini.find("TcpPort=6006"), std::string::npos);
    EXPECT_NE(ini.find("IPAddress=10.1.2.3"), std::string::npos);
    EXPECT_NE(ini.find("GateWay=10.1.2.254"), std::string::npos);
}

// A setting answered as stored is in the file: when the file cannot be
// written the command is refused and nothing changes, in memory, in the file
// or on the network.
TEST_F(CommandTest, SettingsThatCannotBeStoredAreRefusedAndChangeNothing) {
    // The ports are 0x138D = 5005, the present one, and 0x1771 = 6001, so both the direct change
    // and the reboot path meet the write failure.
    const struct {
        const char* what;
        uint8_t group;
        V data;
        V reply;
    } cases[] = {
        {"set barcode", 0xA2, {30, 5, 0, 'N', 'E', 'W'}, {1, 30}},
        {"set address, same port", 0xA4, {1, 0, 0, 0, 10, 1, 2, 3, 255, 255, 0, 0, 10, 1, 2, 254, 0x8D, 0x13}, {1}},
        {"set address, new port", 0xA4, {1, 0, 0, 0, 10, 1, 2, 3, 255, 255, 0, 0, 10, 1, 2, 254, 0x71, 0x17}, {1}},
    };
    int refreshes = 0;
    // Counts any code, not just SYNC_PARA_CHANGED as in the test above, because a refused setting
    // must not announce anything.
    QObject::connect(ram, &QevRamPara::sig_update_para, [&](int) { ++refreshes; });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string fileBefore = readFile("/data/configs/tcpip.ini");
        pf::shell::clearHistory();
        // The fault covers just the request and is lifted before the file is read back and
        // compared.
        pf::fault::setFileFault(pf::fault::FileOp::Write, true);
        Reply r = ask(kCpu, c.group, c.data);
        pf::fault::clearFileFaults();
        // ASSERT, since the next line takes its range from r.n.
        ASSERT_EQ(r.n, int(c.reply.size()));
        EXPECT_EQ(V(r.b.begin() + 10, r.b.begin() + 10 + r.n), c.reply);
        EXPECT_EQ(readFile("/data/configs/tcpip.ini"), fileBefore);
        EXPECT_TRUE(pf::shell::history().empty()) << "no network command for an address not stored";
        EXPECT_EQ(g_str_barcode, QStringLiteral("SN-0042"));
        EXPECT_EQ(g_str_ip, QStringLiteral("192.168.1.10"));
        EXPECT_EQ(g_srt_mask, QStringLiteral("255.255.255.0"));
        EXPECT_EQ(g_str_gateway, QStringLiteral("192.168.1.1"));
        EXPECT_EQ(g_port, 5005u);
        EXPECT_EQ(g_int_tcp_port, 5005u);
        EXPECT_EQ(g_app_reset_flag, 0);
        EXPECT_EQ(refreshes, 0);
        // Asks for the barcode through the protocol too, so the answer a PC gets agrees with the
        // unchanged global.
        EXPECT_EQ(ask(kCpu, 0xA2, {31}).data(), (V{31, 9, 0, 'S', 'N', '-', '0', '0', '4', '2'}));
    }
    EXPECT_NE(readFile("/data/varkojy/log/zadEnglneLog").find("not stored, the file could not be written"),
              std::string::npos);

    // Once the file can be written again the same requests are stored.
    EXPECT_EQ(ask(kCpu, 0xA2, {30, 5, 0, 'N', 'E', 'W'}).status(), 0);
    // The barcode request refused in the loop now goes through, so the refusal came from the write
    // fault and not from the request.
    EXPECT_EQ(g_str_barcode, QStringLiteral("NEW"));
    EXPECT_NE(readFile("/data/configs/tcpip.ini").find("Barcode=NEW"), std::string::npos);
}
