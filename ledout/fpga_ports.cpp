// Output ports: sending frames, the pass-through of PC frames to the
// receiving cards, the wait for their answer with the thread that serves it,
// the answer step that returns the cards' answers to the waiting transport,
// and the interrupt service.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/global.h"
#include "core/utils.h"
#include "fpga_manage.h"

namespace {
// Registers of one port pair (ports 2k, 2k+1) for a send.
struct PairRegs {
    uint8_t txRam;    // send RAM id
    uint8_t lenLo;    // length - 1, bits 0-7
    uint8_t lenHi;    // length - 1, bits 8-9 at bits 2(k mod 4)
    uint8_t status;   // send busy at bit 1 + 2(k mod 4)
    uint8_t ctrl;     // send start at bit 4 + (k mod 4), written with mask 0xF0
    uint8_t select;   // port select byte, bit = port mod 8
};
constexpr PairRegs kPairRegs[fpga_port::PAIRS] = {
    {3, 26, 27, 129, 130, 132},   {5, 134, 27, 129, 130, 132},  {7, 136, 27, 129, 130, 132},
    {9, 138, 27, 129, 130, 132},  {11, 154, 158, 145, 146, 148}, {13, 155, 158, 145, 146, 148},
    {15, 156, 158, 145, 146, 148}, {17, 157, 158, 145, 146, 148},
};
constexpr uint8_t kClearMask = 0x0F;
constexpr unsigned kSendWaitUs = fpga_port::SEND_WAIT_TICKS * 10000u;
// Services in a row that take no frame after which the card-answer thread
// stops serving a raised line, and how long it then waits before it looks
// at the line again (unless the line changes).
constexpr unsigned kFruitlessServices = 2;
constexpr unsigned kStuckLookUs = 1000;
// The name the board's device tree gives FPGA 0's interrupt line, whose
// edges the card-answer thread sleeps on where the board has them.
constexpr char kIrqLineName[] = "fpga0-irq";

// Receiving-card frame fields.
constexpr unsigned kDest = 0, kSrc = 2, kTag = 5, kMode = 6, kPortNo = 7, kGroup = 9;
constexpr unsigned kMinFrame = 11;          // header of 10 bytes and the check byte
constexpr uint8_t kPortBitsMask = 0x30;     // bits 12-13 of a little-endian word, in its high byte
constexpr uint16_t kCardIndexMask = 0x0FFF;
constexpr uint8_t kPortAll = 0xFF;
constexpr unsigned kPortNoMax = 32;
constexpr uint16_t kDestPortAll = 0x0FFE;
constexpr uint16_t kSrcAllCards = 0x0FFF;
constexpr uint16_t kAddrPc = 0xF010;        // a PC's frames come from here, the cards answer to it

inline uint16_t word(const uint8_t* f, unsigned at) { return uint16_t(f[at] | (f[at + 1] << 8)); }
// Changes one byte of a frame and keeps its final XOR byte right.
inline void setByte(uint8_t* f, unsigned length, unsigned at, uint8_t v) {
    f[length - 1] ^= uint8_t(f[at] ^ v);
    f[at] = v;
}
inline void setWord(uint8_t* f, unsigned length, unsigned at, uint16_t v) {
    setByte(f, length, at, uint8_t(v));
    setByte(f, length, at + 1, uint8_t(v >> 8));
}

lock_rank::Mutex g_entryMutex{"the card-answer entries", lock_rank::Rank::AnswerEntries};
fpga_manage::pc_answer_entry g_entries[fpga_manage::PASSBY_CODES];
}  // namespace

void fpga_manage::set_pc_answer_entry(uint8_t code, pc_answer_entry entry) {
    if (code == 0 || code >= PASSBY_CODES) return;
    std::lock_guard lock(g_entryMutex);
    g_entries[code] = std::move(entry);
}

bool fpga_manage::send_pair_free(unsigned port, int fpga) {
    const PairRegs& p = kPairRegs[port / 2];
    const uint8_t busy = uint8_t(1u << (1 + 2 * (port / 2 % 4)));
    read_from_register(p.status, fpga);
    return !(reg(p.status, fpga) & busy);
}

bool fpga_manage::send_wait_over(unsigned start, uint64_t waitedUs) {
    return Utils::getTimeSpace(start) >= fpga_port::SEND_WAIT_TICKS || waitedUs >= kSendWaitUs;
}

int fpga_manage::wait_fpga_send_ready(unsigned port, int fpga) {
    if (port >= fpga_port::COUNT || !valid_fpga(fpga)) return 0;
    lock_rank::blocking("the wait for a port's send");
    const unsigned start = G_timeTicks;
    for (unsigned slept = 0;; slept += fpga_port::SEND_LOOK_US) {
        if (send_pair_free(port, fpga)) return 1;
        if (send_wait_over(start, slept)) return 0;
        pf::usleep(fpga_port::SEND_LOOK_US);
    }
}

void fpga_manage::Send_to_port(const uint8_t* frame, unsigned length, unsigned port, int fpga) {
    send_frame(frame, length, port, fpga, 0);
}

void fpga_manage::send_frame(const uint8_t* frame, unsigned length, unsigned port, int fpga,
                             PcAnswerTable::Id pending) {
    const unsigned start = G_timeTicks;
    // (sent after the wait, ready or not; a busy pair is waited for without
    // the lock)
    for (unsigned slept = 0; !send_step(frame, length, port, fpga, pending, send_wait_over(start, slept));
         slept += fpga_port::SEND_LOOK_US)
        pf::usleep(fpga_port::SEND_LOOK_US);
}

bool fpga_manage::send_step(const uint8_t* frame, unsigned length, unsigned port, int fpga,
                            PcAnswerTable::Id pending, bool anyway) {
    if (!valid_fpga(fpga) || length == 0 || length > fpga_port::MAX_FRAME || port >= fpga_port::COUNT) return true;
    const unsigned k = port / 2;
    const PairRegs& p = kPairRegs[k];
    const unsigned shift = 2 * (k % 4);
    const unsigned v = length - 1;
    // The look at the pair and the send as one step: another thread's frame,
    // or the load's block, never mixes into this one's select, send RAM or
    // length, nor finds the pair free before this send started.
    std::lock_guard image(para_image_mutex);
    if (!send_pair_free(port, fpga) && !anyway) return false;
    write_to_register(p.select, 0xFF, uint8_t(1u << (port % 8)), fpga);
    std::memcpy(MCU_RAM_TX_func[fpga], frame, length);
    write_fpga_ram(MCU_RAM_TX_func[fpga], 0, length, p.txRam, fpga);
    write_to_register(p.lenLo, 0xFF, uint8_t(v), fpga);
    write_to_register(p.lenHi, uint8_t(3u << shift), uint8_t((v >> 8) << shift), fpga);
    // (an answer inside the send is served only once the lock is let go: the
    // stamp is in place by then)
    if (pending) pc_answers.sent(pending, port);
    write_to_register(p.ctrl, fpga_reg::SEND_START_BITS, uint8_t(0x10u << (k % 4)), fpga);
    return true;
}

void fpga_manage::mark_port(uint8_t* frame, unsigned length, unsigned port) {
    if (length < 2) return;
    setByte(frame, length, 1, uint8_t((frame[1] & ~kPortBitsMask) | ((port & 3u) << 4)));
}

uint32_t fpga_manage::broadcast_ports(bool refresh) {
    uint8_t mode;
    uint32_t mask;
    {
        std::lock_guard lock(Utils::_fpga_multicast_mutex);
        mode = multicast_port_mode;
        mask = multicast_port_mask;
    }
    uint32_t set;
    if (mode == 0) {
        if (refresh) {
            read_from_register(fpga_reg::LINK_LO, 0);
            read_from_register(fpga_reg::LINK_HI, 0);
        }
        set = reg(fpga_reg::FPGA_STATE) == fpga_reg::STATE_UP
                  ? uint32_t(reg(fpga_reg::LINK_HI) << 8 | reg(fpga_reg::LINK_LO))
                  : 0;
    } else {
        set = mask & 0xFF;
    }
    uint32_t out = 0;
    for (unsigned p = 0; p < fpga_port::COUNT; ++p)
        if ((set & (1u << p)) && cards_of(p) > 0) out |= 1u << p;
    return out;
}

void fpga_manage::multi_port_send(uint8_t* frame, unsigned length) {
    uint32_t ports;
    {
        std::lock_guard image(para_image_mutex);
        ports = broadcast_ports(true);
    }
    for (unsigned p = 0; p < fpga_port::COUNT; ++p) {
        if (!(ports & (1u << p))) continue;
        mark_port(frame, length, p);
        send_frame(frame, length, p, 0, 0);
    }
}

int fpga_manage::Dealwith1_PC_to_eth(unsigned length, uint8_t* frame) {
    pc_pass_through(PcAsker(), length, frame);
    return 1;
}

PcPass fpga_manage::pc_pass_through(const PcAsker& asker, unsigned length, uint8_t* frame) {
    if (!frame || length < kMinFrame || length >= fpga_port::MAX_FRAME) return PcPass::Nothing;
    write_to_register(fpga_reg::PORT_CLEAR_HI, kClearMask, 0, 0);
    write_to_register(fpga_reg::PORT_CLEAR_LO, kClearMask, 0, 0);

    const uint8_t mode = frame[kMode];
    const uint8_t number = frame[kPortNo];
    const uint16_t dest = word(frame, kDest);
    // Where the body goes: all ports, one port (marked for it or, mode 0 with
    // no number, port 0 as it is), or nowhere.
    bool all = false, marked = true;
    unsigned port = fpga_port::COUNT;
    const unsigned numbered = number >= 1 && number <= kPortNoMax ? number - 1u : fpga_port::COUNT;
    if (mode == 0) {
        if (number == 0) {
            port = 0;
            marked = false;
        } else {
            port = numbered;
        }
    } else if (mode == 1 || mode == 3 || mode == 0xFF) {
        if (number == kPortAll) {
            all = true;
        } else if (number == 0) {
            port = (dest >> 12) & 3u;
            if (g_debugSwitch == 254) std::printf("FRAME_NETPORT : %d   port_num : %d\n", number, port);
        } else {
            port = numbered;
        }
    }
    // Ports 16 and above, and unknown modes, send nothing: no answer is awaited.
    if (!all && port >= fpga_port::COUNT) return PcPass::Nothing;
    if (!asker.code) {
        // No one waits for its answer: sent as the manager's own frames are.
        if (all) {
            multi_port_send(frame, length);
        } else {
            if (marked) mark_port(frame, length, port);
            send_frame(frame, length, port, 0, 0);
        }
        return PcPass::Nothing;
    }
    // (a copy is marked: a refusal answers the body as it came)
    pc_send s;
    s.asker = asker;
    s.frame.assign(frame, frame + length);
    if (!all && marked) mark_port(s.frame.data(), length, port);
    s.key = card_key(frame, length, uint16_t(dest & kCardIndexMask));
    s.all = all;
    s.allCardsOfPort = all && dest == kDestPortAll;
    s.port = port;
    return pc_send_or_wait(std::move(s));
}

PcCardKey fpga_manage::card_key(const uint8_t* frame, unsigned length, uint16_t card) {
    PcCardKey k;
    k.kind = frame[kTag];
    k.portNo = frame[kPortNo];
    k.group = frame[kGroup];
    k.card = card;
    // A receiving card's answer to a RAM read echoes the read's address and
    // length; the multi-function card's read (a kind of its own) answers
    // with its data in their place.
    if (k.group == rcv::RCV_GROUP_READ_RAM && k.kind != rcv::KIND_VMF_READ &&
        length > rcv::PAYLOAD + PcCardKey::ECHO_SIZE) {
        k.echoes = true;
        std::copy(frame + rcv::PAYLOAD, frame + rcv::PAYLOAD + PcCardKey::ECHO_SIZE, k.echo.begin());
    }
    return k;
}

void fpga_manage::pc_answer_deal(uint8_t* frame, unsigned length, int fpga, unsigned group) {
    if (!frame || length < kMinFrame || !valid_fpga(fpga) || word(frame, kDest) != kAddrPc) return;
    const uint8_t srcHi = frame[kSrc + 1];
    const unsigned portBits = (srcHi >> 4) & 3u;
    // The port it came from, the request it answers, and who waits for it.
    const PcCardKey key = card_key(frame, length, uint16_t(word(frame, kSrc) & kCardIndexMask));
    const bool checkOk = Utils::BCC(frame, length - 1) == frame[length - 1];
    // (only FPGA 0 sends the PC's frames; the ports a broadcast expects
    // answers from are counted before the table's lock is taken, and only
    // for an answer to a broadcast: only those carry its port number)
    const uint32_t expected = frame[kPortNo] == kPortAll ? broadcast_ports(false) : 0;
    const PcAnswerTable::Taken to =
        fpga == 0 ? pc_answers.take(4 * group + portBits, key, checkOk, pf::monotonicUs(), expected)
                  : PcAnswerTable::Taken();
    // (a place of its pair may have come free for a pass-through that waits)
    if ((to.deliver || to.swallowed) && pc_waiting_.load()) pc_answers_changed();
    if (!to.deliver) return;   // collected, or no one waits for it

    auto clearSourcePort = [&] { setByte(frame, length, kSrc + 1, uint8_t(srcHi & ~kPortBitsMask)); };
    if (to.broadcast) {
        setWord(frame, length, kSrc, to.allCardsOfPort ? kDestPortAll : kSrcAllCards);
        setByte(frame, length, kPortNo, kPortAll);
    } else {
        if (frame[kPortNo] == 0) setByte(frame, length, kPortNo, uint8_t(1 + 16 * fpga + 4 * group + portBits));
        clearSourcePort();
    }
    pc_answer_entry entry;
    {
        std::lock_guard lock(g_entryMutex);
        if (to.asker.code < PASSBY_CODES) entry = g_entries[to.asker.code];
    }
    if (entry) entry(frame, length, to.asker);
}

bool fpga_manage::fpga_serves(int fpga) {
    if (!valid_fpga(fpga)) return false;
    const uint8_t state = reg(fpga_reg::FPGA_STATE, fpga);
    return state == fpga_reg::STATE_STARTING || state == fpga_reg::STATE_UP;
}

void fpga_manage::check_fpga_net_data_status(int fpga) {
    if (!fpga_serves(fpga)) return;
    read_from_register(fpga_reg::PORT_STATUS_LO, fpga);
    read_from_register(fpga_reg::PORT_STATUS_HI, fpga);
    if ((reg(fpga_reg::PORT_STATUS_LO, fpga) | reg(fpga_reg::PORT_STATUS_HI, fpga)) & fpga_reg::RX_READY_BITS)
        rx_wait[fpga] = 1;
}

void fpga_manage::reg_IRQ_Dealwith(int fpga, int force) {
    if (!fpga_serves(fpga)) return;
    const pf::Reg16& line = fpga == 0 ? pad_fpga_irq_a : pad_fpga_irq_b;
    const bool pending = force == 1 || (line.value() & 1u);

    if (!pending) {
        rx_wait[fpga] = 0;
        if (pc_cmd.valid() && pc_answers.broadcastArmed()) {
            if (pass_step[fpga] == 0) {
                pass_step_tick[fpga] = G_timeTicks;
                pass_step[fpga] = 1;
            } else if (Utils::getTimeSpace(pass_step_tick[fpga]) > 1) {
                check_fpga_net_data_status(fpga);
                pass_step[fpga] = 0;
            }
        }
        return;
    }

    // The link mirror and card counts go into the image, frames through the
    // receive image: the image lock for the whole service.
    std::lock_guard image(para_image_mutex);
    rx_wait[fpga] = 0;
    pass_step[fpga] = 0;
    write_to_register(fpga_reg::IRQ_STATUS, fpga_reg::IRQ_ACK, 0, fpga);
    read_from_register(fpga_reg::IRQ_STATUS, fpga);
    if (reg(fpga_reg::IRQ_STATUS, fpga) & fpga_reg::IRQ_HEALTH) {
        write_to_register(fpga_reg::IRQ_STATUS, fpga_reg::IRQ_ACK | fpga_reg::IRQ_HEALTH, 0, fpga);
        read_from_register(fpga_reg::VERSION_YEAR, fpga);
        const uint8_t year = reg(fpga_reg::VERSION_YEAR, fpga);
        if (year < fpga_reg::YEAR_MIN || year > fpga_reg::YEAR_MAX) {
            set_reg(fpga_reg::FPGA_STATE, fpga_reg::STATE_NOT_READY, fpga);
            para_leaves_chip(fpga);   // its RAM went with its configuration
            not_ready_tick[fpga] = G_timeTicks;
            not_ready_reset[fpga] = 1;
        }
    }
    read_from_register(fpga_reg::PORT_STATUS_LO, fpga);
    read_from_register(fpga_reg::PORT_STATUS_HI, fpga);
    if ((reg(fpga_reg::PORT_STATUS_LO, fpga) | reg(fpga_reg::PORT_STATUS_HI, fpga)) & fpga_reg::RX_READY_BITS)
        Rcv_data_from_eth(fpga);
    update_eth_state(fpga);
}

// ---- the card-answer thread ----------------------------------------------------------------

void fpga_manage::pc_answers_changed() {
    if (answer_started_.load(std::memory_order_acquire)) answer_line_->notify();
}

void fpga_manage::watch_pc_answers() {
    if (answer_started_.load(std::memory_order_acquire)) return;
    std::lock_guard lock(irq_mutex);
    if (answer_thread_.joinable() || answer_stop_) return;
    answer_line_ = std::make_unique<pf::LineWait>(fpga_pad::FPGA_IRQ_A, kIrqLineName);
    answer_thread_ = std::thread([this] { pc_answer_thread(); });
    answer_started_.store(true, std::memory_order_release);
}

// While pass-throughs wait for their answers, FPGA 0's interrupt is served
// each time its line is raised, one answer after the other for as long as
// answers come (the manager's pass serves the line too, at its own pace);
// the answer step hands each answer to the transport of the pass-through it
// answers, which is woken to send it. Between the services the thread sends
// the pass-throughs that waited for their turn.
void fpga_manage::pc_answer_thread() {
    pf::nameThread("card answers");
    // (the service does nothing for an FPGA in no state to be served)
    const auto raised = [this] { return fpga_serves(0) && (pad_fpga_irq_a.value() & 1u); };
    std::unique_lock lock(irq_mutex);
    while (!answer_stop_) {
        uint64_t until = PcAnswerTable::NO_LIMIT;
        bool waiting = pc_answers.waiting(pf::monotonicUs(), &until);
        // Services in a row that took no frame: a line the service cannot
        // lower is looked at again after a while, not served in a loop.
        unsigned fruitless = 0;
        bool took = false;
        while (waiting && fruitless < kFruitlessServices && raised()) {
            const unsigned long released = rx_released_;
            reg_IRQ_Dealwith(0, 0);
            if (rx_released_ != released) {
                fruitless = 0;
                took = true;
            } else {
                ++fruitless;
            }
            // The manager's service and the others get the lock in between;
            // an answer taken may give a waiting pass-through its turn.
            lock.unlock();
            serve_pc_sends();
            lock.lock();
            if (answer_stop_) return;
            waiting = pc_answers.waiting(pf::monotonicUs(), &until);
        }
        if (took) answer_line_->seen();
        unsigned left = pf::LineWait::FOREVER;
        if (waiting && until != PcAnswerTable::NO_LIMIT) {
            const uint64_t now = pf::monotonicUs();
            left = until > now ? unsigned(std::min<uint64_t>(until - now, PC_ANSWER_LIMIT_US)) : 0;
        }
        if (fruitless >= kFruitlessServices) left = std::min(left, kStuckLookUs);
        lock.unlock();
        // The pass-throughs whose turn has come; a busy pair is looked at
        // again a while later.
        left = std::min(left, serve_pc_sends());
        answer_line_->wait(waiting, left);
        lock.lock();
    }
}

void fpga_manage::stop_pc_answers() {
    {
        std::lock_guard lock(irq_mutex);
        answer_stop_ = true;
    }
    pc_answers_changed();
    if (answer_thread_.joinable()) answer_thread_.join();
}
