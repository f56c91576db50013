// The simulated LED wall: its description file, which card takes a frame,
// the answers and the faults.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/utils.h"
#include "ledout/rcv_frame.h"
#include "sim/ledwall/led_wall.h"
#include "support/sim_fixture.h"

namespace {
using Bytes = std::vector<uint8_t>;
using sim::LedWall;

// Builds ten header bytes, the payload and a check byte, so a one-byte payload gives 12 bytes. The
// destination goes low byte first; portNo lands at index 7 and the group at index 9, where the
// answers are checked for them too.
Bytes frame(uint16_t dest, uint8_t group, Bytes payload = {}, uint8_t portNo = 0) {
    Bytes f = {static_cast<uint8_t>(dest), static_cast<uint8_t>(dest >> 8), 0x00, 0xF0, 0x10, 0x67, 0x01, portNo, 0,
               group};
    for (uint8_t b : payload) f.push_back(b);
    // The check byte covers everything before it, so it has to be appended last. Any later change
    // to the frame makes it stale.
    f.push_back(Utils::BCC(f.data(), static_cast<unsigned>(f.size())));
    return f;
}

// The controller's 30-byte search frame for a port.
Bytes search(int port, uint8_t flag = 0, uint32_t config = 0) {
    // The 19 payload bytes start at frame index 10, so the flag ends up at 16 and the
    // configuration id at 17 to 20; with the check byte the frame has 10 + 19 + 1 = 30 bytes.
    Bytes p(19, 0);
    p[6] = flag;
    rcv::put32(&p[7], config);
    p[11] = 0xFF;
    Bytes f = frame(rcv::portAddress(port, rcv::ADDR_PORT_CARDS), rcv::RCV_GROUP_SEARCH, p, port + 1);
    f[rcv::KIND] = rcv::KIND_SEARCH;
    f[rcv::MODE] = rcv::MODE_ALL_PORTS;
    // Kind and mode were patched after frame() had computed the check byte, so it is computed
    // again over the first 29 bytes.
    f.back() = Utils::BCC(f.data(), 29);
    return f;
}

// The port counts from 0, so port 0 is PORT1 in a description. It is given apart from the address
// inside the frame, which lets a test send a frame marked for one port out of another.
std::vector<LedWall::Answer> send(LedWall& w, int port, const Bytes& f) { return w.frameOut(port, f.data(), f.size()); }

class LedWallFile : public SimTest {};

TEST_F(LedWallFile, NewRootGetsTheDefaultWall) {
    EXPECT_NE(readFile("/sim/led_wall.conf").find("PORT1 = 4\nPORT2 = 4\n"), std::string::npos);
    EXPECT_EQ(board().wall->linkBits(), 0x0003);
}

TEST(LedWall, DescriptionLines) {
    LedWall w;
    w.parseDescription("PORT3 = 2 config=1A2B mute=2 replaced=1\n"
                       "PORT4 = 5 silent corrupt sparkle\n"
                       "PORT5 = many\n"
                       "PORT6 = 3 mute=0\n"
                       "PORT17 = 1\n"
                       "garbage\n"
                       "PORT7 = 0\n");
    // PORT3 and PORT4 give bits 2 and 3. PORT4 keeps its link although one of its words is
    // unknown, while a bad count or a bad mute value costs the whole port.
    EXPECT_EQ(w.linkBits(), (1u << 2) | (1u << 3));
    const LedWall::Port p3 = w.port(2);
    EXPECT_EQ(p3.cards, 2);
    EXPECT_EQ(p3.config, 0x1A2Bu);
    // Mute and replaced keep the numbering of the description, which starts at 1, while card
    // addresses start at 0.
    EXPECT_EQ(p3.mute, std::set<int>{2});
    EXPECT_EQ(p3.replaced, std::set<int>{1});
    EXPECT_TRUE(w.port(3).silent && w.port(3).corrupt);
    const auto warnings = w.warnings();
    // The warnings come in the order of the lines. PORT7 = 0 adds none: a port without cards is a
    // valid description.
    ASSERT_EQ(warnings.size(), 5u);   // sparkle, many, mute=0, PORT17, garbage
    EXPECT_NE(warnings[0].find("sparkle"), std::string::npos);
    EXPECT_NE(warnings[1].find("PORT5 absent"), std::string::npos);
    EXPECT_NE(warnings[2].find("PORT6 absent"), std::string::npos);
    EXPECT_EQ(w.roundTripUs(), LedWall::kRoundTripUs) << "the default round trip";
}

TEST(LedWall, RoundTripLine) {
    // Both ends of the range, 0 and 1000000, are accepted. One more, a sign, a unit, a second
    // number or no number at all gives the default and one warning.
    const struct {
        const char* line;
        uint32_t us;
        bool warned;
    } cases[] = {
        {"ROUNDTRIP = 1500\n", 1500, false},
        {"ROUNDTRIP = 0\n", 0, false},
        {"ROUNDTRIP=1000000\n", 1000000, false},
        {"ROUNDTRIP = 1000001\n", LedWall::kRoundTripUs, true},
        {"ROUNDTRIP = -5\n", LedWall::kRoundTripUs, true},
        {"ROUNDTRIP = 2ms\n", LedWall::kRoundTripUs, true},
        {"ROUNDTRIP = 5 7\n", LedWall::kRoundTripUs, true},
        {"ROUNDTRIP =\n", LedWall::kRoundTripUs, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        LedWall w;
        // The value 77 is set first so that a rejected line is seen to restore the default and not
        // just to leave the old value.
        w.setRoundTrip(77);
        w.parseDescription(std::string("PORT1 = 2\n") + c.line);
        EXPECT_EQ(w.roundTripUs(), c.us) << "a description sets it afresh";
        EXPECT_EQ(w.warnings().size(), c.warned ? 1u : 0u);
        EXPECT_EQ(w.linkBits(), 1u) << "the ports are read beside it";
    }
}

TEST(LedWall, WhichCardTakesAFrame) {
    LedWall w;   // PORT1 = 4, PORT2 = 4
    // The low 12 bits choose a card, or all with 0xFFF and 0xFFE; the bits above them carry the
    // port. 0xFFF is taken whatever the port bits say, 0xFFE only if they match. A frame for many
    // cards still gets a single answer, from the first card.
    struct Case {
        const char* name;
        int port;
        uint16_t dest;
        bool answered;
        uint16_t source;   // of the answer
    } cases[] = {
        {"all cards", 1, 0x0FFF, true, 0x1000},
        {"all cards, marked", 1, 0x1FFF, true, 0x1000},
        {"all cards of the port", 1, 0x1FFE, true, 0x1000},
        {"all cards of another port", 1, 0x0FFE, false, 0},
        {"one card", 0, 0x0003, true, 0x0003},
        {"card beyond the chain", 0, 0x0004, false, 0},
        {"card marked for another port", 0, 0x2001, false, 0},
        {"port without cards", 5, 0x1FFE, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The port number 9 matches none of the ports used, so finding it at index 7 of the answer
        // shows that it is echoed from the frame.
        const Bytes f = frame(c.dest, rcv::RCV_GROUP_WRITE_REG, {1, 2, 3, 4}, 9);
        auto answers = send(w, c.port, f);
        ASSERT_EQ(answers.size(), c.answered ? 1u : 0u);
        if (!c.answered) continue;
        const Bytes& a = answers[0].bytes;
        // Ten header bytes, the status at index 10 and the check byte. Destination and source have
        // changed places: the answer goes to the controller and names the card that sent it.
        ASSERT_EQ(a.size(), 12u);
        EXPECT_EQ(answers[0].port, c.port);
        EXPECT_EQ(rcv::u16(&a[0]), rcv::ADDR_CONTROLLER);
        EXPECT_EQ(rcv::u16(&a[2]), c.source);
        EXPECT_EQ(a[5], 0x67);
        EXPECT_EQ(a[7], 9);
        EXPECT_EQ(a[9], rcv::RCV_GROUP_WRITE_REG);
        EXPECT_EQ(a[10], 0);
        EXPECT_EQ(a.back(), Utils::BCC(a.data(), 11));
    }
}

TEST(LedWall, SearchAnswerCarriesCountsAndConfig) {
    LedWall w;
    w.parseDescription("PORT3 = 6 config=77 replaced=4\nPORT4 = 2 config=77\n");
    struct Case {
        int port;
        uint8_t flag;
        uint32_t config;
        uint8_t firstDiffer;
    } cases[] = {{2, 1, 0x77, 3}, {2, 0, 0x77, 255}, {3, 1, 0x77, 255}, {3, 1, 0x78, 0}};
    for (const Case& c : cases) {
        auto answers = send(w, c.port, search(c.port, c.flag, c.config));
        ASSERT_EQ(answers.size(), 1u);
        const Bytes& a = answers[0].bytes;
        ASSERT_EQ(a.size(), 24u);
        EXPECT_EQ(rcv::u16(&a[rcv::ANS_CARDS]), c.port == 2 ? 6 : 2);
        EXPECT_EQ(rcv::portBits(rcv::u16(&a[2])), c.port & 3);
        EXPECT_EQ(a[rcv::ANS_PORT_STATUS], 0);
        // The answer carries the id the port holds, 0x77, even when the search asked about 0x78.
        EXPECT_EQ(rcv::u32(&a[rcv::ANS_CONFIG_ID]), 0x77u);
        EXPECT_EQ(a[rcv::ANS_CHECK_RESULT], c.firstDiffer);
        EXPECT_EQ(a[7], c.port + 1);
        EXPECT_EQ(a.back(), Utils::BCC(a.data(), 23));
    }
}

TEST(LedWall, Faults) {
    LedWall w;
    const Bytes toPort = frame(0x0FFE, rcv::RCV_GROUP_WRITE_REG, {1});
    // A dropped link: no answer and no link bit; back up, it answers again.
    w.setLink(0, false);
    EXPECT_EQ(w.linkBits(), 0x0002);
    EXPECT_TRUE(send(w, 0, toPort).empty());
    w.setLink(0, true);
    EXPECT_EQ(send(w, 0, toPort).size(), 1u);
    // A mute first card: the next card answers for the port, not for itself.
    LedWall::Port p = w.port(0);
    // Mute number 1 is the card at address 0, so the answer for the port now comes from address 1.
    // The port is a copy, and changes take effect only through setPort.
    p.mute = {1};
    w.setPort(0, p);
    auto a = send(w, 0, toPort);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(rcv::u16(&a[0].bytes[2]), 0x0001);
    EXPECT_TRUE(send(w, 0, frame(0x0000, rcv::RCV_GROUP_WRITE_REG, {1})).empty());
    // Silent: nothing; corrupt: a wrong check byte.
    p.silent = true;
    w.setPort(0, p);
    EXPECT_TRUE(send(w, 0, toPort).empty());
    p.silent = false;
    // The mute from above is still set here, so it is the second card whose answer is corrupted.
    p.corrupt = true;
    w.setPort(0, p);
    a = send(w, 0, toPort);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_NE(a[0].bytes.back(), Utils::BCC(a[0].bytes.data(), 11));
    // Damaged or short frames are not taken.
    Bytes bad = toPort;
    bad.back() ^= 1;
    EXPECT_TRUE(send(w, 1, bad).empty());
    EXPECT_TRUE(send(w, 1, Bytes(toPort.begin(), toPort.begin() + 6)).empty());
}

TEST(LedWall, FrameLogIsBounded) {
    LedWall w;
    const Bytes f = frame(0x0FFF, rcv::RCV_GROUP_WRITE_REG, {1});
    // Each send logs the frame and then its answer, so the loop makes twice kLogLimit entries and
    // the older half must be dropped. The newest pair remains at the end, frame before answer.
    for (size_t i = 0; i < LedWall::kLogLimit; ++i) send(w, 0, f);
    const auto log = w.log();
    ASSERT_EQ(log.size(), LedWall::kLogLimit);
    EXPECT_TRUE(log.back().answer);
    EXPECT_FALSE(log[log.size() - 2].answer);
    EXPECT_EQ(log[log.size() - 2].bytes, f);
}
}  // namespace

// The multi-function card: its fields in the description, the port status
// of the search answer, its blocks and output registers, its faults.
TEST(LedWall, MultiFunctionCard) {
    LedWall w;
    w.parseDescription("PORT3 = 2 vmf light=12 power=0\nPORT4 = 1 vmf\nPORT5 = 1 vmf light=17\nPORT6 = 1 light=3\n");
    EXPECT_EQ(w.vmf(2).light, 12);
    EXPECT_FALSE(w.vmf(2).power);
    EXPECT_TRUE(w.vmf(3).fitted);
    // A bare vmf gives the defaults, light 16 and power on. 16 is accepted as a level, whereas 17
    // is refused and takes its port with it.
    EXPECT_EQ(w.vmf(3).light, 16);
    EXPECT_TRUE(w.vmf(3).power);
    EXPECT_FALSE(w.vmf(4).fitted);   // bad level: the port is absent
    EXPECT_EQ(w.port(4).cards, 0);
    EXPECT_FALSE(w.vmf(5).fitted);   // light= without vmf is ignored
    // One warning is for light=17, the other for light=3 on a port without vmf.
    EXPECT_EQ(w.warnings().size(), 2u);
    EXPECT_EQ(send(w, 2, search(2))[0].bytes[rcv::ANS_PORT_STATUS], 1);
    EXPECT_EQ(w.port(2).cards, 2);   // the card is not counted

    // 0x2000 holds the port bits for port 2; the added 0x4000 sets this address apart from that of
    // the port's first receiving card.
    const uint16_t at = 0x6000;   // port 2
    // Reads n bytes from the card and returns the whole answer, or an empty vector if none came.
    // The data starts at index 11, after the header and the status. The kind is patched in after
    // the frame is built, hence the second check byte calculation.
    auto read = [&](uint32_t address, uint16_t n) {
        Bytes p(8, 0);
        rcv::put32(&p[0], address);
        rcv::put16(&p[4], n);
        Bytes f = frame(at, 0x61, p);
        f[rcv::KIND] = 0xBB;
        f.back() = Utils::BCC(f.data(), static_cast<unsigned>(f.size() - 1));
        auto a = send(w, 2, f);
        return a.empty() ? Bytes{} : a[0].bytes;
    };
    Bytes sensor = read(0x02000000, 128);
    ASSERT_EQ(sensor.size(), 11u + 128 + 1);
    EXPECT_EQ(sensor[9], 0x61);
    EXPECT_EQ(sensor[10], 0);
    EXPECT_EQ(sensor[11 + 49], 0xFF);
    EXPECT_EQ(sensor[11 + 52], 12);
    EXPECT_EQ(sensor.back(), Utils::BCC(sensor.data(), static_cast<unsigned>(sensor.size() - 1)));
    EXPECT_EQ(rcv::u16(&sensor[0]), 0xF000);
    Bytes ram0 = read(0, 256);
    ASSERT_EQ(ram0.size(), 11u + 256 + 1);
    EXPECT_EQ(ram0[11 + 44], 0);   // power=0

    // Output 6 off: register 3, field 1.
    auto a = send(w, 2, frame(at, 0xA0, {3, 0x0C, 0, 0x04}));
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].bytes.size(), 12u);
    // Each field is two bits wide: mask 0x0C picks bits 2 and 3, and 0x04 puts 1 there. Only the
    // sixth output drops from 3 to 1, the others keep their value.
    EXPECT_EQ(w.vmf(2).outputs(), (Bytes{3, 3, 3, 3, 3, 1, 3, 3}));

    using F = sim::VmfCard::Fault;
    for (F fault : {F::Silent, F::BadCheck, F::WrongGroup, F::BadStatus}) {
        // The card is fetched, changed and set back in each round, so a new fault replaces the
        // previous one instead of adding to it.
        sim::VmfCard c = w.vmf(2);
        c.fault = fault;
        w.setVmf(2, c);
        const Bytes s = read(0x02000000, 128);
        if (fault == F::Silent) {
            EXPECT_TRUE(s.empty());
            // An empty answer has no bytes to index, so the checks below must be skipped.
            continue;
        }
        ASSERT_FALSE(s.empty());
        // Each fault may spoil only its own byte. An answer with the wrong group or a bad status
        // must still carry a correct check byte, so that a reader has to look at those fields to
        // notice.
        EXPECT_EQ(s.back() == Utils::BCC(s.data(), static_cast<unsigned>(s.size() - 1)), fault != F::BadCheck);
        EXPECT_EQ(s[9], fault == F::WrongGroup ? 0xA0 : 0x61);
        EXPECT_EQ(s[10], fault == F::BadStatus ? 1 : 0);
    }
}
