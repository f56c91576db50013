// The PC's pass-throughs that wait for the receiving cards' answers: a
// bounded table with one entry for each pass-through that went out, each
// with the peer that asked and its own limit.
//
// The cards answer the frames of a port in the order they went out, a round
// trip after each, and an answer tells which request it answers: it echoes
// the frame's kind (byte 5), port number (byte 7) and command group (byte 9),
// a receiving card's answer to a RAM read echoes the read's address and
// length too, its source holds the card that answers, and the receive RAM it
// came in with the source's port bits gives the port. An answer goes to the
// oldest entry of its port whose every echoed field it matches, never to
// another: one that matches none is dropped. An answer for all ports (a
// broadcast) is collected port by port and goes out once every port it went
// out on has answered.
//
// An entry given up before its answers came (its place taken for another, or
// past its limit) leaves a mark in its place, which takes its own late
// answer and hands it to no one: one lost or late answer never moves a later
// answer to another entry. Marks are bounded too: each lives until its
// answer, until its card has answered a later frame of its port (a card
// answers in order: its own answer is lost), or MARK_LIMIT_US; and a full
// set of marks gives up its oldest.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "platform/lock_rank.h"

// Who asked: the transport (by its pass-through code) and where, in the
// transport's own terms, its answer goes (a TCP connection, a UDP peer's
// address and port, a serial port), packed by the transport.
struct PcAsker {
    static constexpr size_t WHERE_SIZE = 24;
    uint8_t code = 0;
    std::array<unsigned char, WHERE_SIZE> where{};
    bool operator==(const PcAsker& o) const { return code == o.code && where == o.where; }
    bool operator!=(const PcAsker& o) const { return !(*this == o); }
};

// What an answer carries of the request it answers.
struct PcCardKey {
    static constexpr size_t ECHO_SIZE = 6;   // a RAM read's u32 address and u16 length
    uint8_t kind = 0;     // byte 5
    uint8_t portNo = 0;   // byte 7
    uint8_t group = 0;    // byte 9
    uint16_t card = 0;    // card index of the destination; in an answer, of its source
    bool echoes = false;  // the answer echoes `echo` (bytes 10-15)
    std::array<uint8_t, ECHO_SIZE> echo{};
};

// What became of a PC body passed to the cards.
enum class PcPass {
    Nothing,   // nothing went out or waits to: no answer is awaited
    Waits,     // sent, or waiting for its turn to be sent; its answer is awaited
    Refused,   // its asker (or every asker) has as many waiting as may wait
};

class PcAnswerTable {
public:
    using Id = uint32_t;                    // 0: no entry
    // One frame a pass-through in flight on each place of every pair's
    // receive RAM.
    static constexpr size_t CAPACITY = 128;
    // Entries one peer may hold: its next pass-through takes the place of
    // its oldest, so that a peer that floods the cards holds no other peer's
    // place (the send queue keeps a peer below it).
    static constexpr size_t PER_ASKER = 16;
    static constexpr size_t MARKS = CAPACITY;
    static constexpr uint64_t MARK_LIMIT_US = 4000000;
    static constexpr unsigned PORTS = 16;
    // Destination indexes from here on address every card of a port (or
    // all), any of which answers.
    static constexpr uint16_t FIRST_ALL_CARDS = 0x0FFE;
    static constexpr uint64_t NO_LIMIT = UINT64_MAX;

    // A pass-through about to go out (its frames are sent after this); its
    // id. To make room it gives up the asker's oldest entry when the asker
    // holds PER_ASKER, else, in a full table, the oldest entry of the asker
    // that holds the most; the entry given up leaves its mark.
    Id open(const PcAsker& asker, const PcCardKey& key, bool broadcast, bool allCardsOfPort, uint64_t nowUs);
    // Entry `id`'s frame goes out on `port` now: called in the send's own
    // step, so that the entries of a port are in the order of its sends.
    void sent(Id id, unsigned port);
    // Entry `id` has sent all its frames: it waits until `limitUs` after
    // `nowUs`. An entry that sent nothing is closed. Whether it waits.
    bool armed(Id id, uint64_t nowUs, uint64_t limitUs);

    // What an answer is for.
    struct Taken {
        bool deliver = false;         // it goes to `asker`
        bool broadcast = false;       // the combined answer of a broadcast
        bool allCardsOfPort = false;  // that broadcast addressed every card of its ports
        bool swallowed = false;       // the late answer of an entry given up
        PcAsker asker;
    };
    // An answer from `port` (0..15) carrying `answer`; `checkOk` whether its
    // check byte is right. It goes to the oldest entry or mark of that port
    // it matches that is waiting for that port. A mark takes it for no one.
    // A single port's entry is closed with it; a broadcast's counts it (only
    // with a right check byte) and is closed when `expectedPorts` (the port
    // set of a broadcast now) has answered: every port of that set it went
    // out on, once all its frames are out. Entries past their limit are
    // given up first.
    Taken take(unsigned port, const PcCardKey& answer, bool checkOk, uint64_t nowUs, uint32_t expectedPorts);

    // Whether an entry waits (or a mark of an entry given up for room still
    // holds its frame's place), giving up those past their limit; *until:
    // the nearest limit (NO_LIMIT while none is armed).
    bool waiting(uint64_t nowUs, uint64_t* until);
    // Whether the asker may open one more entry without giving one up, and
    // the table one more without a full table's choice.
    bool roomFor(const PcAsker& asker) const;
    // Frames in flight on the ports of `mask`: sent and neither answered
    // nor given up past their limit (a mark of an entry given up for room
    // counts until that entry's limit: its answer may still come).
    unsigned inFlight(uint32_t mask, uint64_t nowUs);
    // The answers in flight are lost (the receive RAMs went with the chip):
    // every entry and mark goes, leaving no mark. Whether any was there.
    bool lose();
    // Whether a broadcast has all its frames out and still collects.
    bool broadcastArmed() const;
    size_t size() const;
    size_t marks() const;
    void clear();

private:
    struct Entry {
        Id id = 0;                        // 0: free
        PcAsker asker;
        PcCardKey key;
        bool broadcast = false;
        bool allCardsOfPort = false;
        bool armed = false;
        uint32_t ports = 0;               // bit p: went out on port p
        uint32_t answered = 0;            // bit p: port p's answer taken
        uint32_t lost = 0;                // bit p: its card answered a later frame of port p
        uint64_t order[PORTS] = {};       // when it went out on port p, in sends
        uint64_t until = NO_LIMIT;
    };
    // What is left of an entry given up: the ports whose answers it still
    // takes.
    struct Mark {
        uint64_t made = 0;                // 0: free; else its order among marks
        PcCardKey key;
        uint32_t ports = 0;
        uint64_t order[PORTS] = {};
        uint64_t until = 0;               // it ends then
        uint64_t holds = 0;               // its frames count in flight until then (0: not at all)
    };
    static bool keyMatches(const PcCardKey& k, const PcCardKey& a);
    static bool matches(const Entry& e, unsigned port, const PcCardKey& a);
    Entry* find(Id id);
    // Gives entry `e` up, leaving a mark for the answers it still waits
    // for; `holdsUntil`: until when those frames count in flight.
    void giveUp(Entry& e, uint64_t nowUs, uint64_t holdsUntil);
    void expire(uint64_t nowUs);
    // `card` answered the frame sent on `port` at `order`: its frames sent
    // there before were answered before, or their answers are lost. Marks
    // lose that port; entries note it, and leave no mark for it when given
    // up.
    void settle(unsigned port, uint16_t card, uint64_t order);

    // Taken inside the pass-through send lock, irq_mutex and para_image_mutex
    // (a send's step, the answer step) and alone; no other lock is taken
    // while it is held.
    mutable lock_rank::Mutex mutex_{"fpga_manage::pc_answers", lock_rank::Rank::PcAnswers};
    std::array<Entry, CAPACITY> entries_{};
    std::array<Mark, MARKS> marks_{};
    Id lastId_ = 0;
    uint64_t sends_ = 0;                  // sends stamped so far
    uint64_t marksMade_ = 0;
};
