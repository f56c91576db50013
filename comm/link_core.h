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
    LINK_WAITING_CARDS = 1,   // a body went to the cards; polling for the answer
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

    // How long a thread's pass may wait for input (input and the transport's
    // stop end the wait at once): short while a pass-through waits (the
    // interrupt service is polled every pass), no limit when idle.
    static constexpr unsigned POLL_WAIT_US = 1000;
    unsigned untilInput() const { return state == LINK_WAITING_CARDS ? POLL_WAIT_US : socket_util::WAIT_FOREVER; }

    // How many 10 ms ticks a frame that waits behind a pass-through gives
    // the cards to answer before it ends the wait: their answer comes a
    // round trip after the pass that sent the body, which may be after the
    // next pass.
    static constexpr unsigned CARDS_ANSWER_TICKS = 2;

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

    // When the body now awaited went to the cards (G_timeTicks).
    unsigned int cardsAskedTick_ = 0;
    bool cardsHadTheirTime() const { return Utils::getTimeSpace(cardsAskedTick_) >= CARDS_ANSWER_TICKS; }

private:
    std::vector<unsigned char> body_;
    std::vector<unsigned char> out_;
    unsigned long overlong_ = 0;   // logged so far
    RepeatedLog refusals_;
};

// The step with its reply list, for one record type.
template <class Rec>
class LinkCore : public LinkStep {
public:
    using Origin = typename Rec::Origin;

    LinkCore(const TransportProfile& p) : LinkStep(p, sizeof(Rec::data)) {}

    // Handles one complete frame that came from `from`. A frame that fails
    // its check marks nothing; a command that reaches the receiving cards
    // also holds their operations.
    void handleFrame(const unsigned char* frame, size_t len, const Origin& from) {
        startup::waitImageLoaded();
        const unsigned int L = decode(frame, len);
        if (!L) return;
        frameChecked(from);
        // The next frame ends a wait for the cards, after their answer when
        // it is there.
        endCardWait();
        noteCommand();
        unsigned char* b = body();
        if (frame_body::isPassThrough(b)) {
            // The cards are reached through the FPGA manager: none while
            // the program is still making it (the PC hears nothing, as from
            // absent cards).
            if (!startup::ready()) return;
            state = LINK_WAITING_CARDS;
            card_link::noteCardCommand();
            card_link::Lock lock;
            answerTo_ = from;
            card_link::setAnswerReady(false);
            g_passby_trans_port = profile.passbyCode;
            card_link::passToCards(L, b);
            cardsAskedTick_ = G_timeTicks;
            return;
        }
        state = LINK_DISPATCHED;
        const unsigned long startedBefore = card_link::sendsStartedHere();
        const size_t n = dispatch(L);
        if (card_link::sendsStartedHere() != startedBefore) card_link::noteCardCommand();
        // The reply becomes the only record of the list; with no reply the
        // list is emptied, so a late card answer is never sent in its place.
        std::list<Rec> fresh;
        if (n) {
            fresh.emplace_back();
            std::memcpy(fresh.front().data, framed(), n);
            fresh.front().len = static_cast<decltype(fresh.front().len)>(n);
            fresh.front().setOrigin(from);
        }
        card_link::Lock lock;
        replies_.swap(fresh);
        // `fresh` now holds what the list had; it is freed after the lock.
    }

    // The send step of every pass: while cards are awaited, poll the
    // interrupt service and send their answer once it is queued; after a
    // dispatch, send the reply (if any) and go idle.
    void sendStep() {
        const int s = state;
        if (s == LINK_IDLE) return;
        std::list<Rec> out;
        {
            card_link::Lock lock;
            if (s == LINK_WAITING_CARDS) {
                if (!takeCardAnswer(out)) return;
            } else {
                out.swap(replies_);
            }
        }
        for (const Rec& r : out) sendRecord(r);
        state = LINK_IDLE;
    }

    // Ends a wait for the cards' answer for other work: an answer already
    // there, in the FPGA or in the reply list, is sent first. One that
    // comes later finds no transport waiting and is dropped by the answer
    // step, rather than put in the reply list over the next frame's reply.
    void endCardWait() {
        if (state != LINK_WAITING_CARDS) return;
        std::list<Rec> out;
        {
            card_link::Lock lock;
            if (!takeCardAnswer(out) && g_passby_trans_port == profile.passbyCode)
                g_passby_trans_port = PASSBY_NONE;
        }
        for (const Rec& r : out) sendRecord(r);
        state = LINK_IDLE;
    }

    // Answer step entry (fpga_manage::irq_mutex held by the caller).
    bool queueAnswer(const unsigned char* p, unsigned int len) {
        std::list<Rec> fresh(1);
        Rec& r = fresh.front();
        const size_t n = encodeInto(answerBuf_, p, len);
        if (!n || n > sizeof r.data) return false;
        std::memcpy(r.data, answerBuf_.data(), n);
        r.len = static_cast<decltype(r.len)>(n);
        r.setOrigin(answerTo_);
        replies_.swap(fresh);
        card_link::setAnswerReady(true);
        return true;
    }

protected:
    // Writes one record to its link; the transport's back-end.
    virtual int sendRecord(const Rec& r) = 0;
    // A frame from `from` passed its check, before it is served.
    virtual void frameChecked(const Origin&) {}

    // With card_link::Lock held, while the cards are awaited: services the
    // FPGA's interrupt and, when their answer is queued, moves it to `out`.
    bool takeCardAnswer(std::list<Rec>& out) {
        card_link::serviceInterrupt();
        if (!card_link::answerReady() || replies_.empty()) return false;
        card_link::setAnswerReady(false);
        out.swap(replies_);
        return true;
    }

    // Marks a PC command for the FPGA manager's idle tasks.
    static void noteCommand();

    Origin answerTo_{};        // where a card answer goes (under irq_mutex)
    std::list<Rec> replies_;   // changed only under irq_mutex

private:
    std::vector<unsigned char> answerBuf_;
};

// TCP, UDP and the serial ports: reads are cut into frames (by the UDP
// port's FrameAssembly, or the StreamAssembly of each TCP connection and
// serial port) into the list of complete frames; one complete frame is
// handled per pass. A frame in the list ends a wait for the cards' answer
// once their answer is sent or they have had CARDS_ANSWER_TICKS to give it,
// whichever comes first.
template <class Rec>
class ChunkLink : public LinkCore<Rec> {
public:
    static constexpr size_t FRAME_LIST_LIMIT = 64;

    explicit ChunkLink(const TransportProfile& p) : LinkCore<Rec>(p) {}

    // How long the next pass may wait for input (its stop ends the wait): not
    // at all while a complete frame waits for its turn, except for the
    // cards' answer (polled every POLL_WAIT_US).
    unsigned untilInput() const {
        return !frames.empty() && this->state != LINK_WAITING_CARDS ? 0 : LinkStep::untilInput();
    }

    // The send step (the cards' answer, when they are awaited), then the
    // oldest complete frame, when no wait for the cards holds it, and its
    // send step.
    void serveFrames() {
        this->sendStep();
        if (!frames.empty() && this->state == LINK_WAITING_CARDS && this->cardsHadTheirTime()) this->endCardWait();
        if (frames.empty() || this->state != LINK_IDLE) return;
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
