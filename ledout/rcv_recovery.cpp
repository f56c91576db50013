// The receiving-card recovery machine: checks the cards of every screen and
// net a recovery package describes and reports the first card that needs
// recovery; rewrites that card from the package; loads a scan file on the
// wizard's port. One step per manager pass.
#include <QString>

#include <cstdio>

#include "core/global.h"
#include "core/logMsg.h"
#include "core/qevrampara.h"
#include "core/utils.h"
#include "fpga_manage.h"
#include "rcv_operations.h"
#include "rcv_recovery_file.h"
#include "rcv_report.h"
#include "rcv_route.h"

using namespace rcv_op;

QString g_jyfile_name;

namespace {
// Held only for one QString copy or assignment, with no other lock taken under it.
lock_rank::Mutex jyfile_mutex{"the recovery file's name", lock_rank::Rank::Leaf};
}

// Returns a copy made under the lock, so the caller's path stays the same even if the page picks
// another file a moment later.
QString jyfile_name() {
    std::lock_guard lock(jyfile_mutex);
    return g_jyfile_name;
}

void set_jyfile_name(const QString& path) {
    std::lock_guard lock(jyfile_mutex);
    g_jyfile_name = path;
}

namespace {
uint32_t now() { return G_timeTicks; }
// Measures from the one stamp word in g_change, which stamp() and the stored result of
// rcv_busy_progress() both overwrite. A step that needs a time limit independent of the progress
// display must keep its own tick.
uint32_t elapsed() { return Utils::getTimeSpace(g_change[CHG_RCV_TICK]); }
void stamp() { g_change[CHG_RCV_TICK] = now(); }

// Steps of the machine (g_send_para byte 1).
enum RecoveryStep : uint8_t {
    // RS_ERROR_END must stay the highest value, because the machine ignores a step byte above it.
    // The unused numbers below it, such as 16 and 20 to 32, reach the switch's default and change
    // nothing.
    RS_START = 0,
    RS_SETTLE = 1,
    RS_FILES = 2,
    RS_TABLE = 3,
    RS_SCREEN_FILE = 4,
    RS_SCREEN_HEAD = 5,
    RS_SCREEN = 6,
    RS_SCREEN_PARTS = 7,
    RS_NETS = 8,
    RS_NET = 9,
    RS_CARD = 10,
    RS_XY_RECORD = 11,
    RS_XY_EXEC = 12,
    RS_CHECK_SEND = 13,
    RS_CHECK_WAIT = 14,
    RS_NEXT_NET = 15,
    RS_PARA = 17,
    RS_PARA_RECORD = 18,
    RS_PARA_EXEC = 19,
    RS_OVER = 33,
    RS_ERROR = 34,
    RS_ERROR_END = 35,
};
}  // namespace

// A check loops from RS_SCREEN to RS_NEXT_NET over the nets. A recovery branches off at
// RS_SCREEN_PARTS and sends the parameters, then the positions, of one card. A scan load jumps
// from RS_FILES straight to the parameter steps. Whatever a later step needs must be stored in
// g_send_para, g_change, the rcvRecovery object or a member, because the locals are gone after the
// pass.
void fpga_manage::rcv_recovery_check_deal(int mode) {
    const uint8_t op = g_send_para.operation();
    const uint8_t step = g_send_para.step();
    // While this returns true the pass ends before the switch, so no step runs and the step byte
    // is not advanced from here.
    if (rcv_pc_hold(&g_change[CHG_RCV_TICK], false)) return;
    if (step > RS_ERROR_END) return;

    rcvRecovery& rr = *p_rcvRecovery;
    const bool scan = mode == RCV_LOAD_SCAN;
    const uint8_t page = scan ? PAGE_SMART_MAPPING : PAGE_RCV_RECOVERY;
    auto P = [page](unsigned percent) { rcv_report::progress(page, static_cast<int>(percent)); };
    // Asks for the step of a later pass and does not leave the current case. Code below a go(),
    // fail() or giveUp() would still run, so a break or return must follow when more code comes
    // after it.
    auto go = [op, step](uint8_t next) { g_send_para.setStep(op, step, next); };
    // An error ends the request through step 34, which reports `why`.
    auto fail = [&](const char* text, RcvFailure why) {
        rcv_dbg("%s", text);
        rcv_failure = why;
        go(RS_ERROR);
    };
    // Ends the request at once (step 33) having done nothing, for `why`.
    auto giveUp = [&](const char* text, RcvFailure why) {
        rcv_dbg("%s", text);
        rcv_failure = why;
        go(RS_OVER);
    };
    // Shows the elapsed time as a share of 500 ticks: 80 ticks give 16 and 239 ticks give 47.
    // Right after stamp() it gives about 0.
    auto startProgress = [&] { P(100 * elapsed() / CHECK_TICKS); };
    // These are copies taken at the start of the pass. A step that changes one must write it back
    // to g_send_para, and a value written there is seen through these names only on the next pass.
    uint8_t screen = g_send_para[SendPara::SCREEN];
    uint8_t net = g_send_para[SendPara::NET];
    const uint8_t card = g_send_para[SendPara::NET_CARD];
    uint8_t opIndex = g_send_para[SendPara::OP_INDEX];

    switch (step) {
    case RS_START:
        // A result left by an earlier check must not be taken for this one's.
        g_send_para.setCheckResult(CHECK_NONE);
        // RS_OVER decides between success and failure from these two members, so they are cleared
        // before the first fail() can set a reason.
        rcv_failure = RcvFailure::NONE;
        rcv_records_started = 0;
        if (!get_fpga_status()) {
            fail("\n there is a error about fpga!!! ", RcvFailure::FPGA_DOWN);
            break;
        }
        rcv_dbg("\n check rcv.... ");
        stamp();
        startProgress();
        go(RS_SETTLE);
        break;

    case RS_SETTLE:
        // Moves on from tick 240. Before tick 80 nothing is reported, so the progress of this wait
        // starts at 16.
        if (elapsed() > START_TICKS - 1)
            go(RS_FILES);
        else if (elapsed() >= START_QUIET_TICKS)
            startProgress();
        break;

    case RS_FILES:
        // The smart-mapping folder comes first; the USB folder is read only if the first cannot be
        // read or lists no scan file. The listing only shows that some file exists, while the file
        // loaded is the one the page chose.
        if (scan) {
            if (rr.get_dir_file(rcv_pack::SMART_DIR) != 0 || rr.smartFiles().isEmpty()) {
                if (rr.get_dir_file(rcv_pack::USB_DIR) != 0) {
                    fail("\n check file error ", RcvFailure::NO_FILE);
                    break;
                }
            }
            if (rr.smartFiles().isEmpty()) {
                giveUp("\n more file error ", RcvFailure::NO_FILE);
                break;
            }
            // Read once, so the path that is checked, measured and stored in rr.path is the same
            // one even if the page changes its choice meanwhile.
            const QString file = jyfile_name();
            if (!rcvRecovery::scan_file_allowed(file)) {
                writeLogMsg(LOG_ERROR, QString("scan file \"%1\" refused: not a file of %2 or %3")
                                           .arg(file, rcv_pack::SMART_DIR, rcv_pack::USB_DIR)
                                           .toStdString());
                fail("\n check file error ", RcvFailure::NO_FILE);
                break;
            }
            if (rcvRecovery::file_size(file) < 0) {
                writeLogMsg(LOG_ERROR, QString("scan file %1 not found").arg(file).toStdString());
                fail("\n check file error ", RcvFailure::NO_FILE);
                break;
            }
            rr.init_para();
            rr.path = file;
            stamp();
            startProgress();
            // A scan file has no package table, screens or nets to look up, so the steps in
            // between are skipped.
            go(RS_PARA);
            break;
        }
        if (rr.get_dir_file(rcv_pack::RECOVERY_DIR) != 0) {
            fail("\n check file error ", RcvFailure::NO_FILE);
            break;
        }
        {
            const QStringList files = rr.recoveryFiles();
            // Exactly one file is accepted: none gives NO_FILE and two or more give MANY_FILES.
            // Both end through RS_OVER without the wait of the error steps.
            if (files.size() != 1) {
                giveUp("\n more file error ", files.isEmpty() ? RcvFailure::NO_FILE : RcvFailure::MANY_FILES);
                break;
            }
            // The folder's one file, whatever name the transfer gave it.
            rr.path = QString(rcv_pack::RECOVERY_DIR) + "/" + files.front();
        }
        if (rr.get_rcvPackedFileNum(rr.path)) {
            fail("\n check file error ", RcvFailure::BAD_FILE);
            break;
        }
        stamp();
        startProgress();
        go(RS_TABLE);
        break;

    case RS_TABLE:
        // Reads the whole table in one pass, since later steps look up packed files by type and
        // need every entry.
        for (u8 i = 0; i < rr.pack_head.file_num; ++i)
            if (rr.get_rcvPackedFileInfo(rr.path, i)) {
                fail("\n check file error ", RcvFailure::BAD_FILE);
                // A break here would leave only the loop, and the code below would go on to ask
                // for RS_SCREEN_FILE.
                return;
            }
        stamp();
        startProgress();
        go(RS_SCREEN_FILE);
        break;

    case RS_SCREEN_FILE:
        if (rr.pack_head.file_num != 0 && !rr.has_packed_file(RCV_FILE_SCREEN)) {
            fail("\n no file type error ", RcvFailure::BAD_FILE);
            break;
        }
        g_send_para.setCheckResult(CHECK_NONE);
        go(RS_SCREEN_HEAD);
        break;

    case RS_SCREEN_HEAD:
        rcv_dbg("\n now in RECOVERY_RCV_GET_SCREEN_NUM ");
        if (rr.update_rcvScreenHead(rr.path)) {
            fail("\n check screen net error ", RcvFailure::BAD_FILE);
            break;
        }
        // A check starts at screen 0 and counts up. A recovery takes the screen that
        // rcv_recovery_result() stored when a check found the card.
        if (mode == RCV_CHECK) {
            g_send_para[SendPara::SCREEN] = 0;
        } else {
            g_send_para[SendPara::SCREEN] = recover_screen;
            rcv_dbg("\n now start to  recovery screen%d ,net%d \n", recover_screen, recover_net);
            P(5 * 100 / 35);
        }
        go(RS_SCREEN);
        break;

    case RS_SCREEN:
        if (rr.update_rcvScreenIDinfo(rr.path, screen)) {
            // A screen the package does not hold (it changed since the
            // check that found the card), or one that cannot be read.
            fail("\n check screen net error ",
                 screen >= rr.screen_head.screen_num ? RcvFailure::NO_DATA : RcvFailure::BAD_FILE);
            break;
        }
        if (mode == RCV_CHECK) {
            // The added 1 keeps the value below 100 while screens remain: with 3 screens it shows
            // 25, 50 and 75.
            P((100 + 100 * screen) / (rr.screen_head.screen_num + 1));
            go(RS_NETS);
        } else {
            rcv_dbg("\n now start to check file ....");
            go(RS_SCREEN_PARTS);
        }
        break;

    case RS_SCREEN_PARTS:
        // Both lengths zero means there is nothing to send. Without parameters the machine goes
        // directly to the positions; otherwise parameters go first, and RS_PARA_EXEC leads on to
        // RS_NETS after the last one. The packed file a branch will read must be in the table
        // before that branch is taken.
        if (rr.screen_info.rcv_para_len == 0 && rr.screen_info.rcv_xy_len == 0)
            fail("\n screen file all len  error ", RcvFailure::NO_DATA);
        else if (rr.screen_info.rcv_para_len == 0)
            rr.has_packed_file(RCV_FILE_XY) ? go(RS_NETS) : fail("\n no file type error ", RcvFailure::BAD_FILE);
        else
            rr.has_packed_file(RCV_FILE_SMART_DEBUG) ? go(RS_PARA)
                                                     : fail("\n no file type error ", RcvFailure::BAD_FILE);
        break;

    case RS_NETS:
        if (rr.update_rcvXYscreenNetnum(rr.path)) {
            fail("\n rcv xy file screen_net num error ", RcvFailure::BAD_FILE);
            break;
        }
        // A recovery keeps the net byte it came with; RS_NET then compares the port of that net
        // with recover_net before using it.
        if (mode == RCV_CHECK) g_send_para[SendPara::NET] = 0;
        P(8 * 100 / 35);
        rcv_dbg("\n now start to recovery net_index = %#x \n", g_send_para[SendPara::NET]);
        go(RS_NET);
        break;

    case RS_NET:
        if (rr.update_rcvXYscreenNetpara(rr.path, net)) {
            fail("\n rcv xy file screen_net para error ", RcvFailure::BAD_FILE);
            break;
        }
        // Cleared for each net, so that an answer for the previous net is not read as the answer
        // for this one.
        g_send_para.setCheckResult(CHECK_NONE);
        if (mode == RCV_CHECK) {
            P((100 + 100 * net) / (rr.net_para.net_rcv_num + 1));
            go(RS_CHECK_SEND);
            break;
        }
        // The net the check found the card on, and a card the net holds.
        if (rr.net_para.net_ledx != recover_net || recover_card >= rr.net_para.net_rcv_num) {
            writeLogMsg(LOG_ERROR, QString("recovery of screen %1 net %2 card %3 refused: the package's net %4 "
                                           "is port %5 with %6 cards")
                                       .arg(recover_screen).arg(recover_net).arg(recover_card).arg(net)
                                       .arg(rr.net_para.net_ledx).arg(rr.net_para.net_rcv_num)
                                       .toStdString());
            fail("\n rcv xy file screen_net para error ", RcvFailure::NO_DATA);
            break;
        }
        g_send_para[SendPara::NET_CARD] = recover_card;
        P(28);
        go(RS_CARD);
        break;

    case RS_CARD:
        // card holds the byte that RS_NET wrote on an earlier pass, so the two steps cannot be
        // merged without reading it again.
        if (rr.update_rcvXYrcvOperateTimes(rr.path, card, false)) {
            fail("\n rcv xy file rcv operate times error ", RcvFailure::BAD_FILE);
            break;
        }
        g_send_para[SendPara::OP_INDEX] = 0;
        // With no position records the recovery ends here. RS_OVER counts it as done if parameter
        // records were started before, and as NO_DATA if none were.
        go(rr.rcv_operate_times ? RS_XY_RECORD : RS_OVER);
        break;

    case RS_XY_RECORD: {
        if (rr.update_rcvXYrcvOperatepara(rr.path, opIndex, false)) {
            fail("\n rcv xy file rcv operate times error ", RcvFailure::BAD_FILE);
            break;
        }
        // Adds up the packed file, the screen's block, the net's block and the record. The first
        // term is cast so that the whole sum is made in 64 bits: 0xFFFFFF00 + 0x200 becomes
        // 0x100000100, which rcv_start_record() refuses, where 32 bits would wrap to 0x100.
        const uint64_t at = static_cast<uint64_t>(rr.packed_file_offset(RCV_FILE_XY)) + rr.screen_info.rcv_xy_offset +
                            rr.net_para.net_para_offset + rr.operate_para.offset;
        if (!rcv_start_record(at, opIndex, rr.rcv_operate_times, page)) {
            fail("\n rcv xy file rcv operate times error ", RcvFailure::BAD_FILE);
            break;
        }
        rcv_dbg("\n now in operate_data_offset = %#x\n", rr.operate_data_offset);
        go(RS_XY_EXEC);
        break;
    }

    case RS_XY_EXEC:
    case RS_PARA_EXEC: {
        // Called again on each pass until it returns true; until then only the busy progress
        // moves.
        if (!load_rcv_xy_operate(rr.path, rr.operate_data_offset, scan)) {
            g_change[CHG_RCV_TICK] = rcv_busy_progress(g_change[CHG_RCV_TICK]);
            break;
        }
        // The index moves on and the executor goes back to its first step before the next record
        // is chosen. After the last record, parameters of a recovery lead to the positions, while
        // positions and scan loads end the request.
        g_send_para[SendPara::OP_INDEX] = ++opIndex;
        g_send_para[SendPara::EXEC_STEP] = EXEC_START;
        if (opIndex < rr.rcv_operate_times) {
            if (step == RS_PARA_EXEC) rcv_dbg("\n start to set net para operate ");
            go(step == RS_XY_EXEC ? RS_XY_RECORD : RS_PARA_RECORD);
        } else if (step == RS_PARA_EXEC && !scan) {
            rcv_dbg("\n start to set point xy ");
            go(RS_NETS);
        } else {
            go(RS_OVER);
        }
        break;
    }

    case RS_CHECK_SEND: {
        const unsigned ledx = rr.net_para.net_ledx;
        // The port number is split into a remainder and a count of sixteens: 18 is passed as 2 and
        // 1.
        check_error_rcv_search_card_cmd(static_cast<int>(ledx % 16), static_cast<int>(ledx / 16),
                                        rr.screen_info.config_id, 0, 1);
        P(13 * 100 / 35);
        // The time limit needs a tick of its own, because rcv_busy_progress() replaces the shared
        // stamp while RS_CHECK_WAIT is waiting.
        g_send_para.setU32(SendPara::SEND_TICK, now());
        stamp();
        g_change[CHG_BUSY] = 0;
        go(RS_CHECK_WAIT);
        break;
    }

    case RS_CHECK_WAIT: {
        const uint16_t result = g_send_para.checkResult();
        if (result != CHECK_NONE) {
            rcv_dbg("\n rcv back info ...%#x\n", result);
            // Any answer but CHECK_ALL_GOOD is a card index and ends the check at once. The screen
            // byte and net_para still describe the net just asked, and rcv_recovery_result()
            // relies on that.
            go(result == CHECK_ALL_GOOD ? RS_NEXT_NET : RS_OVER);
        } else if (Utils::getTimeSpace(g_send_para.u32(SendPara::SEND_TICK)) > CHECK_TICKS) {
            rcv_dbg("\n timeout!!! ");
            go(RS_NEXT_NET);
        } else {
            g_change[CHG_RCV_TICK] = rcv_busy_progress(g_change[CHG_RCV_TICK]);
        }
        break;
    }

    case RS_NEXT_NET:
        // Nets are the inner loop and screens the outer one. After the last net the net byte
        // returns to 0 and the next screen is loaded through RS_SCREEN, which also refreshes the
        // net count.
        if (++net < rr.screen_net_num) {
            g_send_para[SendPara::NET] = net;
            go(RS_NET);
            break;
        }
        g_send_para[SendPara::NET] = 0;
        g_send_para[SendPara::SCREEN] = ++screen;
        rcv_dbg("\n current_screen_index = %#x , screen_num = %#x \n", screen, rr.screen_head.screen_num);
        go(screen >= rr.screen_head.screen_num ? RS_OVER : RS_SCREEN);
        break;

    case RS_PARA: {
        if (rr.update_smartDebugingOperateTimes(rr.path, scan)) {
            fail("\n rcv xy file rcv operate times error ", RcvFailure::BAD_FILE);
            break;
        }
        uint16_t cards = 0;
        if (scan) {
            // No net entry has been read for this request yet, so the port is filled in here: from
            // line_type for a scan, from the stored check result for a recovery.
            rr.net_para.net_ledx = line_type.port;
            // A port outside 0 to 15 is not looked up and counts as having no cards, so it ends as
            // NO_CARD.
            cards = line_type.port < PORTS ? get_port_card_num(line_type.port) : 0;
            rr.operate_data_offset = 0;
            if (cards == 0) {
                writeLogMsg(LOG_ERROR, QString("scan file %1 not loaded: no receiving cards on port %2")
                                           .arg(rr.path).arg(line_type.port + 1).toStdString());
                fail("\n no card on the port ", RcvFailure::NO_CARD);
                break;
            }
        } else {
            rr.net_para.net_ledx = recover_net;
            g_send_para[SendPara::NET_CARD] = recover_card;
            cards = recover_net < PORTS ? get_port_card_num(recover_net) : 0;
            rr.operate_data_offset = rr.screen_info.rcv_para_offset;
            // Card indexes start at 0, so with 4 cards index 3 passes and 4 is refused. A count of
            // 0 refuses any index.
            if (recover_card >= cards) {
                writeLogMsg(LOG_ERROR, QString("recovery refused: card %1 of port %2, which has %3 cards")
                                           .arg(recover_card + 1).arg(recover_net + 1).arg(cards).toStdString());
                fail("\n card index error ", RcvFailure::NO_CARD);
                break;
            }
        }
        g_send_para[SendPara::OP_INDEX] = 0;
        // Without parameter records a recovery can still send positions, but a scan load has
        // nothing else to do and RS_OVER reports it as BAD_FILE.
        go(rr.rcv_operate_times ? RS_PARA_RECORD : (scan ? RS_OVER : RS_NETS));
        break;
    }

    case RS_PARA_RECORD: {
        if (rr.update_smartDebugingOperatepara(rr.path, opIndex, scan)) {
            fail("\n rcv xy file rcv operate times error ", RcvFailure::BAD_FILE);
            break;
        }
        // Record offsets in a scan file count from the end of its head. In a package they count
        // from the screen's parameter block inside the packed file.
        const uint64_t base = scan ? rcv_pack::FILE_HEAD_SIZE : rr.packed_file_offset(RCV_FILE_SMART_DEBUG);
        const uint64_t blockOffset = scan ? 0 : rr.screen_info.rcv_para_offset;
        if (!rcv_start_record(base + blockOffset + rr.operate_para.offset, opIndex, rr.rcv_operate_times, page)) {
            fail("\n rcv xy file rcv operate times error ", RcvFailure::BAD_FILE);
            break;
        }
        rcv_dbg("\n in operate_para_data_offset=%#x ,net_index = %#x \n", rr.operate_data_offset,
                rr.net_para.net_ledx);
        go(RS_PARA_EXEC);
        break;
    }

    case RS_OVER:
        rcv_dbg("\n over!!! ");
        // A recovery or load that sent nothing did not do what was asked.
        if (rcv_failure == RcvFailure::NONE && mode != RCV_CHECK && rcv_records_started == 0)
            rcv_failure = scan ? RcvFailure::BAD_FILE : RcvFailure::NO_DATA;
        if (rcv_failure != RcvFailure::NONE) {
            // The failure is shown only if finish() confirms the end of this operation and step;
            // otherwise the step stays and tries again.
            if (g_send_para.finish(op, step)) {
                P(100);
                rcv_report::failed(page, op, rcv_failure);
            }
            break;
        }
        // Stores the found card before finish() ends the request. A scan load has no check result
        // to store.
        if (!scan) rcv_recovery_result(mode, screen);
        if (g_send_para.finish(op, step)) P(100);
        break;

    // The failure is reported at once, but the request stays open through RS_ERROR_END for more
    // than 100 further ticks.
    case RS_ERROR:
        P(100);
        rcv_report::failed(page, op, rcv_failure);
        stamp();
        go(RS_ERROR_END);
        break;

    case RS_ERROR_END:
        // The time is tested first, so finish() is not called early, and the signal goes out only
        // once finish() has succeeded.
        if (elapsed() > ERROR_END_TICKS && g_send_para.finish(op, step)) {
            stamp();
            QevRamPara::pInstance()->test_signal(SYNC_PARA_CHANGED);
        }
        break;

    default:
        break;
    }
}

// Hands one record to the executor: its data offset in the file (which must
// lie in the 32-bit range), progress, busy counter and stamp.
bool fpga_manage::rcv_start_record(uint64_t dataOffset, uint8_t index, uint16_t count, uint8_t page) {
    // On false nothing has been changed, and the caller must fail the request. On true the next
    // step can run the executor from EXEC_START on operate_data_offset.
    rcvRecovery& rr = *p_rcvRecovery;
    if (dataOffset > 0xFFFFFFFFull) {
        writeLogMsg(LOG_ERROR, QString("receiving-card package %1: record data at %2 lies beyond the file")
                                   .arg(rr.path).arg(dataOffset).toStdString());
        return false;
    }
    rr.operate_data_offset = static_cast<uint32_t>(dataOffset);
    // Counts records handed over, not records completed; RS_OVER uses it to tell whether a
    // recovery or load did anything.
    ++rcv_records_started;
    g_send_para[SendPara::EXEC_STEP] = EXEC_START;
    // With 3 records the progress shows 25, 50 and 75 as they start, leaving 100 for the end of
    // the request.
    rcv_report::progress(page, static_cast<int>((100 + 100 * index) / (count + 1)));
    g_change[CHG_BUSY] = 0;
    stamp();
    return true;
}

// The end of a check or recovery: the card found, or nothing to recover.
void fpga_manage::rcv_recovery_result(int mode, uint8_t screen) {
    const uint16_t result = g_send_para.checkResult();
    // A missing answer is treated like a good one. The three recover_ members then keep their
    // earlier values.
    if (result == CHECK_ALL_GOOD || result == CHECK_NONE) {
        if (mode == RCV_RECOVERY) rcv_report::nothingFound();
        return;
    }
    const rcvRecovery& rr = *p_rcvRecovery;
    // Kept zero-based for a later recovery, which uses them to pick the screen and to verify the
    // port and card.
    recover_screen = screen;
    recover_net = static_cast<uint8_t>(rr.net_para.net_ledx);
    recover_card = static_cast<uint8_t>(result);
    // Screen, port and card are shown counting from 1, then the net's card count, each with at
    // least two digits: screen 0, port 4, card 11 of 20 gives 01/05/12/20.
    const QString text = QString("%1/%2/%3/%4")
                             .arg(screen + 1, 2, 10, QChar('0'))
                             .arg(rr.net_para.net_ledx + 1, 2, 10, QChar('0'))
                             .arg(result + 1, 2, 10, QChar('0'))
                             .arg(rr.net_para.net_rcv_num, 2, 10, QChar('0'));
    rcv_report::cardFound(text);
}
