// The LED brightness (register 6 of FPGA 0): by hand, from the half-hour
// table against the kept time, or from the light sensor of the multi-function
// card; its flash record; and the power control that switches the card's
// eight power outputs off after the input signal has gone and on again when
// it returns.
#include <algorithm>
#include <cstring>
#include <pthread.h>

#include "core/global.h"
#include "core/qevrampara.h"
#include "core/ram_layout.h"
#include "core/utils.h"
#include "fpga_manage.h"
#include "scaler/c331_manage.h"

using namespace rcv;

namespace {
constexpr unsigned kTaskPeriodTicks = 1000;    // brightness task
constexpr unsigned kHandSends = 5;             // a hand value is sent this often
constexpr unsigned kTableSends = 2;            // a table value: twice at once, once more later
constexpr unsigned kSignalCheckTicks = 100;
constexpr unsigned kPowerReadTicks = 1000;
constexpr unsigned kNoSignalTicks = 1000;      // before the outputs go off
constexpr unsigned kSwitchStepTicks = 51;      // between two outputs
constexpr unsigned kAnswerWaitTicks = 35;
constexpr unsigned kPollUs = 1000;
constexpr unsigned kMissLimit = 10;            // sensor reads without answer, then full brightness
constexpr unsigned kPercent = 100;
constexpr unsigned kFull = 255;

constexpr uint8_t kModeLevel = 0, kModeTable = 1, kModeAuto = 2, kModeRaw = 16;
constexpr uint8_t kLevelMin = 1, kLevelMax = 16;
constexpr uint8_t kMinValue = 15;              // level 1

// The multi-function card.
constexpr uint16_t kVmfBase = 0x4000, kVmfStep = 0x1000;
constexpr uint8_t kGroupRead = RCV_GROUP_READ_RAM, kGroupReg = RCV_GROUP_WRITE_REG;
constexpr unsigned kSensorValid = 49, kSensorLevel = 52, kRam0Power = 44;
constexpr uint8_t kSensorValidMark = 0xFF;
constexpr unsigned kAnswerStatus = 10, kAnswerData = 11;
constexpr unsigned kVmfAnswerData = 2;         // vmf_answer: group, status, data
constexpr unsigned kRegNo = 10, kRegMask = 11, kRegValue = 13;
constexpr uint8_t kOutputsPerReg = 4, kOutputFirstReg = 2, kOutputOff = 1, kOutputOn = 3;
constexpr unsigned kOutputs = 8;
constexpr int kOptionOn = 0, kOptionOff = 1;

// The hand record: mode 16 and 48 copies of the value.
constexpr uint8_t kHandHead[] = {fpga_flash_rec::VALID, fpga_cmd::CMD_BRIGHTNESS, fpga_cmd::FLAG_STORE, 0, 0, 0,
                                 fpga_manage::HALF_HOURS + 1, 0, kModeRaw};

uint8_t clampLevel(unsigned v) { return static_cast<uint8_t>(std::clamp<unsigned>(v, kLevelMin, kLevelMax)); }

std::atomic<uint32_t>& chgw(int w) { return g_change[w]; }
}  // namespace

// Templates (bytes 0-1 and the check byte are filled before each send).
const uint8_t fpga_manage::SEND_READ_VMF_DATA_CMD[19] = {0xFE, 0x0F, 0x00, 0xF0, 0x10, 0xBB, 0x03, 0x00, 0x00, 0x61,
                                                         0x00, 0x00, 0x00, 0x02, 0x80, 0x00, 0x00, 0x00, 0x00};
const uint8_t fpga_manage::SEND_WRITE_VMF_REG_CMD[15] = {0xFE, 0x0F, 0x00, 0xF0, 0x10, 0xBB, 0x03, 0x00,
                                                         0x00, 0xA0, 0x02, 0x00, 0x00, 0x00, 0x00};

// ---- taking a command block or record ----------------------------------------------------

void fpga_manage::Brightness_init(const uint8_t* cmd) {
    const uint8_t mode = cmd[fpga_cmd::DATA];
    bri_mode = mode;
    bri_last_slot = 255;
    chgw(chg::BRI_ENABLED) = 0;
    switch (mode) {
    case kModeLevel:
    case kModeRaw:
        set_reg(fpga_reg::BRIGHTNESS, cmd[fpga_cmd::DATA + 1], 0);
        chgw(chg::BRI_LEVEL) = cmd[fpga_cmd::DATA + 1];
        chgw(chg::BRI_SENT) = 0;
        chgw(chg::BRI_ENABLED) = 1;
        break;
    case kModeTable:
        std::memcpy(HalfHourValue, cmd + fpga_cmd::DATA + 1, HALF_HOURS);
        chgw(chg::BRI_ENABLED) = 1;
        break;
    case kModeAuto:
        chgw(chg::BRI_ENABLED) = 1;
        break;
    default:
        break;
    }
}

bool fpga_manage::read_bright_record(uint8_t (&out)[fpga_flash_rec::BRIGHT_READ]) {
    std::lock_guard lock(flash_rec_mutex);
    return bright_record_.read(*p_fpga_drv, out, sizeof out) != flash_record::Found::None;
}

void fpga_manage::take_bright_record(const uint8_t* record) {
    if (!record) {
        chgw(chg::BRI_ENABLED) = 0;
        chgw(chg::BRI_LEVEL) = kLevelMax;
        return;
    }
    std::lock_guard lock(cmd_mutex);
    std::memcpy(MCU_RAM_CMD, record, fpga_flash_rec::BRIGHT_READ);
    Brightness_init(MCU_RAM_CMD);
}

void fpga_manage::record_bright_change() {
    if (reg(fpga_reg::FPGA_STATE, 0) != fpga_reg::STATE_UP) return;
    uint8_t record[fpga_flash_rec::BRIGHT_READ];
    take_bright_record(read_bright_record(record) ? record : nullptr);
}

// ---- the task ------------------------------------------------------------------------------

void fpga_manage::Extension_function() {
    if (chgw(chg::BRI_RELOAD)) {
        record_bright_change();
        chgw(chg::BRI_RELOAD) = 0;
    }
    if (chgw(chg::BRI_ENABLED)) Brightness_task();
}

void fpga_manage::Brightness_task() {
    if (Utils::getTimeSpace(chgw(chg::BRI_TICK)) < kTaskPeriodTicks) return;
    switch (bri_mode.load()) {
    case kModeLevel:
    case kModeRaw: Brightness_hand_change(); break;
    case kModeTable: Brightness_time_change(); break;
    case kModeAuto: Brightness_auto_change(); break;
    default: break;
    }
    chgw(chg::BRI_TICK) = G_timeTicks.load();
}

void fpga_manage::Brightness_hand_change() {
    if (chgw(chg::BRI_SENT) >= kHandSends) return;
    Brightness_hand_dealwith(0);
    ++chgw(chg::BRI_SENT);
}

void fpga_manage::Brightness_time_change() {
    const unsigned minutes = kept_time.hour * 60u + kept_time.minute;
    const uint8_t slot = static_cast<uint8_t>(std::min<unsigned>(minutes / 30, HALF_HOURS - 1));
    if (slot == bri_last_slot) {
        if (chgw(chg::BRI_SENT) >= kTableSends) return;
        Brightness_hand_dealwith(0);
        ++chgw(chg::BRI_SENT);
        return;
    }
    chgw(chg::BRI_LEVEL) = HalfHourValue[slot];
    set_reg(fpga_reg::BRIGHTNESS, HalfHourValue[slot], 0);
    Brightness_hand_dealwith(0);
    bri_last_slot = slot;
    chgw(chg::BRI_SENT) = 0;
    Brightness_hand_dealwith(0);
    chgw(chg::BRI_SENT) = 1;
}

void fpga_manage::Brightness_auto_change() {
    Brightness_check_VMF();
    Brightness_read_VMF_value();
    Brightness_auto_filter();
    Brightness_hand_dealwith(0);
}

// ---- the multi-function card ----------------------------------------------------------------

// The first port with a card-status byte holds the card.
int fpga_manage::vmf_find_port() {
    // (the interrupt service stores the status bytes from another thread)
    std::lock_guard image(para_image_mutex);
    for (unsigned p = 0; p < fpga_port::COUNT; ++p) {
        if (MCU_RAM_PARA_func[0][port_status_offset(p)] == 0) continue;
        chgw(chg::VMF_DEST) = kVmfBase + kVmfStep * (p % 4);
        chgw(chg::VMF_GROUP) = p / 4 + 1;
        return static_cast<int>(p);
    }
    chgw(chg::VMF_DEST) = 0;
    chgw(chg::VMF_GROUP) = 0;
    return -1;
}

void fpga_manage::Brightness_check_VMF() { vmf_find_port(); }

void fpga_manage::Power_check_VMF() {
    const int p = vmf_find_port();
    vmf_port = p < 0 ? VMF_PORT_NONE : static_cast<uint8_t>(p);
    vmf_fpga = 0;
}

void fpga_manage::vmf_send(const uint8_t* frame, unsigned length, unsigned port, uint8_t group) {
    uint8_t f[32];
    std::memcpy(f, frame, length);
    put16(&f[DEST], static_cast<uint16_t>(chgw(chg::VMF_DEST)));
    f[length - 1] = Utils::BCC(f, length - 1);
    chgw(chg::VMF_RESULT) = 0;
    chgw(chg::VMF_NEW_DATA) = 0;
    chgw(chg::VMF_EXPECT) = group;
    {
        std::lock_guard lock(irq_mutex);
        vmf_answer_ready = 0;   // an answer stored before this frame is not its answer
    }
    Send_to_port(f, length, port, 0);
}

void fpga_manage::vmf_poll(int fpga, void (fpga_manage::*check)(int)) {
    std::lock_guard lock(irq_mutex);
    reg_IRQ_Dealwith(fpga, 0);
    (this->*check)(fpga);
}

void fpga_manage::vmf_wait(int fpga, void (fpga_manage::*check)(int)) {
    lock_rank::blocking("the wait for the multi-function card's answer");
    const uint32_t start = G_timeTicks.load();
    for (;;) {
        vmf_poll(fpga, check);
        if (chgw(chg::VMF_RESULT) != 0 || Utils::getTimeSpace(start) >= kAnswerWaitTicks) return;
        pf::usleep(kPollUs);
    }
}

void fpga_manage::Send_read_VMF_data_cmd() {
    const unsigned port = (chgw(chg::VMF_GROUP) - 1) * 4 + (chgw(chg::VMF_DEST) - kVmfBase) / kVmfStep;
    vmf_send(SEND_READ_VMF_DATA_CMD, sizeof SEND_READ_VMF_DATA_CMD, port, kGroupRead);
}

void fpga_manage::Brightness_read_VMF_value() {
    if (chgw(chg::VMF_DEST) == 0) return;
    Send_read_VMF_data_cmd();
    vmf_wait(0, &fpga_manage::vmf_sensor_check);
    if (chgw(chg::VMF_RESULT) != 1) ++chgw(chg::VMF_MISSES);
}

// The interrupt service of FPGA 1 is left out: that FPGA is never powered up.
void fpga_manage::Brightness_VMF_run() { vmf_poll(0, &fpga_manage::vmf_sensor_check); }

void fpga_manage::vmf_sensor_check(int) { VMF_data_back_result(); }

// A sensor answer with a wrong check byte is counted and not taken, as in
// the other answer checks.
void fpga_manage::VMF_data_back_result() {
    if (!vmf_answer_ready) return;
    if (vmf_answer_check_ok && vmf_answer[1] == 0 && vmf_answer[0] == chgw(chg::VMF_EXPECT)) {
        std::memcpy(vmf_sensor_block, vmf_answer + kVmfAnswerData, VMF_SENSOR_SIZE);
        chgw(chg::VMF_NEW_DATA) = 1;
        chgw(chg::VMF_RESULT) = 1;
    } else {
        set_reg(fpga_reg::VMF_ERRORS, static_cast<uint8_t>(reg(fpga_reg::VMF_ERRORS, 0) + 1), 0);
    }
    vmf_answer_ready = 0;
}

void fpga_manage::Brightness_auto_filter() {
    if (chgw(chg::VMF_NEW_DATA)) {
        if (vmf_sensor_block[kSensorValid] == kSensorValidMark) {
            unsigned level = chgw(chg::BRI_LEVEL);
            const unsigned wanted = vmf_sensor_block[kSensorLevel];
            if (level < wanted) ++level;
            else if (level > wanted) --level;
            chgw(chg::BRI_LEVEL) = clampLevel(level);
            set_reg(fpga_reg::BRIGHTNESS, static_cast<uint8_t>(chgw(chg::BRI_LEVEL)), 0);
        }
        chgw(chg::VMF_NEW_DATA) = 0;
    }
    if (chgw(chg::VMF_MISSES) == kMissLimit) {
        chgw(chg::BRI_LEVEL) = kLevelMax;
        set_reg(fpga_reg::BRIGHTNESS, kLevelMax, 0);
        set_reg(fpga_reg::BRIGHTNESS, kLevelMax, 1);
        chgw(chg::VMF_MISSES) = 0;
    }
}

// ---- writing the brightness -------------------------------------------------------------------

namespace {
// Writes the brightness the FPGA shows back into the parameter image as the
// scaler has already applied it: the scaler's diff does not see it as the
// user's change, and nothing raises its flag. Called with no lock held: it
// waits for the image's writers' lock.
void writeBackBrightness(uint16_t percent) {
    QevRamPara* ram = QevRamPara::p_qevrampara_config;
    if (!ram) return;
    c331_manage* scaler = c331_manage::p_c331_manage;
    if (scaler) scaler->para_mutex.lock();
    ram->QevWriteApplied(RAM_BRIGHTNESS, percent);
    if (scaler) scaler->para_mutex.unlock();
    ram->test_signal(1);
}
}  // namespace

// Levels outside 1..16 count as the nearer of the two (a level of 0 would
// otherwise give full brightness, one above 16 a dim one).
void fpga_manage::bright_write(bool fromScaler, bool raw) {
    // After bright_mutex is let go: the image takes the FPGA's brightness
    // (it waits for the image's writers, whom a scaler's apply holds), and
    // the user's brightness is stored in its record (the erase is slow work).
    // Before it is taken, the image's brightness is read under the lock its
    // write-back and the PC's writes take, not the writers' lock a scaler's
    // pass holds.
    std::optional<uint16_t> imagePercent;
    if (QevRamPara* ram = QevRamPara::p_qevrampara_config) imagePercent = ram->QevStagedWord(RAM_BRIGHTNESS);
    uint8_t record[fpga_flash_rec::BRIGHT_READ];
    std::optional<uint16_t> shown;
    bool store;
    {
        std::lock_guard lock(bright_mutex);
        store = bright_apply(fromScaler, raw, imagePercent, &shown);
        if (store) {
            std::memcpy(record, kHandHead, sizeof kHandHead);
            std::memset(record + sizeof kHandHead, reg(fpga_reg::BRIGHTNESS, 0), HALF_HOURS);
        }
    }
    if (shown) writeBackBrightness(*shown);
    if (store) store_flash_record(fpga_flash_rec::BRIGHT_SECTOR, record, sizeof record);
}

bool fpga_manage::bright_apply(bool fromScaler, bool raw, std::optional<uint16_t> imagePercent,
                               std::optional<uint16_t>* shown) {
    const bool linked = (reg(fpga_reg::LINK_HI, 0) | reg(fpga_reg::LINK_LO, 0)) != 0;
    unsigned v;
    if (fromScaler) {
        // The user's brightness is kept for the record even without a link.
        v = std::min<unsigned>(imagePercent.value_or(kPercent) * kFull / kPercent, kFull);
        if (!raw) v = std::max<unsigned>(v, kMinValue);
        set_reg(fpga_reg::BRIGHTNESS, static_cast<uint8_t>(v), 0);
    } else {
        v = reg(fpga_reg::BRIGHTNESS, 0);
        if (!raw) v = 16u * clampLevel(v) - 1;
    }
    if (linked) {
        if (!fromScaler) {
            const uint16_t percent = static_cast<uint16_t>(v * kPercent / kFull);
            if (imagePercent && *imagePercent != percent) *shown = percent;
        }
        {
            std::lock_guard image(para_image_mutex);
            MCU_RAM_PARA_func[0][fpga_para::BRIGHT_SET] = 1;
        }
        write_to_register(fpga_reg::BRIGHT, 0xFF, static_cast<uint8_t>(v), 0);
        write_to_register(fpga_reg::START_CTRL, fpga_reg::HAND_BRIGHT, fpga_reg::HAND_BRIGHT, 0);
    }
    return fromScaler;
}

int fpga_manage::Brightness_hand_dealwith(int mode) {
    bright_write(mode == 1, bri_mode == kModeRaw);
    return 1;
}

// ---- power control ------------------------------------------------------------------------------

void fpga_manage::Power_ctrl_init() {
    pwr_signal = pwr_armed = pwr_timing = pwr_stopping = pwr_all_stopped = 0;
    pwr_next_output = 1;
    vmf_port = 0;
    vmf_fpga = 0;
    for (int w = chg::PWR_PERMIT; w <= chg::PWR_SIGNAL_TICK; ++w) chgw(w) = 0;
}

void fpga_manage::Power_ctrl_reset() {
    pwr_timing = 0;
    pwr_armed = 1;
    pwr_next_output = 1;
    for (int w = chg::PWR_PERMIT; w <= chg::PWR_SWITCH_TICK; ++w) chgw(w) = 0;
}

bool fpga_manage::windows_1_5_off() const {
    const QevRamPara* ram = QevRamPara::p_qevrampara_config;
    if (!ram) return false;
    for (unsigned w = 1; w <= 5; ++w)
        if (ram->word(ramWin(w) + RAM_WIN_ENABLE) != 0) return false;
    return true;
}

bool fpga_manage::source_signal() const {
    QevRamPara* ram = QevRamPara::p_qevrampara_config;
    if (!ram) return false;
    const int source = ram->QevGetImageSource(ram->ram_para, 0, nullptr, nullptr, 0);
    if (source < 0 || source >= static_cast<int>(RAM_SOURCE_COUNT)) return false;
    const unsigned at = ramSourceInfo(static_cast<unsigned>(source));
    ram->source_info_mutex.lock();
    const bool on = ram->word(at + RAM_TIMING_WIDTH) != 0 && ram->word(at + RAM_TIMING_HEIGHT) != 0 &&
                    ram->word(at + RAM_TIMING_HZ) != 0;
    ram->source_info_mutex.unlock();
    return on;
}

void fpga_manage::Power_ctrl_deal() {
    if (!get_fpga_status() || !windows_1_5_off()) return;
    if (Utils::getTimeSpace(chgw(chg::PWR_SIGNAL_TICK)) > kSignalCheckTicks) {
        if (source_signal()) {
            if (!pwr_signal) Power_ctrl_reset();
            pwr_signal = 1;
        } else {
            pwr_signal = 0;
        }
        chgw(chg::PWR_SIGNAL_TICK) = G_timeTicks.load();
    }
    if (Utils::getTimeSpace(chgw(chg::PWR_READ_TICK)) > kPowerReadTicks) {
        Power_ctrl_task();
        chgw(chg::PWR_READ_TICK) = G_timeTicks.load();
    }
    if (pwr_signal) {
        if (pwr_stopping) {
            pwr_all_stopped = 1;
            pwr_stopping = 0;
        } else if (!pwr_all_stopped) {
            return;
        }
        eth_data_send_start();
    } else if (pwr_armed) {
        if (pwr_all_stopped) return;
        if (!pwr_timing) {
            pwr_timing = 1;
            chgw(chg::PWR_WAIT_TICK) = G_timeTicks.load();
        } else if (chgw(chg::PWR_PERMIT) == 1 && Utils::getTimeSpace(chgw(chg::PWR_WAIT_TICK)) > kNoSignalTicks) {
            pwr_stopping = 1;
            eth_data_send_stop();
        }
    }
}

void fpga_manage::Power_ctrl_task() {
    Power_check_VMF();
    Power_read_VMF_value();
    Power_ctrl_filter();
}

void fpga_manage::Send_read_VMF_RAM0_data_cmd() {
    vmf_send(SEND_READ_VMF_RAM0_CMD, sizeof SEND_READ_VMF_RAM0_CMD, vmf_port, kGroupRead);
}

void fpga_manage::Power_read_VMF_value() {
    if (chgw(chg::VMF_DEST) == 0) return;
    Send_read_VMF_RAM0_data_cmd();
    vmf_wait(vmf_fpga, &fpga_manage::VMF_RAM0_data_back_result);
}

void fpga_manage::Power_VMF_run() { vmf_poll(vmf_fpga, &fpga_manage::VMF_RAM0_data_back_result); }

void fpga_manage::Power_ctrl_filter() {
    if (!chgw(chg::VMF_NEW_DATA)) return;
    const uint8_t permit = vmf_ram0_block[kRam0Power] == 1 ? 1 : 0;
    chgw(chg::PWR_PERMIT) = permit;
    set_reg(fpga_reg::POWER_CTRL, permit, 0);
    chgw(chg::VMF_NEW_DATA) = 0;
}

void fpga_manage::VMF_RAM0_data_back_result(int fpga) { vmf_back_result(fpga, vmf_ram0_block, VMF_RAM0_SIZE); }

void fpga_manage::VMF_reg_back_result(int fpga) { vmf_back_result(fpga, nullptr, 0); }

// The card's answer as the receive path took it from the receive RAM of its
// port pair (the RAM itself is released by then and may hold the next
// frame). The copy is zero after the frame's end, so a short frame never
// yields bytes of another. An answer that came on another port pair is not
// this card's: it is left, and the wait goes on.
void fpga_manage::vmf_back_result(int fpga, uint8_t* copyTo, unsigned copyLen) {
    if (!valid_fpga(fpga) || !vmf_answer_ready) return;
    bool checked = false;
    const uint8_t* f = vmf_frame;
    if (vmf_port < fpga_port::COUNT) {
        if (vmf_frame_rx != fpga_port::PAIRS * static_cast<unsigned>(fpga) + vmf_port / 2u) {
            vmf_answer_ready = 0;
            return;
        }
        const unsigned len = vmf_frame_len;
        checked = len > 0 && Utils::BCC(f, len - 1) == f[len - 1];
    }
    if (checked) {
        if (f[GROUP] == chgw(chg::VMF_EXPECT) && f[kAnswerStatus] == 0) {
            if (copyTo) std::memcpy(copyTo, f + kAnswerData, copyLen);
            chgw(chg::VMF_NEW_DATA) = 1;
            chgw(chg::VMF_RESULT) = 1;
        } else {
            chgw(chg::VMF_RESULT) = 2;
        }
    } else {
        set_reg(fpga_reg::VMF_ERRORS, static_cast<uint8_t>(reg(fpga_reg::VMF_ERRORS, fpga) + 1), fpga);
    }
    vmf_answer_ready = 0;
}

void fpga_manage::Send_write_VMF_reg_cmd(int option, int output) {
    if (output < 1 || output > static_cast<int>(kOutputs) || chgw(chg::VMF_DEST) == 0) return;
    uint8_t f[sizeof SEND_WRITE_VMF_REG_CMD];
    std::memcpy(f, SEND_WRITE_VMF_REG_CMD, sizeof f);
    const unsigned i = static_cast<unsigned>(output - 1) % kOutputsPerReg;
    f[kRegNo] = static_cast<uint8_t>(kOutputFirstReg + (output - 1) / kOutputsPerReg);
    f[kRegMask] = static_cast<uint8_t>(3u << (2 * i));
    f[kRegValue] = static_cast<uint8_t>((option == kOptionOff ? kOutputOff : kOutputOn) << (2 * i));
    vmf_send(f, sizeof f, vmf_port, kGroupReg);
}

void fpga_manage::wait_VMF_result() {
    if (chgw(chg::VMF_DEST) == 0) return;
    chgw(chg::VMF_RESULT) = 0;
    chgw(chg::VMF_NEW_DATA) = 0;
    chgw(chg::VMF_EXPECT) = kGroupReg;
    vmf_wait(vmf_fpga, &fpga_manage::VMF_reg_back_result);
}

// One step of switching the outputs, 1 to 8, at least 51 ticks apart.
void fpga_manage::power_step(int option) {
    if (pwr_next_output > kOutputs) {
        pwr_all_stopped = option == kOptionOff ? 1 : 0;
        if (option == kOptionOff) pwr_stopping = 0;
        else pwr_timing = 0;
        pwr_next_output = 1;
        return;
    }
    if (Utils::getTimeSpace(chgw(chg::PWR_SWITCH_TICK)) < kSwitchStepTicks) return;
    Send_write_VMF_reg_cmd(option, pwr_next_output);
    wait_VMF_result();
    chgw(chg::PWR_SWITCH_TICK) = G_timeTicks.load();
    ++pwr_next_output;
}

void fpga_manage::eth_data_send_stop() { power_step(kOptionOff); }

void fpga_manage::eth_data_send_start() { power_step(kOptionOn); }

// ---- single interrupt services (no pass calls them) --------------------------------------------

void fpga_manage::Brightness_task_run() {
    std::lock_guard lock(irq_mutex);
    reg_IRQ_Dealwith(0, 0);
}

void fpga_manage::Search_Card_task_run() { Brightness_task_run(); }
