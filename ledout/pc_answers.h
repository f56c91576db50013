// The PC's pass-throughs that wait for the receiving cards' answers: a
// bounded table with one entry for each pass-through that went out, each
// with the peer that asked and its own limit.
//
// The cards answer the frames of a port in the order they went out, a round
// trip after each, and an answer tells which request it answers: it echoes
// the frame's kind (byte 5), port number (byte 7) and command group (byte 9),
// its source holds the card that answers, and the receive RAM it came in
// with the source's port bits gives the port. An answer goes to the oldest
// entry of its port that it matches, never to another: one that matches none
// is dropped. An answer for all ports (a broadcast) is collected port by port
// and goes out once every port it went out on has answered.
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
    uint8_t kind = 0;     // byte 5
    uint8_t portNo = 0;   // byte 7
    uint8_t group = 0;    // byte 9
    uint16_t card = 0;    // card index of the destination; in an answer, of its source
};

class PcAnswerTable {
public:
    using Id = uint32_t;                    // 0: no entry
    static constexpr size_t CAPACITY = 64;
    // Entries one peer may hold: its next pass-through takes the place of
    // its oldest, so that a peer that floods the cards holds no other peer's
    // place.
    static constexpr size_t PER_ASKER = 16;
    static constexpr unsigned PORTS = 16;
    // Destination indexes from here on address every card of a port (or
    // all), any of which answers.
    static constexpr uint16_t FIRST_ALL_CARDS = 0x0FFE;
    static constexpr uint64_t NO_LIMIT = UINT64_MAX;

    // A pass-through about to go out (its frames are sent after this); its
    // id. To make room it closes the asker's oldest entry when the asker
    // holds PER_ASKER, else, in a full table, the oldest entry of the asker
    // that holds the most.
    Id open(const PcAsker& asker, const PcCardKey& key, bool broadcast, bool allCardsOfPort);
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
        PcAsker asker;
    };
    // An answer from `port` (0..15) carrying `answer`; `checkOk` whether its
    // check byte is right. It goes to the oldest entry of that port it
    // matches that is waiting for that port. A single port's entry is closed
    // with it; a broadcast's counts it (only with a right check byte) and is
    // closed when `expectedPorts` (the port set of a broadcast now) has
    // answered: every port of that set it went out on, once all its frames
    // are out. Entries past their limit are closed first.
    Taken take(unsigned port, const PcCardKey& answer, bool checkOk, uint64_t nowUs, uint32_t expectedPorts);

    // Whether an entry waits, closing those past their limit; *until: the
    // nearest limit (NO_LIMIT while none is armed).
    bool waiting(uint64_t nowUs, uint64_t* until);
    // Whether a broadcast has all its frames out and still collects.
    bool broadcastArmed() const;
    size_t size() const;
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
        uint64_t order[PORTS] = {};       // when it went out on port p, in sends
        uint64_t until = NO_LIMIT;
    };
    static bool matches(const Entry& e, unsigned port, const PcCardKey& a);
    Entry* find(Id id);
    void expire(uint64_t nowUs);

    // Taken inside irq_mutex and para_image_mutex (the answer step, a
    // send's step) and alone; no other lock is taken while it is held.
    mutable lock_rank::Mutex mutex_{"fpga_manage::pc_answers", lock_rank::Rank::PcAnswers};
    std::array<Entry, CAPACITY> entries_{};
    Id lastId_ = 0;
    uint64_t sends_ = 0;                  // sends stamped so far
};
