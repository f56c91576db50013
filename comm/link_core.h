// The protocol core every transport shares: the one step that checks a
// complete frame (cut by frame_scanners.h), passes it to the receiving cards
// or dispatches it, and replies. A transport is a thin back-end around it: it opens its link,
// receives, and sends one record; what differs between the four (dispatcher
// channel, pass-through code, reply when the handler returns 0, record size)
// is the data of a TransportProfile.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "comm/card_link.h"
#include "comm/frame_body.h"
#include "comm/frame_scanners.h"
#include "comm/message_deal.h"
#include "comm/protocol_phy.h"
#include "comm/socket_util.h"
#include "comm/transport_records.h"
#include "core/global.h"
#include "core/logMsg.h"
#include "core/startup.h"
#include "core/utils.h"

struct TransportProfile {
    const char* name;        // for log lines
    uint8_t channel;         // dispatcher channel
    uint8_t passbyCode;      // g_passby_trans_port while a pass-through waits
    bool replyWhenEmpty;     // a handler result of 0 still gets the header reply
    size_t maxFrame;         // largest frame one send may carry
};

// Transport states.
enum LinkState : int {
    LINK_IDLE = 0,
    LINK_DISPATCHED = 2,      // a body went to the dispatcher; its reply waits
};

// What the one step shares between the transports and does not depend on the
// record type: decode and check, dispatch, reply framing.
class LinkStep {
public:
    explicit LinkStep(const TransportProfile& profile, size_t frameCapacity);
    virtual ~LinkStep();

    // Decodes a complete frame into the body buffer and checks it; the body
    // length L (check byte included), or 0 when the frame is dropped.
    unsigned int decode(const unsigned char* frame, size_t len);
    unsigned char* body() { return body_.data(); }
    // Runs the dispatcher on the decoded body of length L and frames the
    // reply; its length, or 0 when there is none (handler result 0 and no
    // header reply for this transport, or a reply too big to send).
    size_t dispatch(unsigned int L);
    // Frames the len-byte body at p; the frame length, or 0 when it does not
    // fit one send of this transport.
    size_t encode(const unsigned char* p, unsigned int len);
    const unsigned char* framed() const { return out_.data(); }

    // How long a thread's pass may wait for input: no limit (input, a card
    // answer handed over and the transport's stop end the wait at once).
    static unsigned untilInput() { return socket_util::WAIT_FOREVER; }

    // Logs frames dropped for running past the largest frame this link
    // takes; `count` is the link's running count of them.
    void noteOverlong(unsigned long count);

    const TransportProfile& profile;
    protocol_phy* phy;
    message_deal* deal;
    std::atomic<int> state{LINK_IDLE};
    std::atomic<unsigned long> droppedFrames{0};
    std::atomic<unsigned long> droppedReplies{0};

protected:
    // Frame coder used by the answer step from another thread: a second
    // output buffer, so it never shares one with this transport's replies.
    size_t encodeInto(std::vector<unsigned char>& out, const unsigned char* p, unsigned int len) const;

private:
    std::vector<unsigned char> body_;
    std::vector<unsigned char> out_;
    unsigned long overlong_ = 0;   // logged so far
    RepeatedLog refusals_;
};

// The step with its reply list, for one record type.
//
// A body for the receiving cards goes to them and the transport goes on with
// its next frame at once: it does not wait for their answer. The answer,
// whenever it comes within the FPGA manager's limit and no newer
// pass-through has taken the wait, is framed by the answer step (on the
// thread that served the FPGA's interrupt) for the client that asked, and the
// transport is woken to send it.
template <class Rec>
class LinkCore : public LinkStep {
public:
    using Origin = typename Rec::Origin;
    // Card answers not yet sent (one per pass-through at most).
    static constexpr size_t CARD_ANSWER_LIMIT = 8;

    LinkCore(const TransportProfile& p) : LinkStep(p, sizeof(Rec::data)) {}

    // Handles one complete frame that came from `from`. A frame that fails
    // its check marks nothing; a command that reaches the receiving cards
    // also holds their operations.
    void handleFrame(const unsigned char* frame, size_t len, const Origin& from) {
        startup::waitImageLoaded();
        const unsigned int L = decode(frame, len);
        if (!L) return;
        frameChecked(from);
        noteCommand();
        unsigned char* b = body();
        if (frame_body::isPassThrough(b)) {
            // The cards are reached through the FPGA manager: none while
            // the program is still making it (the PC hears nothing, as from
            // absent cards).
            if (!startup::ready()) return;
            card_link::noteCardCommand();
            card_link::Lock lock;
            answerTo_ = from;
            card_link::passToCards(profile.passbyCode, L, b);
            return;
        }
        state = LINK_DISPATCHED;
        const unsigned long startedBefore = card_link::sendsStartedHere();
        const size_t n = dispatch(L);
        if (card_link::sendsStartedHere() != startedBefore) card_link::noteCardCommand();
        // The reply becomes the only record of the list.
        replies_.clear();
        if (n) {
            replies_.emplace_back();
            std::memcpy(replies_.front().data, framed(), n);
            replies_.front().len = static_cast<decltype(replies_.front().len)>(n);
            replies_.front().setOrigin(from);
        }
    }

    // The send step of every pass: the cards' answers handed over since the
    // last pass, then the reply of a dispatched frame, if any.
    void sendStep() {
        std::list<Rec> out;
        if (answersWaiting_) {
            std::lock_guard lock(answersMutex_);
            out.swap(cardAnswers_);
            answersWaiting_ = false;
        }
        if (!out.empty()) card_link::setAnswerReady(false);
        if (state == LINK_DISPATCHED) {
            out.splice(out.end(), replies_);
            state = LINK_IDLE;
        }
        for (const Rec& r : out) sendRecord(r);
    }

    // Answer step entry (fpga_manage::irq_mutex held by the caller): frames
    // the cards' answer for the client whose pass-through waits and wakes
    // this transport's thread to send it.
    bool queueAnswer(const unsigned char* p, unsigned int len) {
        std::list<Rec> fresh(1);
        Rec& r = fresh.front();
        const size_t n = encodeInto(answerBuf_, p, len);
        if (!n || n > sizeof r.data) return false;
        std::memcpy(r.data, answerBuf_.data(), n);
        r.len = static_cast<decltype(r.len)>(n);
        r.setOrigin(answerTo_);
        {
            std::lock_guard lock(answersMutex_);
            if (cardAnswers_.size() >= CARD_ANSWER_LIMIT) cardAnswers_.pop_front();
            cardAnswers_.splice(cardAnswers_.end(), fresh);
            answersWaiting_ = true;
        }
        wakeForAnswer();
        return true;
    }

protected:
    // Writes one record to its link; the transport's back-end.
    virtual int sendRecord(const Rec& r) = 0;
    // A frame from `from` passed its check, before it is served.
    virtual void frameChecked(const Origin&) {}
    // Ends the transport thread's wait for input (any thread): a card
    // answer waits to be sent.
    virtual void wakeForAnswer() = 0;

    // Marks a PC command for the FPGA manager's idle tasks.
    static void noteCommand();

    Origin answerTo_{};        // where a card answer goes (under irq_mutex)
    std::list<Rec> replies_;   // the dispatched frame's reply (this transport's thread)

private:
    std::vector<unsigned char> answerBuf_;   // under irq_mutex
    lock_rank::Mutex answersMutex_{"a transport's card answers", lock_rank::Rank::CardAnswers};
    std::list<Rec> cardAnswers_;             // under answersMutex_
    std::atomic<bool> answersWaiting_{false};   // set with cardAnswers_, looked at without the lock
};

// TCP, UDP and the serial ports: reads are cut into frames (by the UDP
// port's FrameAssembly, or the StreamAssembly of each TCP connection and
// serial port) into the list of complete frames; one complete frame is
// handled per pass.
template <class Rec>
class ChunkLink : public LinkCore<Rec> {
public:
    static constexpr size_t FRAME_LIST_LIMIT = 64;

    explicit ChunkLink(const TransportProfile& p) : LinkCore<Rec>(p) {}

    // How long the next pass may wait for input (its stop and a card answer
    // end the wait): not at all while a complete frame waits for its turn.
    unsigned untilInput() const { return frames.empty() ? LinkStep::untilInput() : 0; }

    // The card answers that came, then the oldest complete frame and its
    // send step.
    void serveFrames() {
        this->sendStep();
        if (frames.empty()) return;
        std::list<Rec> taken;
        frames.takeFront(taken);
        const Rec& f = taken.front();
        this->handleFrame(f.data, f.len, f.origin());
        this->sendStep();
    }

    BoundedList<Rec> frames{FRAME_LIST_LIMIT};   // complete frames, oldest first
};

template <class Rec>
void LinkCore<Rec>::noteCommand() {
    pc_cmd.set(G_timeTicks.load());
}
