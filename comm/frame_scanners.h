// Cutting frames out of what a link receives: the UDP port's datagram
// assembly and the stream assembly of each TCP connection and serial port,
// with the bounded lists they fill. No protocol knowledge beyond the start
// and end bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "comm/protocol_phy.h"
#include "comm/transport_records.h"

// A list with an upper bound: what comes past it is dropped and counted.
// With `spares`, up to that many elements taken off (pop_front, pop_back, or
// given back with keep) are kept for later ones, so that a list that fills
// and empties all the time does not allocate and free its (large) records
// each time: freed and allocated again, they make the allocator give the
// memory back to the system and take it again, at some microseconds a time.
template <class T>
class BoundedList {
public:
    explicit BoundedList(size_t limit, size_t spares = 0) : limit_(limit), spares_(spares) {}
    // An element at the back, or nullptr when full: made by its default
    // constructor (a record's data is not cleared), or a kept one as it was
    // left (whoever fills it sets every field it reads).
    T* emplace() {
        if (items_.size() >= limit_) {
            ++dropped_;
            return nullptr;
        }
        if (kept_.empty()) items_.emplace_back();
        else items_.splice(items_.end(), kept_, kept_.begin());
        return &items_.back();
    }
    // Appends a copy, or drops it when full.
    bool push(const T& v) {
        T* slot = emplace();
        if (slot) *slot = v;
        return slot != nullptr;
    }
    bool empty() const { return items_.empty(); }
    typename std::list<T>::const_iterator begin() const { return items_.begin(); }
    typename std::list<T>::const_iterator end() const { return items_.end(); }
    size_t size() const { return items_.size(); }
    T& front() { return items_.front(); }
    T& back() { return items_.back(); }
    void pop_back() { drop(std::prev(items_.end())); }
    void pop_front() { drop(items_.begin()); }
    // Removes the last element for which pred holds; it counts as dropped.
    template <class Pred>
    bool dropLast(Pred pred) {
        for (auto it = items_.end(); it != items_.begin();) {
            if (!pred(*--it)) continue;
            items_.erase(it);
            ++dropped_;
            return true;
        }
        return false;
    }
    bool full() const { return items_.size() >= limit_; }
    // Moves the first element's node into `to` (no copy of the record).
    void takeFront(std::list<T>& to) { to.splice(to.end(), items_, items_.begin()); }
    // Takes back nodes taken off with takeFront and done with, to be kept as
    // spares (those beyond `spares` are freed with `from`).
    void keep(std::list<T>& from) {
        while (!from.empty() && kept_.size() < spares_) kept_.splice(kept_.end(), from, from.begin());
    }
    unsigned long dropped() const { return dropped_; }

private:
    void drop(typename std::list<T>::iterator it) {
        if (kept_.size() < spares_) kept_.splice(kept_.end(), items_, it);
        else items_.erase(it);
    }

    std::list<T> items_;
    std::list<T> kept_;   // taken off, for later elements
    size_t limit_;
    size_t spares_;
    unsigned long dropped_ = 0;
};

// Frame assembly of the UDP port: frames are cut at datagram boundaries. A
// datagram that would open a frame is dropped when it holds 9 bytes or fewer;
// one starting with 0xA5 opens a frame (dropping any part frame); others
// extend an open frame, whatever their length; a datagram whose last byte is
// 0x5A completes it. A frame that outgrows `capacity` is dropped.
class FrameAssembly {
public:
    static constexpr size_t MIN_CHUNK = 10;

    explicit FrameAssembly(size_t capacity) : capacity_(capacity) {}

    // Feeds one datagram; done(frame, length) is called when it completes a
    // frame.
    template <class Done>
    void feed(const unsigned char* p, size_t n, Done&& done) {
        if (n == 0 || (n < MIN_CHUNK && !inFrame_)) return;
        if (p[0] == protocol_phy::FRAME_START) {
            inFrame_ = true;
            acc_.clear();
        } else if (!inFrame_) {
            return;
        }
        if (!append(acc_, capacity_, p, n)) {
            ++oversized_;
            inFrame_ = false;
            return;
        }
        if (p[n - 1] == protocol_phy::FRAME_END) {
            inFrame_ = false;
            done(reinterpret_cast<const unsigned char*>(acc_.data()), acc_.size());
            acc_.clear();
        }
    }
    bool inFrame() const { return inFrame_; }
    // Frames dropped for outgrowing the capacity.
    unsigned long oversized() const { return oversized_; }

    // Appends n bytes to a frame in progress, or empties it (and gives back
    // its memory) when they would take it past `capacity`.
    static bool append(std::string& acc, size_t capacity, const unsigned char* p, size_t n);

private:
    std::string acc_;
    size_t capacity_;
    bool inFrame_ = false;
    unsigned long oversized_ = 0;
};

// Frame assembly of one TCP connection or serial port. A stream is cut
// wherever the sender's stack (or the line's timing) cut it, so no length of
// a read means anything: outside a frame every byte up to the next 0xA5 is
// skipped (stray bytes, a line end, an end byte); 0xA5, which never occurs
// inside an escaped body, starts a frame afresh wherever it comes; the first
// 0x5A of an open frame completes it. The bytes of a read are kept until
// they are cut, one frame at a time, so a link's next frame is cut only when
// its owner asks for it. A frame that outgrows `capacity` is dropped.
class StreamAssembly {
public:
    explicit StreamAssembly(size_t capacity) : capacity_(capacity) {}

    // Keeps the bytes of one read for next().
    void take(const unsigned char* p, size_t n) { in_.append(reinterpret_cast<const char*>(p), n); }
    // Cuts the next frame out of the bytes kept: true when one is complete
    // (frame() and length() hold it until the next call); false when they
    // ran out (a frame they opened stays open for the next read).
    bool next();
    const unsigned char* frame() const { return reinterpret_cast<const unsigned char*>(acc_.data()); }
    size_t length() const { return acc_.size(); }
    // Bytes kept that are not cut yet.
    bool pending() const { return at_ < in_.size(); }
    bool inFrame() const { return inFrame_; }
    unsigned long oversized() const { return oversized_; }

private:
    // Gives back the memory of a large read or frame once it is done with.
    void release();
    std::string in_;   // bytes of reads, cut up to at_
    size_t at_ = 0;
    std::string acc_;  // the frame in progress, or the last one completed
    size_t capacity_;
    bool inFrame_ = false;
    unsigned long oversized_ = 0;
};

// Appends a complete frame to a list of frame records, with where it came
// from; false when the list is full (the list counts it).
template <class Rec>
bool queueFrame(BoundedList<Rec>& frames, const unsigned char* p, size_t n, const typename Rec::Origin& from) {
    Rec* r = frames.emplace();
    if (!r) return false;
    std::memcpy(r->data, p, n);
    r->len = static_cast<decltype(r->len)>(n);
    r->setOrigin(from);
    return true;
}

