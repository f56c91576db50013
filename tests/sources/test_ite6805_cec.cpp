// CEC of the iTE6805 receivers: frames taken from the controller's FIFO are
// checked and answered from the reply table; the receive ring loses nothing.
#include "test_ite6805_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

class Ite6805Cec : public Ite6805Test {
protected:
    void SetUp() override {
        Ite6805Test::SetUp();
        pass(0);   // identified and initialised (CEC included)
        ASSERT_EQ(sys->main_state[0], 1);
        rx(0).clearLog();
    }
    // Frames on the line, then one pass; what the receiver sent back.
    std::vector<Bytes> exchange(const std::vector<Bytes>& frames) {
        rx(0).clearLog();
        for (const Bytes& f : frames) rx(0).cecReceive(f);
        pass(0);
        return rx(0).cecSent();
    }
};

TEST_F(Ite6805Cec, QueriesAreAnsweredFromTheReplyTable) {
    struct Case {
        const char* name;
        Bytes rx;
        std::vector<Bytes> tx;
    } cases[] = {
        {"give physical address", {0x40, 0x83}, {{0x0F, 0x84, 0x00, 0x00, 0x00}}},
        {"give OSD name", {0x40, 0x46}, {{0x04, 0x47, 0x68, 0x05}}},
        {"request active source (broadcast)", {0x4F, 0x85}, {{0x0F, 0x82, 0x00, 0x00}}},
        {"give vendor id", {0x40, 0x8C}, {{0x0F, 0x87, 0x00, 0x00, 0x00}}},
        {"give power status", {0x30, 0x8F}, {{0x03, 0x90, 0x00}}},
        {"get CEC version", {0x40, 0x9F}, {{0x04, 0x9E, 0x06}}},
        {"deck control", {0x40, 0x42, 0x01}, {{0x04, 0x00, 0x42, 0x04}}},
        {"abort", {0x40, 0xFF}, {{0x04, 0x00, 0xFF, 0x04}}},
        {"record TV screen", {0x40, 0x0F}, {{0x04, 0x00, 0x0F, 0x04}}},
        // refused by the check
        {"give physical address broadcast", {0x4F, 0x83}, {}},
        {"from our own logical address", {0x00, 0x83}, {}},
        {"to another device", {0x45, 0x83}, {}},
        {"deck control too short", {0x40, 0x42}, {}},
        {"seventeen bytes", Bytes{0x40, 0x8F, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {}},
        // accepted (no restriction of its own) but not answered
        {"opcode without entry", {0x40, 0x01}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(exchange({c.rx}), c.tx);
    }
    EXPECT_EQ(data(0).STATECEC, STATECEC_RXCheck);
    // The replies went out through the transmit registers and the start bits.
    EXPECT_EQ(rx(0).cecReg(0x23), 4);   // the last one: feature abort
}

TEST_F(Ite6805Cec, CheckOfLengthAndAddressing) {
    CEC_FRAME f{};
    auto check = [&](uint8_t size, uint8_t init, uint8_t dest, uint8_t opcode) {
        f = CEC_FRAME{};
        f.size = size;
        f.initiator = init;
        f.destination = dest;
        f.header = uint8_t(init << 4 | dest);
        f.opcode = opcode;
        return sys->p_cec_sys->iTE6805_CEC_CMD_Check(&f, 0);
    };
    EXPECT_EQ(check(2, 4, 0, 0x01), 1);    // no entry, direct
    EXPECT_EQ(check(2, 4, 15, 0x01), 1);   // no entry, broadcast
    EXPECT_EQ(check(16, 4, 0, 0x01), 1);
    EXPECT_EQ(check(17, 4, 0, 0x01), 0);
    EXPECT_EQ(check(1, 4, 0, 0x01), 0);    // polling message
    EXPECT_EQ(check(2, 0, 15, 0x01), 0);   // sent by logical address 0
    EXPECT_EQ(check(2, 15, 0, 0x8F), 1);   // from the unregistered address
    EXPECT_EQ(check(4, 4, 15, 0x36), 1);   // standby: both ways
    EXPECT_EQ(check(4, 4, 0, 0x36), 1);
}

TEST_F(Ite6805Cec, PollingMessageDoesNotDropTheFramesBehindIt) {
    auto sent = exchange({{0x40}, {0x40, 0x9F}, {0x40, 0x8F}});
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], (Bytes{0x04, 0x9E, 0x06}));
    EXPECT_EQ(sent[1], (Bytes{0x04, 0x90, 0x00}));
}

TEST_F(Ite6805Cec, FramesThatFillTheRingAreAllAnswered) {
    // Four 15-byte frames make 64 bytes of ring entries: exactly full.
    Bytes f15{0x40, 0x8F};
    while (f15.size() < 15) f15.push_back(uint8_t(f15.size()));
    auto sent = exchange({f15, f15, f15, f15});
    EXPECT_EQ(sent.size(), 4u);
    // More than the ring holds at once, behind a polling message.
    Bytes f16 = f15;
    f16.push_back(0x99);
    sent = exchange({{0x40}, f16, f16, f16, f16, f16, f16, {0x40, 0x46}});
    ASSERT_EQ(sent.size(), 7u);
    EXPECT_EQ(sent.back(), (Bytes{0x04, 0x47, 0x68, 0x05}));
    EXPECT_EQ(sys->p_cec_drv->queued(0), 0u);
}

TEST_F(Ite6805Cec, SkippedAndOversizedFramesKeepTheFifoInStep) {
    rx(0).clearLog();
    rx(0).cecReceive({0x40, 0x9F}, 0x20);   // flagged: skipped
    Bytes big{0x40, 0x8F};
    while (big.size() < 20) big.push_back(0xEE);   // more than a CEC frame holds
    rx(0).cecReceive(big);
    rx(0).cecReceive({0x40, 0x46});
    pass(0);
    auto sent = rx(0).cecSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (Bytes{0x04, 0x47, 0x68, 0x05}));
}

TEST_F(Ite6805Cec, ReceiveErrorsResetTheFifo) {
    rx(0).cecRxStatus = 0x04;
    rx(0).cecReceive({0x40, 0x9F});
    pass(0);
    EXPECT_TRUE(rx(0).cecSent().empty());
    EXPECT_EQ(rx(0).cecReg(0x52), 0x80);   // reset sequence 0x60, 0xE0, 0x80
    rx(0).cecRxStatus = 0;
    EXPECT_EQ(exchange({{0x40, 0x9F}}).size(), 1u);
}

}  // namespace
