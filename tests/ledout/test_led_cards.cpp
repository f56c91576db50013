// The simulated wall's cards keep what they are sent: RAM, registers, the
// saved copy, counted activations, reconfigurations and package searches;
// reads answer from RAM; a swapped-in card is recovered by writes and a save
// after a check.
#include <gtest/gtest.h>

#include <vector>

#include "core/utils.h"
#include "ledout/rcv_frame.h"
#include "sim/ledwall/led_wall.h"

namespace {
using Bytes = std::vector<uint8_t>;
using sim::LedWall;

Bytes frame(uint16_t dest, uint8_t group, const Bytes& payload, uint8_t kind = rcv::KIND_ACK) {
    Bytes f = {static_cast<uint8_t>(dest), static_cast<uint8_t>(dest >> 8), 0x00, 0xF0, 0x10, kind, 0x01, 0, 0, group};
    f.insert(f.end(), payload.begin(), payload.end());
    f.push_back(Utils::BCC(f.data(), static_cast<unsigned>(f.size())));
    return f;
}

Bytes ramWrite(uint32_t addr, const Bytes& data) {
    Bytes p(8, 0);
    rcv::put32(&p[0], addr);
    rcv::put16(&p[4], static_cast<uint16_t>(data.size()));
    p.insert(p.end(), data.begin(), data.end());
    return p;
}

Bytes check(uint32_t id) {
    Bytes p(19, 0);
    p[6] = 1;
    rcv::put32(&p[7], id);
    p[11] = 0xFF;
    return frame(rcv::ADDR_PORT_CARDS, rcv::RCV_GROUP_SEARCH, p, rcv::KIND_SEARCH);
}

std::vector<LedWall::Answer> send(LedWall& w, int port, const Bytes& f) { return w.frameOut(port, f.data(), f.size()); }

TEST(LedCards, KeepWhatTheyAreSent) {
    LedWall w;   // PORT1 = 4, PORT2 = 4
    send(w, 0, frame(rcv::portAddress(0, 1), rcv::RCV_GROUP_WRITE_RAM, ramWrite(0x180, {0x10, 0, 0x20, 0})));
    send(w, 0, frame(rcv::ADDR_ALL_CARDS, rcv::RCV_GROUP_WRITE_RAM, ramWrite(0xFFFFFFFE, {1, 2, 3})));
    send(w, 0, frame(rcv::portAddress(0, 2), rcv::RCV_GROUP_WRITE_REG, {3, 0x0F, 1, 0x99, 7, 0xFF, 1, 5}));
    send(w, 0, frame(rcv::portAddress(0, 2), rcv::RCV_GROUP_SAVE, {0xFF, 0}));
    send(w, 0, frame(rcv::portAddress(0, 2), rcv::RCV_GROUP_WRITE_REG, {3, 0x0F, 1, 0}));
    send(w, 0, frame(rcv::portAddress(0, 3), rcv::RCV_GROUP_ACTIVATE, {1, 2}));
    send(w, 0, frame(rcv::ADDR_PORT_CARDS, rcv::RCV_GROUP_RECONFIG, {1}));
    send(w, 0, frame(rcv::ADDR_PORT_CARDS, rcv::RCV_GROUP_SEARCH, {5, 6}));
    send(w, 0, frame(rcv::portAddress(1, 0), rcv::RCV_GROUP_WRITE_RAM, ramWrite(0, {9})));   // marked for port 1

    const sim::LedCard c1 = w.card(0, 1);
    EXPECT_EQ(c1.ramU32(0x180), 0x00200010u);
    EXPECT_EQ(c1.ramBytes(0xFFFFFFFE, 3), (Bytes{1, 2, 3}));   // wraps the 32-bit space
    EXPECT_EQ(w.card(0, 0).ramBytes(0x180, 4), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(w.card(0, 3).ramBytes(0xFFFFFFFE, 2), (Bytes{1, 2}));
    EXPECT_EQ(w.card(0, 0).ramBytes(0, 1), (Bytes{3}));   // 0xFFFFFFFE + 2
    const sim::LedCard c2 = w.card(0, 2);
    EXPECT_EQ(c2.reg(3), 0x00);
    EXPECT_EQ(c2.reg(7), 5);
    EXPECT_EQ(c2.savedRegs.at(3), 0x09);
    EXPECT_EQ(c2.saves, 1);
    EXPECT_EQ(w.card(0, 3).activations, 1);
    EXPECT_EQ(w.card(0, 2).activations, 0);
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(w.card(0, c).reconfigs, 1);
        EXPECT_EQ(w.card(0, c).searches, 1);
    }
    EXPECT_TRUE(w.card(1, 0).ram.empty());
    EXPECT_EQ(w.card(0, 4).ram.size(), 0u);   // no such card

    // A read answers from the card's RAM.
    Bytes rd(8, 0);
    rcv::put32(&rd[0], 0x180);
    rcv::put16(&rd[4], 4);
    const auto a = send(w, 0, frame(rcv::portAddress(0, 1), rcv::RCV_GROUP_READ_RAM, rd));
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(a[0].bytes.size(), 23u);
    EXPECT_EQ(Bytes(a[0].bytes.begin() + 18, a[0].bytes.begin() + 22), (Bytes{0x10, 0, 0x20, 0}));
    EXPECT_EQ(a[0].bytes.back(), Utils::BCC(a[0].bytes.data(), 22));
}

TEST(LedCards, ASwappedCardIsRecoveredByWritesAndASaveAfterACheck) {
    LedWall w;
    w.parseDescription("PORT1 = 4 config=1a2b replaced=3\n");
    auto firstDiffering = [&] {
        const auto a = send(w, 0, check(0x1A2B));
        return a.empty() ? -1 : a[0].bytes[rcv::ANS_CHECK_RESULT];
    };
    // Written and saved before any check: still nothing loaded.
    send(w, 0, frame(rcv::portAddress(0, 2), rcv::RCV_GROUP_WRITE_RAM, ramWrite(0x180, {1})));
    send(w, 0, frame(rcv::portAddress(0, 2), rcv::RCV_GROUP_SAVE, {0xFF, 0}));
    EXPECT_EQ(firstDiffering(), 2);
    // A save alone after the check is not enough.
    send(w, 0, frame(rcv::portAddress(0, 2), rcv::RCV_GROUP_SAVE, {0xFF, 0}));
    EXPECT_EQ(firstDiffering(), 2);
    send(w, 0, frame(rcv::portAddress(0, 2), rcv::RCV_GROUP_WRITE_REG, {1, 0xFF, 1, 1}));
    send(w, 0, frame(rcv::portAddress(0, 2), rcv::RCV_GROUP_SAVE, {0xFF, 0}));
    EXPECT_EQ(firstDiffering(), 255);
    EXPECT_EQ(w.card(0, 2).config, 0x1A2Bu);
    // A check for another id reports the first card.
    const auto a = send(w, 0, check(0x77));
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].bytes[rcv::ANS_CHECK_RESULT], 0);
}

}  // namespace
