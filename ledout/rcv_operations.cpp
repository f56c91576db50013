// The smart-mapping, parameter-save and mapping-enable machines and the
// executor of one package operation record: one step per manager pass,
// frames to the receiving cards, their acknowledgements awaited with time
// limits in ticks, progress to the smart-mapping page.
#include <QString>

#include <cstdio>

#include "core/global.h"
#include "core/logMsg.h"
#include "core/utils.h"
#include "fpga_manage.h"
#include "rcv_operations.h"
#include "rcv_recovery_file.h"
#include "rcv_report.h"
#include "rcv_route.h"

using namespace rcv_op;

namespace {
// The value of g_debugSwitch at which rcv_send prints each frame before sending it.
constexpr uint8_t DEBUG_ON = 254;

uint32_t now() { return G_timeTicks; }

void smartProgress(int percent) { rcv_report::progress(PAGE_SMART_MAPPING, percent); }

// Register 1 of every card of the port set to 0xFF: the card record the
// register-reset frame is built from (register at +32, mask +28, value +29).
struct RegisterResetRecord {
    uint8_t bytes[36] = {};
    RegisterResetRecord() {
        bytes[32] = 1;
        bytes[28] = 0xFF;
        bytes[29] = 0xFF;
    }
};
}  // namespace

// ---- shared by the page machines ------------------------------------------------

bool fpga_manage::rcv_pc_hold(std::atomic<uint32_t>* tick, bool searchSent) {
    // Only traffic to the cards holds a machine: a PC that merely reads or
    // writes parameters would otherwise keep it from ever finishing a wait.
    // The mark of any PC command still ends here, as the idle tasks that
    // otherwise end it do not run while a machine does.
    pc_cmd.expire(PC_HOLD_TICKS);
    // With no PC command to the cards in force the machine may run its step; true tells the caller
    // to leave this pass unused.
    if (!pc_card_cmd.valid()) return false;
    // A command to the cards that came in since the look keeps its hold and
    // the search bits.
    if (pc_card_cmd.expire(PC_HOLD_TICKS)) {
        // The caller says which of its two search masks is dropped when the hold runs out. The
        // function still returns true on that pass, so the machine resumes on a later one.
        if (searchSent)
            search_sent_mask = 0;
        else
            search_answer_mask = 0;
    }
    // Callers that pace themselves by a stamp of their own pass it; with null the shared
    // search_tick is moved instead.
    if (tick)
        *tick = now();
    else
        search_tick = now();
    // Moving the send time along with the hold makes the acknowledgement and end waits count
    // afresh afterwards. Without it a long hold would look like a time-out on the machine's next
    // step.
    g_send_para.setU32(SendPara::SEND_TICK, now());
    return true;
}

// Keeps the page's progress moving while an acknowledgement is awaited. The caller stores the
// result as its new stamp: unchanged until BUSY_TICKS have passed, then the present tick, so the
// count grows by one per interval.
uint32_t fpga_manage::rcv_busy_progress(uint32_t since) {
    if (Utils::getTimeSpace(since) <= BUSY_TICKS) return since;
    uint32_t n = g_change[CHG_BUSY] + 1;
    // The count runs from 1 to BUSY_WRAP and begins again at 1, so a long wait does not drive the
    // shown figure past that bound.
    if (n > BUSY_WRAP) n = 1;
    g_change[CHG_BUSY] = n;
    // The machines share this wait, so the posted operation decides which page hears of it: the
    // two recovery operations have their own, the others report to the smart-mapping page.
    rcv_report::progress(g_send_para.operation() == SEND_OP_RECOVERY_CHECK ||
                                 g_send_para.operation() == SEND_OP_RECOVERY
                             ? PAGE_RCV_RECOVERY
                             : PAGE_SMART_MAPPING,
                         static_cast<int>(n));
    return now();
}

// Sends one finished frame; in and out are only the texts printed around its bytes in debug mode.
// len must be the builder's full length, XOR included.
void fpga_manage::rcv_send(const uint8_t* frame, int len, int port, int fpga, const char* in, const char* out) {
    if (g_debugSwitch == DEBUG_ON) {
        std::printf("%s", in);
        for (int i = 0; i < len; ++i) std::printf(" 0x%02x ", frame[i]);
        std::printf("%s", out);
    }
    Send_to_port(frame, static_cast<unsigned>(len), static_cast<unsigned>(port), fpga);
}

// Marks a frame sent: send time, progress tick, busy counter.
static void stampSend() {
    g_send_para.setU32(SendPara::SEND_TICK, now());
    // The next wait starts its busy count at 1 again instead of going on from the previous
    // frame's.
    g_change[CHG_BUSY] = 0;
}

// ---- smart mapping ------------------------------------------------------------------

void fpga_manage::SmartMapping_deal() {
    // Checked before the fields below are read, since the hold moves the send time that sent is
    // about to copy.
    if (rcv_pc_hold(nullptr, true)) return;
    const uint8_t op = SEND_OP_SMART_MAPPING;
    // The step and fields are copied once per pass, and the cases below go by these copies even
    // after they store new values. Each setStep names the step seen here, so it fails, changing
    // nothing, if another operation has been posted since.
    const uint8_t step = g_send_para.step();
    const uint8_t port = g_send_para[SendPara::PORT];
    const uint16_t index = g_send_para.u16(SendPara::CARD_INDEX);
    const uint16_t count = g_send_para.u16(SendPara::CARD_COUNT);
    const uint32_t sent = g_send_para.u32(SendPara::SEND_TICK);
    uint8_t frame[rcv::MAX_LEN];
    switch (step) {
    case 0:
        rcv_dbg("\n start send rcv card smartmapping!!! ");
        // The run covers one port, that of the wizard's layout, beginning at card 0.
        g_send_para.setU16(SendPara::CARD_INDEX, 0);
        g_send_para[SendPara::PORT] = line_type.port;
        g_send_para.setStep(op, step, 1);
        break;
    case 1: {
        // The count is taken anew before each card, so a change in the number of cards takes
        // effect during the run. With 3 cards, indexes 0, 1 and 2 go to step 2 and index 3 goes on
        // to the register reset in step 5; a port without cards ends at once through step 4.
        const uint16_t cards = get_port_card_num(port);
        g_send_para.setU16(SendPara::CARD_COUNT, cards);
        if (cards == 0) {
            g_send_para.setStep(op, step, 4);
        } else if (index >= cards) {
            rcv_dbg("\n no card to send rcv card smartmapping!!! write reg  ");
            g_send_para[SendPara::PORT] = line_type.port;
            g_send_para.setStep(op, step, 5);
        } else {
            rcv_dbg("\n send rcv card port : %d, index : %d!!! \n", port, index);
            g_send_para.setStep(op, step, 2);
        }
        break;
    }
    case 2: {
        const int len = rcv_card_cmd_create(frame, port);
        // rcv_card_cmd_create does not store its length, unlike the builder used in step 5.
        g_send_para.setU16(SendPara::FRAME_LEN, static_cast<uint16_t>(len));
        rcv_send(frame, len, port, 0, "\n in", "\n out");
        // The index moves on before the answer is known, so step 3 returns to step 1 for the next
        // card whether this one acknowledged or timed out.
        g_send_para.setU16(SendPara::CARD_INDEX, static_cast<uint16_t>(index + 1));
        g_send_para.setStep(op, step, 3);
        stampSend();
        search_tick = now();
        // The divisor counts the reset frame as one more part: 3 cards show 25, 50 and 75.
        smartProgress((index + 1) * 100 / (count + 1));
        break;
    }
    case 3:
    case 6:
        // Step 3 waits for a card's position frame, step 6 for the reset frame. A time-out leads
        // to the same step as an acknowledgement: nothing is sent again, and a silent card does
        // not stop the run.
        if (g_send_para.takeAck()) {
            rcv_dbg("\n rcv message back!!! ");
            g_send_para.setStep(op, step, step == 3 ? 1 : 5);
        } else if (Utils::getTimeSpace(sent) > ACK_TICKS) {
            rcv_dbg("\n timeout!!! ");
            g_send_para.setStep(op, step, step == 3 ? 1 : 5);
        } else {
            search_tick = rcv_busy_progress(search_tick);
        }
        break;
    case 5: {
        // Entered twice in a run. The first time index equals count and the reset frame goes out,
        // which makes index count + 1; after step 6 the two differ and the run goes to its end in
        // step 4.
        if (index != count) {
            g_send_para.setStep(op, step, 4);
            break;
        }
        const RegisterResetRecord rec;
        const int len = ram_reset_cmd_create(frame, rec.bytes, port);
        rcv_send(frame, len, port, 0, "\n in", "\n out");
        // index still holds the value from before the step below, so with 3 cards this reports 3 *
        // 100 / 4 = 75 again.
        smartProgress(index * 100 / (count + 1));
        g_send_para.setU16(SendPara::CARD_INDEX, static_cast<uint16_t>(index + 1));
        g_send_para.setStep(op, step, 6);
        stampSend();
        search_tick = now();
        break;
    }
    case 4:
        rcv_dbg("\n send rcv card smartmapping over!!! ");
        // Step 9 only lets END_TICKS pass from the send time stored below, before the operation
        // field is freed for the next request.
        g_send_para.setStep(op, step, 9);
        smartProgress(SMART_END_PROGRESS);
        g_send_para.setU32(SendPara::SEND_TICK, now());
        search_tick = now();
        break;
    case 9:
        if (Utils::getTimeSpace(sent) > END_TICKS) {
            rcv_dbg("\n send rcv card smartmapping ending !!! ");
            // Cleared before the last progress, so an operation posted as
            // the ring closes is not wiped.
            if (g_send_para.finish(op, step)) smartProgress(100);
        }
        break;
    default:
        break;
    }
}

// ---- parameter save and mapping enable: one frame to every port with cards ------------

struct fpga_manage::PortSweep {
    // The operation the sweep works for: setStep and finish compare it with the posted one, so it
    // must match the operation that led here.
    uint8_t op;
    // A plain function pointer, so it takes a static member function or a lambda without captures.
    int (*build)(uint8_t* frame, int port);
    unsigned ticksPerCard;       // time limit 1200 + this x cards
    const char* startText;
    // Used as the format itself, with the port and its card count as arguments, so it must hold
    // exactly two integer conversions. The other three texts are printed through %s.
    const char* portText;
    const char* noCardText;
    const char* overText;
};

// Walks the ports in order: step 1 looks for the next port with cards, step 2 sends it one frame,
// step 3 waits and returns to step 1, and steps 4 and 9 close the operation. The port field in the
// request block is the only loop variable, so the walk survives from pass to pass.
void fpga_manage::port_sweep_deal(const PortSweep& s) {
    if (rcv_pc_hold(nullptr, true)) return;
    const uint8_t step = g_send_para.step();
    const uint8_t port = g_send_para[SendPara::PORT];
    const uint16_t count = g_send_para.u16(SendPara::CARD_COUNT);
    const uint32_t sent = g_send_para.u32(SendPara::SEND_TICK);
    switch (step) {
    case 0:
        rcv_dbg("%s", s.startText);
        g_send_para[SendPara::PORT] = 0;
        g_send_para.setStep(s.op, step, 1);
        break;
    case 1: {
        // Tested before the card count is asked for, so no port number beyond the last reaches
        // get_port_card_num.
        if (port >= PORTS) {
            g_send_para.setStep(s.op, step, 4);
            break;
        }
        const uint16_t cards = get_port_card_num(port);
        g_send_para.setU16(SendPara::CARD_COUNT, cards);
        // A port without cards is passed over with the step unchanged, so each empty port costs
        // one manager pass and no waiting.
        if (cards) {
            rcv_dbg(s.portText, port, cards);
            g_send_para.setStep(s.op, step, 2);
        } else {
            rcv_dbg("%s", s.noCardText);
            g_send_para[SendPara::PORT] = static_cast<uint8_t>(port + 1);
        }
        break;
    }
    case 2: {
        uint8_t frame[rcv::MAX_LEN];
        const int len = s.build(frame, port);
        rcv_send(frame, len, port, 0, "\n in", "\n out");
        // Uses the port copied at the start of the pass, so the first port reports 0.
        smartProgress(port * 100 / SAVE_PROGRESS_PORTS);
        // Moved on before the answer comes: after an acknowledgement or a time-out step 1 looks at
        // the following port, and no frame is repeated.
        g_send_para[SendPara::PORT] = static_cast<uint8_t>(port + 1);
        g_send_para.setStep(s.op, step, 3);
        stampSend();
        search_tick = now();
        break;
    }
    case 3:
        // One acknowledgement is enough for the whole port. The time limit below grows with the
        // card count that step 1 stored, which still belongs to the port just sent although the
        // port field has moved on.
        if (g_send_para.takeAck()) {
            rcv_dbg("\n rcv message back!!! ");
            g_send_para.setStep(s.op, step, 1);
        } else if (Utils::getTimeSpace(sent) > ACK_TICKS + s.ticksPerCard * count) {
            rcv_dbg("\n timeout!!! ");
            g_send_para.setStep(s.op, step, 1);
        } else {
            search_tick = rcv_busy_progress(search_tick);
        }
        break;
    case 4:
        rcv_dbg("%s", s.overText);
        g_send_para.setStep(s.op, step, 9);
        smartProgress(SAVE_END_PROGRESS);
        g_send_para.setU32(SendPara::SEND_TICK, now());
        search_tick = now();
        break;
    case 9:
        // finish is tried only after END_TICKS, and 100 is reported only if it cleared this
        // operation; if another one was posted meanwhile, the page gets no final progress from
        // here.
        if (Utils::getTimeSpace(sent) > END_TICKS && g_send_para.finish(s.op, step)) smartProgress(100);
        break;
    default:
        break;
    }
}

// The time limit grows with the cards of each port, unlike that of the mapping enable, whose
// allowance per card is 0.
void fpga_manage::save_para_deal() {
    static const PortSweep kSave = {SEND_OP_CURE_PARA,
                                    &fpga_manage::save_para_cmd_create,
                                    SAVE_TICKS_PER_CARD,
                                    "\n start send save para!!! ",
                                    "\n send rcv card port : %d,%d!!! \n",
                                    "\n no card to send save para!!! ",
                                    "\n send save para over!!! "};
    port_sweep_deal(kSave);
}

void fpga_manage::mapping_enable_deal() {
    static const PortSweep kMapping = {SEND_OP_MAPPING_ENABLE,
                                       [](uint8_t* frame, int port) {
                                           // The lambda only swaps the arguments, as this builder
                                           // takes the port first and the sweep passes the frame
                                           // first.
                                           return mapping_enable_cmd_create(port, frame);
                                       },
                                       0,
                                       "\n start send save para!!! ",
                                       "\n send rcv card port : %d,card_num =%d!!! \n",
                                       "\n no card to send mapping enable para!!! ",
                                       "\n send mapping over!!! \n send mapping para over!!! "};
    port_sweep_deal(kMapping);
}

// ---- executor of one operation record ---------------------------------------------------

namespace {
// Where each record type is sent from, and whether its frame carries data
// read from the package.
struct ExecKind {
    uint8_t type;
    // The executor step that builds and sends the frame, and the one execWait returns to for a
    // resend or a further packet. For a sleep it is the step that waits.
    uint8_t sendStep;
    // Only records with this set have their length and file range checked before sending.
    bool readsData;
    bool retriesPackets;   // a time-out resends the packet up to 3 times, then goes on
};
// Plain writes are missing here because their step depends on the target as well as the type;
// execKind picks them from the two entries below.
const ExecKind kExecKinds[] = {
    {RCV_OP_RAM2FLASH, EXEC_RAM2FLASH, false, true},
    {RCV_OP_ACTIVE_FIRMWARE, EXEC_ACTIVATE, true, false},
    {RCV_OP_RECONFIG, EXEC_RECONFIG, true, false},
    {RCV_OP_SLEEP, EXEC_SLEEP, false, false},
    {RCV_OP_SEARCH_RXC, EXEC_SEARCH, true, false},
    {RCV_OP_USER_REDEFINED, EXEC_USER, true, true},
};
// Writes go by target.
const ExecKind kWriteRam = {RCV_OP_WRITE, EXEC_WRITE_RAM, true, true};
const ExecKind kWriteReg = {RCV_OP_WRITE, EXEC_WRITE_REG, true, true};

// Returns the address of a fixed entry, and callers compare it with &kWriteRam and &kWriteReg, so
// the entries must not be copied. Null stands for an unknown type as well as for a write to an
// unknown target.
const ExecKind* execKind(const RcvOperatePara& r) {
    if (r.type == RCV_OP_WRITE) {
        if (r.target == RCV_TARGET_RAM) return &kWriteRam;
        if (r.target == RCV_TARGET_REGISTER) return &kWriteReg;
        return nullptr;
    }
    for (const ExecKind& k : kExecKinds)
        if (k.type == r.type) return &k;
    return nullptr;
}

// Only writes the log line; marking the operation failed and ending the record are left to the
// caller.
void refuseRecord(const QString& file, const QString& why) {
    writeLogMsg(LOG_ERROR, QString("receiving-card package %1: record skipped, %2").arg(file, why).toStdString());
}

// Checks the current record before anything of it is sent; false (with a log
// line) when it cannot be sent whole. A RAM-to-flash record's time grows by
// 1000 ticks a card here.
bool recordSendable(RcvOperatePara& r, const QString& file, uint32_t dataOffset, uint16_t cards) {
    // A null kind is refused first, as the checks further down read its fields.
    const ExecKind* kind = execKind(r);
    if (!kind) {
        rcv_dbg("\n send load scan write step : error!!1!!!,packet=%d \n", g_send_para[SendPara::PACKETS]);
        refuseRecord(file, QString("unknown type %1 or target %2").arg(r.type).arg(r.target));
        return false;
    }
    // Summed in 64 bits so that a large record time plus the cards' share cannot wrap round and
    // pass the limit as a small number.
    uint64_t wait = r.timeticks;
    if (r.type == RCV_OP_RAM2FLASH) wait += static_cast<uint64_t>(RAM2FLASH_TICKS_PER_CARD) * cards;
    // Waits compare a tenth of timeticks with the tick counter, so a value of 5000 waits 500
    // ticks; the limit is applied to that same tenth.
    if (wait / 10 > MAX_RECORD_WAIT_TICKS) {
        refuseRecord(file, QString("waits %1 ticks").arg(wait / 10));
        return false;
    }
    // The longer time is written back into the record, where execWait reads it. Running this check
    // twice on one loaded record would add the cards' share twice.
    r.timeticks = static_cast<uint32_t>(wait);
    if (!kind->readsData) return true;
    const bool pieces = kind == &kWriteRam;
    // Only RAM writes are cut into packets and use the full length. The other kinds send one frame
    // with the low 16 bits of it, so the checks use the same cut value as the executor.
    const uint64_t len = pieces ? r.dataLen : (r.dataLen & 0xFFFF);
    // The count is always one more than the whole packets, the last carrying the remainder: twice
    // PACKET_BYTES makes 3 packets, the third empty. The limit also guards the count's storage in
    // a single byte of the request block.
    if (pieces && len / PACKET_BYTES + 1 > MAX_PACKETS) {
        refuseRecord(file, QString("%1 data bytes need more than %2 packets").arg(len).arg(MAX_PACKETS));
        return false;
    }
    // A frame adds 10 header bytes and the XOR, so 1013 data bytes still fit the 1024 and 1014 are
    // refused.
    if (!pieces && len + rcv::HEADER_LEN + 1 > rcv::MAX_LEN) {
        refuseRecord(file, QString("%1 data bytes do not fit a frame").arg(len));
        return false;
    }
    // The frame builder returns length 0 for such a record, so it is stopped here before a send
    // step could use that length.
    if (kind->sendStep == EXEC_USER && len == 0) {
        refuseRecord(file, "user-defined record without its group byte");
        return false;
    }
    const long long size = rcvRecovery::file_size(file);
    // A negative size means the file could not be measured. The sum is done in 64 bits because len
    // is, so an offset near the 32-bit limit cannot wrap back into the file.
    if (size < 0 || dataOffset + len > static_cast<uint64_t>(size)) {
        refuseRecord(file, QString("%1 data bytes at %2 lie beyond the file").arg(len).arg(dataOffset));
        return false;
    }
    return true;
}

// Step 31: the acknowledgement moves on to the next packet or card; a time-out
// resends, gives a card up or ends the record.
void execWait(const ExecKind* kind, const RcvOperatePara& r, bool all) {
    const uint16_t card = g_send_para.u16(SendPara::CARD_INDEX);
    const uint8_t retries = g_send_para[SendPara::RETRIES];
    // Activation ignores the packet counts and goes by the card index instead, since it sends one
    // frame per card.
    const bool morePackets = g_send_para[SendPara::PACKETS_SENT] < g_send_para[SendPara::PACKETS];
    const bool activate = r.type == RCV_OP_ACTIVE_FIRMWARE;
    auto go = [](uint8_t s) { g_send_para[SendPara::EXEC_STEP] = s; };
    if (!kind) {
        go(EXEC_DONE);
        return;
    }

    // Taking the acknowledgement clears it, so one answer cannot also settle the next frame's
    // wait. The retry count returns to 0, which makes the next send step count a new packet.
    if (g_send_para.takeAck()) {
        g_send_para[SendPara::RETRIES] = 0;
        rcv_dbg("\n rcv message back!!! ");
        // For all cards, activation runs from the highest index down to 0: with 3 cards the frames
        // go to 2, 1 and 0, and the answer of card 0 ends the record.
        if (activate && all && card > 0) {
            g_send_para.setU16(SendPara::CARD_INDEX, static_cast<uint16_t>(card - 1));
            go(EXEC_ACTIVATE);
        } else if (!activate && morePackets) {
            go(kind->sendStep);
        } else {
            go(EXEC_DONE);
        }
        return;
    }
    // Within the time limit nothing changes and the step stays at the wait; the code below runs
    // only on a time-out.
    if (Utils::getTimeSpace(g_send_para.u32(SendPara::SEND_TICK)) <= r.timeticks / 10) return;
    rcv_dbg("\n timeout!!! ");
    if (activate) {
        if (all && card > 0) {
            // A silent card gets EXEC_RETRIES resends, then the index drops by one with a fresh
            // retry count. The step goes back to activation either way, for the same card or the
            // next lower one.
            if (retries >= EXEC_RETRIES) {
                g_send_para[SendPara::RETRIES] = 0;
                g_send_para.setU16(SendPara::CARD_INDEX, static_cast<uint16_t>(card - 1));
            } else {
                g_send_para[SendPara::RETRIES] = static_cast<uint8_t>(retries + 1);
            }
            // Card 0, or a single addressed card, has no lower one to pass to, so the branch below
            // ends the record once its resends are used up.
            go(EXEC_ACTIVATE);
        } else if (retries < EXEC_RETRIES) {
            g_send_para[SendPara::RETRIES] = static_cast<uint8_t>(retries + 1);
            go(EXEC_ACTIVATE);
        } else {
            go(EXEC_DONE);
        }
    } else if (kind->retriesPackets) {
        if (retries < EXEC_RETRIES) {
            // The non-zero count tells the send step not to advance the packet number, so the same
            // piece goes out again.
            g_send_para[SendPara::RETRIES] = static_cast<uint8_t>(retries + 1);
            go(kind->sendStep);
        } else if (morePackets) {
            // The packet is given up: with the count back at 0 the send step moves on to the
            // following piece, and the record continues without this one.
            g_send_para[SendPara::RETRIES] = 0;
            go(kind->sendStep);
        } else {
            go(EXEC_DONE);
        }
    } else {
        // Kinds without resends end at the first time-out, and the record still counts as done.
        go(EXEC_DONE);
    }
}
}  // namespace

// Advances one record by one step per call: 0 while it runs, 1 once it is done, whether it
// succeeded or was skipped. Failures are told through rcv_failure, not the return value. A step
// outside the executor's range returns 0 and touches nothing, so the caller must set EXEC_START to
// begin a record.
int fpga_manage::load_rcv_xy_operate(const QString& file, uint32_t data_offset, bool all) {
    uint8_t step = g_send_para[SendPara::EXEC_STEP];
    if (step < EXEC_START || step > EXEC_DONE) return 0;
    // A reference into the loaded record, so the time that recordSendable adds is seen in the
    // later passes. The record must stay loaded until 1 is returned.
    RcvOperatePara& r = p_rcvRecovery->operate_para;
    const unsigned net = p_rcvRecovery->net_para.net_ledx;
    // The net number counts 16 ports to an FPGA: net 35 is port 3 of FPGA 2.
    const int fpga = static_cast<int>(net / 16);
    const int port = static_cast<int>(net % 16);
    const uint16_t card = g_send_para.u16(SendPara::CARD_INDEX);
    const uint8_t retries = g_send_para[SendPara::RETRIES];
    const uint8_t packets = g_send_para[SendPara::PACKETS];
    uint8_t sent = g_send_para[SendPara::PACKETS_SENT];
    const uint16_t dataLen16 = static_cast<uint16_t>(r.dataLen & 0xFFFF);
    const ExecKind* kind = execKind(r);
    // Up to EXEC_TYPE the unknown kind is let through, so that the check there can log it and mark
    // the failure. Beyond it kind would be dereferenced, so the record is ended first.
    if (!kind && step > EXEC_TYPE) {
        // Nothing of a record of no known kind is ever sent.
        step = EXEC_DONE;
        g_send_para[SendPara::EXEC_STEP] = EXEC_DONE;
    }

    uint8_t frame[rcv::MAX_LEN];
    uint8_t data[rcv::MAX_LEN];
    int len = 0;
    // A send step: count the packet unless it is resent, read the data.
    auto nextPacket = [&] {
        // A resend arrives with retries above 0 and keeps the number of the packet it repeats. The
        // local copy is raised too, as the RAM write works out its offset from it.
        if (retries == 0) g_send_para[SendPara::PACKETS_SENT] = ++sent;
    };
    auto readData = [&](uint32_t offset, uint16_t n) {
        // The reader returns 0 for success. On failure the step is already set to done here, so
        // the calling case only has to break without sending.
        if (p_rcvRecovery->update_rcvOperatedata(file, offset, data, n) == 0) return true;
        // The package changed under the record: nothing more of it is sent.
        refuseRecord(file, QString("%1 data bytes at %2 could not be read").arg(n).arg(offset));
        rcv_failure = RcvFailure::BAD_FILE;
        g_send_para[SendPara::EXEC_STEP] = EXEC_DONE;
        return false;
    };
    auto sendFrame = [&](const char* in, const char* out) {
        rcv_send(frame, len, port, fpga, in, out);
        g_send_para[SendPara::EXEC_STEP] = EXEC_WAIT;
        // The time limit in execWait counts from this stamp, renewed at every resend.
        g_send_para.setU32(SendPara::SEND_TICK, now());
    };

    switch (step) {
    case EXEC_START:
        g_send_para[SendPara::RETRIES] = 0;
        g_send_para[SendPara::EXEC_STEP] = EXEC_CARD;
        break;
    case EXEC_CARD: {
        // Asked with the whole net number, not the port within its FPGA that the frames use.
        const uint16_t cards = get_port_card_num(net);
        g_send_para.setU16(SendPara::CARD_COUNT, cards);
        // For all cards the index starts at the last one, so activation can count down to 0: 5
        // cards start at 4. With no cards it stays 0 instead of wrapping to 65535.
        g_send_para.setU16(SendPara::CARD_INDEX,
                           all ? static_cast<uint16_t>(cards ? cards - 1 : 0) : g_send_para[SendPara::NET_CARD]);
        g_send_para[SendPara::EXEC_STEP] = EXEC_TYPE;
        break;
    }
    case EXEC_TYPE:
        // Both counts are reset for the new record. With one packet as the default, a kind that is
        // not cut into pieces has nothing left after its first send.
        g_send_para[SendPara::PACKETS_SENT] = 0;
        g_send_para[SendPara::PACKETS] = 1;
        if (!recordSendable(r, file, data_offset, g_send_para.u16(SendPara::CARD_COUNT))) {
            // Skipped; the operation goes on and ends reported as failed.
            rcv_failure = RcvFailure::BAD_FILE;
            g_send_para[SendPara::EXEC_STEP] = EXEC_DONE;
            break;
        }
        if (kind == &kWriteRam) {
            // recordSendable has held the count to MAX_PACKETS just before, so the cast relies on
            // that check having run.
            g_send_para[SendPara::PACKETS] = static_cast<uint8_t>(r.dataLen / PACKET_BYTES + 1);
            rcv_dbg("\n send load scan write step : write ram!!1!!!,packet=%d \n", g_send_para[SendPara::PACKETS]);
        } else if (kind == &kWriteReg) {
            rcv_dbg("\n send load scan write step : write register!!1!!!,packet=%d \n", 1);
        } else if (kind->sendStep == EXEC_SLEEP) {
            // A sleep sends nothing, so no send step would stamp the time its wait counts from.
            g_send_para.setU32(SendPara::SEND_TICK, now());
        }
        g_send_para[SendPara::EXEC_STEP] = kind->sendStep;
        break;
    case EXEC_WRITE_RAM: {
        // Must run before the piece and its offset are worked out, as both use the packet number
        // counted from 1.
        nextPacket();
        // With 2.5 times PACKET_BYTES there are 3 packets: two full ones at offsets 0 and
        // PACKET_BYTES, then half a one at twice PACKET_BYTES.
        const uint32_t piece = sent >= packets ? r.dataLen % PACKET_BYTES : PACKET_BYTES;
        const uint32_t at = PACKET_BYTES * (sent - 1u);
        rcv_dbg("\n ram create in length = %d ,offset = %#x, send_len=%d\n", r.dataLen, data_offset + at, piece);
        if (!readData(data_offset + at, static_cast<uint16_t>(piece))) break;
        // The same offset is added to the card's address as to the place in the file, so each
        // piece stands alone and a resend writes the same range again.
        len = load_write_ram_cmd_create(port, card, r.targetAddr + at, data, static_cast<uint16_t>(piece), frame, all);
        sendFrame("\n ram write in", "\n ram write out");
        break;
    }
    case EXEC_WRITE_REG:
        // The data is read again for every resend. It comes before the packet is counted, so a
        // failed read leaves the count as it was.
        if (!readData(data_offset, dataLen16)) break;
        nextPacket();
        len = load_write_reg_cmd_create(port, card, data, dataLen16, frame, all);
        sendFrame("\n write reg in", "\n write reg out");
        break;
    case EXEC_ACTIVATE:
        if (!readData(data_offset, dataLen16)) break;
        nextPacket();
        // No all flag goes in: card holds the present index, which execWait lowers between frames
        // when all cards are wanted.
        len = rcv_active_firmware_cmd_create(port, card, data, dataLen16, frame);
        sendFrame("\n acitve firmware in", "\n acitve firmware out");
        break;
    case EXEC_RAM2FLASH:
        nextPacket();
        // One frame serves the card or all of them; the wait that follows uses the time
        // recordSendable lengthened by the number of cards.
        len = save_para2flash_cmd_create(port, card, frame, all);
        sendFrame("\n", "\n");
        break;
    case EXEC_RECONFIG:
        if (!readData(data_offset, dataLen16)) {
            rcv_dbg("\n reconfig error length = %d\n", dataLen16);
            break;
        }
        nextPacket();
        len = rcv_reconfig_cmd_create(port, card, data, dataLen16, frame, all);
        sendFrame("\n reconfig in", "\n reconfig out");
        break;
    case EXEC_SLEEP:
        // A sleep of fewer than 10 timeticks comes to 0 ticks and ends at the first look.
        if (Utils::getTimeSpace(g_send_para.u32(SendPara::SEND_TICK)) >= r.timeticks / 10)
            g_send_para[SendPara::EXEC_STEP] = EXEC_DONE;
        break;
    case EXEC_SEARCH:
        if (!readData(data_offset, dataLen16)) {
            rcv_dbg("\n serach rxc error");
            break;
        }
        nextPacket();
        len = load_search_rxc_cmd_create(port, data, dataLen16, frame);
        sendFrame("\n serach rxc in", "\n search rxc out");
        break;
    case EXEC_USER:
        if (!readData(data_offset, dataLen16)) break;
        nextPacket();
        // recordSendable has refused an empty record, so the builder finds its group byte and
        // returns a real length.
        len = load_write_user_defined_cmd_create(port, card, data, dataLen16, frame, all);
        sendFrame("\n user defined in", "\n user defined out");
        break;
    case EXEC_WAIT:
        execWait(kind, r, all);
        break;
    case EXEC_DONE:
        // The step stays at EXEC_DONE, so further calls keep returning 1 until the caller sets it
        // for the next record.
        return 1;
    default:
        break;
    }
    return 0;
}

