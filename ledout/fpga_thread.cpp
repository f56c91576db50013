// The FPGA manager thread: start of the thread, one manager pass in its
// fixed order, resets of the FPGA, the FPGA-up test, the hand-offs from the
// scaler manager, the LED-size hand-over, screen-control requests, link
// watching, the idle task and the monitor-output step.
#include "fpga_manage.h"

#include <cstdio>
#include <string>

#include "core/global.h"
#include "core/logMsg.h"
#include "core/qevrampara.h"
#include "core/ram_layout.h"
#include "core/utils.h"
#include "rcv_recovery_file.h"
#include "scaler/c331_manage.h"
#include "sources/sii9022.h"
#include "sources/varkosource.h"

namespace {
constexpr unsigned kResetHoldTicks = 201;      // reset line held low at least this long
constexpr unsigned kLedBlackTicks = 11;        // LED-size hand-over: black, then status 5
constexpr unsigned kLedSettleTicks = 31;       // then release
constexpr unsigned kPcCmdExpiryTicks = 80;     // a PC command keeps the idle task off this long
constexpr unsigned kMonitorPeriodTicks = 100;
constexpr unsigned kBusyPassUs = 1;            // with work: the next pass at once

// Screen-control requests, one row per request value.
struct ScreenAction {
    int status;
    unsigned reg;
    uint8_t mask;
    uint8_t value;
    bool readOnly;   // read the register instead of writing it
};
constexpr uint8_t bit(int n) { return static_cast<uint8_t>(1u << n); }
const ScreenAction kScreenActions[] = {
    {0, fpga_reg::SCREEN_CTRL, bit(2), bit(2), false},   // black
    {1, fpga_reg::SCREEN_CTRL, bit(2), 0, false},        // picture on
    {2, fpga_reg::SCREEN_CTRL, bit(1), bit(1), false},
    {3, fpga_reg::SCREEN_CTRL, bit(1), 0, false},
    {4, fpga_reg::START_CTRL, bit(5), bit(5), false},
    {5, fpga_reg::START_CTRL, bit(5), 0, false},
    {7, fpga_reg::PULSE_CTRL, bit(0), 0, false},
    {8, fpga_reg::PULSE_CTRL, bit(0), bit(0), false},
    {9, fpga_reg::IRQ_STATUS, 0, 0, true},
};
const ScreenAction kScreenActions2[] = {
    {0, fpga_reg::SCREEN_CTRL, bit(2), bit(2), false},
    {4, fpga_reg::START_CTRL, bit(5), bit(5), false},
    {10, fpga_reg::PULSE_CTRL, bit(3), bit(3), false},
    {11, fpga_reg::PULSE_CTRL, bit(3), 0, false},
};

template <size_t N>
void screenAction(fpga_manage& m, const ScreenAction (&table)[N], int status, int fpga) {
    for (const ScreenAction& a : table) {
        if (a.status != status) continue;
        if (a.readOnly)
            m.read_from_register(a.reg, fpga);
        else
            m.write_to_register(a.reg, a.mask, a.value, fpga);
        return;
    }
}

uint8_t sourceState() {
    varkosource* src = varkosource::p_varko_source;
    return src ? src->s5p210_state[0].load() : 0;
}
}  // namespace

// ---- start -----------------------------------------------------------------------

std::atomic<bool> fpga_manage::thread_autostart{true};

int fpga_manage::start_manager_thread() {
    softinit();
    pf::sleep(2);
    g_fpga_c331_start = 0;
    if (!thread_autostart) return 0;
    stop_ = false;
    if (pthread_create(&manager_thread_, nullptr, &fpga_manage::fpgamanageThread, this) != 0) {
        writeLogMsg(LOG_ERROR, "create check source thread failed");
        return 255;
    }
    pthread_setname_np(manager_thread_, "fpga_manage");
    manager_running_ = true;
    return 0;
}

void fpga_manage::stop_manager_thread() {
    stop_ = true;
    wakeup_.notify();
    if (manager_running_) pthread_join(manager_thread_, nullptr);
    manager_running_ = false;
}

void fpga_manage::softinit() {
    const uint32_t now = G_timeTicks.load();
    for (int w : {32, 33, 38, 39, 3, 4, 45}) g_change[w] = now;
    g_change[34] = 15;
    g_change[35] = 15;
    for (int w : {42, 43, 44}) g_change[w] = 0;
    Power_ctrl_init();
    {
        std::lock_guard lock(cmd_mutex);
        Version_to_RAM();
        PHY_status_to_RAM();
        MCU_RAM_CMD[28] = 0xFF;
        MCU_RAM_CMD[29] = 1;
    }
    {
        std::lock_guard lock(reg_mutex);
        MCU_RAM_EXTEND[50] = 15;
        MCU_RAM_EXTEND[49] = 0x9F;
    }
    g_send_para.setAck(false);
    g_send_para.setWord(0xFF00);   // operation idle, step 255
}

void* fpga_manage::fpgamanageThread(void* arg) {
    auto* self = static_cast<fpga_manage*>(arg);
    if (!self) return nullptr;
    while (!self->stop_) {
        bool busy = false;
        if (g_fpga_c331_start != 0) {
            self->fpga_manage_deal(self);
            ++self->pass_count;
            busy = self->pass_busy();
        }
        // The waits of the pass count 10 ms ticks, and during a pass-through
        // the transports poll the interrupt service themselves: idle, a pass
        // a tick is soon enough, and a poster wakes the thread.
        if (busy)
            pf::usleep(kBusyPassUs);
        else
            self->wakeup_.wait(self->idle_wait_us);
    }
    return nullptr;
}

void fpga_manage::post_work() {
    if (fpga_manage* m = p_fpga_manage) m->wakeup_.notify();
}

void fpga_manage::post_led_size() {
    {
        std::lock_guard lock(Utils::_led_para_init_mutex);
        g_set_led_para = 1;
        g_set_led_setup = 0;
    }
    post_work();
}

bool fpga_manage::pass_busy() {
    const uint8_t op = g_send_para.operation();
    if (op >= SEND_OP_SMART_MAPPING && op <= SEND_OP_RECOVERY) return true;
    const uint8_t state = reg(fpga_reg::FPGA_STATE, 0);
    if (sourceState() == 2 && (state == fpga_reg::STATE_STARTING || state == fpga_reg::STATE_UP) &&
        (pad_fpga_irq_a.value() & 1u))
        return true;   // a card answer waits for the interrupt service
    if (!get_fpga_status()) return false;   // hand-offs wait for FPGA 0 at the tick's pace
    if (set_lcd_flag || set_bri_flag || output_status_flag) return true;
    std::lock_guard lock(Utils::_led_para_init_mutex);
    return g_set_led_para != 0;
}

// ---- one pass ------------------------------------------------------------------------

void fpga_manage::fpga_manage_deal(void* arg) {
    (void)arg;
    check_fpga_rst();
    const bool clockReady = sourceState() == 2;
    if (clockReady) power_up_fpga_start(1, 0);
    {
        std::lock_guard lock(irq_mutex);
        if (clockReady) reg_IRQ_Dealwith(0, 0);
    }
    reset_not_ready(0);
    if (clockReady) power_up_check_fpga_status(0);
    apply_handoff(set_lcd_flag, Utils::_system_mutex, [this] { return set_fpga_lcd(); });
    apply_handoff(set_bri_flag, Utils::_bri_set_mutex, [this] { return set_fpga_bri_val(); });
    bool ledPara;
    {
        std::lock_guard lock(Utils::_led_para_init_mutex);
        ledPara = g_set_led_para != 0;
    }
    if (ledPara) set_led_para_deal();
    Record_Time_Deal();
    switch (g_send_para.operation()) {
    case SEND_OP_SMART_MAPPING: SmartMapping_deal(); break;
    case SEND_OP_LOAD_SCAN: rcv_recovery_check_deal(2); break;
    case SEND_OP_CURE_PARA: save_para_deal(); break;
    case SEND_OP_MAPPING_ENABLE: mapping_enable_deal(); break;
    case SEND_OP_RECOVERY_CHECK: rcv_recovery_check_deal(0); break;
    case SEND_OP_RECOVERY: rcv_recovery_check_deal(1); break;
    default:
        Check_search_card();
        Power_ctrl_deal();
        break;
    }
    apply_handoff(output_status_flag, Utils::_system_mutex, [this] { return set_output_status(); });
}

// ---- resets --------------------------------------------------------------------------

void fpga_manage::begin_reset(int fpga) {
    if (!valid_fpga(fpga)) return;
    std::lock_guard imageLock(para_image_mutex);
    hold_in_reset(fpga);
}

void fpga_manage::check_fpga_rst() {
    if (!rst_pending[0]) return;
    // A reset also starts on a PC's transport thread (an update), under the
    // image lock: its time is read there, and no reset started after this
    // look is ended with the one before it.
    std::lock_guard imageLock(para_image_mutex);
    if (Utils::getTimeSpace(rst_tick[0]) < kResetHoldTicks) return;
    pad_s5p210_a = fpga_pad::HIGH;
    set_reg(fpga_reg::FPGA_STATE, fpga_reg::STATE_NOT_READY, 0);
    set_reg(fpga_reg::VERSION_YEAR, 0, 0);
    power_check_step[0] = 0;
    g_change[chg::RESET_DONE_TICK] = G_timeTicks.load();
    rst_pending[0] = 0;
    vbo_init_step[0] = 0;
    vbo_err_count[0] = 0;
}

// An FPGA that failed its health check has lost its configuration: it goes
// through a whole reset (the line held low for the reset's time from now),
// then the V-by-One start, loading and the power-up check, as after any
// other reset.
void fpga_manage::reset_not_ready(int fpga) {
    if (!valid_fpga(fpga) || !not_ready_reset[fpga].exchange(0)) return;
    const uint32_t since = not_ready_tick[fpga];
    reset_fpga_rst(fpga);
    writeLogMsg(LOG_WARNING, "FPGA " + std::to_string(fpga + 1) + " failed its health check at tick " +
                                 std::to_string(since) + ": reset");
    if (g_debugSwitch == 254) std::printf("\n fpga%d health check failed ,start to reset .... \n", fpga + 1);
}

// ---- FPGA up and hand-offs --------------------------------------------------------------

// An FPGA held in reset is not up, whatever its machines last reached.
uint32_t fpga_manage::get_fpga_status() {
    return rst_pending[0] == 0 && reg(fpga_reg::FPGA_STATE, 0) == fpga_reg::STATE_UP && vbo_init_step[0] == VBO_DONE &&
                   power_check_step[0] == POWER_CHECK_DONE && (reg(fpga_reg::SCREEN_CTRL, 0) & bit(3)) == 0
               ? 1
               : 0;
}

int fpga_manage::set_output_status() {
    if (!get_fpga_status()) return 0;
    const uint16_t off = QevRamPara::p_qevrampara_config ? QevRamPara::p_qevrampara_config->word(RAM_SCREEN_OFF) : 0;
    SCREEN_fpgactrl_status(off == 0 ? 1 : 0);
    return 1;
}

int fpga_manage::set_fpga_bri_val() {
    if (!get_fpga_status()) return 0;
    Brightness_hand_dealwith(1);
    return 1;
}

int fpga_manage::set_fpga_lcd() {
    if (!get_fpga_status()) return 0;
    send_net_para(0);
    write_to_register(fpga_reg::CMD_CTRL, fpga_reg::CMD_PARA_WRITTEN, fpga_reg::CMD_PARA_WRITTEN, 0);
    return 1;
}

// One step of the LED-size hand-over; steps only while FPGA 0 is up.
void fpga_manage::set_led_para_deal() {
    if (!get_fpga_status()) return;
    bool reset = false;
    {
        std::lock_guard lock(Utils::_led_para_init_mutex);
        if (g_set_led_para == 1) {
            switch (g_set_led_setup) {
            case 0:
                SCREEN_fpgactrl_status(0);
                led_para_tick = G_timeTicks.load();
                g_set_led_setup = 1;
                break;
            case 1:
                if (Utils::getTimeSpace(led_para_tick) >= kLedBlackTicks) {
                    led_para_tick = G_timeTicks.load();
                    SCREEN_fpgactrl_status(5);
                    g_set_led_setup = 2;
                }
                break;
            case 2:
                if (Utils::getTimeSpace(led_para_tick) >= kLedSettleTicks) {
                    led_para_tick = G_timeTicks.load();
                    g_set_led_setup = 0;
                    g_set_led_para = 0;
                }
                break;
            default:
                break;
            }
        } else if (g_set_led_para == 2) {
            g_set_led_para = 0;
            g_set_led_setup = 0;
            reset = true;
        }
    }
    if (reset) reset_fpga_rst(0);
}

// ---- screen control ---------------------------------------------------------------------

void fpga_manage::SCREEN_fpgactrl_status(int SCREEN_status) {
    screenAction(*this, kScreenActions, SCREEN_status, 0);
}

void fpga_manage::SCREEN_fpgactrl_status2(int SCREEN_status, int fpga) {
    screenAction(*this, kScreenActions2, SCREEN_status, fpga);
}

// ---- links and the idle task ------------------------------------------------------------

uint16_t fpga_manage::read_link_bits() {
    read_from_register(fpga_reg::LINK_HI, 0);
    read_from_register(fpga_reg::LINK_LO, 0);
    return static_cast<uint16_t>(reg(fpga_reg::LINK_HI, 0) << 8 | reg(fpga_reg::LINK_LO, 0));
}

uint32_t fpga_manage::get_wlan_state() {
    if (reg(fpga_reg::FPGA_STATE, 0) != fpga_reg::STATE_UP) return 0;
    return read_link_bits();
}

void fpga_manage::check_wlanonline_state() {
    if (!varkosource::p_varko_source) return;
    const uint16_t bits =
        sourceState() == 2 && reg(fpga_reg::FPGA_STATE, 0) == fpga_reg::STATE_UP ? read_link_bits() : 0;
    if (get_fpga_status() && bits != link_state) {
        if (QevRamPara* q = QevRamPara::p_qevrampara_config) q->test_signal(SYNC_LINK_STATE);
        link_state = bits;
    }
}

void fpga_manage::Check_search_card() {
    if (!pc_cmd.valid() && get_fpga_status()) {
        check_vbo_status(0);
        Search_Card_Cmd();
        Extension_function();
        check_wlanonline_state();
    } else if (pc_cmd.expire(kPcCmdExpiryTicks)) {
        search_answer_mask = 0;
    }
}

// ---- monitor output (no pass calls these) --------------------------------------------

void fpga_manage::set_lcd_change_flag() {
    for (auto& s : monitor_step) s = MONITOR_WAIT_TX;
}

void fpga_manage::set_9022_para(int index) {
    if ((index != 0 && index != 1) || monitor_step[index] != MONITOR_WAIT_TX) return;
    if (SiI9022::p_9022 && SiI9022::p_9022->check_9022(index)) monitor_step[index] = MONITOR_APPLY;
}

void fpga_manage::check_monitor_change(int fpga) {
    if (!valid_fpga(fpga)) return;
    constexpr unsigned kMeasure = fpga_para::MONITOR, kMeasureLen = 4;
    switch (monitor_step[fpga]) {
    case MONITOR_START:
        write_to_register(fpga_reg::PULSE_CTRL, bit(4), 0, fpga);
        monitor_step[fpga] = MONITOR_MEASURE;
        break;
    case MONITOR_MEASURE:
        if (Utils::getTimeSpace(monitor_tick[fpga]) < monitor_period[fpga]) break;
        monitor_tick[fpga] = G_timeTicks.load();
        {
            std::lock_guard image(para_image_mutex);
            read_fpga_ram(MCU_RAM_PARA_func[fpga] + kMeasure, kMeasure, kMeasureLen, 0, fpga);
            if (para16(fpga, kMeasure) != 0 && para16(fpga, kMeasure + 2) != 0) monitor_step[fpga] = MONITOR_WAIT_TX;
        }
        break;
    case MONITOR_APPLY:
        set_fpga_lcd_wh(fpga);
        write_to_register(fpga_reg::CMD_CTRL, bit(0), bit(0), fpga);
        write_to_register(fpga_reg::PULSE_CTRL, bit(4), bit(4), fpga);
        monitor_step[fpga] = MONITOR_IDLE;
        monitor_period[fpga] = kMonitorPeriodTicks;
        break;
    default:
        break;
    }
}

// ---- the package being worked on ---------------------------------------------------------

bool fpga_manage::package_config_id(uint32_t* id) {
    if (!p_rcvRecovery || p_rcvRecovery->path.isEmpty()) return false;
    *id = p_rcvRecovery->screen_info.config_id;
    return true;
}
