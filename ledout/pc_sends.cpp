// The PC's pass-throughs on their way to the cards: each is sent when its
// pair's receive RAM has room for its answer and the pair is free, in a fair
// turn between the askers, by the thread that serves the turns (the
// card-answer thread), never by a transport's thread waiting for a pair.
#include <algorithm>
#include <string>

#include "core/global.h"
#include "core/logMsg.h"
#include "core/utils.h"
#include "fpga_manage.h"

namespace {
uint32_t pairPorts(unsigned pair) { return 3u << (2 * pair); }

// The transports by their pass-through codes (set_pc_answer_entry's).
const char* transportName(uint8_t code) {
    static const char* const kNames[fpga_manage::PASSBY_CODES] = {"a transport", "the PC serial port", "TCP", "UDP",
                                                                  "the 4G module's port"};
    return kNames[code < fpga_manage::PASSBY_CODES ? code : 0];
}
}  // namespace

fpga_manage::pc_step fpga_manage::pc_send_now(pc_send& s, uint64_t nowUs) {
    if (!s.started) {
        // A chip in no state to answer: the frame is written for no one,
        // holding no place (one for all ports finds none up).
        if (!fpga_serves(0)) {
            if (!s.all) send_step(s.frame.data(), unsigned(s.frame.size()), s.port, 0, 0, true);
            return pc_step::sent;
        }
        // Its entry and a place of each of its pairs, all at once.
        if (!pc_answers.roomFor(s.asker)) return pc_step::no_room;
        uint32_t ports = 1u << s.port;
        if (s.all) {
            std::lock_guard image(para_image_mutex);
            ports = broadcast_ports(true);
        }
        for (unsigned k = 0; k < fpga_port::PAIRS; ++k) {
            const unsigned want = unsigned(__builtin_popcount(ports & pairPorts(k)));
            if (want && pc_answers.inFlight(pairPorts(k), nowUs) + pc_reserved_[k] + want > PC_PAIR_WINDOW)
                return pc_step::no_room;
        }
        for (unsigned k = 0; k < fpga_port::PAIRS; ++k) pc_reserved_[k] += unsigned(__builtin_popcount(ports & pairPorts(k)));
        s.id = pc_answers.open(s.asker, s.key, s.all, s.allCardsOfPort, nowUs);
        s.left = ports;
        s.started = true;
        // The card-answer thread watches the line from now: an answer may
        // come while the later ports of a broadcast are still sent.
        pc_answers_changed();
    }
    for (unsigned p = 0; p < fpga_port::COUNT; ++p) {
        if (!(s.left & (1u << p))) continue;
        if (s.all) mark_port(s.frame.data(), unsigned(s.frame.size()), p);
        const bool over = s.busySinceUs && send_wait_over(s.busySinceTick, nowUs - s.busySinceUs);
        if (!send_step(s.frame.data(), unsigned(s.frame.size()), p, 0, s.id, over)) {
            if (!s.busySinceUs) {
                s.busySinceUs = nowUs ? nowUs : 1;
                s.busySinceTick = G_timeTicks;
            }
            return pc_step::busy;
        }
        s.busySinceUs = 0;
        s.left &= ~(1u << p);
        --pc_reserved_[p / 2];
    }
    // The limit counts from the end of the sends.
    pc_answers.armed(s.id, nowUs, PC_ANSWER_LIMIT_US);
    pc_answers_changed();
    return pc_step::sent;
}

PcPass fpga_manage::pc_send_or_wait(pc_send s) {
    bool refused = false;
    std::string burst;   // the line that tells a burst of refusals, at its first
    {
        std::lock_guard lock(pc_send_mutex_);
        // At once when nothing waits before it.
        if (pc_turns_.empty() && pc_send_now(s, pf::monotonicUs()) == pc_step::sent) return PcPass::Waits;
        auto mine = std::find_if(pc_turns_.begin(), pc_turns_.end(),
                                 [&](const pc_asker_sends& a) { return a.asker == s.asker; });
        const bool full = pc_waiting_.load() >= PC_WAITING_LIMIT;
        // (one that has started, with its entry open, always waits)
        refused = !s.started && (full || (mine != pc_turns_.end() && mine->sends.size() >= PC_WAITING_PER_ASKER));
        if (!refused) {
            if (mine == pc_turns_.end()) mine = pc_turns_.insert(pc_turns_.end(), pc_asker_sends{s.asker, {}, false});
            mine->sends.push_back(std::move(s));
            mine->refusing = false;
            pc_all_refusing_ = false;
            ++pc_waiting_;
        } else if (full) {
            ++pc_refused_;
            if (!pc_all_refusing_)
                burst = std::to_string(PC_WAITING_LIMIT) +
                        " requests for the receiving cards wait their turn: further ones are refused";
            pc_all_refusing_ = true;
        } else {
            ++pc_refused_;
            if (!mine->refusing)
                burst = std::string("a peer on ") + transportName(mine->asker.code) + " has " +
                        std::to_string(PC_WAITING_PER_ASKER) +
                        " requests for the receiving cards waiting their turn: its further ones are refused";
            mine->refusing = true;
        }
    }
    if (!burst.empty()) writeLogMsg(LOG_WARNING, "pass-through: " + burst);
    if (refused) return PcPass::Refused;
    pc_answers_changed();
    return PcPass::Waits;
}

unsigned fpga_manage::serve_pc_sends() {
    if (!pc_waiting_.load()) return pf::LineWait::FOREVER;
    std::lock_guard lock(pc_send_mutex_);
    const uint64_t now = pf::monotonicUs();
    unsigned look = pf::LineWait::FOREVER;
    // Each asker in turn sends its oldest; one that sent goes to the back of
    // the round, one that cannot send keeps its place.
    for (bool sent = true; sent;) {
        sent = false;
        look = pf::LineWait::FOREVER;
        for (auto it = pc_turns_.begin(); it != pc_turns_.end();) {
            const pc_step step = pc_send_now(it->sends.front(), now);
            if (step != pc_step::sent) {
                if (step == pc_step::busy) look = fpga_port::SEND_LOOK_US;
                ++it;
                continue;
            }
            sent = true;
            it->sends.pop_front();
            --pc_waiting_;
            const auto next = std::next(it);
            if (it->sends.empty()) pc_turns_.erase(it);
            else pc_turns_.splice(pc_turns_.end(), pc_turns_, it);
            it = next;
        }
    }
    return look;
}
