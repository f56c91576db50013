// Cutting frames out of what a link receives: the serial ports' byte scanner
// and the TCP/UDP frame assembly, with the bounded lists they fill. No
// protocol knowledge beyond the start and end bytes.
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
template <class T>
class BoundedList {
public:
    explicit BoundedList(size_t limit) : limit_(limit) {}
    // A fresh element at the back, made by its default constructor (a
    // record's data is not cleared), or nullptr when full.
    T* emplace() {
        if (items_.size() >= limit_) {
            ++dropped_;
            return nullptr;
        }
        items_.emplace_back();
        return &items_.back();
    }
    // Appends a copy, or drops it when full.
    bool push(const T& v) {
        T* slot = emplace();
        if (slot) *slot = v;
        return slot != nullptr;
    }
    bool empty() const { return items_.empty(); }
    size_t size() const { return items_.size(); }
    T& front() { return items_.front(); }
    T& back() { return items_.back(); }
    void pop_back() { items_.pop_back(); }
    void pop_front() { items_.pop_front(); }
    // Moves the first element's node into `to` (no copy of the record).
    void takeFront(std::list<T>& to) { to.splice(to.end(), items_, items_.begin()); }
    unsigned long dropped() const { return dropped_; }

private:
    std::list<T> items_;
    size_t limit_;
    unsigned long dropped_ = 0;
};

// Serial frame scanner: bytes of successive reads go into one accumulator of
// Uart_Rec_Send_Data::DATA_SIZE bytes. 0xA5 restarts it; a stored 0x5A ends
// the frame (the rest of that read is discarded); 0x5A outside a frame drops
// the rest of the read; other bytes outside a frame are skipped. A frame that
// runs past the accumulator wraps to position 0 and so loses its start byte:
// it never decodes as complete.
class SerialScanner {
public:
    static constexpr size_t SIZE = Uart_Rec_Send_Data::DATA_SIZE;
    static constexpr size_t LAST = SIZE - 1;   // write positions 0 .. 65,555

    // Scans one read; true when a frame completed (then frame()/length()).
    bool scan(const unsigned char* p, size_t n);
    const unsigned char* frame() const { return acc_.data(); }
    size_t length() const { return pos_; }
    void reset() {
        pos_ = 0;
        inFrame_ = false;
    }

private:
    std::vector<unsigned char> acc_ = std::vector<unsigned char>(SIZE);
    size_t pos_ = 0;
    bool inFrame_ = false;
};

// Frame assembly of the UDP port or of one TCP connection: frames are cut at
// read boundaries. A read that would open a frame is dropped when it holds 9
// bytes or fewer; one starting with 0xA5 opens a frame (dropping any part
// frame); others extend an open frame, whatever their length; a read whose
// last byte is 0x5A completes it. A frame that outgrows `capacity` is
// dropped.
//
// On a stream (TCP) a read is wherever the sender's stack cut the bytes, and
// 0x5A, escaped inside a body, can only end a frame: there the first end byte
// of an open frame completes it, and the rest of the read is taken as the
// next read, whatever its length (so each of several frames sent back to
// back is completed).
class FrameAssembly {
public:
    static constexpr size_t MIN_CHUNK = 10;

    FrameAssembly(size_t capacity, bool stream) : capacity_(capacity), stream_(stream) {}

    // Feeds one read; done(frame, length) is called for each frame it
    // completes. True when the read opened or extended a frame (which ends
    // any wait for a card answer).
    template <class Done>
    bool feed(const unsigned char* p, size_t n, Done&& done) {
        if (n == 0 || (n < MIN_CHUNK && !inFrame_)) return false;
        bool touched = false;
        for (;;) {
            if (p[0] == protocol_phy::FRAME_START) {
                inFrame_ = true;
                acc_.clear();
            } else if (!inFrame_) {
                return touched;
            }
            touched = true;
            size_t take = n;
            if (stream_)
                if (const void* end = std::memchr(p, protocol_phy::FRAME_END, n))
                    take = size_t(static_cast<const unsigned char*>(end) - p) + 1;
            append(p, take);
            if (!inFrame_ || p[take - 1] != protocol_phy::FRAME_END) return touched;
            inFrame_ = false;
            done(reinterpret_cast<const unsigned char*>(acc_.data()), acc_.size());
            acc_.clear();
            if (take == n) return touched;
            p += take;
            n -= take;
        }
    }
    bool inFrame() const { return inFrame_; }
    unsigned long oversized() const { return oversized_; }

private:
    void append(const unsigned char* p, size_t n) {
        if (acc_.size() + n > capacity_) {
            ++oversized_;
            inFrame_ = false;
            acc_.clear();
            acc_.shrink_to_fit();
            return;
        }
        acc_.append(reinterpret_cast<const char*>(p), n);
    }
    std::string acc_;
    size_t capacity_;
    bool stream_;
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

