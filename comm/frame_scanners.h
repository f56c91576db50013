// Cutting frames out of what a link receives: the serial ports' byte scanner
// and the TCP/UDP chunk assembler, with the bounded lists they fill. No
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
    // A fresh (zeroed) element at the back, or nullptr when full.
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

// TCP and UDP frame assembler: frames are cut at chunk boundaries. A chunk of
// 9 bytes or fewer is dropped; one starting with 0xA5 opens a frame; others
// extend an open frame; a chunk whose last byte is 0x5A completes it.
// A frame that outgrows one record is dropped and the assembler reset.
template <class Rec>
class ChunkAssembler {
public:
    static constexpr size_t MIN_CHUNK = 10;

    explicit ChunkAssembler(size_t frameListLimit) : frames(frameListLimit) {}

    // Returns true when the chunk ends any wait for a card answer (it opened
    // or extended a frame).
    bool feed(const unsigned char* p, size_t n, const typename Rec::Origin& from) {
        if (n < MIN_CHUNK) return false;
        bool touched = false;
        if (p[0] == protocol_phy::FRAME_START) {
            touched = true;
            inFrame_ = true;
            acc_.clear();
            append(p, n);
        } else if (inFrame_) {
            touched = true;
            append(p, n);
        }
        if (p[n - 1] == protocol_phy::FRAME_END && inFrame_) {
            inFrame_ = false;
            if (Rec* r = frames.emplace()) {
                std::memcpy(r->data, acc_.data(), acc_.size());
                r->len = static_cast<decltype(r->len)>(acc_.size());
                r->setOrigin(from);
            }
            acc_.clear();
        }
        return touched;
    }
    unsigned long oversized() const { return oversized_; }

    BoundedList<Rec> frames;   // complete frames, oldest first

private:
    void append(const unsigned char* p, size_t n) {
        if (acc_.size() + n > sizeof(Rec::data)) {
            ++oversized_;
            inFrame_ = false;
            acc_.clear();
            acc_.shrink_to_fit();
            return;
        }
        acc_.insert(acc_.end(), p, p + n);
    }
    std::string acc_;
    bool inFrame_ = false;
    unsigned long oversized_ = 0;
};

