#include "pc_answers.h"

#include <algorithm>

PcAnswerTable::Entry* PcAnswerTable::find(Id id) {
    if (id == 0) return nullptr;
    for (Entry& e : entries_)
        if (e.id == id) return &e;
    return nullptr;
}

void PcAnswerTable::expire(uint64_t nowUs) {
    for (Entry& e : entries_)
        if (e.id && e.until < nowUs) e = Entry();
}

PcAnswerTable::Id PcAnswerTable::open(const PcAsker& asker, const PcCardKey& key, bool broadcast,
                                      bool allCardsOfPort) {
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
        for (Entry& e : entries_) {
            size_t n = 0;
            for (const Entry& o : entries_) n += o.asker == e.asker;
            if (n > most || (n == most && e.id < place->id)) {
                most = n;
                place = &e;
            }
        }
    }
    *place = Entry();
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

bool PcAnswerTable::matches(const Entry& e, unsigned port, const PcCardKey& a) {
    if (!(e.ports & ~e.answered & (1u << port))) return false;
    if (a.kind != e.key.kind || a.portNo != e.key.portNo || a.group != e.key.group) return false;
    return e.key.card >= FIRST_ALL_CARDS || a.card == e.key.card;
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
    if (!e) return t;
    if (e->broadcast) {
        if (!checkOk) return t;
        e->answered |= 1u << port;
        // Before all its frames are out, every port of the set must have
        // answered; after, every port of it the frame went out on.
        const uint32_t need = e->armed ? expectedPorts & e->ports : expectedPorts;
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
    if (until) *until = nearest;
    return any;
}

bool PcAnswerTable::broadcastArmed() const {
    std::lock_guard lock(mutex_);
    return std::any_of(entries_.begin(), entries_.end(),
                       [](const Entry& e) { return e.id && e.broadcast && e.armed; });
}

size_t PcAnswerTable::size() const {
    std::lock_guard lock(mutex_);
    return size_t(std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.id != 0; }));
}

void PcAnswerTable::clear() {
    std::lock_guard lock(mutex_);
    entries_.fill(Entry());
}
