/*
 * Matches receiving-card answers to waiting pass-throughs, using fixed arrays of entries and marks
 * behind one mutex. An entry goes through open, then sent for its ports, then armed, which starts
 * its limit; take later finds it by port, key and send order. One send counter stamps all ports,
 * so take and settle can tell which frame left first. Time comes in as nowUs: nothing ages until
 * take, waiting or inFlight runs expire.
 */
#include "pc_answers.h"

#include <algorithm>
#include <bitset>

// Id 0 means a free place, so without the guard a search for 0 would return an unused entry. The
// caller must hold mutex_.
PcAnswerTable::Entry* PcAnswerTable::find(Id id) {
    if (id == 0) return nullptr;
    for (Entry& e : entries_)
        if (e.id == id) return &e;
    return nullptr;
}

void PcAnswerTable::giveUp(Entry& e, uint64_t nowUs, uint64_t holdsUntil) {
    const uint32_t left = e.ports & ~e.answered & ~e.lost;
    if (left) {
        // A free place, else the oldest mark's.
        Mark* m = &marks_[0];
        for (Mark& c : marks_) {
            if (!c.made) {
                m = &c;
                break;
            }
            if (c.made < m->made) m = &c;
        }
        *m = Mark();
        m->made = ++marksMade_;
        m->key = e.key;
        m->ports = left;
        std::copy(std::begin(e.order), std::end(e.order), std::begin(m->order));
        m->holds = holdsUntil;
        // An entry not yet armed has NO_LIMIT, and adding to that would wrap round. With nowUs
        // 1000000 and holdsUntil 3000000 the mark ends at 7000000 and holds until 3000000; with
        // NO_LIMIT both are 5000000.
        m->until = (holdsUntil == NO_LIMIT ? nowUs : std::max(nowUs, holdsUntil)) + MARK_LIMIT_US;
        if (m->holds == NO_LIMIT) m->holds = m->until;
    }
    e = Entry();
}

// The test is strict, so an entry still waits at its exact limit, and one not yet armed does not
// expire. Marks made here get a hold of 0 and do not count in flight.
void PcAnswerTable::expire(uint64_t nowUs) {
    for (Entry& e : entries_)
        if (e.id && e.until < nowUs) giveUp(e, nowUs, 0);
    for (Mark& m : marks_)
        if (m.made && m.until < nowUs) m = Mark();
}

PcAnswerTable::Id PcAnswerTable::open(const PcAsker& asker, const PcCardKey& key, bool broadcast,
                                      bool allCardsOfPort, uint64_t nowUs) {
    std::lock_guard lock(mutex_);
    // The asker's own entries, its oldest, and the free place.
    size_t own = 0;
    Entry* ownOldest = nullptr;
    Entry* free = nullptr;
    for (Entry& e : entries_) {
        if (!e.id) {
            if (!free) free = &e;
            continue;
        }
        if (e.asker != asker) continue;
        ++own;
        if (!ownOldest || e.id < ownOldest->id) ownOldest = &e;
    }
    Entry* place = free;
    if (own >= PER_ASKER) {
        place = ownOldest;
    } else if (!place) {
        // The oldest entry of the asker that holds the most.
        size_t most = 0;
        // The table is full here, so each entry counts at least itself: the first turn exceeds 0
        // and sets place before place->id is read.
        for (Entry& e : entries_) {
            size_t n = 0;
            for (const Entry& o : entries_) n += o.asker == e.asker;
            if (n > most || (n == most && e.id < place->id)) {
                most = n;
                place = &e;
            }
        }
    }
    // (a frame given up for room is still on its way: its answer comes)
    if (place->id) giveUp(*place, nowUs, place->until);
    // (ids only grow: the oldest entry has the smallest)
    place->id = ++lastId_;
    place->asker = asker;
    place->key = key;
    place->broadcast = broadcast;
    place->allCardsOfPort = allCardsOfPort;
    return place->id;
}

void PcAnswerTable::sent(Id id, unsigned port) {
    if (port >= PORTS) return;
    std::lock_guard lock(mutex_);
    Entry* e = find(id);
    // Another open may have given the entry up since its id was handed out.
    if (!e) return;
    e->ports |= 1u << port;
    e->order[port] = ++sends_;
}

bool PcAnswerTable::armed(Id id, uint64_t nowUs, uint64_t limitUs) {
    std::lock_guard lock(mutex_);
    Entry* e = find(id);
    if (!e) return false;
    if (!e->ports) {
        *e = Entry();
        return false;
    }
    e->armed = true;
    e->until = nowUs + limitUs;
    return true;
}

// The arguments are not interchangeable: k is the request, and only its card may stand for every
// card. A request to 0x0FFE accepts an answer from card 3; one to card 2 does not.
bool PcAnswerTable::keyMatches(const PcCardKey& k, const PcCardKey& a) {
    if (a.kind != k.kind || a.portNo != k.portNo || a.group != k.group) return false;
    if (a.echoes != k.echoes || (k.echoes && a.echo != k.echo)) return false;
    return k.card >= FIRST_ALL_CARDS || a.card == k.card;
}

// Lost ports still match; the lost bits only keep giveUp from leaving a mark for them.
bool PcAnswerTable::matches(const Entry& e, unsigned port, const PcCardKey& a) {
    if (!(e.ports & ~e.answered & (1u << port))) return false;
    return keyMatches(e.key, a);
}

// Only strictly earlier frames are settled. With sends 10, 12 and 15 to one card on a port, an
// answer to 12 settles 10 and leaves 15. The card index must be equal, so one card's answer does
// not settle a request addressed to every card.
void PcAnswerTable::settle(unsigned port, uint16_t card, uint64_t order) {
    const uint32_t bit = 1u << port;
    for (Entry& e : entries_)
        if (e.id && e.key.card == card && (e.ports & bit) && e.order[port] < order) e.lost |= bit;
    for (Mark& m : marks_) {
        if (!m.made || m.key.card != card || !(m.ports & bit) || m.order[port] >= order) continue;
        m.ports &= ~bit;
        if (!m.ports) m = Mark();
    }
}

PcAnswerTable::Taken PcAnswerTable::take(unsigned port, const PcCardKey& answer, bool checkOk, uint64_t nowUs,
                                         uint32_t expectedPorts) {
    Taken t;
    if (port >= PORTS) return t;
    std::lock_guard lock(mutex_);
    expire(nowUs);
    Entry* e = nullptr;
    for (Entry& c : entries_)
        if (c.id && matches(c, port, answer) && (!e || c.order[port] < e->order[port])) e = &c;
    // A mark wins only if its frame left before the best entry's: against an entry sent at 20, a
    // mark from 18 takes the answer and one from 25 does not.
    Mark* m = nullptr;
    for (Mark& c : marks_)
        if (c.made && (c.ports & (1u << port)) && keyMatches(c.key, answer) &&
            (!m || c.order[port] < m->order[port]) && (!e || c.order[port] < e->order[port]))
            m = &c;
    if (m) {
        // The late answer of an entry given up: to no one.
        const uint64_t order = m->order[port];
        m->ports &= ~(1u << port);
        if (!m->ports) *m = Mark();
        settle(port, answer.card, order);
        t.swallowed = true;
        return t;
    }
    if (!e) return t;
    settle(port, answer.card, e->order[port]);
    if (e->broadcast) {
        // A bad check byte leaves this port of the broadcast unanswered; a single port's answer is
        // delivered whatever its check.
        if (!checkOk) return t;
        e->answered |= 1u << port;
        // Before all its frames are out, every port of the set must have
        // answered; after, every port of it the frame went out on.
        const uint32_t need = e->armed ? expectedPorts & e->ports : expectedPorts;
        // With expectedPorts 0b0111 and frames out on 0b0011, an armed entry needs 0b0011, an
        // unarmed one all three. An empty need does not count as complete, so the entry stays.
        if (!need || (e->answered & need) != need) return t;
        t.broadcast = true;
        t.allCardsOfPort = e->allCardsOfPort;
    }
    t.deliver = true;
    t.asker = e->asker;
    *e = Entry();
    return t;
}

bool PcAnswerTable::waiting(uint64_t nowUs, uint64_t* until) {
    std::lock_guard lock(mutex_);
    expire(nowUs);
    bool any = false;
    uint64_t nearest = NO_LIMIT;
    for (const Entry& e : entries_) {
        if (!e.id) continue;
        any = true;
        nearest = std::min(nearest, e.until);
    }
    for (const Mark& m : marks_) {
        if (!m.made || !m.holds || m.holds < nowUs) continue;
        any = true;
        nearest = std::min(nearest, m.holds);
    }
    if (until) *until = nearest;
    return any;
}

bool PcAnswerTable::roomFor(const PcAsker& asker) const {
    std::lock_guard lock(mutex_);
    size_t used = 0, own = 0;
    for (const Entry& e : entries_) {
        if (!e.id) continue;
        ++used;
        own += e.asker == asker;
    }
    return used < CAPACITY && own < PER_ASKER;
}

// Counts port bits, not entries: ports 0b0111 with answered 0b0001 and mask 0b0011 give 1.
unsigned PcAnswerTable::inFlight(uint32_t mask, uint64_t nowUs) {
    std::lock_guard lock(mutex_);
    expire(nowUs);
    size_t n = 0;
    for (const Entry& e : entries_)
        if (e.id) n += std::bitset<PORTS>(e.ports & ~e.answered & mask).count();
    for (const Mark& m : marks_)
        if (m.made && m.holds && m.holds >= nowUs) n += std::bitset<PORTS>(m.ports & mask).count();
    return unsigned(n);
}

// The counters are not reset, so an id handed out before this finds nothing rather than a newer
// entry.
bool PcAnswerTable::lose() {
    std::lock_guard lock(mutex_);
    const bool any = std::any_of(entries_.begin(), entries_.end(), [](const Entry& e) { return e.id != 0; }) ||
                     std::any_of(marks_.begin(), marks_.end(), [](const Mark& m) { return m.made != 0; });
    entries_.fill(Entry());
    marks_.fill(Mark());
    return any;
}

// Nothing is expired here, so an entry past its limit still counts until take, waiting or inFlight
// has run.
bool PcAnswerTable::broadcastArmed() const {
    std::lock_guard lock(mutex_);
    return std::any_of(entries_.begin(), entries_.end(),
                       [](const Entry& e) { return e.id && e.broadcast && e.armed; });
}

size_t PcAnswerTable::size() const {
    std::lock_guard lock(mutex_);
    return size_t(std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.id != 0; }));
}

size_t PcAnswerTable::marks() const {
    std::lock_guard lock(mutex_);
    return size_t(std::count_if(marks_.begin(), marks_.end(), [](const Mark& m) { return m.made != 0; }));
}

void PcAnswerTable::clear() {
    std::lock_guard lock(mutex_);
    entries_.fill(Entry());
    marks_.fill(Mark());
}
