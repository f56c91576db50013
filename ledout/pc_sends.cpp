// The PC's pass-throughs on their way to the cards: each is sent when its
// pair's receive RAM has room for its answer and the pair is free, in a fair
// turn between the askers, by the thread that serves the turns (the
// card-answer thread), never by a transport's thread waiting for a pair.
#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "comm/frame_body.h"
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

// A refusal's body: the request's header, its addresses swapped, the status
// byte and the check byte.
constexpr unsigned kRefusalLength = frame_body::REPLY_OVERHEAD + 1;
}  // namespace

fpga_manage::pc_step fpga_manage::pc_send_now(pc_send& s, uint64_t nowUs) {
    if (!fpga_serves(0)) {
        // A chip in no state to answer (held in reset, not started again):
        // nothing is written into it; one not begun waits for it in its
        // turn. One begun lost its entry with the chip's receive RAMs: the
        // ports it has yet to go out on are given up.
        if (!s.started) return pc_step::held;
        for (unsigned k = 0; k < fpga_port::PAIRS; ++k) pc_reserved_[k] -= unsigned(__builtin_popcount(s.left & pairPorts(k)));
        s.left = 0;
        return pc_step::sent;
    }
    if (!s.started) {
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
        s.sinceUs = pf::monotonicUs();
        // At once when nothing waits before it.
        if (pc_turns_.empty() && pc_send_now(s, s.sinceUs) == pc_step::sent) return PcPass::Waits;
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
    std::vector<pc_send> refused;
    bool firstRefused = false;
    unsigned look = pf::LineWait::FOREVER;
    {
        std::lock_guard lock(pc_send_mutex_);
        const uint64_t now = pf::monotonicUs();
        bool held = false;
        // Each asker in turn sends its oldest; one that sent goes to the back
        // of the round, one that cannot send keeps its place.
        for (bool sent = true; sent;) {
            sent = false;
            look = pf::LineWait::FOREVER;
            for (auto it = pc_turns_.begin(); it != pc_turns_.end();) {
                const pc_step step = pc_send_now(it->sends.front(), now);
                if (step != pc_step::sent) {
                    if (step == pc_step::busy) look = fpga_port::SEND_LOOK_US;
                    held = held || step == pc_step::held;
                    ++it;
                    continue;
                }
                sent = true;
                pc_held_refusing_ = false;
                it->sends.pop_front();
                --pc_waiting_;
                const auto next = std::next(it);
                if (it->sends.empty()) pc_turns_.erase(it);
                else pc_turns_.splice(pc_turns_.end(), pc_turns_, it);
                it = next;
            }
        }
        if (held) {
            look = std::min(look, PC_HELD_LOOK_US);
            if (take_held_too_long(now, refused) && !pc_held_refusing_) firstRefused = pc_held_refusing_ = true;
        }
    }
    if (firstRefused)
        writeLogMsg(LOG_WARNING, "pass-through: FPGA 1 is held in reset or not started again; requests for the "
                                 "receiving cards that waited " +
                                     std::to_string(PC_HELD_LIMIT_US / 1000) + " ms for it are refused");
    refuse_pc_sends(refused);
    return look;
}

bool fpga_manage::take_held_too_long(uint64_t nowUs, std::vector<pc_send>& out) {
    const size_t before = out.size();
    // An asker's sends came in their order: its oldest go first.
    for (auto it = pc_turns_.begin(); it != pc_turns_.end();) {
        auto& sends = it->sends;
        while (!sends.empty() && !sends.front().started && nowUs - sends.front().sinceUs >= PC_HELD_LIMIT_US) {
            out.push_back(std::move(sends.front()));
            sends.pop_front();
            --pc_waiting_;
            ++pc_refused_;
        }
        it = sends.empty() ? pc_turns_.erase(it) : std::next(it);
    }
    return out.size() > before;
}

void fpga_manage::refuse_pc_sends(const std::vector<pc_send>& sends) {
    if (sends.empty()) return;
    // (the entries are called under irq_mutex, as by the answer step)
    std::lock_guard lock(irq_mutex);
    for (const pc_send& s : sends) {
        std::array<uint8_t, kRefusalLength> body;
        std::copy_n(s.frame.begin(), frame_body::HEADER_SIZE, body.begin());
        body[frame_body::DEST + 1] = s.destHi;
        std::swap_ranges(body.begin() + frame_body::DEST, body.begin() + frame_body::DEST + 2,
                         body.begin() + frame_body::SRC);
        body[frame_body::DATA] = frame_body::STATUS_REFUSED;
        body[frame_body::DATA + 1] = Utils::BCC(body.data(), frame_body::DATA + 1);
        answer_asker(body.data(), unsigned(body.size()), s.asker);
    }
}
