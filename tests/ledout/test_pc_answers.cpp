// The table of pass-throughs that wait for the cards' answers: which entry
// an answer goes to, whose place a new pass-through takes when peers have
// many waiting, and the marks that take the late answers of entries given
// up.
#include <gtest/gtest.h>

#include "ledout/pc_answers.h"

namespace {

constexpr uint64_t kLimitUs = 1000000;

PcAsker asker(uint8_t who) {
    PcAsker a;
    a.code = 3;
    a.where[0] = who;
    return a;
}

// A read of 4 bytes at `address` of card `card`'s RAM, as its answer
// carries it.
PcCardKey read(uint32_t address = 0x100, uint16_t card = 1, uint16_t length = 4) {
    PcCardKey k{0x67, 1, 0x61, card};
    k.echoes = true;
    k.echo = {uint8_t(address), uint8_t(address >> 8), uint8_t(address >> 16), uint8_t(address >> 24),
              uint8_t(length), uint8_t(length >> 8)};
    return k;
}
const PcCardKey kRead = read();

// Opens, sends on `port` and arms at `nowUs` a pass-through of `who`; its id.
PcAnswerTable::Id ask(PcAnswerTable& t, uint8_t who, unsigned port = 0, const PcCardKey& key = kRead,
                      uint64_t nowUs = 0) {
    const PcAnswerTable::Id id = t.open(asker(who), key, false, false, nowUs);
    t.sent(id, port);
    EXPECT_TRUE(t.armed(id, nowUs, kLimitUs));
    return id;
}

// Who the next answer of `port` goes to (0: no one).
uint8_t answerTo(PcAnswerTable& t, unsigned port = 0, const PcCardKey& key = kRead, uint64_t nowUs = 0) {
    const PcAnswerTable::Taken took = t.take(port, key, true, nowUs, 0);
    return took.deliver ? took.asker.where[0] : 0;
}

}  // namespace

// A peer with more pass-throughs waiting than it may have gives up its own
// oldest, and in a full table a newcomer takes the oldest place of the peer
// that holds the most: no other peer loses its place. The answers of the
// requests given up (they went out) come first and go to no one.
TEST(PcAnswerTableTest, APeerThatFloodsHoldsOnlyItsOwnPlaces) {
    PcAnswerTable t;
    constexpr size_t kFlood = 100;
    ask(t, 1);   // the other peer's, before the flood
    for (size_t i = 0; i < kFlood; ++i) ask(t, 2);
    EXPECT_EQ(t.size(), 1 + PcAnswerTable::PER_ASKER);
    EXPECT_EQ(t.inFlight(1u, 0), 1 + kFlood) << "the requests given up are still on their way";
    EXPECT_EQ(answerTo(t), 1) << "the oldest request of the port is the other peer's";
    for (size_t i = 0; i < kFlood - PcAnswerTable::PER_ASKER; ++i) ASSERT_EQ(answerTo(t), 0) << "given up: " << i;
    for (size_t i = 0; i < PcAnswerTable::PER_ASKER; ++i) EXPECT_EQ(answerTo(t), 2);
    EXPECT_EQ(answerTo(t), 0);
    EXPECT_EQ(t.marks(), 0u);

    // Peers 10.. fill the table but one place, the next peer takes that one.
    t.clear();
    const uint8_t full = PcAnswerTable::CAPACITY / PcAnswerTable::PER_ASKER;
    const uint8_t last = 10 + full, newcomer = last + 1;
    for (uint8_t who = 10; who < last; ++who)
        for (size_t i = 0; i < PcAnswerTable::PER_ASKER - (who == last - 1); ++i) ask(t, who, who % 16);
    ask(t, last, last % 16);
    ASSERT_EQ(t.size(), PcAnswerTable::CAPACITY);
    EXPECT_FALSE(t.roomFor(asker(newcomer)));
    ask(t, newcomer, newcomer % 16);   // the oldest place of peer 10, which holds the most
    EXPECT_EQ(t.size(), PcAnswerTable::CAPACITY);
    EXPECT_EQ(answerTo(t, last % 16), last);
    EXPECT_EQ(answerTo(t, newcomer % 16), newcomer);
    EXPECT_EQ(answerTo(t, 10), 0) << "the answer of peer 10's request given up";
    size_t tens = 0;
    while (answerTo(t, 10) == 10) ++tens;
    EXPECT_EQ(tens, PcAnswerTable::PER_ASKER - 1);
}

// An answer goes only to a request whose every echoed field it carries: a
// RAM read's address and length too, whatever the order the answers come in.
TEST(PcAnswerTableTest, AnAnswerGoesToTheRequestWhoseEchoedFieldsItCarries) {
    PcAnswerTable t;
    const PcCardKey a = read(0x100), b = read(0x104), c = read(0x100, 1, 8);
    ask(t, 1, 0, a);
    ask(t, 2, 0, b);
    ask(t, 3, 0, c);
    EXPECT_EQ(answerTo(t, 0, read(0x108)), 0) << "an address no one read";
    EXPECT_EQ(answerTo(t, 0, c), 3);
    EXPECT_EQ(answerTo(t, 0, b), 2);
    PcCardKey plain = a;
    plain.echoes = false;
    EXPECT_EQ(answerTo(t, 0, plain), 0) << "an answer that echoes nothing answers no read";
    EXPECT_EQ(answerTo(t, 0, a), 1);
}

// One answer that never comes, or comes after its request was given up,
// moves no later answer to another request, identical requests included:
// the entry given up leaves a mark that takes its own answer, and a mark
// whose answer is lost goes once its card answered a later frame.
TEST(PcAnswerTableTest, OneLostOrLateAnswerShiftsNothing) {
    // Peer 1 has 17 identical reads out beside peer 2's, sent after peer 1's
    // first: its oldest is given up for room; the answers come in the
    // order the reads went out.
    {
        PcAnswerTable t;
        ask(t, 1);
        ask(t, 2);
        for (size_t i = 1; i <= PcAnswerTable::PER_ASKER; ++i) ask(t, 1);
        EXPECT_EQ(answerTo(t), 0) << "the answer of the read given up";
        EXPECT_EQ(answerTo(t), 2);
        for (size_t i = 0; i < PcAnswerTable::PER_ASKER; ++i) EXPECT_EQ(answerTo(t), 1);
    }
    // The cards answer after the limit: peer 1's late answer goes to no one,
    // peer 2's (asked later, within its limit) to peer 2.
    {
        PcAnswerTable t;
        ask(t, 1, 0, kRead, 0);
        ask(t, 2, 0, kRead, kLimitUs / 2);
        EXPECT_EQ(t.inFlight(1u, kLimitUs + 1), 1u) << "past its limit: no longer in flight";
        EXPECT_EQ(answerTo(t, 0, kRead, kLimitUs + 2), 0);
        EXPECT_EQ(answerTo(t, 0, kRead, kLimitUs + 3), 2);
    }
    // Peer 1's read of 0x100 is never answered; the card answers a later
    // read of another address: the mark goes, and peer 2's read of 0x100
    // gets its own answer.
    {
        PcAnswerTable t;
        ask(t, 1, 0, read(0x100), 0);
        ask(t, 1, 0, read(0x200), 0);
        EXPECT_EQ(answerTo(t, 0, read(0x200), 10), 1);
        EXPECT_FALSE(t.waiting(kLimitUs + 1, nullptr)) << "past its limit";
        EXPECT_EQ(t.marks(), 0u) << "its card answered a later frame: its answer is lost, no mark";
        ask(t, 2, 0, read(0x100), kLimitUs + 2);
        EXPECT_EQ(answerTo(t, 0, read(0x100), kLimitUs + 3), 2);
    }
    // Marks are bounded: by their own limit, and in number.
    {
        PcAnswerTable t;
        constexpr size_t kReads = 2 * PcAnswerTable::MARKS;
        for (size_t i = 0; i < kReads; ++i) ask(t, uint8_t(i), i % 16, read(uint32_t(i), uint16_t(i)), 0);
        EXPECT_FALSE(t.waiting(kLimitUs + 1, nullptr));
        EXPECT_EQ(t.marks(), PcAnswerTable::MARKS);
        EXPECT_EQ(answerTo(t, (kReads - 1) % 16, read(kReads - 1, kReads - 1), kLimitUs + 2), 0)
            << "the latest mark holds";
        EXPECT_EQ(t.marks(), PcAnswerTable::MARKS - 1);
        t.waiting(kLimitUs + PcAnswerTable::MARK_LIMIT_US + 2, nullptr);
        EXPECT_EQ(t.marks(), 0u);
    }
}

// Two requests alike on one port are answered in the order they went out on
// it, whatever the order they were opened in; each waits until its own limit.
TEST(PcAnswerTableTest, AnswersGoInTheOrderTheRequestsWentOut) {
    PcAnswerTable t;
    const PcAnswerTable::Id first = t.open(asker(1), kRead, false, false, 0);
    const PcAnswerTable::Id second = t.open(asker(2), kRead, false, false, 0);
    t.sent(second, 3);
    t.sent(first, 3);
    uint64_t until = 0;
    EXPECT_TRUE(t.waiting(0, &until));
    EXPECT_EQ(until, PcAnswerTable::NO_LIMIT) << "no limit while its frames go out";
    EXPECT_TRUE(t.armed(first, 100, kLimitUs));
    EXPECT_TRUE(t.armed(second, 200, kLimitUs));
    EXPECT_TRUE(t.waiting(0, &until));
    EXPECT_EQ(until, 100 + kLimitUs);
    EXPECT_EQ(answerTo(t, 3), 2);
    EXPECT_EQ(answerTo(t, 3, kRead, 100 + kLimitUs + 1), 0) << "past its limit";
    EXPECT_FALSE(t.waiting(100 + kLimitUs + 1, &until));
}
