// Card search, the V-by-One watch and the receive path that sorts the
// frames the receiving cards send back.
#include "fpga_manage.h"

#include <cstring>

#include "core/global.h"
#include "core/utils.h"

using namespace rcv;

namespace {
constexpr unsigned kSearchPeriodTicks = 80;
constexpr unsigned kVboCheckTicks = 9;
constexpr int kVboSamples = 8;
constexpr int kVboUnlockedLimit = 3;           // more than this many unlocked samples: relock
constexpr uint16_t kVboRelockChecks = 1000;
// A sample counts as locked only with all three bits set, so 0x18 is an unlocked one.
constexpr uint8_t kReg40Locked = 0x1C;         // register 40 bits 2-4
constexpr uint8_t kReg3Relock = 0xC0;          // register 3 bits 6-7
constexpr uint8_t kReg3RelockStart = 0x40;
constexpr uint8_t kReg3RelockRun = 0x80;
constexpr uint8_t kReg22VboError = 0x08;
constexpr uint8_t kReg0NoSearch = 0x08;        // register 0 bit 3
constexpr uint32_t kPassPending = 1u << 31;    // search_answer_mask: a pass waits to be judged
constexpr uint32_t kPassOdd = 1u << 30;        // that pass preferred the odd ports
constexpr unsigned kVmfAnswerLen = 130;
constexpr uint8_t kGroupVmfReg = RCV_GROUP_WRITE_REG;

// Receive RAM r (0-7): its ready bit, length registers and release bits.
struct RxRam {
    unsigned status;   // register with the ready bit (129 / 145)
    uint8_t ready;
    unsigned lenLo;    // length - 1, bits 0-7
    unsigned lenHi;    // bits 8-9 at `hiShift`
    int hiShift;
    unsigned release;  // register 130 / 146: bit r mod 4
    unsigned clear;    // register 131 / 147: bit r mod 4
    uint8_t bit;
    uint8_t ramId;
};
// Four RAMs share each status, release and clear register, with two bits apiece for ready and
// length and one for release. RAM 5 has k = 1: ready bit 0x04 of the high status register, low
// length register 150, length bits 8-9 at shift 2, release bit 0x02 and RAM id RX_FIRST + 10.
RxRam rxRam(unsigned r) {
    static const unsigned kLenLo[8] = {24, 133, 135, 137, 149, 150, 151, 152};
    const bool hi = r >= 4;
    const unsigned k = r % 4;
    return {hi ? fpga_reg::PORT_STATUS_HI : fpga_reg::PORT_STATUS_LO,
            static_cast<uint8_t>(1u << (2 * k)),
            kLenLo[r],
            hi ? fpga_reg::RX_LEN_HI_1 : fpga_reg::RX_LEN_HI_0,
            static_cast<int>(2 * k),
            hi ? fpga_reg::PORT_CTRL_HI : fpga_reg::PORT_CTRL_LO,
            hi ? fpga_reg::PORT_CLEAR_HI : fpga_reg::PORT_CLEAR_LO,
            static_cast<uint8_t>(1u << k),
            static_cast<uint8_t>(fpga_ram::RX_FIRST + 2 * r)};
}

// Reads header bytes without a length check, so callers first make sure the frame has at least
// HEADER_LEN + 1 bytes.
bool isSearchAnswerToController(const uint8_t* f) {
    return u16(&f[DEST]) == ADDR_CONTROLLER && f[GROUP] == RCV_GROUP_SEARCH;
}
// The last byte must equal the XOR of those before it; the length test keeps len - 1 from wrapping
// at 0.
bool xorOk(const uint8_t* f, unsigned len) { return len >= 1 && Utils::BCC(f, len - 1) == f[len - 1]; }
}  // namespace

// ---- search frames ---------------------------------------------------------------------

void fpga_manage::check_error_rcv_search_card_cmd(int port, int fpga, uint32_t config_id, uint32_t reserved,
                                                  uint8_t flag) {
    (void)reserved;   // bytes 23-26 are always sent as 0
    if (port < 0 || port >= static_cast<int>(fpga_port::COUNT) || !valid_fpga(fpga)) return;
    uint8_t f[SEARCH_LEN] = {};
    put16(&f[DEST], portAddress(port, ADDR_PORT_CARDS));
    put16(&f[SOURCE], ADDR_CONTROLLER);
    f[MARKER] = MARKER_VALUE;
    f[KIND] = KIND_SEARCH;
    f[MODE] = MODE_ALL_PORTS;
    // Frames count ports from 1, the code from 0.
    f[PORT_NO] = static_cast<uint8_t>(port + 1);
    f[GROUP] = RCV_GROUP_SEARCH;
    f[SEARCH_CONFIG_FLAG] = flag;
    put32(&f[SEARCH_CONFIG_ID], config_id);
    f[SEARCH_BYTE21] = 0xFF;
    f[SEARCH_LEN - 1] = Utils::BCC(f, SEARCH_LEN - 1);
    // Two neighbouring ports share a receive RAM and its bit: port 11 gives (11 % 8) / 2 = 1, so
    // bit 0x02 of the high clear register, which is the bit rxRam gives RAM 5.
    const uint8_t pairBit = static_cast<uint8_t>(1u << ((port % 8) / 2));
    write_to_register(port < 8 ? fpga_reg::PORT_CLEAR_LO : fpga_reg::PORT_CLEAR_HI, pairBit, 0, fpga);
    Send_to_port(f, SEARCH_LEN, static_cast<unsigned>(port), fpga);
}

// Sends one of four fixed frames, chosen by kind 0-3, patched for the port; any other kind or a
// port out of range sends nothing. A template must fit the 32-byte buffer.
void fpga_manage::Send_rcv_card_cmd(int port, int kind, int fpga) {
    struct Template {
        const uint8_t* bytes;
        unsigned len;
    };
    const Template kTemplates[] = {{SEARCH_CARD_BUF, sizeof SEARCH_CARD_BUF},
                                   {SEND_BRI_ETH_CMD, sizeof SEND_BRI_ETH_CMD},
                                   {SEND_BRI_ETH_REG, sizeof SEND_BRI_ETH_REG},
                                   {SEND_BRI_SAVE_CMD, sizeof SEND_BRI_SAVE_CMD}};
    if (kind < 0 || kind >= static_cast<int>(std::size(kTemplates)) || port < 0 ||
        port >= static_cast<int>(fpga_port::COUNT))
        return;
    const Template& t = kTemplates[kind];
    uint8_t f[32];
    std::memcpy(f, t.bytes, t.len);
    // The port's place within its group of four goes into bits 4-5: port 6 gives 0x2F.
    f[DEST + 1] = static_cast<uint8_t>(0x0F | (port & 3) << 4);
    constexpr size_t kBrightnessByte = 18;
    if (kind == 0) f[PORT_NO] = static_cast<uint8_t>(port + 1);
    if (kind == 1) f[kBrightnessByte] = static_cast<uint8_t>(reg(fpga_reg::BRIGHTNESS, 0) * 16 - 1);
    // The XOR comes after the patches above, since they change bytes it covers.
    f[t.len - 1] = Utils::BCC(f, t.len - 1);
    Send_to_port(f, t.len, static_cast<unsigned>(port), fpga);
}

// ---- the periodic search ----------------------------------------------------------------

void fpga_manage::Search_Card_Cmd() {
    // Restarting the period here means that once the bit is cleared, a full period passes before
    // the next search, unless one is requested.
    if (reg(fpga_reg::SCREEN_CTRL, 0) & kReg0NoSearch) {
        search_tick = G_timeTicks.load();
        return;
    }
    // Within the period only a request gets through, and it uses the link registers as last read;
    // once the period is over they are read afresh.
    if (Utils::getTimeSpace(search_tick) < kSearchPeriodTicks) {
        if (!search_request) return;
    } else {
        read_from_register(fpga_reg::LINK_LO, 0);
        read_from_register(fpga_reg::LINK_HI, 0);
        if (reg(fpga_reg::FPGA_STATE, 0) != fpga_reg::STATE_UP ||
            (reg(fpga_reg::LINK_LO, 0) | reg(fpga_reg::LINK_HI, 0)) == 0) {
            // With the FPGA not up or no port linked, the request is dropped too and the next try
            // waits a full period.
            search_request = 0;
            search_tick = G_timeTicks.load();
            return;
        }
        search_request = 1;
    }
    const uint16_t links = static_cast<uint16_t>(reg(fpga_reg::LINK_HI, 0) << 8 | reg(fpga_reg::LINK_LO, 0));
    const bool odd = (search_pass & 1) != 0;
    ++search_pass;
    // Must run before the loop: it judges the previous pass by the two masks and then zeroes them,
    // which would wipe the ports noted below.
    CHECK_search_cmd_status();
    for (int k = 0; k < 8; ++k) {
        const int first = odd ? 2 * k + 1 : 2 * k, second = odd ? 2 * k : 2 * k + 1;
        // One port of each pair is searched per pass, the preferred one if linked, else its
        // neighbour. With ports 0 and 1 both linked they take turns; with only port 0 linked it is
        // searched in each pass.
        const int port = (links >> first) & 1 ? first : (links >> second) & 1 ? second : -1;
        if (port < 0) continue;
        if (k < 4) write_to_register(fpga_reg::PORT_CLEAR_LO, static_cast<uint8_t>(1u << k), 0, 0);
        check_error_rcv_search_card_cmd(port, 0, 0, 0, 0);
        search_sent_mask |= 1u << port;
    }
    search_answer_mask |= odd ? kPassPending | kPassOdd : kPassPending;
    if (!odd) search_answer_mask &= ~kPassOdd;
    search_request = 0;
    search_tick = G_timeTicks.load();
}

// Zeroes the port's card count and status in the image, then sends the whole span from count to
// status to the FPGA in one write. The caller holds para_image_mutex.
void fpga_manage::clear_port_cards(int port, int fpga) {
    const unsigned count = port_cards_offset(static_cast<unsigned>(port));
    const unsigned status = port_status_offset(static_cast<unsigned>(port));
    uint8_t* image = MCU_RAM_PARA_func[fpga];
    put16(&image[count], 0);
    image[status] = 0;
    write_fpga_ram(&image[count], count, status - count + 1, fpga_ram::PARA, fpga);
}

// Judges the last periodic pass: a pair that was searched but gave no valid answer loses the
// stored cards of the port asked. A pair with no port sent to keeps its values. Both masks end at
// 0, so a pass is judged once.
void fpga_manage::CHECK_search_cmd_status() {
    const uint32_t answers = search_answer_mask;
    if (answers & kPassPending) {
        std::lock_guard image(para_image_mutex);
        const bool odd = (answers & kPassOdd) != 0;
        for (int k = 0; k < 8; ++k) {
            if ((answers >> k) & 1) continue;
            // Ports are picked in the same order as in the pass being judged, hence the odd flag
            // kept with the answers; search_pass has already moved on by now.
            const int first = odd ? 2 * k + 1 : 2 * k, second = odd ? 2 * k : 2 * k + 1;
            if ((search_sent_mask >> first) & 1)
                clear_port_cards(first, 0);
            else if ((search_sent_mask >> second) & 1)
                clear_port_cards(second, 0);
        }
    }
    search_sent_mask = 0;
    search_answer_mask = 0;
}

uint16_t fpga_manage::check_netport_card() {
    std::lock_guard lock(para_image_mutex);
    uint8_t* image = MCU_RAM_PARA_func[0];
    // Without a link on port 0 its count is zeroed in the image only; nothing is written to the
    // FPGA here.
    if ((image[fpga_para::LINK_0_3] & 1) == 0) put16(&image[port_cards_offset(0)], 0);
    // Starts at the largest value so that the first port's count replaces it.
    uint16_t least = 0xFFFF;
    for (unsigned p = 0; p < 8; ++p) least = std::min<uint16_t>(least, cards_of(p));
    return least;
}

// ---- storing search answers ---------------------------------------------------------------

void fpga_manage::store_port_cards(const uint8_t* answer, int port, int fpga) {
    const unsigned count = port_cards_offset(static_cast<unsigned>(port));
    const unsigned status = port_status_offset(static_cast<unsigned>(port));
    uint8_t* image = MCU_RAM_PARA_func[fpga];
    put16(&image[count], u16(&answer[ANS_CARDS]));
    image[status] = answer[ANS_PORT_STATUS];
    // Count and status go out in one write, with the image bytes that lie between them.
    write_fpga_ram(&image[count], count, status - count + 1, fpga_ram::PARA, fpga);
}

// Takes a port counted from 0, unlike Search_concurrent_back_result, which works with the frame's
// number from 1.
void fpga_manage::update_eth_rcv_num(uint8_t* answer, int port, int fpga) {
    if (port < 0 || port >= static_cast<int>(fpga_port::COUNT) || !valid_fpga(fpga)) return;
    store_port_cards(answer, port, fpga);
}

void fpga_manage::Search_concurrent_back_result(uint8_t* answer, int group, int fpga, unsigned length) {
    if (!valid_fpga(fpga)) return;
    int port = answer[PORT_NO];
    // An answer without a port number gets one from where it arrived: group 2 with port bits 3
    // gives 4 x 2 + 3 + 1 = 12, written back into the frame and stored as port 11.
    if (port == 0) {
        port = 4 * group + portBits(u16(&answer[SOURCE])) + 1;
        answer[PORT_NO] = static_cast<uint8_t>(port);
    }
    if (port < 1 || port > static_cast<int>(fpga_port::COUNT)) return;
    uint32_t package = 0;
    // The length is tested first because a shorter answer has no configuration id, and the bytes
    // there would be left over. The check result counts only when the id matches the package's.
    if (length > ANS_WITH_CONFIG_LEN - 1 && package_config_id(&package) && u32(&answer[ANS_CONFIG_ID]) == package)
        g_send_para.setCheckResult(answer[ANS_CHECK_RESULT]);
    store_port_cards(answer, port - 1, fpga);
}

// ---- receive -------------------------------------------------------------------------------

unsigned fpga_manage::rx_length(unsigned r, int fpga) {
    const RxRam x = rxRam(r);
    read_from_register(x.lenLo, fpga);
    // The registers hold the length less one: high bits 1 and low byte 0x2B give 0x12B + 1 = 300,
    // and the range is 1-1024. The high register is not read here, so read_rx_status must have run
    // before.
    return ((((reg(x.lenHi, fpga) >> x.hiShift) & 3u) << 8) | reg(x.lenLo, fpga)) + 1;
}

// Gives the RAM back for the next frame; its contents must have been copied out by then.
void fpga_manage::release_rx(unsigned r, int fpga) {
    const RxRam x = rxRam(r);
    write_to_register(x.release, x.bit, x.bit, fpga);
    write_to_register(x.clear, x.bit, 0, fpga);
    ++rx_released_;
}

void fpga_manage::read_rx_status(int fpga) {
    for (unsigned a : {fpga_reg::PORT_STATUS_LO, fpga_reg::RX_LEN_HI_0, fpga_reg::PORT_STATUS_HI, fpga_reg::RX_LEN_HI_1})
        read_from_register(a, fpga);
}

// Goes through the waiting RAMs once and takes only search answers addressed to the controller.
// Returns 1 if it took at least one, even one with a bad XOR.
int fpga_manage::deal_with_search_concurrent(int fpga) {
    if (!valid_fpga(fpga)) return 0;
    read_rx_status(fpga);
    int took = 0;
    uint8_t* f = MCU_RAM_RX_func[fpga];
    for (unsigned r = 0; r < fpga_port::PAIRS; ++r) {
        const RxRam x = rxRam(r);
        if ((reg(x.status, fpga) & x.ready) == 0) continue;
        const unsigned len = rx_length(r, fpga);
        read_fpga_ram(f, 0, len, x.ramId, fpga);
        // Other frames stay unreleased in their RAM, for Rcv_data_from_eth to sort.
        if (len < HEADER_LEN + 1 || !isSearchAnswerToController(f)) continue;
        if (xorOk(f, len)) {
            // Noted before the status byte is looked at: an answer with a nonzero status stores
            // nothing, yet keeps the pair's old count from being cleared. One with a bad XOR is
            // released without being noted.
            search_answer_mask |= 1u << (8 * fpga + r);
            if (f[ANS_STATUS] == 0) Search_concurrent_back_result(f, static_cast<int>(r / 2), fpga, len);
            read_from_register(x.status, fpga);
        }
        release_rx(r, fpga);
        took = 1;
    }
    return took;
}

// Takes at most one frame per call besides the search answers, copies it out and hands it to the
// part that waits for it.
void fpga_manage::Rcv_data_from_eth(int fpga) {
    if (!valid_fpga(fpga)) return;
    deal_with_search_concurrent(fpga);
    read_rx_status(fpga);
    // The first waiting receive RAM from the one after the RAM taken last:
    // a port pair whose answers keep coming does not hold the others' back.
    unsigned r = rx_next_[fpga], looked = 0;
    for (; looked < fpga_port::PAIRS && (reg(rxRam(r).status, fpga) & rxRam(r).ready) == 0; ++looked)
        r = (r + 1) % fpga_port::PAIRS;
    if (looked == fpga_port::PAIRS) return;
    // With rx_next_ at 2 and RAMs 1 and 5 waiting, 5 is taken and the next call starts at 6,
    // reaching 1 by way of 7 and 0.
    rx_next_[fpga] = (r + 1) % fpga_port::PAIRS;
    uint8_t* f = MCU_RAM_RX_func[fpga];
    const unsigned len = rx_length(r, fpga);
    read_fpga_ram(f, 0, len, rxRam(r).ramId, fpga);
    const unsigned g = r / 2;
    if (len < HEADER_LEN + 1) {
        // Too short to be sorted: the bytes after it in the RAM are stale.
        release_rx(r, fpga);
        return;
    }
    const bool searchAnswer = isSearchAnswerToController(f);
    // A search answer that came in after the first pass above stays in its RAM, so that the second
    // call of deal_with_search_concurrent finds it there. Other frames are already in the buffer
    // and can be released.
    if (!searchAnswer) release_rx(r, fpga);

    const uint16_t dest = u16(&f[DEST]), source = u16(&f[SOURCE]);
    bool goesOn = true;
    if (dest >= ADDR_CONTROLLER && dest <= ADDR_CONTROLLER_LAST && source < ADDR_CONTROLLER) {
        if (f[KIND] == KIND_ACK) g_send_para.setAck(true);
        // Acknowledgements and brightness answers from cards end here and are not passed on to
        // pc_answer_deal.
        goesOn = f[KIND] != KIND_ACK && f[KIND] != KIND_BRIGHTNESS;
    }
    if (searchAnswer) {
        deal_with_search_concurrent(fpga);
        return;
    }
    if ((f[GROUP] == RCV_GROUP_READ_RAM || f[GROUP] == kGroupVmfReg) && dest == ADDR_CONTROLLER) {
        std::memcpy(vmf_answer, &f[GROUP], kVmfAnswerLen);
        // The answer is kept even when its XOR fails; this flag tells the reader which it was.
        vmf_answer_check_ok = xorOk(f, len) ? 1 : 0;
        std::memcpy(vmf_frame, f, len);
        // Clears what an earlier, longer frame left behind. The length can reach 1024, so
        // vmf_frame needs that much room.
        std::memset(vmf_frame + len, 0, sizeof vmf_frame - len);
        vmf_frame_len = len;
        vmf_frame_rx = fpga_port::PAIRS * static_cast<unsigned>(fpga) + r;
        // Set last, once the answer, its check result and the frame copy are in place.
        vmf_answer_ready = 1;
        return;
    }
    if (!goesOn) return;
    if (xorOk(f, len)) {
        if (f[GROUP] == RCV_GROUP_SEARCH && dest == ADDR_PC && f[ANS_STATUS] == 0) {
            const int portNo = f[PORT_NO];
            int port;
            // A number may count from 1 on this FPGA or across all of them: on FPGA 1 both 2 and
            // 18 give port 1. update_eth_rcv_num turns away a result out of range.
            if (portNo == 0)
                port = static_cast<int>(4 * g) + portBits(source);
            else
                port = portNo - 1 - (portNo > 16 * fpga ? 16 * fpga : 0);
            update_eth_rcv_num(f, port, fpga);
        }
    }
    // (the answer step collects the answers of a PC's broadcast itself)
    pc_answer_deal(f, len, fpga, g);
}

// ---- V-by-One watch ------------------------------------------------------------------------

int fpga_manage::check_vbo_status(int fpga) {
    if (!valid_fpga(fpga)) return 0;
    // Between checks the last known state is returned without touching the registers.
    if (Utils::getTimeSpace(vbo_check_tick[fpga]) <= kVboCheckTicks) return vbo_relock_active[fpga];
    if (!vbo_relock_active[fpga]) {
        int unlocked = 0;
        for (int i = 0; i < kVboSamples; ++i) {
            read_from_register(fpga_reg::AGE_LOG, fpga);
            if ((reg(fpga_reg::AGE_LOG, fpga) & kReg40Locked) != kReg40Locked) ++unlocked;
        }
        // Four or more unlocked samples of eight start a relock, which then advances one step per
        // check: bits 6-7 cleared, bit 6 set, then a wait for the error bit.
        if (unlocked > kVboUnlockedLimit) {
            vbo_relock_active[fpga] = 1;
            write_to_register(fpga_reg::START_CTRL, kReg3Relock, 0, fpga);
            vbo_relock_step[fpga] = 0;
        }
    } else if (vbo_relock_step[fpga] == 0) {
        write_to_register(fpga_reg::START_CTRL, kReg3RelockStart, kReg3RelockStart, fpga);
        vbo_relock_step[fpga] = 1;
        vbo_relock_count[fpga] = 0;
    } else {
        read_from_register(fpga_reg::IRQ_STATUS, fpga);
        ++vbo_relock_count[fpga];
        // Ends when the error bit is gone or after 1000 checks, so a link that stays down cannot
        // hold the relock forever; the sampling then starts over.
        if ((reg(fpga_reg::IRQ_STATUS, fpga) & kReg22VboError) == 0 || vbo_relock_count[fpga] >= kVboRelockChecks) {
            write_to_register(fpga_reg::START_CTRL, kReg3RelockRun, kReg3RelockRun, fpga);
            vbo_relock_active[fpga] = 0;
        }
    }
    vbo_check_tick[fpga] = G_timeTicks.load();
    return vbo_relock_active[fpga];
}

