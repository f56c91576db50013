// The scaler manager's thread: it waits until the chip answers with its
// identifier, loads the chip's start-up state once, opens the FPGA manager's
// gate, and then loops: apply the flagged changes of the parameter image,
// follow the timing of the inputs. Also the debug commands that the PC starts
// through the processor register bytes.
#include "c331_manage.h"

#include <cstdarg>
#include <cstdio>

#include "core/global.h"
#include "core/logMsg.h"
#include "core/qevrampara.h"
#include "core/ram_layout.h"
#include "core/utils.h"
#include "ledout/fpga_manage.h"
#include "platform/pf.h"
#include "scaler/omenu.h"
#include "sources/varkosource.h"

namespace {

constexpr unsigned R(unsigned bank, unsigned addr, unsigned width = 1) { return C331_REG(bank, addr, width); }

// Identification.
constexpr unsigned kIdReg = R(0xB2, 0x08);
constexpr unsigned kChipId = 0x24;
constexpr uint8_t kStateStartup = 5;   // init_state after five good identifier reads
constexpr uint8_t kStateRunning = 6;
// Sleep after a bad identifier read; 1 us after a step that got somewhere.
constexpr unsigned kIdleSleepUs = 1000;
// Once running, a pass with nothing to apply (none flagged, or one that waits
// for the FPGA manager) is followed by a wait for the next writer's wake-up,
// at most one tick (`idle_wait_us`): the input follow-up keeps that pace
// while idle.

// Output channels and their background.
constexpr int kOutChannels = 8;
constexpr unsigned kChStep = 0x10;   // bank offset between per-channel copies
constexpr unsigned kBkgColor = R(0x08, 0x49, 3);
constexpr unsigned kBkgEnable = R(0x08, 0x48);
constexpr unsigned kGreen = 0x00FF00;

// The scaler's own brightness stays neutral: the LED brightness is the FPGA's.
constexpr unsigned short kNeutralBrightness = 50;

constexpr const char* kOsdFile = "/data/configs/omenu.json";

// Words of the image that the panel set-up depends on.
constexpr unsigned kPanelWords[] = {RAM_SPLICE_MODE, RAM_LED_WIDTH, RAM_LED_HEIGHT, RAM_OUT1_RECT + RAM_RECT_W,
                                    RAM_OUT1_RECT + RAM_RECT_H};

// Switch-effect step counts: two words per window, six windows.
constexpr unsigned kFadeWords = 12;

// Offset of the window table's records that the debug lines name.
constexpr unsigned kDiffBase = 0x880;

// A word of the running pass's image, and whether it differs from what the
// scaler has applied.
uint16_t passWord(const QevRamPara* ram, unsigned off) { return QevRamPara::get16(ram->QevPassImage(), off); }
bool changed(const QevRamPara* ram, unsigned off) { return passWord(ram, off) != ram->QevAppliedWord(off); }

// The FPGA manager holds the LED size. The flag is atomic and read alone, so
// the pass reads it without the hand-over's lock: the thread it wakes does
// not have to wait for the writer to let go of the lock first.
bool ledParaBusy() { return g_set_led_para == 1; }

int colorTemp(const ParaImage& ram) {
    const unsigned preset = ram.word(RAM_COLOR_TEMP_PRESET) & 0xFF;
    const unsigned r = ram.word(RAM_COLOR_TEMP_R) & 0xFF;
    const unsigned g = ram.word(RAM_COLOR_TEMP_G) & 0xFF;
    const unsigned b = ram.word(RAM_COLOR_TEMP_B) & 0xFF;
    return static_cast<int>(r << 24 | g << 16 | b << 8 | preset);
}

void requestAudioSwitch() {
    if (varkosource* src = varkosource::p_varko_source) {
        std::lock_guard lock(Utils::_system_mutex);
        src->audio_switch_req = 1;
    }
}

}  // namespace

// ---- creation and the thread ---------------------------------------------------

bool c331_manage::dbgOn() { return g_debugSwitch == 254; }

void c331_manage::dprint(const char* fmt, ...) {
    if (!dbgOn()) return;
    std::va_list ap;
    va_start(ap, fmt);
    std::vprintf(fmt, ap);
    va_end(ap);
}

c331_manage* c331_manage::pInstance() {
    if (!p_c331_manage) {
        publish(construct());
        p_c331_manage->initialize();
    }
    return p_c331_manage;
}

c331_manage::~c331_manage() {
    stop();
    if (spi_fd >= 0) pf::close(spi_fd);
    delete c331drv;
}

int c331_manage::initialize() {
    dprint("\n======c331_manage::initialize()===== ");
    spi_fd = c331drv->initialize();
    dprint("\n c331_fd = %02x \n", spi_fd);
    const unsigned id = rd(kIdReg);
    dprint("\n c331_id = %02x \n", id);
    stop_ = false;
    if (pthread_create(&manage_thread_, nullptr, c331manageThread, this) != 0) {
        dprint("create manage thread failed");
        writeLogMsg(LOG_ERROR, "create manage thread failed");
        return 255;
    }
    thread_started_ = true;
    return 0;
}

void* c331_manage::c331manageThread(void* arg) {
    auto* self = static_cast<c331_manage*>(arg);
    if (!self) return nullptr;
    pf::nameThread("scaler");
    while (!self->stop_) {
        self->threadStep();
        if (!self->idle_step_)
            pf::usleep(1);
        else if (self->init_state == kStateRunning)
            scalerWakeup().wait(self->idle_wait_us);
        else
            pf::usleep(kIdleSleepUs);
    }
    return nullptr;
}

void c331_manage::stop() {
    stop_ = true;
    scalerWakeup().notify();
    if (thread_started_) {
        pthread_join(manage_thread_, nullptr);
        thread_started_ = false;
    }
}

ParaImage c331_manage::image() const {
    const QevRamPara* ram = QevRamPara::p_qevrampara_config;
    if (!ram) return {};
    return {applying_ ? ram->QevPassImage() : ram->ram_para};
}

void c331_manage::Sleep(int ms) { pf::usleep(1000u * static_cast<unsigned>(ms)); }

void c331_manage::threadStep() {
    if (init_state < kStateStartup) {
        const unsigned id = rd(kIdReg);
        idle_step_ = id != kChipId;
        if (id == kChipId) {
            ++init_state;
            dprint("\n ok c331_id = 0x24x ");
        } else {
            dprint("\n error c331_id = %02x \n", id);
        }
    } else if (init_state == kStateStartup) {
        idle_step_ = false;
        startup();
    } else {
        c331managerdeal(this);
    }
}

void c331_manage::startup() {
    QevRamPara* ram = QevRamPara::p_qevrampara_config;
    auto word = [ram](unsigned off) -> int { return ram ? ram->word(off) : 0; };

    load_system_param();
    define_param();
    c331drv->init_reg_acc_param();
    write_initial_setting(spi_fd, 1);
    set_rtct(spi_fd, 1);
    load_param();
    if (word(RAM_OSD_ON) == 1) g_osd_update = 1;
    check_input_port(spi_fd);
    load_char();
    read_c331_font(spi_fd);
    update_font(spi_fd);

    // A green screen until the FPGA manager reports the FPGA up.
    if (g_force_bkcolor == 1)
        for (int och = 0; och < kOutChannels; ++och) {
            wr(kBkgColor, kGreen, kChStep * och);
            wr(kBkgEnable, 1, kChStep * och);
        }

    qevApi_PnlInit2(word(RAM_LED_WIDTH), word(RAM_LED_HEIGHT), word(RAM_OUT1_RECT + RAM_RECT_W),
                    word(RAM_OUT1_RECT + RAM_RECT_H), word(RAM_SPLICE_MODE));
    c331_SetBrightness(kNeutralBrightness);
    c331_SetContrast(word(RAM_CONTRAST));
    c331_SetSharpness(word(RAM_SHARPNESS));
    c331_SetColorTemp(ram ? colorTemp(ParaImage{ram->ram_para}) : 0);
    c331_SetSaturation(word(RAM_SATURATION));
    c331_debugEnv();
    set_output(spi_fd);

    init_state = kStateRunning;
    g_fpga_c331_start = 1;
}

// ---- one pass --------------------------------------------------------------------

void c331_manage::c331managerdeal(void* arg) {
    (void)arg;
    // A panel change left pending while the FPGA manager held the LED size:
    // once it lets go, a pass applies it.
    if (panel_pending && para_change_flag == 0 && !ledParaBusy()) {
        para_mutex.lock();
        if (para_change_flag == 0) para_change_flag = 1;
        para_mutex.unlock();
    }
    const bool applied = para_change_flag != 0 && applyChanges();
    followInputs();
    idle_step_ = !applied;
}

bool c331_manage::applyChanges() {
    QevRamPara* ram = QevRamPara::p_qevrampara_config;
    if (!ram) return false;
    para_mutex.lock();

    bool panelChanged = false;
    for (unsigned off : kPanelWords) panelChanged = panelChanged || ram->QevApplyChanged(off);
    bool panelBlocked = false;
    if (panelChanged && ledParaBusy()) {
        // The FPGA manager is blanking the output for the new LED size. Let
        // writers in meanwhile and try again on the next pass; while the FPGA
        // is not up it takes no steps, so there is nothing to wait for.
        if (!led_wait_running) {
            led_wait_running = true;
            led_wait_tick = G_timeTicks;
        }
        if (g_force_bkcolor != 1 && Utils::getTimeSpace(led_wait_tick) < kLedParaWaitTicks) {
            para_mutex.unlock();
            return false;
        }
        panelBlocked = true;
    }

    // The pass applies its own copy of the image; readers and writers go on
    // meanwhile.
    const uint8_t flag = para_change_flag;
    const unsigned raises = para_change_flag.raises();
    ram->QevApplyBegin();
    const DebugCommands debug = takeDebugCommands(ram);
    applying_ = true;
    para_mutex.unlock();

    if (g_force_bkcolor == 0) qevApi_forceColorDisable(spi_fd);
    if (panelChanged) {
        if (applyPanel(ram, panelBlocked)) {
            panel_pending = false;
            led_wait_running = false;
        }
    } else {
        panel_pending = false;
        led_wait_running = false;
    }
    applyPicture(ram);
    applyPriorities(ram);
    applyWindowTable(ram);
    applyFadeTimes(ram);
    if (ram->QevPassImage()[RAM_TEST_PATTERN] != ram->QevAppliedImage()[RAM_TEST_PATTERN])
        c331_SetPattern(ram->QevPassImage()[RAM_TEST_PATTERN]);
    const bool edidPending = applyEdid(ram);
    applyRequests(ram);

    para_mutex.lock();
    ram->QevApplyEnd();
    ram->test_signal(flag);
    // Inputs whose EDID changed with another's get their request on the
    // next pass; a writer that came meanwhile has its change applied by
    // the next pass too.
    para_change_flag.settle(raises, edidPending ? 1 : 0);
    para_mutex.unlock();

    if (g_osd_update == 1) {
        g_osd_update = 0;
        get_json_omenu_para(kOsdFile, &g_osd_list);
        set_OSD_para(&g_osd_list.osd[0]);
    }
    runDebugCommands(debug);
    applying_ = false;
    return true;
}

bool c331_manage::applyPanel(QevRamPara* ram, bool panelBlocked) {
    if (panelBlocked) {
        // Never re-initialise the panel under the FPGA manager's LED-size
        // steps: the change stays a difference until they are over.
        for (unsigned off : kPanelWords) ram->QevApplyKeep(off, 2);
        panel_pending = true;
        dbg(PRN_THREAD, "[diff] panel kept: LED size held by the FPGA manager\n");
        return false;
    }
    dbg(PRN_THREAD, "[diff] panel set-up\n");
    qevApi_PnlInit2(passWord(ram, RAM_LED_WIDTH), passWord(ram, RAM_LED_HEIGHT),
                    passWord(ram, RAM_OUT1_RECT + RAM_RECT_W), passWord(ram, RAM_OUT1_RECT + RAM_RECT_H),
                    passWord(ram, RAM_SPLICE_MODE));
    {
        std::lock_guard lock(Utils::_led_para_init_mutex);
        g_set_led_para = 2;
    }
    fpga_manage::post_work();
    if (passWord(ram, RAM_OSD_ON) != 0) g_osd_update = 1;
    return true;
}

void c331_manage::applyPicture(QevRamPara* ram) {
    if (changed(ram, RAM_BRIGHTNESS)) {
        dbg(PRN_THREAD, "[diff] brightness\n");
        c331_SetBrightness(kNeutralBrightness);
        std::lock_guard lock(Utils::_bri_set_mutex);
        if (fpga_manage* f = fpga_manage::p_fpga_manage) f->raise_handoff(f->set_bri_flag);
    }
    static const struct {
        unsigned off;
        void (c331_manage::*set)(int);
        const char* name;
    } kSettings[] = {
        {RAM_CONTRAST, &c331_manage::c331_SetContrast, "contrast"},
        {RAM_SHARPNESS, &c331_manage::c331_SetSharpness, "sharpness"},
        {RAM_SATURATION, &c331_manage::c331_SetSaturation, "saturation"},
    };
    for (const auto& s : kSettings)
        if (changed(ram, s.off)) {
            dbg(PRN_THREAD, "[diff] %s\n", s.name);
            (this->*s.set)(passWord(ram, s.off));
        }
    if (changed(ram, RAM_COLOR_TEMP_PRESET) || changed(ram, RAM_COLOR_TEMP_R) || changed(ram, RAM_COLOR_TEMP_G) ||
        changed(ram, RAM_COLOR_TEMP_B)) {
        dbg(PRN_THREAD, "[diff] colour temperature\n");
        c331_SetColorTemp(colorTemp(ParaImage{ram->QevPassImage()}));
    }
}

void c331_manage::applyPriorities(QevRamPara* ram) {
    for (int k = 0; k < 6; ++k) {
        const unsigned off = RAM_WIN_PRIORITY + 2 * static_cast<unsigned>(k);
        if (!changed(ram, off)) continue;
        dprint("DIFF REG CUSTOM_INFO_IMAGE%d_PRIORITY %04x==>%04x\r\n", k + 1, ram->QevAppliedWord(off),
               passWord(ram, off));
        dbg(PRN_THREAD, "[diff] priority win:%d\n", k);
        c331_SetWinPriority(k, passWord(ram, off));
        c331_SetWinPriority1(spi_fd);
    }
}

void c331_manage::applyWindowTable(QevRamPara* ram) {
    auto diffLine = [ram](unsigned off) {
        dprint("DIFF REG win[%#x] reg:%x %04x==>%04x\r\n", (off - RAM_WIN_TABLE) / RAM_WIN_ENTRY_SIZE,
               off - kDiffBase, ram->QevAppliedWord(off), passWord(ram, off));
    };
    auto isLayout = [](unsigned r) {
        return r == RAM_WIN_ENABLE || r == RAM_WIN_X || r == RAM_WIN_Y || r == RAM_WIN_W || r == RAM_WIN_H;
    };

    // A window shown, hidden, moved or resized re-initialises every window
    // from the table, mirror and source included: nothing else of the table
    // is applied on its own in this pass.
    for (unsigned off = RAM_WIN_TABLE; off < RAM_WIN_TABLE_END; off += 2) {
        if (!isLayout((off - RAM_WIN_TABLE) % RAM_WIN_ENTRY_SIZE) || !changed(ram, off)) continue;
        diffLine(off);
        dbg(PRN_THREAD, "[diff] windows re-initialised\n");
        qevApi_initEnvC331();
        qevApi_MultiWinChAlloc(1);
        qevApi_MultiWinChInit();
        set_output(spi_fd);
        const unsigned audioWin = passWord(ram, RAM_AUDIO_WIN);
        if (audioWin < RAM_WIN_COUNT && changed(ram, ramWin(audioWin) + RAM_WIN_SOURCE)) requestAudioSwitch();
        return;
    }

    for (unsigned off = RAM_WIN_TABLE; off < RAM_WIN_TABLE_END; off += 2) {
        if (!changed(ram, off)) continue;
        const int w = static_cast<int>((off - RAM_WIN_TABLE) / RAM_WIN_ENTRY_SIZE);
        const unsigned r = (off - RAM_WIN_TABLE) % RAM_WIN_ENTRY_SIZE;
        const uint16_t value = passWord(ram, off);
        diffLine(off);
        switch (r) {
        case RAM_WIN_MIRROR:
            dbg(PRN_THREAD, "[diff] mirror win:%d\n", w);
            c331_SetWinAttr(static_cast<char>(w), value);
            break;
        case RAM_WIN_SOURCE: applyWindowSource(ram, w, value, ram->QevAppliedWord(off)); break;
        case RAM_WIN_FLAGS:
            dbg(PRN_THREAD, "[diff] output bits win:%d\n", w);
            c331_SetWinOutput(spi_fd, static_cast<char>(w), value);
            break;
        case RAM_WIN_DBD_KIND:
            dbg(PRN_THREAD, "[diff] point-to-point kind win:%d\n", w);
            c331_SetWinDbdMode(spi_fd, static_cast<char>(w), value);
            break;
        default: break;   // the audio word is compared below; the others have no reader
        }
    }
}

void c331_manage::applyWindowSource(QevRamPara* ram, int w, uint16_t value, uint16_t old) {
    const unsigned entry = value & 0xFF;
    int source = value;
    if ((value & RAM_WIN_SOURCE_CROP) && entry < RAM_CROP_COUNT) {
        const unsigned e = ramCrop(entry);
        ST_RECT rect = {passWord(ram, e + RAM_CROP_X), passWord(ram, e + RAM_CROP_Y), passWord(ram, e + RAM_CROP_W),
                        passWord(ram, e + RAM_CROP_H)};
        dbg(PRN_THREAD, "[diff] crop on win:%d entry:%u\n", w, entry);
        c331_SetInputsourceCrop(w, value);
        c331_SetCrop(w, 1, &rect);
        source = ram->QevPassImage()[e + RAM_CROP_KEY] & 0x0F;
    } else {
        // A crop index past the table names no crop: the low byte is the source.
        if (value & RAM_WIN_SOURCE_CROP) source = entry;
        if (old & RAM_WIN_SOURCE_CROP) {
            dbg(PRN_THREAD, "[diff] crop off win:%d\n", w);
            c331_SetCrop(w, 0, nullptr);
        }
    }
    dbg(PRN_THREAD, "[diff] source win:%d source:%d\n", w, source);
    c331_SetInputsource(w, source);
    if (static_cast<unsigned>(w) == passWord(ram, RAM_AUDIO_WIN)) requestAudioSwitch();
}

void c331_manage::applyFadeTimes(QevRamPara* ram) {
    for (unsigned i = 0; i < kFadeWords; ++i) {
        const unsigned off = RAM_WIN_FADE_TIMES + 2 * i;
        if (!changed(ram, off)) continue;
        const unsigned w = i / 2;
        dprint("DIFF REG win[%#x] reg:%x(%04x) %04x==>%04x\r\n", w, 2 * i, RAM_WIN_FADE_TIMES,
               ram->QevAppliedWord(off), passWord(ram, off));
        (i % 2 == 0 ? PM_FADE_IN : PM_FADE_OUT)[w] = passWord(ram, off);
    }
}

bool c331_manage::applyEdid(QevRamPara* ram) {
    int requested = -1;
    bool pending = false;
    for (unsigned s = 0; s < RAM_SOURCE_COUNT; ++s) {
        bool diff = false;
        for (unsigned k = 0; k < RAM_TIMING_ENTRY_SIZE; k += 2) diff = diff || changed(ram, ramEdid(s) + k);
        if (!diff) continue;
        if (requested < 0) {
            requested = static_cast<int>(s);
            dbg(PRN_THREAD, "[diff] EDID input:%u\n", s);
            if (varkosource* src = varkosource::p_varko_source) {
                // The source thread tests and clears these under the same lock.
                std::lock_guard lock(Utils::_system_mutex);
                src->edid_written[s] = 0;
                src->edid_write_req[s] = 1;
            }
        } else {
            // One EDID request a pass: a further input keeps its change for
            // the next pass instead of losing it.
            ram->QevApplyKeep(ramEdid(s), RAM_TIMING_ENTRY_SIZE);
            pending = true;
        }
    }
    return pending;
}

void c331_manage::applyRequests(QevRamPara* ram) {
    for (unsigned w = 0; w < RAM_WIN_COUNT; ++w)
        if (changed(ram, ramWin(w) + RAM_WIN_AUDIO_VOLUME)) {
            dbg(PRN_THREAD, "[diff] audio win:%u\n", w);
            requestAudioSwitch();
            break;
        }
    fpga_manage* f = fpga_manage::p_fpga_manage;
    if (changed(ram, RAM_SCREEN_OFF) && f) f->raise_handoff(f->output_status_flag);
    if ((changed(ram, RAM_OUT_OFFSET_X) || changed(ram, RAM_OUT_OFFSET_Y)) && f) f->raise_handoff(f->set_lcd_flag);
    if (changed(ram, RAM_OSD_ON)) {
        const uint16_t on = passWord(ram, RAM_OSD_ON);
        dbg(PRN_THREAD, "[diff] OSD %u\n", on);
        qevApi_OsdSet(0, on);
        if (on != 0) g_osd_update = 1;
    }
}

// Taken with the pass's copy, under para_mutex (the PC writes them under it).
c331_manage::DebugCommands c331_manage::takeDebugCommands(QevRamPara* ram) {
    unsigned char* reg = ram->RAM_REG_BLOCK;
    const DebugCommands d{reg[RAM_REG_DEBUG_ACTION], reg[RAM_REG_DEBUG_PARAM], reg[RAM_REG_DEBUG_PRINT]};
    reg[RAM_REG_DEBUG_ACTION] = reg[RAM_REG_DEBUG_PARAM] = reg[RAM_REG_DEBUG_PRINT] = 0;
    return d;
}

void c331_manage::runDebugCommands(const DebugCommands& d) {
    if (const uint8_t bits = d.action) {
        static void (c331_manage::*const kActions[8])(int) = {
            &c331_manage::input_slidebar,    &c331_manage::output_slidebar,
            &c331_manage::disable_slidebar,  &c331_manage::vbyone_rx_ch1_seq,
            &c331_manage::vbyone_rx_ch2_seq, &c331_manage::read_c331_b174bug,
            nullptr,   // bit 6: identify the chip and run the start-up again
            &c331_manage::write_read_c331_b80_iacthstch5,
        };
        int bit = 0;
        while (!(bits & (1u << bit))) ++bit;
        if (kActions[bit]) (this->*kActions[bit])(spi_fd);
        else init_state = 0;
    }
    if (d.param) qevDbg_c331_param(d.param - 1);
    if (d.print & 1) qevDbg_c331_print_regGrp(0);
}

void c331_manage::followInputs() {
    if (qevApi_IsPatternGen()) return;
    load_hdmi();
    check_port_valid(spi_fd);
    if (osd_redraw) {
        update_osd(spi_fd);
        osd_redraw = 0;
    } else if (osd_win_update) {
        set_osd(spi_fd, 1);
        set_scroll(spi_fd);
        osd_win_update = 0;
    }
    check_input_port(spi_fd);
    for (int p = 0; p < 6; ++p) {
        for (int w = 0; w < 6; ++w) {
            if (static_cast<int>(PM_INPUT[w]) != p || (PI_UPDATE[p] == 0 && PI_FORCE_UPD[p] == 0)) continue;
            dprint("\n [c331_main]PI_UPDATE[%d]=%d   PI_ACT  HST=%4d  HW=%4d  VST=%4d  VW=%4d\n", p,
                   static_cast<int>(PI_UPDATE[p]), PI_ACT[p].hst, PI_ACT[p].hw, PI_ACT[p].vst, PI_ACT[p].vw);
            g_chg_input[w] = 3;
            set_output(spi_fd);
        }
        PI_UPDATE[p] = 0;
        PI_FORCE_UPD[p] = 0;
    }
}
