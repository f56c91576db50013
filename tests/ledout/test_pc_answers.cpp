// The table of pass-throughs that wait for the cards' answers: which entry
// an answer goes to, and whose place a new pass-through takes when peers
// have many waiting.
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

// A read of card 1's RAM, as its answer carries it.
const PcCardKey kRead{0x67, 1, 0x61, 1};

// Opens, sends on `port` and arms a pass-through of `who`; its id.
PcAnswerTable::Id ask(PcAnswerTable& t, uint8_t who, unsigned port = 0, const PcCardKey& key = kRead) {
    const PcAnswerTable::Id id = t.open(asker(who), key, false, false);
    t.sent(id, port);
    EXPECT_TRUE(t.armed(id, 0, kLimitUs));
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
// that holds the most: no other peer loses its place.
TEST(PcAnswerTableTest, APeerThatFloodsHoldsOnlyItsOwnPlaces) {
    PcAnswerTable t;
    ask(t, 1);   // the other peer's, before the flood
    for (int i = 0; i < 100; ++i) ask(t, 2);
    EXPECT_EQ(t.size(), 1 + PcAnswerTable::PER_ASKER);
    EXPECT_EQ(answerTo(t), 1) << "the oldest request of the port is the other peer's";
    for (size_t i = 0; i < PcAnswerTable::PER_ASKER; ++i) EXPECT_EQ(answerTo(t), 2);
    EXPECT_EQ(answerTo(t), 0) << "the flood's oldest requests were given up";

    // Peers 10-13 fill the table but one place, peer 14 takes that one.
    t.clear();
    const size_t full = PcAnswerTable::CAPACITY / PcAnswerTable::PER_ASKER;
    for (uint8_t who = 10; who < 10 + full; ++who)
        for (size_t i = 0; i < PcAnswerTable::PER_ASKER - (who == 10 + full - 1); ++i) ask(t, who, who % 16);
    ask(t, 14, 14);
    ASSERT_EQ(t.size(), PcAnswerTable::CAPACITY);
    ask(t, 15, 15);   // the oldest place of peer 10, which holds the most
    EXPECT_EQ(t.size(), PcAnswerTable::CAPACITY);
    EXPECT_EQ(answerTo(t, 14), 14);
    EXPECT_EQ(answerTo(t, 15), 15);
    size_t tens = 0;
    while (answerTo(t, 10) == 10) ++tens;
    EXPECT_EQ(tens, PcAnswerTable::PER_ASKER - 1);
}

// Two requests alike on one port are answered in the order they went out on
// it, whatever the order they were opened in; each waits until its own limit.
TEST(PcAnswerTableTest, AnswersGoInTheOrderTheRequestsWentOut) {
    PcAnswerTable t;
    const PcAnswerTable::Id first = t.open(asker(1), kRead, false, false);
    const PcAnswerTable::Id second = t.open(asker(2), kRead, false, false);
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
