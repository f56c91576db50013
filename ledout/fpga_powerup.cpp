// Power-up of an FPGA: the V-by-One start machine that ends in fpgainit, and
// the power-up check machine (picture measurement, register 23 handshakes)
// after which the FPGA counts as up.
#include "fpga_manage.h"

#include <cstdio>
#include <cstring>

#include "core/global.h"
#include "core/qevrampara.h"
#include "core/ram_layout.h"
#include "core/utils.h"
#include "scaler/c331_manage.h"

namespace {
constexpr unsigned kVboStepTicks = 30;          // steps more than this apart
constexpr uint16_t kVboS2Tries = 5;             // failing step-2 reads before a reset
constexpr uint8_t kVboS2Resets = 3;             // the third exhausted round goes on
constexpr uint16_t kVboS5Tries = 5;             // step 5 stays while the errors are at most this
constexpr uint8_t kVboS5Rounds = 2;             // then goes on once the rounds exceed this

constexpr uint8_t kReg3VboStart = 1u << 6;      // register 3 bit 6: step 1
constexpr uint8_t kReg3VboRun = 1u << 7;        // register 3 bit 7: step 3
constexpr uint8_t kReg22VboError = 1u << 3;     // register 22 bit 3: step 2 error
constexpr uint8_t kReg22VboLocked = 1u << 4;    // register 22 bit 4: step 5 done
constexpr uint8_t kReg22PowerOk = 1u << 7;      // register 22 bit 7: power-up check may start
constexpr uint8_t kReg23Output = 1u << 0;       // register 23 bit 0
constexpr uint8_t kReg23Handshake = 1u << 1;    // register 23 bit 1
constexpr uint8_t kReg41Start = 1u << 0;        // register 41 bit 0
constexpr uint8_t kReg2ParaWritten = 1u << 0;   // register 2 bit 0

// Power-up check waits (more than this many ticks).
constexpr unsigned kPollTicks = 10;
constexpr unsigned kMeasureTicks = 70;
constexpr unsigned kHandshakeTicks = 5;
constexpr unsigned kCheckTicks = 20;
constexpr unsigned kScreenTicks = 50;
constexpr unsigned kPollsPerReset = 20;
// Measurement the FPGA takes of the picture it receives: RAM 1 bytes 116-123.
constexpr unsigned kMeasureLen = 8;
constexpr uint32_t kClockMin = 714286, kClockMax = 999999;

// Identification registers read when register 31 is out of range, in order.
constexpr unsigned kIdRegs[] = {fpga_reg::VERSION_YEAR, 30, 29, fpga_reg::FPGA_VERSION, fpga_reg::STATUS7};

void vboLine(const char* step, int fpga) {
    if (g_debugSwitch == 254)
        std::printf("\n +++++++++++++++++++++FPGA[%d]_VBO_INIT_%s++++++++++++++++++++++++ !!!\n", fpga + 1, step);
}
}  // namespace

void fpga_manage::power_up_fpga_start(int check, int fpga) {
    if (!valid_fpga(fpga)) return;
    if (check == 1 && reg(fpga_reg::FPGA_STATE, fpga) == fpga_reg::STATE_UP && vbo_init_step[fpga] == VBO_DONE)
        return;
    // An FPGA held in reset answers nothing: the steps wait for its end.
    if (rst_pending[fpga]) return;
    std::atomic<uint32_t>& stamp = g_change[chg::VBO_TICK + fpga];
    if (Utils::getTimeSpace(stamp) <= kVboStepTicks) return;
    const uint8_t year = reg(fpga_reg::VERSION_YEAR, fpga);
    if (year < fpga_reg::YEAR_MIN || year > fpga_reg::YEAR_MAX) {
        for (unsigned r : kIdRegs) read_from_register(r, fpga);
        vbo_init_step[fpga] = VBO_S1;
        vbo_err_count[fpga] = 0;
        stamp = G_timeTicks.load();
        return;
    }
    const bool dbg = g_debugSwitch == 254;
    switch (vbo_init_step[fpga]) {
    case VBO_S1:
        vboLine("S1", fpga);
        write_to_register(fpga_reg::START_CTRL, kReg3VboStart, kReg3VboStart, fpga);
        vbo_init_step[fpga] = VBO_S2;
        break;
    case VBO_S2:
        vboLine("S2", fpga);
        read_from_register(fpga_reg::IRQ_STATUS, fpga);
        if ((reg(fpga_reg::IRQ_STATUS, fpga) & kReg22VboError) == 0) {
            vbo_init_step[fpga] = VBO_S3;
            break;
        }
        if (dbg) std::printf("\n +++++++++++++++++FPGA[[%d]]_VBO_INIT_S2 error!!!++++++++++++++++\n", fpga + 1);
        if (++vbo_err_count[fpga] < kVboS2Tries) break;
        if (++vbo_reset_count[fpga] < kVboS2Resets) {
            if (dbg) std::printf("\n +++++++++++++++++FPGA[%d]_VBO_INIT_S2 reset!!!++++++++++++++++\n", fpga + 1);
            begin_reset(fpga);   // the counters are kept across this reset
        } else {
            vbo_init_step[fpga] = VBO_S3;
        }
        break;
    case VBO_S3:
        vboLine("S3", fpga);
        write_to_register(fpga_reg::START_CTRL, kReg3VboRun, kReg3VboRun, fpga);
        vbo_init_step[fpga] = VBO_S5;
        vbo_err_count[fpga] = 0;
        vbo_reset_count[fpga] = 0;
        break;
    case VBO_S5:
        vboLine("S5", fpga);
        read_from_register(fpga_reg::IRQ_STATUS, fpga);
        if (reg(fpga_reg::IRQ_STATUS, fpga) & kReg22VboLocked) {
            vbo_init_step[fpga] = VBO_S6;
            vbo_reset_count[fpga] = 0;
            write_to_register(fpga_reg::PULSE_CTRL, kReg23Output, 0, fpga);
            break;
        }
        if (dbg) std::printf("\n +++++++++++++++++FPGA[%d]_VBO_INIT_S5 error!!!++++++++++++++++\n", fpga + 1);
        if (++vbo_err_count[fpga] <= kVboS5Tries) break;
        if (++vbo_reset_count[fpga] > kVboS5Rounds) vbo_init_step[fpga] = VBO_S6;
        break;
    case VBO_S6:
        vboLine("S6", fpga);
        write_to_register(fpga_reg::PULSE_CTRL, kReg23Output, kReg23Output, fpga);
        fpgainit(fpga);   // marks the FPGA up (state 3) once its image is in it and checked
        vbo_init_step[fpga] = VBO_DONE;
        return;   // no stamp
    default:
        break;
    }
    stamp = G_timeTicks.load();
}

// The picture the FPGA measures covers at least half the LED size and its
// clock count lies in range.
bool fpga_manage::picture_measure_ok(int fpga) {
    QevRamPara* q = QevRamPara::p_qevrampara_config;
    const uint16_t ledW = q ? q->word(RAM_LED_WIDTH) : 0, ledH = q ? q->word(RAM_LED_HEIGHT) : 0;
    uint8_t m[kMeasureLen];
    {
        std::lock_guard image(para_image_mutex);
        uint8_t* at = MCU_RAM_PARA_func[fpga] + fpga_para::MONITOR;
        read_fpga_ram(at, fpga_para::MONITOR, kMeasureLen, fpga_ram::PARA, fpga);
        std::memcpy(m, at, kMeasureLen);
    }
    const uint32_t clock = rcv::u32(m + 4);
    return rcv::u16(m) >= ledW / 2 && rcv::u16(m + 2) >= ledH / 2 && clock >= kClockMin && clock <= kClockMax;
}

void fpga_manage::power_up_check_fpga_status(int fpga) {
    if (!valid_fpga(fpga)) return;
    if (reg(fpga_reg::FPGA_STATE, fpga) != fpga_reg::STATE_UP || vbo_init_step[fpga] != VBO_DONE) return;
    if (rst_pending[fpga]) return;   // held in reset
    uint32_t& tick = power_check_tick[fpga];
    std::atomic<uint32_t>& sub = g_change[chg::SUB_TICK + fpga];
    const auto since = [](uint32_t t) { return Utils::getTimeSpace(t); };
    switch (power_check_step[fpga]) {
    case 0:
        if (since(tick) <= kPollTicks) break;
        read_from_register(fpga_reg::IRQ_STATUS, fpga);
        if (reg(fpga_reg::IRQ_STATUS, fpga) & kReg22PowerOk) {
            power_check_step[fpga] = 7;
        } else if (power_check_resets[fpga] > kMaxPowerResets) {
            power_check_step[fpga] = 7;   // the resets are spent: go on with the checks
        } else if (power_check_polls[fpga] < kPollsPerReset * (power_check_resets[fpga] + 1u)) {
            ++power_check_polls[fpga];
        } else {
            ++power_check_resets[fpga];
            begin_reset(fpga);
            vbo_init_step[fpga] = VBO_RESET_WAIT;
            if (power_check_resets[fpga] > kMaxPowerResets) power_check_step[fpga] = 7;
        }
        tick = G_timeTicks.load();
        break;
    case 7:
        if (since(tick) <= kMeasureTicks) break;
        if (picture_measure_ok(fpga)) {
            write_to_register(fpga_reg::CMD_CTRL, kReg2ParaWritten, kReg2ParaWritten, fpga);
            write_to_register(fpga_reg::CMD_CTRL, kReg2ParaWritten, kReg2ParaWritten, fpga);
            power_check_step[fpga] = 1;
        }
        tick = G_timeTicks.load();
        break;
    case 1:
        write_to_register(fpga_reg::CHECK41, kReg41Start, kReg41Start, fpga);
        sub = G_timeTicks.load();
        write_to_register(fpga_reg::PULSE_CTRL, kReg23Handshake, kReg23Handshake, fpga);
        power_check_step[fpga] = 8;
        break;
    case 8:
        if (since(sub) <= kHandshakeTicks) break;
        read_from_register(fpga_reg::PULSE_CTRL, fpga);
        sub = G_timeTicks.load();
        power_check_step[fpga] = (reg(fpga_reg::PULSE_CTRL, fpga) & kReg23Handshake) ? 2 : 1;
        break;
    case 2:
        if (since(sub) <= kCheckTicks) break;
        read_from_register(fpga_reg::CHECK41, fpga);
        power_check_flag[fpga] = 1;
        power_check_step[fpga] = 9;
        break;
    case 9:
        write_to_register(fpga_reg::PULSE_CTRL, kReg23Handshake, 0, fpga);
        sub = G_timeTicks.load();
        power_check_step[fpga] = 10;
        break;
    case 10:
        if (since(sub) <= kHandshakeTicks) break;
        read_from_register(fpga_reg::PULSE_CTRL, fpga);
        power_check_step[fpga] = (reg(fpga_reg::PULSE_CTRL, fpga) & kReg23Handshake) ? 9 : 3;
        break;
    case 3:
        if (power_check_flag[fpga] != 1) break;
        write_to_register(fpga_reg::CMD_CTRL, kReg2ParaWritten, kReg2ParaWritten, fpga);
        drop_forced_background();
        power_check_step[fpga] = 14;
        break;
    case 14:
        if (since(tick) <= kScreenTicks) break;
        SCREEN_fpgactrl_status2(11, fpga);
        write_to_register(fpga_reg::CMD_CTRL, kReg2ParaWritten, kReg2ParaWritten, fpga);
        write_to_register(fpga_reg::CMD_CTRL, kReg2ParaWritten, kReg2ParaWritten, fpga);
        tick = G_timeTicks.load();
        power_check_step[fpga] = 15;
        break;
    case 15:
        if (since(tick) <= kScreenTicks) break;
        SCREEN_fpgactrl_status2(4, fpga);
        tick = G_timeTicks.load();
        power_check_step[fpga] = POWER_CHECK_DONE;
        break;
    default:
        break;
    }
}

// The FPGA carries the picture now: the scaler stops forcing its background
// colour on its next pass. No other lock is held here.
void fpga_manage::drop_forced_background() {
    c331_manage* s = c331_manage::p_c331_manage;
    if (!s) {
        g_force_bkcolor = 0;
        return;
    }
    s->para_mutex.lock();
    s->para_change_flag = 1;
    g_force_bkcolor = 0;
    s->para_mutex.unlock();
}
