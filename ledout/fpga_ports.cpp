// Output ports: sending frames, the pass-through of PC frames to the
// receiving cards, the wait for their answer with the thread that serves it,
// the answer step that returns the cards' answers to the waiting transport,
// and the interrupt service.
#include <QMutexLocker>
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
constexpr unsigned kPollUs = 1000;
constexpr unsigned kSendWaitUs = fpga_port::SEND_WAIT_TICKS * 10000u;
// Interrupt services the card-answer thread gives a line that stays raised
// before it waits for the line to change (a line the service cannot lower
// is not served in a loop).
constexpr unsigned kServicesPerRise = 2 * fpga_port::PAIRS;

// Receiving-card frame fields.
constexpr unsigned kDest = 0, kSrc = 2, kTag = 5, kMode = 6, kPortNo = 7;
constexpr unsigned kMinFrame = 11;          // header of 10 bytes and the check byte
constexpr uint8_t kPortBitsMask = 0x30;     // bits 12-13 of a little-endian word, in its high byte
constexpr uint8_t kPortAll = 0xFF;
constexpr unsigned kPortNoMax = 32;
constexpr uint16_t kDestPortAll = 0x0FFE;
constexpr uint16_t kSrcAllCards = 0x0FFF;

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

std::mutex g_entryMutex;
fpga_manage::pc_answer_entry g_entries[fpga_manage::PASSBY_CODES];
}  // namespace

void fpga_manage::set_pc_answer_entry(uint8_t code, pc_answer_entry entry) {
    if (code == 0 || code >= PASSBY_CODES) return;
    std::lock_guard<std::mutex> lock(g_entryMutex);
    g_entries[code] = std::move(entry);
}

int fpga_manage::wait_fpga_send_ready(unsigned port, int fpga) {
    if (port >= fpga_port::COUNT || !valid_fpga(fpga)) return 0;
    const PairRegs& p = kPairRegs[port / 2];
    const uint8_t busy = uint8_t(1u << (1 + 2 * (port / 2 % 4)));
    lock_rank::blocking("the wait for a port's send");
    const unsigned start = G_timeTicks;
    for (unsigned slept = 0;; slept += kPollUs) {
        read_from_register(p.status, fpga);
        if (!(reg(p.status, fpga) & busy)) return 1;
        // Counted in ticks; the sleeps bound it too while no tick runs.
        if (Utils::getTimeSpace(start) >= fpga_port::SEND_WAIT_TICKS || slept >= kSendWaitUs) return 0;
        pf::usleep(kPollUs);
    }
}

void fpga_manage::Send_to_port(const uint8_t* frame, unsigned length, unsigned port, int fpga) {
    if (!valid_fpga(fpga) || length == 0 || length > fpga_port::MAX_FRAME) return;
    wait_fpga_send_ready(port, fpga);
    if (port >= fpga_port::COUNT) return;
    const unsigned k = port / 2;
    const PairRegs& p = kPairRegs[k];
    const unsigned shift = 2 * (k % 4);
    const unsigned v = length - 1;
    // The send as one step: another thread's frame, or the load's block,
    // never mixes into this one's select, send RAM or length.
    std::lock_guard image(para_image_mutex);
    write_to_register(p.select, 0xFF, uint8_t(1u << (port % 8)), fpga);
    std::memcpy(MCU_RAM_TX_func[fpga], frame, length);
    write_fpga_ram(MCU_RAM_TX_func[fpga], 0, length, p.txRam, fpga);
    write_to_register(p.lenLo, 0xFF, uint8_t(v), fpga);
    write_to_register(p.lenHi, uint8_t(3u << shift), uint8_t((v >> 8) << shift), fpga);
    write_to_register(p.ctrl, fpga_reg::SEND_START_BITS, uint8_t(0x10u << (k % 4)), fpga);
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
        Send_to_port(frame, length, p, 0);
    }
    pc_broadcast_armed = 1;
    pc_broadcast_time = G_timeTicks;
}

int fpga_manage::Dealwith1_PC_to_eth(unsigned length, uint8_t* frame) {
    if (!frame || length < kMinFrame || length >= fpga_port::MAX_FRAME) return 1;
    // TEMPORARY, until the pass-through no longer holds irq_mutex across
    // the wait for a port's send (mended on its own branch): allowed here.
    lock_rank::AllowBlocking allow("irq_mutex across the pass-through's wait for a port's send");
    pc_broadcast_active = 0;
    write_to_register(fpga_reg::PORT_CLEAR_HI, kClearMask, 0, 0);
    write_to_register(fpga_reg::PORT_CLEAR_LO, kClearMask, 0, 0);

    const uint8_t mode = frame[kMode];
    const uint8_t number = frame[kPortNo];
    // One port by its number + 1 (ports above 15 send nothing).
    auto sendNumbered = [&] {
        if (number > kPortNoMax) return;
        const unsigned port = number - 1u;
        if (port >= fpga_port::COUNT) return;
        mark_port(frame, length, port);
        Send_to_port(frame, length, port, 0);
    };

    if (mode == 0) {
        if (number == 0) Send_to_port(frame, length, 0, 0);
        else sendNumbered();
    } else if (mode == 1 || mode == 3 || mode == 0xFF) {
        if (number == kPortAll) {
            pc_broadcast_active = 1;
            pc_broadcast_armed = 0;
            pc_broadcast_answered = 0;
            pc_broadcast_port_all = word(frame, kDest) == kDestPortAll;
            pc_broadcast_tag = frame[kTag];
            multi_port_send(frame, length);
        } else if (number == 0) {
            const unsigned port = (word(frame, kDest) >> 12) & 3u;
            if (g_debugSwitch == 254) std::printf("FRAME_NETPORT : %d   port_num : %d\n", number, port);
            mark_port(frame, length, port);
            Send_to_port(frame, length, port, 0);
        } else {
            sendNumbered();
        }
    }
    return 1;
}

uint32_t fpga_manage::pc_broadcast_expected() { return broadcast_ports(false); }

void fpga_manage::pc_answer_deal(uint8_t* frame, unsigned length, int fpga, unsigned group) {
    if (!frame || length < kMinFrame || !valid_fpga(fpga)) return;
    const uint8_t srcHi = frame[kSrc + 1];
    auto clearSourcePort = [&] { setByte(frame, length, kSrc + 1, uint8_t(srcHi & ~kPortBitsMask)); };

    if (frame[kPortNo] == 0 && !pc_broadcast_active) {
        setByte(frame, length, kPortNo, uint8_t(1 + 16 * fpga + 4 * group + ((srcHi >> 4) & 3u)));
        clearSourcePort();
    } else if (frame[kPortNo] == kPortAll || pc_broadcast_active) {
        if (pc_broadcast_answered != pc_broadcast_expected()) return;   // still collecting
        if (pc_broadcast_port_all) {
            setWord(frame, length, kSrc, kDestPortAll);
            pc_broadcast_port_all = 0;
        } else {
            setWord(frame, length, kSrc, kSrcAllCards);
        }
        setByte(frame, length, kPortNo, kPortAll);
        if (pc_broadcast_armed) {
            pc_broadcast_answered = 0;
            // TEMPORARY, until the broadcast answer step no longer takes
            // the shell's lock inside the image lock (mended on its own
            // branch): allowed here.
            lock_rank::AllowBlocking allow("Utils::_system_mutex inside the image lock in the broadcast answer step");
            std::lock_guard lock(Utils::_system_mutex);
            pc_broadcast_armed = 0;
        }
    } else {
        clearSourcePort();
    }

    if (!pc_answer_awaited()) return;   // no transport waits
    const uint8_t code = g_passby_trans_port;
    pc_answer_entry entry;
    {
        std::lock_guard<std::mutex> lock(g_entryMutex);
        entry = g_entries[code];
    }
    if (!entry) return;
    g_passby_trans_port = PASSBY_NONE;
    // Marked before the hand-off: the transport's thread, woken by it, may
    // send the answer and clear the mark at once.
    pc_answer_ready = 1;
    entry(frame, length);
}

void fpga_manage::check_fpga_net_data_status(int fpga) {
    if (!valid_fpga(fpga)) return;
    const uint8_t state = reg(fpga_reg::FPGA_STATE, fpga);
    if (state != fpga_reg::STATE_STARTING && state != fpga_reg::STATE_UP) return;
    read_from_register(fpga_reg::PORT_STATUS_LO, fpga);
    read_from_register(fpga_reg::PORT_STATUS_HI, fpga);
    if ((reg(fpga_reg::PORT_STATUS_LO, fpga) | reg(fpga_reg::PORT_STATUS_HI, fpga)) & fpga_reg::RX_READY_BITS)
        rx_wait[fpga] = 1;
}

void fpga_manage::reg_IRQ_Dealwith(int fpga, int force) {
    if (!valid_fpga(fpga)) return;
    const uint8_t state = reg(fpga_reg::FPGA_STATE, fpga);
    if (state != fpga_reg::STATE_STARTING && state != fpga_reg::STATE_UP) return;
    const pf::Reg16& line = fpga == 0 ? pad_fpga_irq_a : pad_fpga_irq_b;
    const bool pending = force == 1 || (line.value() & 1u);

    if (!pending) {
        rx_wait[fpga] = 0;
        if (pc_cmd.valid() && pc_broadcast_armed == 1) {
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

// ---- the wait for the cards' answer --------------------------------------------------------

void fpga_manage::await_pc_answer(uint8_t code) {
    g_passby_trans_port = code;
    pc_wait_until_us_ = pf::monotonicUs() + PC_ANSWER_LIMIT_US;
    pc_answer_ready = 0;
    if (answer_line_) answer_line_->notify();
}

bool fpga_manage::pc_answer_awaited() {
    const uint8_t code = g_passby_trans_port;
    if (code == 0 || code >= PASSBY_CODES) return false;
    if (pf::monotonicUs() <= pc_wait_until_us_) return true;
    g_passby_trans_port = PASSBY_NONE;   // past its limit: the answer goes to no one
    return false;
}

void fpga_manage::watch_pc_answers() {
    if (answer_thread_.joinable() || answer_stop_) return;
    answer_line_ = std::make_unique<pf::LineWait>(fpga_pad::FPGA_IRQ_A);
    answer_thread_ = std::thread([this] { pc_answer_thread(); });
}

// While an answer is awaited, each rise of FPGA 0's interrupt line is served
// at once (the manager's pass serves the line too, at its own pace); the
// answer step hands the answer to the transport, which is woken to send it.
void fpga_manage::pc_answer_thread() {
    pf::nameThread("card answers");
    // (the service does nothing for an FPGA in no state to be served)
    const auto raised = [this] {
        const uint8_t state = reg(fpga_reg::FPGA_STATE, 0);
        return (state == fpga_reg::STATE_STARTING || state == fpga_reg::STATE_UP) && (pad_fpga_irq_a.value() & 1u);
    };
    std::unique_lock lock(irq_mutex);
    while (!answer_stop_) {
        bool awaited = pc_answer_awaited();
        for (unsigned n = 0; awaited && n < kServicesPerRise && raised(); ++n) {
            reg_IRQ_Dealwith(0, 0);
            awaited = pc_answer_awaited();
        }
        const uint64_t now = pf::monotonicUs();
        const unsigned left = awaited ? unsigned(std::min<uint64_t>(pc_wait_until_us_ - now, PC_ANSWER_LIMIT_US))
                                      : pf::LineWait::FOREVER;
        lock.unlock();
        answer_line_->wait(awaited, left);
        lock.lock();
    }
}

void fpga_manage::stop_pc_answers() {
    pf::LineWait* line;
    {
        std::lock_guard lock(irq_mutex);
        answer_stop_ = true;
        line = answer_line_.get();
    }
    if (line) line->notify();
    if (answer_thread_.joinable()) answer_thread_.join();
}
