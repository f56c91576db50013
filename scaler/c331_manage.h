// The scaler manager: owns the scaler chip, applies every flagged change of
// the parameter image to it from its own thread, and follows input timing.
#pragma once

#include <pthread.h>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "core/scaler_wakeup.h"
#include "platform/lock_rank.h"
#include "scaler/c331_drv.h"
#include "scaler/c331_types.h"
#include "sources/hdminfo.h"

class QevRamPara;
struct ParaImage;

class c331_manage {
public:
    static c331_manage* pInstance();
    static c331_manage* p_c331_manage;
    // Allocates the object and prepares its lists and flags, without opening
    // the chip or starting the thread (pInstance does both afterwards).
    static c331_manage* construct();
    // Makes m the manager (pInstance does, before it starts the thread); m
    // takes over a change flag raised while there was none.
    static void publish(c331_manage* m);

    // ---- parameter change hand-off ----
    // A writer locks para_mutex, writes the parameter image, raises
    // para_change_flag and unlocks; the manager thread applies the change.
    // The flag is also tested without the lock, hence atomic; raising it
    // wakes the manager's thread.
    //
    // A pass holds para_mutex only to take its copy of the image (with the
    // flag's value and the debug command bytes) and, at its end, to make
    // the copy the applied state, notify and lower the flag: never across
    // the chip's work, so that no reader or writer waits for an apply. A
    // writer that comes meanwhile raises the flag again, and the next pass
    // applies its change whole.
    lock_rank::Mutex para_mutex{"c331_manage::para_mutex", lock_rank::Rank::ScalerPara};
    // The change flag: reads as its value; every raise is counted, so that
    // the pass lowers it only when nobody raised it since the pass took its
    // copy. Raised and settled with para_mutex held.
    class ChangeFlag {
    public:
        uint8_t operator=(uint8_t v) {
            ++raises_;
            flag_ = v;
            return v;
        }
        operator uint8_t() const { return flag_; }
        unsigned raises() const { return raises_; }
        // Sets v unless the flag was raised since raises() read `seen`.
        void settle(unsigned seen, uint8_t v) {
            if (raises_ == seen) flag_ = v;
        }

    private:
        ScalerFlag<uint8_t> flag_{0};
        std::atomic<unsigned> raises_{0};
    };
    ChangeFlag para_change_flag;
    // The parameter image the scaler applies: inside a pass the copy the
    // pass took, otherwise the live image.
    ParaImage image() const;
    // While the program starts, before main has made the manager, writers
    // lock pending_mutex in place of para_mutex and the flag they raise waits
    // in pending_flag; publish hands it over, so the manager's first pass
    // applies what was written before it existed.
    static lock_rank::Mutex pending_mutex;
    static uint8_t pending_flag;

    // ---- chip access ----
    c331_drv* c331drv = nullptr;   // owned, created by the constructor
    int spi_fd = -1;               // the scaler's spidev descriptor

    // Register access on the scaler's descriptor.
    void wr(unsigned reg, unsigned value, unsigned bank_offset = 0) {
        c331drv->write_C331(spi_fd, reg, value, bank_offset);
    }
    unsigned rd(unsigned reg, unsigned bank_offset = 0) {
        return c331drv->read_C331(spi_fd, reg, bank_offset);
    }
    void wrm(unsigned reg, unsigned value, unsigned mask, unsigned bank_offset = 0) {
        c331drv->write_c331_mask(spi_fd, reg, value, mask, bank_offset);
    }

    // ---- debug print groups ----
    // Group n prints when bit 7 of prnEn[n] is set (and g_debugSwitch is 254).
    enum PrnGroup {
        PRN_PARAM = 0,    // parameter load and dump
        PRN_INIT,         // start-up register set
        PRN_PANEL,        // panel set-up and channel allocation
        PRN_WINENV,       // window table
        PRN_INPUT,        // input ports and timing
        PRN_ICH,          // input channels
        PRN_DBD,          // point-to-point memory and channels
        PRN_CROP,         // crops
        PRN_WINDOW,       // window geometry and scaling
        PRN_OVERLAY,      // overlay and layer coefficients
        PRN_FILTER,       // noise reduction and filters
        PRN_PICTURE,      // picture quality and test patterns
        PRN_OSD,          // OSD engine and configuration
        PRN_FLASH,        // serial flash and fonts
        PRN_THREAD,       // manager thread and parameter diff
        PRN_GROUPS = 32,
    };
    static uint8_t prnEn[PRN_GROUPS];
    static bool prn(int group);
    // printf when the group prints; scaler colours around the text.
    static void dbg(int group, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    // ---- video path: register access, start-up set, layout, inputs, windows ----

    // Objects that the constructor clears.
    uint32_t state_word[4] = {0, 0, 0, 0};
    uint32_t font_flags = 0;
    uint8_t init_state = 0;

    // Input ports' status words shared with the iTE6805 driver under
    // Utils::_check_nosig_mutex (bit 7 new stable signal, bit 0 invalid).
    uint32_t PI_CHECK_NOSIG[6] = {0};

    // System parameter block (load_system_param, define_param).
    uint32_t PS_SYSCLK = 0;        // 32 MHz
    uint32_t PS_MEMCLK = 0;        // 800 MHz
    uint32_t PS_MEMCLK4 = 0;       // a quarter of PS_MEMCLK
    uint32_t PS_REFCLK = 0;        // reference of the output PLL and of the port measurements
    uint32_t PS_REFCLK2 = 0;
    uint32_t PS_ACTHW = 0;
    uint32_t PS_ACTVW = 0;
    uint32_t PS_HTOTAL = 0;
    uint32_t PS_VTOTAL = 0;
    uint32_t PS_HSW = 0;
    uint32_t PS_HBP = 0;
    uint32_t PS_VSW = 0;
    uint32_t PS_VBP = 0;
    uint32_t PS_VBOTX_MODE = 0;
    uint32_t PS_VBOTX_LAYOUT = 0;
    uint32_t PS_PLL1[5] = {0};     // bank 0x00, 0x47..0x4B; [3] divider, [4] multiplier
    uint32_t PS_PLL2[4] = {0};     // bank 0x00, 0x51..0x54
    uint32_t PS_MEM_SC[8][5] = {{0}};   // frame stores of each channel, five fields
    uint32_t PS_MEM_PITCH = 0;          // memory line pitch (64)
    uint32_t PS_MEM_DBD[5] = {0};       // point-to-point buffer base addresses
    uint32_t PS_MEM_DBD_BLK = 0;        // point-to-point block size
    uint32_t PS_MEM_DBD_CNT = 0;
    uint32_t PS_MEM_IP_I[4][2] = {{0}}; // deinterlacer field addresses per input channel
    uint32_t PS_MEM_IP_P[4][2] = {{0}}; // progressive addresses per input channel
    uint32_t PS_MEM_IPYOFF[4] = {0};
    uint32_t PS_MEM_MWI[4] = {0};       // input frame address of channels 0..3
    uint32_t PS_MWI_IP[4] = {0};        // count words
    uint32_t PS_IP_RSV[6] = {0};
    uint32_t PS_RSV[6] = {0};
    uint32_t PS_SFL_ADDR = 0;
    uint32_t PS_MEM_OSD = 0;
    uint32_t PS_MEM_OSD1 = 0;
    uint32_t PS_FONT_ADDR = 0;
    // Derived by define_param and the panel set-up.
    uint32_t PS_OAOIHST = 0;
    uint32_t PS_OAOIHED = 0;
    uint32_t PS_OAOIVST = 0;
    uint32_t PS_OAOIVED = 0;
    uint32_t PS_ACTHST = 0;
    uint32_t PS_ACTVST = 0;
    uint32_t PS_PANEL_HW = 0;
    uint32_t PS_PANEL_VW = 0;
    uint32_t PS_PANEL_HSHAPE = 0;
    uint32_t PS_PANEL_VSHAPE = 0;

    // Mode parameters (load_param from parameters_txt).
    static const uint32_t parameters_txt[160];
    uint32_t PM_WIN_SHAPE[6][2] = {{0}};   // output-channel columns, rows
    uint32_t PM_INPUT[6] = {0};            // scaler port of each window (6 none)
    uint32_t PM_WIN_OFFSET[6][4] = {{0}};  // margins left, right, top, bottom
    uint32_t PM_INPUT_OFFSET[6][4] = {{0}};   // crop offsets left, right, top, bottom
    uint32_t PM_INPUT_OFFSET_EN[6] = {0};
    uint32_t PM_OVERLAY_PRI[6] = {0};
    uint32_t PM_WIN_NUM[8] = {0};          // window shown on output channel o (6 none)
    uint32_t PM_AREA_NUM[8] = {0};         // position of channel o in its window (8 none)
    uint32_t PM_OVERLAY[8] = {0};          // output channel whose picture o joins, + 1
    uint32_t PM_WIN_FADE_EN[6] = {0};      // switch effect per window
    uint32_t PM_FADE_IN[6] = {0};          // fade-in step counts
    uint32_t PM_FADE_OUT[6] = {0};         // fade-out step counts
    uint32_t PM_MEM_WMODE_CFG[6] = {0};    // configured frame-memory format
    uint32_t PM_WIN_DBD_MODE[6] = {0};
    uint32_t PM_GLOBAL_FLAGS[4] = {0};
    // OSD defaults (one block, copied from parameters_txt).
    int32_t PM_OSD_EN = 0;
    int32_t PM_OSD_HZOOM_EN = 0;
    int32_t PM_OSD_VZOOM_EN = 0;
    int32_t PM_OSD_DATA_MODE = 0;
    int32_t PM_OSD_UPDATE_BUTTON = 0;
    int32_t PM_OSD_SCROLL_MODE = 0;
    int32_t PM_OSD_OUTPUT_OFFSET[4] = {0};
    int32_t PM_OSD_INPUT_OFFSET[4] = {0};
    int32_t PM_OSD_SCROLL_SPEED = 0;
    int32_t PM_OSD_CHAR_64DOT = 0;
    uint32_t PM_WIN_STITCHING[6] = {0};    // stitching head of each window
    uint32_t PM_MEM_WMODE[6] = {0};        // frame-memory format in use
    uint32_t PM_WIN_DBD_SYM[6] = {0};      // second point-to-point word (0 symmetric)
    uint32_t osd_refresh = 0;              // set when the OSD default is on
    uint32_t chg_all = 0;                  // overall change word

    // Measured input values, per scaler port.
    HdmiInfo PI_HDMI_INFO[6];              // first 16 fields used (stable not copied)
    uint32_t PI_PORT_INFO[6][PINFO_WORDS];
    _ImageWindowDef_st PI_ACT[6] = {};
    _ImageWindowDef_st PI_ACT_FULL[6] = {};
    uint32_t PI_HTOTAL[6] = {0};
    uint32_t PI_VTOTAL[6] = {0};
    uint32_t PI_STATE[6] = {0};
    uint32_t PI_SCAN_MODE[6] = {0};        // 1 interlaced
    uint32_t PI_UPDATE[6] = {0};
    uint32_t PI_FORCE_UPD[6] = {0};        // forced-update mark of each port
    double PI_FV[6] = {0};
    uint8_t vbo_retry[2] = {0, 0};

    // The six timing records by source id: those of the source manager
    // (varkosource::hdminfo) unless set here.
    HdmiInfo* hdminfo = nullptr;
    HdmiInfo* source_records();

    // Window table and channel allocation.
    ST_WIN_INFO pwinfo[6] = {};
    int wincnt = 0;
    uint8_t win_crop[6] = {0};             // window shows a crop entry
    uint8_t win_hmirror[6] = {0};
    uint8_t win_vmirror[6] = {0};
    uint8_t och_use[8] = {0};              // channel's own number when in use, 255 free
    uint8_t och_borrow[8] = {0};           // 1 when taken as a free channel for an overlay
    uint8_t alloc_err = 0;
    uint8_t layout_mark[2] = {0, 0};       // overlay changed: set_output re-composes
    uint8_t use1och = 0;
    ST_PANEL pnl = {};
    ST_MWIN mwin[10] = {};
    ST_RECT mwin_rect[10][6] = {};
    uint8_t win_valid[6] = {0};

    // Input channels.
    int ich_owner[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int win_ich[6][9];                     // per window, ended by -1

    // Point-to-point memory.
    int dbd_blk_owner[6] = {-1, -1, -1, -1, -1, -1};
    int win_dbd_blk[6][4];
    uint32_t win_dbd_addr[6][5] = {{0}};
    uint32_t win_dbd_line[6] = {0};

    // Window set-up marks and state.
    uint32_t g_chg_input[6] = {0};
    uint32_t g_chg_dbd[6] = {0};
    uint8_t win_setup_mark[6] = {0};
    uint8_t win_attr_mark[6] = {0};
    uint8_t win_stitch_mark[6][2] = {{0}};
    _ImageWindowDef_st IWIN[6] = {};
    _ImageWindowDef_st OWIN[6] = {};
    uint8_t win_fbuf[6][5] = {{0}};        // five 3-bit frame-buffer numbers
    int win_fld[6] = {0};                  // field in which the window's freeze took effect
    uint32_t prev_win_num[8] = {0};
    int prev_win_ich[6][9];
    int ovl_list[8][8];
    int ovl_cnt[8] = {0};
    uint32_t scl_path_mode = 0;            // 2 limits wide inputs to 2176 pixels
    uint8_t win_freeze_mark[6] = {0};      // frozen by the running set-up
    uint8_t win_limit2176[6] = {0};        // input side shrinks to 2176 pixels wide
    int freeze_field = 0;
    static const int lut_set_lut_vzoom_4sym[24];

    // Test-pattern generator state (the picture code sets it).
    uint32_t pattern_on = 0;

    // System parameters.
    void load_system_param();
    void define_param();

    // Start-up register set.
    void write_initial_setting(int fd, int pll);
    void load_param();
    void VBORX1_4240x1360IN_ICH56_OCH1_1360x4240_setting(int fd);
    // Timing and active area of output channel `och` from the PS_ values,
    // with `acthw` as its active width.
    void write_och_timing(int fd, unsigned och, unsigned acthw);

    // Panel and output-channel layout.
    void qevApi_PnlInit2(int ledW, int ledH, int out1w, int out1h, int splice);
    void qevApi_PnlInitOch3();
    int qevApi_PnlInitOch_diff(int* htt, int* vtt, int hblank, int vblank);
    void qevApi_WriteRam(int addr);
    void qevApi_c331InitRegPanel();
    void qevApi_SetOutBkg(int unused);
    void qevApi_initEnvC331();
    void qevApi_initEnvC331Default();
    void qevApi_MultiWinInit();
    void qevApi_MultiWinGet(int preset);
    void qevApi_MultiWinChAlloc(int init);
    void qevApi_MultiWinChOverlay();
    void qevApi_MultiWinChInit();
    static int rasterCount();
    static void rasterAt(int i, int* htt, int* vtt);

    // Input ports, input channels and point-to-point.
    static int qevApi_inputCvtC331(int DSP_INPUT_PORT);
    static int qevApi_GetPortDevId(int port);
    static bool qevApi_IsWinValid(int win) { return win >= 0 && win < 6; }
    bool qevApi_IsPatternGen() const { return pattern_on != 0; }
    int qevApi_GetWinDbdMultiPort(int win, int ports[6]);
    void load_hdmi();
    void check_port_valid(int fd);
    void check_input_port(int fd);
    static void c331_SetInputsource(int win, int source);
    static void c331_SetCrop(int win, int enable, ST_RECT* rect);
    int qevApi_CropGetOffset(int port, const ST_RECT* rect, int side);
    void qevApi_updateCrop(int port);
    void setCropOffsets(int win, int port, ST_RECT crop);   // clamped to the input, crop on
    int set_input(int win, int port);
    int check_ich_all(int win);
    int check_ich(int interlaced, int vbo);
    int adjust_ich(int interlaced, int vbo, int win);
    void reset_ich(int win);
    void rebuild_ich_lists();
    void set_ichsel(int fd, int win);
    void set_idual(int fd, int ich, int on, int port);
    int set_dbd_mem(int fd, int win);
    void reset_dbd_mem(int win);
    int check_dbd_input(int fd, int port);
    void set_display_window_ich_dbd(int fd, int win, int mode);
    void set_rtct(int fd, int mode);
    void set_pict(int fd, int ddr, int port);
    void set_sypol(int fd, int vbo, int port);
    void set_VBOInput(int fd, int k);
    void set_VBORXfrange(int fd, int k, int toggle, float rate);
    void set_input_bkg(int fd, int port, int on);
    void set_input_bkg2(int fd, int win, int on);
    void wait1_pivs(int fd, int ich);
    void wait1_pivs2(int fd);
    void wait1_povs(int fd, int och);
    int wait_ifld_change(int fd, int port);
    int wait_ofld_change(int fd, int och);

    // Window geometry and scaling.
    void set_output(int fd);
    void calc_iwin2(int win);
    void calc_owin2(int win);
    void calc_oact(_ImageWindowDef_st owin, _ImageWindowDef2_St* pieces, int win);
    static void calc_scaling(_ImageWindowDef_st in, _ImageWindowDef_st out, _ScalingSt* s);
    void set_display_window_ich(int fd, int win, _ImageWindowDef_st iwin, _ImageWindowDef_st owin);
    void set_display_window_och(int fd, int win, _ImageWindowDef_st iwin, _ImageWindowDef_st owin);
    int qevApi_OchGetWinOffset1(const ST_WIN_INFO* win, int type);
    void get_och(int win, int och[8]);
    void set_oscwct(int fd, int och);
    void set_lut_vzoom_4sym(int fd, int vzoom, int och);
    void update_overlay_info();
    void set_overlay(int fd);
    void reset_layer_coef(int fd);
    void set_layer_coef(int fd, int win, int steps, int dir);
    void set_freeze(int fd, int on);
    void reset_act(int fd, int mode);
    int check_stitching_win(int* win, int* partner);
    void check_stitching_chg();
    int win_mem_format(int win) const;
    bool win_marked(int win) const;
    unsigned packed_fbuf(int win) const;
    // Bytes of a line of n pixels in frame-memory format f (0..3).
    static int line_bytes(int f, int n);

    // ---- picture: filters, quality, test patterns, serial flash, OSD ----

    // Register access on a given descriptor (the operations below take one).
    void wfd(int fd, unsigned reg, unsigned value, unsigned bank_offset = 0) {
        c331drv->write_C331(fd, reg, value, bank_offset);
    }
    unsigned rfd(int fd, unsigned reg, unsigned bank_offset = 0) {
        return c331drv->read_C331(fd, reg, bank_offset);
    }

    // Noise-reduction and filter levels per input port (fixed at start).
    int32_t PM_HNR[6] = {0, 0, 0, 0, 0, 0};
    int32_t PM_VNR[6] = {0, 0, 0, 0, 0, 0};
    int32_t PM_TNR[6] = {0, 0, 0, 0, 0, 0};
    int32_t PM_BNR[6] = {0, 0, 0, 0, 0, 0};
    int32_t PM_MNR[6] = {0, 0, 0, 0, 0, 0};
    int32_t PM_COMB[6] = {0, 0, 0, 0, 0, 0};
    int32_t PM_IPEN[6] = {1, 1, 1, 1, 1, 1};
    int32_t PM_DIAG[6] = {2, 2, 2, 2, 2, 2};
    int32_t PM_MVFLT[6] = {3, 3, 3, 3, 3, 3};
    int32_t PM_22PD[6] = {0, 0, 0, 0, 0, 0};
    int32_t PM_23PD[6] = {0, 0, 0, 0, 0, 0};
    int32_t PM_22PDSQTH[6] = {1, 1, 1, 1, 1, 1};
    int32_t PM_23PDSQTH[6] = {1, 1, 1, 1, 1, 1};
    int32_t PM_24SF[6] = {0, 0, 0, 0, 0, 0};
    int32_t nren_old[4] = {-1, -1, -1, -1};   // NR mode last written per port
    static const int32_t lut[10][24];         // vertical-shrink coefficients
    void define_nr_param();                   // the start values above

    void set_ip(int fd, int ich);
    void set_nr(int fd, int ich, int port);
    void set_nr_block(int fd, int ich, int port);
    void set_nr_b_1080i(int fd, int ich, int port);
    void set_nr_b_1080p(int fd, int ich, int port);
    void set_nr_b_480i(int fd, int ich, int port);
    void set_nr_b_480p(int fd, int ich, int port);
    void set_nr_b_720p(int fd, int ich, int port);
    void set_nr_hvpx(int fd, int ich, int port);
    void set_nr_tpx(int fd, int ich, int port);
    void set_nr_mosq(int fd, int ich, int port);
    void set_diag(int fd, int ich, int port);
    void set_comb(int fd, int ich, int port);
    void set_mvflt(int fd, int ich, int port);
    void set_ipregs(int fd, int ich, int port);
    void set_mct(int fd, int win, int mode);
    void set_iscwct(int fd, int win);
    void set_lut_hshrnk(int fd, int ratio, int ich, int both);
    void set_lut_vshrnk_4sym(int fd, int ratio, int ich, int both);
    void set_lut_vshrnk(int fd, int ratio, int ich);
    void set_lut_hzoom(int fd, int ratio, int och);

    // Picture quality, test patterns and per-window output bits.
    void c331_SetBrightness(unsigned short v);
    void c331_SetContrast(int v);
    void c331_SetSaturation(int v);
    void c331_SetSharpness(int v);
    void c331_SetColorTemp(int packed);     // R << 24 | G << 16 | B << 8 | preset
    int c331_SetPattern(int p);             // 0, or -1 with more than one window
    void c331_SetWinPriority(int win, int priority);
    void c331_SetWinPriority1(int fd);
    void c331_SetWinAttr(char win, int attr);
    void c331_SetWinOutput(int fd, char win, int data);
    void c331_SetWinDbdMode(int fd, char win, int kind);
    void win_freeze_sel(int fd, int win, int bits);
    void c331_SetInputsourceCrop(int win, int cropword);
    void qevApi_forceColorDisable(int fd);
    static int dbd_mode_code(int kind);     // point-to-point kind -> PM_WIN_DBD_MODE

    // Serial flash of the chip and the OSD fonts in it.
    static constexpr int SFL_SIZE = 32 << 20;
    uint32_t g_font_addr_32ASCII = 0;
    uint32_t g_font_addr_32CHN = 0;
    uint32_t g_font_addr_64ASCII = 0;
    uint32_t g_font_addr_64CHN = 0;
    // Results are 0, or -1 when the controller did not finish (time-out) or
    // the range lies outside the flash; nothing else is reported.
    int read_flash(int fd, int addr, int len, char* buf);
    int write_flash(int fd, int addr, int len, char* buf);
    int erase_flash(int fd, int start, int count, char type);
    int osd_write_dma_sfl(int fd, int src, int dest, int type, int length);
    void read_c331_font(int fd);
    void update_font(int fd);
    void qevApi_debug_printf_unicode(int code, int fd);

    // OSD picture set-up.
    int32_t PS_BG_HACT = 0;
    int32_t PS_BG_VACT = 0;
    int32_t PS_BG_COLOR = 0;       // BBGGRR
    int32_t PS_BG_TRANS = 0;
    int32_t PS_CHAR_HST = 0;
    int32_t PS_CHAR_VST = 0;
    int32_t PS_CHAR_COLOR = 0;     // BBGGRR
    int32_t PS_CHAR_ADDR_32ASCII = 0;
    int32_t PS_CHAR_ADDR_32CHN = 0;
    int32_t PS_CHAR_ADDR_64ASCII = 0;
    int32_t PS_CHAR_ADDR_64CHN = 0;
    int32_t PS_CHAR_SIZE_32ASCII = 0;
    int32_t PS_CHAR_SIZE_32CHN = 0;
    int32_t PS_CHAR_SIZE_64ASCII = 0;
    int32_t PS_CHAR_SIZE_64CHN = 0;
    int32_t PS_BMP_ADDR = 0;
    int32_t PS_BMP_HACT = 0;
    int32_t PS_BMP_VACT = 0;
    int32_t PS_BMPCP_ADDR = 0;
    static const int32_t osd_char_txt[13];
    static const int32_t osd_bmp_txt[4];

    // OSD drawing state.
    int32_t g_osd_mwi = 0;         // buffer pitch in 128-byte (shift 0) or 512-byte units
    int32_t g_osd_mwi_shift = 0;
    struct { int32_t HST, HW, VST, VW; } OSD_WIN = {0, 0, 0, 0};
    _ImageWindowDef2_St osd_pieces[8] = {};
    char g_unicode_text[64][128][2] = {};   // high byte, low byte; (0, 0) ends a line
    uint8_t g_unicode_line = 0;
    ScalerFlag<int32_t> osd_win_update{0};   // set by the PC protocol, taken by the manager thread
    ScalerFlag<int32_t> osd_redraw{0};
    int32_t osd_layer_bottom = 0;
    int32_t osd_char_space = 0;
    int32_t osd_line_space = 0;

    int qevApi_OsdSet(int type, int value);
    int qevApi_OsdSetUnicode(int count, int* lengths, wchar_t (*lines)[128]);
    void load_char();
    void load_bmp();
    void load_unicode_char();
    void update_osd(int fd);
    void set_osd(int fd, int mode);
    void set_scroll(int fd);
    void calc_osd(_ImageWindowDef2_St* pieces);
    void gen_char(int fd);
    void osd_put_unicode_string(int fd, const char (*text)[2], int x, int y, int fg, int bg,
                                int w, int h, int base, int size64);
    void osd_copy(int fd, int src, int dst, int w, int h, int packed);
    void osd_paint(int fd, int x, int w, int y, int h, int value, int base);
    void set_char_color(int fd);
    int osd_pitch() const { return g_osd_mwi * (g_osd_mwi_shift ? 512 : 128); }

    // Held for one whole flash operation (read, page write, erase, DMA) and
    // for one OSD engine command: the PC's flash commands and the manager's
    // drawing share the bank-4 controller registers.
    lock_rank::Mutex sfl_mutex{"c331_manage::sfl_mutex", lock_rank::Rank::ScalerFlash, lock_rank::Across::SlowWork};

    // Polls a register until (value & mask) == want: `fast` reads back to
    // back, then one read a millisecond for up to `slowMs`. Returns the
    // number of reads, or -1 (time-out); `last` gets the last value read.
    int poll_reg(int fd, unsigned reg, unsigned mask, unsigned want, int fast, int slowMs,
                 unsigned* last = nullptr);

    // ---- manager thread and parameter diff ----

    // Opens the chip, reads its identifier once and starts the manager
    // thread. 0, or 255 when the thread could not be created.
    int initialize();
    static void* c331manageThread(void* arg);
    // One step of the thread: an identifier read while init_state < 5, the
    // start-up sequence at 5, a pass above. The thread repeats it.
    void threadStep();
    void startup();
    // One pass: the flagged parameter diff, then the input follow-up.
    void c331managerdeal(void* arg);
    void Sleep(int ms);
    // Ends the thread and waits for it (the device runs it until reboot;
    // used when the object is deleted).
    void stop();
    ~c331_manage();

    // LED-size hand-off: the panel set-up never runs while g_set_led_para is
    // 1. The pass does not wait for it holding para_mutex: it leaves the
    // flag raised and tries again on the next pass, for at most
    // kLedParaWaitTicks (none while the FPGA is not up, g_force_bkcolor 1);
    // then it applies everything else and keeps the panel change pending
    // until g_set_led_para is no longer 1.
    static constexpr unsigned kLedParaWaitTicks = 200;
    bool led_wait_running = false;
    unsigned led_wait_tick = 0;
    bool panel_pending = false;

    // printf when the debug switch enables the program's tracing (254).
    static bool dbgOn();
    static void dprint(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

    // Debug commands (processor register bytes 34 to 36).
    void input_slidebar(int fd);
    void output_slidebar(int fd);
    void disable_slidebar(int fd);
    void vbyone_rx_ch1_seq(int fd);
    void vbyone_rx_ch2_seq(int fd);
    void read_c331_b174bug(int fd);
    void write_read_c331_b80_iacthstch5(int fd);
    void qevDbg_c331_param(int index);
    void qevDbg_c331_param();
    void qevDbg_c331_print_regGrp(int group);
    void c331_print();
    void c331_outputTimmingCtrlReg(char low, char high);
    void c331_calc_PixelCLK();
    void c331_debugEnv();

    // How long the running thread, after a pass with nothing to apply, waits
    // for a writer's wake-up before its next pass: one tick (tests lengthen
    // it to tell a wake-up from the wait's end).
    std::atomic<unsigned> idle_wait_us{10000};

private:
    c331_manage();

    // Parts of a pass.
    // false when nothing was applied (no image, or waiting for the LED size).
    bool applyChanges();
    bool applyPanel(QevRamPara* ram, bool panelBlocked);
    void applyPicture(QevRamPara* ram);
    void applyPriorities(QevRamPara* ram);
    void applyWindowTable(QevRamPara* ram);
    void applyWindowSource(QevRamPara* ram, int w, uint16_t value, uint16_t old);
    void applyFadeTimes(QevRamPara* ram);
    bool applyEdid(QevRamPara* ram);
    void applyRequests(QevRamPara* ram);
    // The debug command bytes (processor register bytes 34 to 36) a pass
    // takes, and clears, with its copy of the image.
    struct DebugCommands {
        uint8_t action, param, print;
    };
    DebugCommands takeDebugCommands(QevRamPara* ram);
    void runDebugCommands(const DebugCommands& d);
    void followInputs();

    // A pass is applying its copy of the image (read by the scaler's own
    // thread; atomic for the tests that drive passes beside it).
    std::atomic<bool> applying_{false};
    bool idle_step_ = false;   // the last step got nowhere: the thread sleeps longer
    pthread_t manage_thread_{};
    bool thread_started_ = false;
    std::atomic<bool> stop_{false};
};
