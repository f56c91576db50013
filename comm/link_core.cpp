/*
 * Turns one received frame into one framed reply, using the same code for each transport. decode
 * leaves the checked body in body_, and dispatch or refusal then builds the reply over that same
 * buffer and frames it into out_, so decode must succeed first and the reply must be copied out
 * before the next one. serve holds no state of its own, which lets the slow-request thread run it
 * with separate buffers while this transport goes on.
 */
#include "link_core.h"

#include <cstdio>

#include "core/logMsg.h"
#include "core/utils.h"

// The profile is kept by reference and must outlive the step. out_ starts at the framed size of a
// full body.
LinkStep::LinkStep(const TransportProfile& p, size_t frameCapacity)
    : profile(p), phy(new protocol_phy()), deal(new message_deal()),
      body_(frameCapacity), out_(protocol_phy::frameCapacity(frameCapacity)) {
    deal->body_capacity = body_.size();
    deal->frame_room = profile.maxFrame;
    card_link::registerAnswerEntries();
}

LinkStep::~LinkStep() {
    delete deal;
    delete phy;
}

unsigned int LinkStep::decode(const unsigned char* frame, size_t len) {
    // A body shorter than the header and its check byte is not a command.
    const unsigned int L = len <= body_.size() ? phy->checked_body(frame, body_.data(), static_cast<unsigned>(len),
                                                                   frame_body::REPLY_OVERHEAD)
                                               : 0;
    // 0 stands for a dropped frame, so callers must stop here: dispatch passes on L - 1, which
    // would wrap around for an unsigned 0.
    if (!L) {
        ++droppedFrames;
        if (g_debugSwitch == 254) std::printf("\n frame error!!!!!!!");
        return 0;
    }
    return L;
}

size_t LinkStep::dispatch(unsigned int L) {
    // serve counts into a plain variable because its callers keep totals differently: here an
    // atomic member, in a slow request the job's own field.
    unsigned long dropped = 0;
    const size_t n = serve(*deal, *phy, profile, body_.data(), body_.size(), L, out_, dropped);
    droppedReplies += dropped;
    return n;
}

size_t LinkStep::refusal() {
    unsigned char* b = body_.data();
    // The status overwrites the first byte after the header, while the request's header is reused
    // for the reply.
    b[frame_body::HEADER_SIZE] = frame_body::STATUS_REFUSED;
    protocol_phy::swap_phy_head(b);
    constexpr unsigned n = 1;   // the status byte
    b[frame_body::HEADER_SIZE + n] = Utils::BCC(b, frame_body::HEADER_SIZE + n);
    return frameInto(*phy, profile, out_, b, n + frame_body::REPLY_OVERHEAD);
}

namespace {
void logDropped(const TransportProfile& profile, unsigned n, const char* why) {
    writeLogMsg(LOG_ERROR, std::string(profile.name) + ": reply of " + std::to_string(n) + " bytes " + why + ", dropped");
}
}  // namespace

size_t LinkStep::serve(message_deal& deal, const protocol_phy& phy, const TransportProfile& profile,
                       unsigned char* b, size_t capacity, unsigned int L, std::vector<unsigned char>& out,
                       unsigned long& dropped) {
    deal.body_capacity = capacity;
    deal.frame_room = profile.maxFrame;
    const unsigned long startedBefore = card_link::sendsStartedHere();
    const int N = deal.message_group_deal(b, L - 1, profile.channel);
    // A command that started a send on an output port holds the card operations too.
    if (card_link::sendsStartedHere() != startedBefore) card_link::noteCardCommand();
    // With replyWhenEmpty set, a result of 0 or below, other than NO_ANSWER, continues as n = 0
    // and sends just header and check byte.
    if (N == message_deal::NO_ANSWER || (N <= 0 && !profile.replyWhenEmpty)) return 0;
    const unsigned int n = N > 0 ? static_cast<unsigned>(N) : 0;
    // Tested before the check byte is stored behind the n data bytes.
    if (n + frame_body::REPLY_OVERHEAD > capacity) {
        ++dropped;
        logDropped(profile, n, "overruns the body buffer");
        return 0;
    }
    protocol_phy::swap_phy_head(b);
    b[n + frame_body::HEADER_SIZE] = Utils::BCC(b, n + frame_body::HEADER_SIZE);
    const size_t framed = frameInto(phy, profile, out, b, n + frame_body::REPLY_OVERHEAD);
    if (!framed) {
        ++dropped;
        logDropped(profile, n + frame_body::REPLY_OVERHEAD, "does not fit one send");
    }
    return framed;
}

size_t LinkStep::frameInto(const protocol_phy& phy, const TransportProfile& profile, std::vector<unsigned char>& out,
                           const unsigned char* p, unsigned int len) {
    if (out.size() < protocol_phy::frameCapacity(len)) out.resize(protocol_phy::frameCapacity(len));
    unsigned char flag = 0;
    const size_t n = phy.data_re_transf_meaning(out.data(), p, len, &flag);
    // The framed length is known only after encoding, so the limit is tested on the result.
    return n <= profile.maxFrame ? n : 0;
}

void LinkStep::noteParkFull(unsigned long count) {
    if (count == parkLogged_) return;
    const unsigned long n = count - parkLogged_;
    parkLogged_ = count;
    refusals_.write(LOG_WARNING, "parked",
                    std::string(profile.name) + ": a frame behind its peer's slow request found no room and was dropped",
                    n);
}

void LinkStep::noteOverlong(unsigned long count) {
    if (count == overlong_) return;
    const unsigned long n = count - overlong_;
    // Remembering the running total makes each drop count once: 5 after 3 logged reports n = 2.
    overlong_ = count;
    refusals_.write(LOG_WARNING, "overlong",
                    std::string(profile.name) + ": a frame longer than " + std::to_string(body_.size()) +
                        " bytes was dropped",
                    n);
}
