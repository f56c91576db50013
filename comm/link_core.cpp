#include "link_core.h"

#include <cstdio>

#include "core/logMsg.h"
#include "core/utils.h"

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
    if (!L) {
        ++droppedFrames;
        if (g_debugSwitch == 254) std::printf("\n frame error!!!!!!!");
        return 0;
    }
    return L;
}

size_t LinkStep::dispatch(unsigned int L) {
    unsigned char* b = body_.data();
    const int N = deal->message_group_deal(b, L - 1, profile.channel);
    if (N == message_deal::NO_ANSWER || (N <= 0 && !profile.replyWhenEmpty)) return 0;
    const unsigned int n = N > 0 ? static_cast<unsigned>(N) : 0;
    if (n + frame_body::REPLY_OVERHEAD > body_.size()) {
        ++droppedReplies;
        writeLogMsg(LOG_ERROR, std::string(profile.name) + ": reply of " + std::to_string(n) +
                                   " bytes overruns the body buffer, dropped");
        return 0;
    }
    protocol_phy::swap_phy_head(b);
    b[n + frame_body::HEADER_SIZE] = Utils::BCC(b, n + frame_body::HEADER_SIZE);
    return encode(b, n + frame_body::REPLY_OVERHEAD);
}

size_t LinkStep::encode(const unsigned char* p, unsigned int len) {
    const size_t n = encodeInto(out_, p, len);
    if (!n) {
        ++droppedReplies;
        writeLogMsg(LOG_ERROR, std::string(profile.name) + ": reply of " + std::to_string(len) +
                                   " bytes does not fit one send, dropped");
    }
    return n;
}

size_t LinkStep::encodeInto(std::vector<unsigned char>& out, const unsigned char* p,
                            unsigned int len) const {
    if (out.size() < protocol_phy::frameCapacity(len)) out.resize(protocol_phy::frameCapacity(len));
    unsigned char flag = 0;
    const size_t n = phy->data_re_transf_meaning(out.data(), p, len, &flag);
    return n <= profile.maxFrame ? n : 0;
}

void LinkStep::noteOverlong(unsigned long count) {
    if (count == overlong_) return;
    const unsigned long n = count - overlong_;
    overlong_ = count;
    refusals_.write(LOG_WARNING, "overlong",
                    std::string(profile.name) + ": a frame longer than " + std::to_string(body_.size()) +
                        " bytes was dropped",
                    n);
}
