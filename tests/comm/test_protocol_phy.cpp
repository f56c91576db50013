// Frame codec: the wire format's edge cases, round trips of random bodies,
// and the reply built over a request.
#include <gtest/gtest.h>

#include <random>

#include "comm/link_core.h"
#include "comm/protocol_phy.h"
#include "comm_fixture.h"

using commtest::frame;

namespace {

// Checks the frame codec alone first, then the link step that uses it. Expected wire bytes are
// written out by hand for the edge cases, while random bodies are only compared with themselves
// after encoding and decoding. The later tests feed framed requests to a LinkStep, where decode
// yields a body length or 0 for a dropped frame, and dispatch turns that body into a framed reply.
// The last test also needs the fixture's RAM image, because the reply must carry its bytes.
struct DecodeCase {
    const char* name;
    Bytes wire;
    Bytes body;
    // Separate from the body, since bytes gathered before a missing end byte are still returned.
    bool complete;
};

// Starts the flag at 7, neither of its two results, so a decoder that left it unset would fail the
// comparison. The spare byte keeps the output buffer non-empty even for an empty wire.
Bytes decode(const Bytes& wire, unsigned char* complete) {
    Bytes out(wire.size() + 1);
    *complete = 7;
    out.resize(protocol_phy().data_transf_meaning(wire.data(), out.data(), static_cast<unsigned>(wire.size()), complete));
    return out;
}

}  // namespace

TEST(ProtocolPhy, EncodesEscapesAndFraming) {
    // A5 becomes A6 02, 5A becomes 5B 02, A6 becomes A6 01 and 5B becomes 5B 01; 10 passes
    // unchanged between three start bytes and one end byte.
    EXPECT_EQ(frame({0x10, 0xA5, 0x5A, 0xA6, 0x5B}),
              (Bytes{0xA5, 0xA5, 0xA5, 0x10, 0xA6, 0x02, 0x5B, 0x02, 0xA6, 0x01, 0x5B, 0x01, 0x5A}));
    EXPECT_EQ(frame({}), (Bytes{0xA5, 0xA5, 0xA5, 0x5A}));
    unsigned char flag = 9;
    unsigned char out[8];
    // A null body of length 0 must still write the flag, hence its start at 9.
    protocol_phy().data_re_transf_meaning(out, nullptr, 0, &flag);
    EXPECT_EQ(flag, 0);
}

TEST(ProtocolPhy, DecodesTheWireCases) {
    const DecodeCase cases[] = {
        {"bytes around the frame are ignored", {0x00, 0x11, 0xA5, 0xA5, 0xA5, 0x22, 0x5A, 0x33}, {0x22}, true},
        {"a second start byte restarts the body", {0xA5, 0x22, 0xA5, 0x33, 0x5A}, {0x33}, true},
        {"escape before another byte is dropped", {0xA5, 0xA6, 0x33, 0x5A}, {0x33}, true},
        {"no end byte", {0xA5, 0x22, 0x33}, {0x22, 0x33}, false},
        {"nothing before the first start byte counts", {0x22, 0x5A}, {}, false},
        {"all four escapes", {0xA5, 0xA6, 0x02, 0xA6, 0x01, 0x5B, 0x02, 0x5B, 0x01, 0x5A}, {0xA5, 0xA6, 0x5A, 0x5B}, true},
        {"plain 01 and 02 stay", {0xA5, 0x01, 0x02, 0x5A}, {0x01, 0x02}, true},
        {"end byte right after an escape ends the frame", {0xA5, 0x11, 0x5B, 0x5A, 0x44}, {0x11}, true},
        {"an empty frame", {0xA5, 0xA5, 0xA5, 0x5A}, {}, true},
        {"no bytes", {}, {}, false},
    };
    for (const DecodeCase& c : cases) {
        unsigned char complete = 0;
        EXPECT_EQ(decode(c.wire, &complete), c.body) << c.name;
        EXPECT_EQ(complete, c.complete ? 1 : 0) << c.name;
    }
}

TEST(ProtocolPhy, RandomBodiesSurviveTheRoundTrip) {
    // The fixed seed makes a failing body come back on the next run.
    std::mt19937 rng(1234);
    // Bodies rich in the four special bytes as well as plain ones.
    const uint8_t special[] = {0xA5, 0xA6, 0x5A, 0x5B, 0x01, 0x02};
    for (int round = 0; round < 500; ++round) {
        Bytes body(rng() % 300);
        for (auto& b : body) b = (rng() % 3 == 0) ? special[rng() % 6] : static_cast<uint8_t>(rng());
        const Bytes wire = frame(body);
        // At worst each body byte doubles, plus three start bytes and one end byte.
        EXPECT_LE(wire.size(), 2 * body.size() + 4);
        // No framing byte inside the escaped body.
        for (size_t i = 3; i + 1 < wire.size(); ++i) {
            ASSERT_NE(wire[i], 0xA5);
            ASSERT_NE(wire[i], 0x5A);
        }
        unsigned char complete = 0;
        ASSERT_EQ(decode(wire, &complete), body);
        EXPECT_EQ(complete, 1);
    }
}

TEST(ProtocolPhy, CheckByteAndReplyBuiltInPlace) {
    const Bytes b = {0x01, 0x02, 0x03};
    // 01 ^ 02 ^ 03 is 0, so the check byte appended below is 0 as well.
    EXPECT_EQ(Utils::BCC(b.data(), 3), 0x00);
    EXPECT_EQ(commtest::withCheck(b), (Bytes{0x01, 0x02, 0x03, 0x00}));

    // A reply with N = 1: 12 bytes, addresses swapped, bytes 4-9 kept.
    Bytes body = commtest::request(0xF100, 0xF010, 0x61, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    body[4] = 0x44;
    body[8] = 0x88;
    Bytes reply(body.begin(), body.begin() + 12);
    reply[10] = 0;   // status written by a handler
    protocol_phy::swap_phy_head(reply.data());
    // Computed after the status is in place, because the check covers bytes 0 to 10.
    reply[11] = Utils::BCC(reply.data(), 11);
    EXPECT_EQ(reply.size(), 12u);
    EXPECT_EQ((Bytes{reply[0], reply[1], reply[2], reply[3]}), (Bytes{0x10, 0xF0, 0x00, 0xF1}));
    EXPECT_EQ(reply[4], 0x44);
    EXPECT_EQ(reply[8], 0x88);
    // Running the check over a body with its own check byte gives 0, which is how a receiver can
    // verify it.
    EXPECT_EQ(Utils::BCC(reply.data(), 12), 0);
}

TEST(ProtocolPhy, EmptyOrShortBodiesAreDroppedBeforeTheCheck) {
    static const TransportProfile profile = {"test", CHANNEL_PC, PASSBY_UDP, false, 4096};
    LinkStep step(profile, 4096);
    const Bytes wires[] = {
        {0xA5, 0xA5, 0xA5, 0x5A},                 // empty: the check would read before the buffer
        frame(commtest::withCheck({0x01, 0x02})), // a valid check byte, but no header
        {0xA5, 0x01, 0x02},                       // never completed
    };
    for (const Bytes& w : wires) EXPECT_EQ(step.decode(w.data(), w.size()), 0u);
    EXPECT_EQ(step.droppedFrames.load(), 3u);
    // The same step still takes a good frame after three drops; the length returned includes the
    // check byte.
    const Bytes good = commtest::readImage(0, 1);
    const Bytes wire = frame(good);
    EXPECT_EQ(step.decode(wire.data(), wire.size()), good.size());
}

TEST_F(CommTest, ReplyTooBigForOneSendIsRefusedNotTruncated) {
    // A transport whose sends carry at most 40 bytes: a read of 16 bytes
    // (a 28-byte reply body, 32 framed) fits; one of 40 bytes does not and
    // is answered with status 1.
    static const TransportProfile small = {"small link", CHANNEL_PC, PASSBY_UDP, false, 40};
    LinkStep step(small, 4096);
    for (uint16_t n : {16, 40}) {
        const Bytes wire = frame(commtest::readImage(0x10, n));
        const unsigned L = step.decode(wire.data(), wire.size());
        ASSERT_GT(L, 0u);
        const size_t framed = step.dispatch(L);
        if (n == 16) {
            ASSERT_GT(framed, 0u);
            // A bound, not an exact 32, since image bytes that need escaping lengthen the frame.
            EXPECT_LE(framed, 40u);
            // The leading 0 is the status, followed by the 16 image bytes.
            Bytes data = {0};
            data.insert(data.end(), ram->ram_para + 0x10, ram->ram_para + 0x20);
            EXPECT_EQ(Bytes(step.framed(), step.framed() + framed), frame(commtest::replyTo(commtest::readImage(0x10, n), data)));
        } else {
            EXPECT_EQ(Bytes(step.framed(), step.framed() + framed),
                      frame(commtest::replyTo(commtest::readImage(0x10, n), {1})));
        }
    }
    // A refusal is still a reply sent, so it does not count as dropped.
    EXPECT_EQ(step.droppedReplies.load(), 0u);
}
