// The protocol core every transport shares: the one step that checks a
// complete frame (cut by frame_scanners.h), passes it to the receiving cards
// or dispatches it, and replies. A transport is a thin back-end around it: it opens its link,
// receives, and sends one record; what differs between the four (dispatcher
// channel, pass-through code, reply when the handler returns 0, record size)
// is the data of a TransportProfile.
#pragma once

#include <algorithm>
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
#include "comm/slow_requests.h"
#include "comm/socket_util.h"
#include "comm/transport_records.h"
#include "core/global.h"
#include "core/logMsg.h"
#include "core/startup.h"
#include "core/utils.h"
#include "platform/lock_rank.h"

struct TransportProfile {
    const char* name;        // for log lines
    uint8_t channel;         // dispatcher channel
    uint8_t passbyCode;      // names the transport of a pass-through's asker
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
    // Frames the reply that refuses the decoded body (status byte 1, as the
    // dispatcher's handlers refuse); its length.
    size_t refusal();
    // The same for any thread, with its own dispatcher, codec and buffers:
    // the body of length L in a buffer of `capacity` bytes, the frame into
    // `out`; a reply too big to send counts in `dropped`.
    static size_t serve(message_deal& deal, const protocol_phy& phy, const TransportProfile& profile,
                        unsigned char* body, size_t capacity, unsigned int L, std::vector<unsigned char>& out,
                        unsigned long& dropped);
    size_t bodyCapacity() const { return body_.size(); }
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
    size_t encodeInto(std::vector<unsigned char>& out, const unsigned char* p, unsigned int len) const {
        return frameInto(*phy, profile, out, p, len);
    }
    static size_t frameInto(const protocol_phy& phy, const TransportProfile& profile, std::vector<unsigned char>& out,
                            const unsigned char* p, unsigned int len);
    // Logs frames dropped for want of room behind their asker's slow request.
    void noteParkFull(unsigned long count);

private:
    std::vector<unsigned char> body_;
    std::vector<unsigned char> out_;
    unsigned long overlong_ = 0;   // logged so far
    unsigned long parkLogged_ = 0;   // logged so far
    RepeatedLog refusals_;
};

// The step with its reply list, for one record type.
//
// A body for the receiving cards goes to them and the transport goes on with
// its next frame at once: it does not wait for their answer, nor for a busy
// port pair (the FPGA manager sends a pass-through that has to wait in its
// turn; one past what may wait is answered as refused). The FPGA manager
// keeps the pass-through with the client that asked; the answer, whenever it
// comes within the manager's limit, is framed by the answer step (on the
// thread that served the FPGA's interrupt) for that client, and the
// transport is woken to send it.
//
// A request that waits for slow work (message_deal::waits_for_slow_work) is
// served by the slow-request thread (slow_requests.h) and the transport goes
// on with its other peers' frames. Its answer, framed for this transport in
// a slot of the request's own, comes back here and is sent from the
// transport's thread. The asker's later frames wait until that answer is
// out, so that each asker has its answers in the order of its requests: a
// TCP client and a serial port are not read meanwhile; a UDP peer's frames
// are parked (at most PARK_PER_ASKER of them, PARK_LIMIT in all; further
// ones are dropped).
template <class Rec>
class LinkCore : public LinkStep {
public:
    using Origin = typename Rec::Origin;
    // Card answers not yet sent (one per pass-through at most).
    static constexpr size_t CARD_ANSWER_LIMIT = PcAnswerTable::CAPACITY;
    // Slow requests served apart at a time, one an asker at most: as many as
    // the TCP server has clients.
    static constexpr size_t SLOW_LIMIT = 16;
    static constexpr size_t PARK_LIMIT = 64;
    static constexpr size_t PARK_PER_ASKER = 16;

    // The asker of a pass-through from `from` on this transport.
    PcAsker askerOf(const Origin& from) const {
        static_assert(sizeof(Origin) <= PcAsker::WHERE_SIZE, "an origin fits the asker's bytes");
        PcAsker a;
        a.code = profile.passbyCode;
        Rec::pack(from, a.where.data());
        return a;
    }

    LinkCore(const TransportProfile& p)
        : LinkStep(p, sizeof(Rec::data)), slowAnswers_(std::make_shared<SlowAnswers>(this)) {}
    ~LinkCore() override { slowWorkGone(); }

    // Whether `from` waits for the answer of its slow request, with its
    // later frames behind it.
    bool askerWaiting(const Origin& from) const {
        return std::any_of(slow_.begin(), slow_.end(), [&](const auto& j) { return sameOrigin(j->from, from); }) ||
               std::any_of(parked_.begin(), parked_.end(), [&](const Rec& r) { return sameOrigin(r.origin(), from); });
    }
    // Slow requests taken whose answers have not gone out (any thread may
    // look).
    size_t slowInFlight() const { return slowInFlight_; }
    // Slow requests taken so far (this transport's thread).
    unsigned long slowTaken() const { return slowTaken_; }

    // Handles one complete frame that came from `from`. A frame that fails
    // its check marks nothing; a command that reaches the receiving cards
    // also holds their operations. False, with nothing done, for a slow
    // request while every slot for one is taken: the frame waits.
    bool handleFrame(const unsigned char* frame, size_t len, const Origin& from) {
        startup::waitImageLoaded();
        const unsigned int L = decode(frame, len);
        if (!L) return true;
        frameChecked(from);
        noteCommand();
        unsigned char* b = body();
        if (frame_body::isPassThrough(b)) {
            // The cards are reached through the FPGA manager: none while
            // the program is still making it (the PC hears nothing, as from
            // absent cards).
            if (!startup::ready()) return true;
            card_link::noteCardCommand();
            // Refused when its asker has as many waiting for their turn as
            // may wait: told so, as a refused command is.
            if (card_link::passToCards(askerOf(from), L, b) == PcPass::Refused) replyRefused(from);
            return true;
        }
        if (message_deal::waits_for_slow_work(b, L - 1)) return serveApart(from, L);
        state = LINK_DISPATCHED;
        setReply(dispatch(L), from);
        return true;
    }

    // The reply that refuses the decoded body (status 1), sent as a
    // dispatched frame's.
    void replyRefused(const Origin& from) {
        state = LINK_DISPATCHED;
        setReply(refusal(), from);
    }
    // The framed reply of `n` bytes (none: 0) becomes the only record of
    // the list.
    void setReply(size_t n, const Origin& from) {
        replies_.clear();
        if (!n) return;
        replies_.emplace_back();
        std::memcpy(replies_.front().data, framed(), n);
        replies_.front().len = static_cast<decltype(replies_.front().len)>(n);
        replies_.front().setOrigin(from);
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
        if (state == LINK_DISPATCHED) {
            out.splice(out.end(), replies_);
            state = LINK_IDLE;
        }
        for (const Rec& r : out) sendRecord(r);
        if (slowAnswers_->waiting) sendSlowAnswers();
    }

    // Answer step entry (fpga_manage::irq_mutex held by the caller): frames
    // the cards' answer for the client that asked (`asker`, of this
    // transport) and wakes this transport's thread to send it.
    bool queueAnswer(const unsigned char* p, unsigned int len, const PcAsker& asker) {
        std::list<Rec> fresh(1);
        Rec& r = fresh.front();
        const size_t n = encodeInto(answerBuf_, p, len);
        if (!n || n > sizeof r.data) return false;
        std::memcpy(r.data, answerBuf_.data(), n);
        r.len = static_cast<decltype(r.len)>(n);
        r.setOrigin(Rec::unpack(asker.where.data()));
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
    // answer or a slow request's answer waits to be sent.
    virtual void wakeForAnswer() = 0;
    // Whether the asker waits for its slow request's answer, with its later
    // frames behind it: a transport that can leave its frames unread (a TCP
    // client) does so meanwhile.
    virtual void askerWaits(const Origin&, bool) {}
    // The transport going away, first thing in its destructor: once it
    // returns, no slow request's answer is handed to it or wakes it (the
    // requests still running complete; their answers are dropped).
    void slowWorkGone() {
        std::lock_guard lock(slowAnswers_->mutex);
        slowAnswers_->owner = nullptr;
    }

    // A frame that waits behind its asker's slow request (or for a slot):
    // parked, or dropped when its asker or the transport has no room left.
    void park(std::list<Rec>& taken) {
        const Origin from = taken.front().origin();
        const auto mine = std::count_if(parked_.begin(), parked_.end(),
                                        [&](const Rec& r) { return sameOrigin(r.origin(), from); });
        if (parked_.size() >= PARK_LIMIT || size_t(mine) >= PARK_PER_ASKER) {
            noteParkFull(++parkDropped_);
            return;
        }
        parked_.splice(parked_.end(), taken);
        askerWaits(from, true);
    }
    // The oldest parked frame whose asker no longer waits for an answer,
    // while a slot for a slow request is free: false when there is none.
    bool takeParked(std::list<Rec>& taken) {
        const auto it = readyParked();
        if (it == parked_.end()) return false;
        taken.splice(taken.end(), parked_, it);
        return true;
    }
    bool parkedReady() const { return readyParked() != parked_.end(); }
    // Tells a transport whether the asker still waits.
    void settleAsker(const Origin& from) { askerWaits(from, askerWaiting(from)); }

    // Marks a PC command for the FPGA manager's idle tasks.
    static void noteCommand();

    std::list<Rec> replies_;   // the dispatched frame's reply (this transport's thread)

private:
    struct SlowJob;
    // Where the slow-request thread hands the answers back; shared with the
    // requests still running, so that it outlives a transport gone first.
    struct SlowAnswers {
        explicit SlowAnswers(LinkCore* o) : owner(o) {}
        // A request's answer is ready: handed to the transport, which is
        // woken to send it; dropped once the transport is going away.
        void finished(std::shared_ptr<SlowJob> job) {
            std::lock_guard lock(mutex);
            if (!owner) return;
            done.push_back(std::move(job));
            waiting = true;
            owner->wakeForAnswer();
        }
        lock_rank::Mutex mutex{"a transport's slow answers", lock_rank::Rank::SlowAnswers};
        LinkCore* owner;                              // under mutex; null once the transport goes
        std::vector<std::shared_ptr<SlowJob>> done;   // under mutex
        std::atomic<bool> waiting{false};             // set with done, looked at without the lock
    };
    // One slow request: its body, and its answer framed for this transport.
    struct SlowJob : slow_requests::Job, std::enable_shared_from_this<SlowJob> {
        SlowJob(std::shared_ptr<SlowAnswers> to, const TransportProfile& p, const Origin& asker,
                const unsigned char* b, unsigned int length, size_t capacity)
            : box(std::move(to)), profile(p), from(asker), body(b, b + length), L(length) {
            body.resize(capacity);
        }
        void run(message_deal& deal, protocol_phy& phy) override {
            std::vector<unsigned char> out;
            const size_t n = LinkStep::serve(deal, phy, profile, body.data(), body.size(), L, out, dropped);
            std::vector<unsigned char>().swap(body);
            if (n) {
                answer.emplace_back();
                std::memcpy(answer.front().data, out.data(), n);
                answer.front().len = static_cast<decltype(answer.front().len)>(n);
                answer.front().setOrigin(from);
            }
            box->finished(this->shared_from_this());
        }
        std::shared_ptr<SlowAnswers> box;
        const TransportProfile& profile;
        const Origin from;
        std::vector<unsigned char> body;
        const unsigned int L;
        unsigned long dropped = 0;
        std::list<Rec> answer;   // none when the request has no reply
    };

    // Hands the decoded body of length L to the slow-request thread; false
    // when every slot is taken.
    bool serveApart(const Origin& from, unsigned int L) {
        if (slow_.size() >= SLOW_LIMIT) return false;
        auto job = std::make_shared<SlowJob>(slowAnswers_, profile, from, body(), L, bodyCapacity());
        slow_.push_back(job);
        slowInFlight_ = slow_.size();
        ++slowTaken_;
        askerWaits(from, true);
        slow_requests::submit(std::move(job));
        return true;
    }
    // Sends the answers of slow requests that came back.
    void sendSlowAnswers() {
        std::vector<std::shared_ptr<SlowJob>> done;
        {
            std::lock_guard lock(slowAnswers_->mutex);
            done.swap(slowAnswers_->done);
            slowAnswers_->waiting = false;
        }
        for (const auto& job : done) {
            droppedReplies += job->dropped;
            if (!job->answer.empty()) sendRecord(job->answer.front());
            slow_.erase(std::find(slow_.begin(), slow_.end(), job));
            slowInFlight_ = slow_.size();
            settleAsker(job->from);
        }
    }
    typename std::list<Rec>::const_iterator readyParked() const {
        if (slow_.size() >= SLOW_LIMIT) return parked_.end();
        // The first parked frame of an asker without a slow request is its
        // oldest: the earlier ones of its asker were taken before it.
        return std::find_if(parked_.begin(), parked_.end(), [&](const Rec& r) {
            return std::none_of(slow_.begin(), slow_.end(), [&](const auto& j) { return sameOrigin(j->from, r.origin()); });
        });
    }

    std::shared_ptr<SlowAnswers> slowAnswers_;
    std::vector<std::shared_ptr<SlowJob>> slow_;   // taken, answer not sent (this transport's thread)
    std::list<Rec> parked_;                        // frames behind their asker's slow request (same)
    unsigned long parkDropped_ = 0;
    unsigned long slowTaken_ = 0;
    std::atomic<size_t> slowInFlight_{0};   // slow_'s size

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

    // How long the next pass may wait for input (its stop, a card answer
    // and a slow request's answer end the wait): not at all while a
    // complete frame waits for its turn.
    unsigned untilInput() const { return frames.empty() && !this->parkedReady() ? LinkStep::untilInput() : 0; }

    // The answers that came, then the oldest frame whose turn it is (a
    // parked one first) and its send step. A frame of an asker that waits
    // for a slow request's answer is parked behind it.
    void serveFrames() {
        this->sendStep();
        std::list<Rec> taken;
        const bool wasParked = this->takeParked(taken);
        if (!wasParked) {
            if (frames.empty()) return;
            frames.takeFront(taken);
            if (this->askerWaiting(taken.front().origin())) {
                this->park(taken);
                return;
            }
        }
        const Rec& f = taken.front();
        if (!this->handleFrame(f.data, f.len, f.origin())) {
            this->park(taken);
            return;
        }
        if (wasParked) this->settleAsker(f.origin());
        this->sendStep();
        frames.keep(taken);   // its record serves a later frame
    }

    // Records kept for later frames.
    static constexpr size_t FRAME_SPARES = 2;
    BoundedList<Rec> frames{FRAME_LIST_LIMIT, FRAME_SPARES};   // complete frames, oldest first
};

template <class Rec>
void LinkCore<Rec>::noteCommand() {
    pc_cmd.set(G_timeTicks.load());
}
