// The register commands (groups 0xA0 and 0xA1): FPGA registers through the
// FPGA manager, and the processor's own registers with their actions (the
// commit of PC-written parameters, updates, reboot, defaults).
#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "comm/frame_body.h"
#include "comm/message_deal.h"
#include "core/config_engine.h"
#include "core/global.h"
#include "core/gui_post.h"
#include "core/logMsg.h"
#include "core/qevrampara.h"
#include "core/ram_layout.h"
#include "core/startup.h"
#include "core/utils.h"
#include "ledout/fpga_manage.h"
#include "platform/pf.h"
#include "platform/qpath.h"
#include "scaler/c331_manage.h"
#include "scaler/omenu.h"
#include "sources/varkosource.h"
#include "ui/frame/mainwindow.h"
#include "ui/frame/panel.h"

namespace {

// Request: byte 10 register, 11 mask, 12 not read, 13 value.
constexpr unsigned REG_NUMBER = 10;
constexpr unsigned REG_MASK = 11;
constexpr unsigned REG_VALUE = 13;
constexpr unsigned REG_WRITE_END = 14;
constexpr unsigned REG_READ_END = 11;
constexpr unsigned REPLY_STATUS = frame_body::DATA;
constexpr unsigned REPLY_VALUE = frame_body::DATA + 1;
using frame_body::answer;
using frame_body::STATUS_DONE;
using frame_body::STATUS_REFUSED;
constexpr unsigned REG_LIMIT = 170;

// Both register commands: FPGA 1 when byte 7 is 2, else FPGA 0.
int registerFpga(const unsigned char* body) {
    const uint8_t port = body[frame_body::PORT];
    return port == 1 || port == 2 ? port - 1 : 0;
}

// ---- processor registers ----
constexpr unsigned REG_IGNORED_A = 12, REG_IGNORED_B = 13;
constexpr unsigned REG_CONTROL = 161;
constexpr unsigned REG_READ_ECHO_A = 4, REG_READ_ECHO_B = 6;   // reads answer the request's byte 11

// Registers stored in RAM_REG_BLOCK at a byte of their own, without an action.
struct StoredReg {
    uint8_t reg;
    uint8_t byte;
    bool plusOne;     // value + 1, the mask not applied
    bool commit;      // raises the change flag
};
const StoredReg kStoredRegs[] = {
    {160, RAM_REG_HPD_CMD_B, false, false},
    {162, RAM_REG_DEBUG_ACTION, false, true},
    {163, RAM_REG_DEBUG_PARAM, true, true},
    {164, RAM_REG_DEBUG_PRINT, false, true},
};

// Register 161 bits (of mask AND value).
constexpr uint8_t CTRL_REBOOT = 0x01;
constexpr uint8_t CTRL_PRINT = 0x02;
// Point-to-point of window 0: the first bit found decides.
struct DbdRow {
    uint8_t bit;
    int kind;        // -1: kept
    bool on;         // flags bit 8
};
const DbdRow kDbdRows[] = {
    {0x04, -1, false},
    {0x08, 0, true},   // DBD_SINGLE_INPUT
    {0x10, 8, true},   // DBD_VBO_IN12
    {0x20, 9, true},   // DBD_VBO_IN12V
};

// Register 9 / 10: update start above a threshold, else update end.
constexpr uint8_t REG9_UPDATE_ABOVE = 15;
constexpr uint8_t REG10_UPDATE_MASK = 0x7F;

// Register 11 bits.
constexpr unsigned REG_MCU_FLAGS = 11;
constexpr uint8_t MCU_COMMIT = 0x02;
constexpr uint8_t MCU_SYNC_MODES = 0x04;
constexpr uint8_t MCU_OSD = 0x08;
constexpr uint8_t FLAG_APPLY = 1;
constexpr uint8_t FLAG_SYNC_USER_MODES = 2;
// How long a commit waits for the user mode it asks to store: the scaler's
// pass and the panel's sync come first (at start, the panel's first sync).
constexpr std::chrono::seconds MODE_STORE_WAIT{10};

// Register 14 bits.
constexpr unsigned REG_UPDATES = 14;
constexpr uint8_t UPD_INSTALL = 0x01;
constexpr uint8_t UPD_REBOOT = 0x02;
constexpr uint8_t UPD_FONT = 0x08;
constexpr unsigned INSTALL_STEP_US = 10000;
constexpr unsigned REBOOT_DELAY_US = 100000;

// Register 16 bits: image ranges that take their defaults.
struct DefaultRange {
    uint8_t bit;
    uint16_t first, last;
};
const DefaultRange kDefaultRanges[] = {
    {0x01, 0x300, 0x37F},
    {0x01, 0x560, 0xFFF},
    {0x02, 0x380, 0x55F},
    {0x10, 0x880, 0x88F},
};
constexpr uint8_t DEFAULT_SETTINGS = 0x01;
constexpr unsigned DEFAULT_LIST_SHIFT = 0x2FE;   // image offset o is list byte o - 0x2FE

// Register 17 bits.
constexpr uint8_t SDI_RESET = 0x01;

constexpr uint16_t AUDIO_WIN_LAST = 5;
constexpr uint8_t WIN_SWITCH_BITS = 0x0C;
constexpr unsigned SWITCH_MODE_SHIFT = 2;
constexpr uint16_t CROP_SOURCE_BITS = 15;

// The LED canvas: width, height and splice mode.
constexpr unsigned kLedGeometry[] = {RAM_LED_WIDTH, RAM_LED_HEIGHT, RAM_SPLICE_MODE};
using LedGeometry = decltype(QevRamPara::LedHandOver::canvas);
static_assert(std::tuple_size<LedGeometry>::value == std::size(kLedGeometry), "one word each");

// Whether the image holds a canvas to hand over: one that differs from the
// saved copy and that no earlier commit handed over since the saved copy
// was last kept. A commit of other words while the saved copy still lags
// behind the canvas an earlier commit brought is no new canvas: it neither
// starts the LED-size steps again nor turns the crops its windows show into
// whole sources. Called with the apply lock held; records the canvas it
// reports as handed over.
bool newLedSize(QevRamPara* ram) {
    LedGeometry image{}, saved{};
    for (size_t i = 0; i < image.size(); ++i) {
        image[i] = ram->word(kLedGeometry[i]);
        saved[i] = ram->savedWord(kLedGeometry[i]);
    }
    const unsigned generation = ram->QevSavedGeneration();
    const auto& handed = ram->led_handed_over;
    if (image == saved || (handed && handed->savedGeneration == generation && handed->canvas == image)) return false;
    ram->led_handed_over = QevRamPara::LedHandOver{generation, image};
    return true;
}

// Hands a new LED size to the FPGA manager when FPGA 0 is up.
void ledSizeHandOver() {
    fpga_manage* fpga = message_deal::fpga_manager();
    if (!fpga || fpga->reg(fpga_reg::FPGA_STATE, 0) != fpga_reg::STATE_UP) return;
    fpga_manage::post_led_size();
}

// Loads user-mode slot `slot` into the image when it holds a stored mode.
void loadUserMode(QevRamPara* ram, unsigned slot) {
    if (slot >= RAM_USER_MODE_COUNT || !ram->QevUserModeSaved(int(slot))) return;
    std::memcpy(ram->ram_para + RAM_MODE_AREA, ram->RAM_USER_MODE_SLOT[slot] + RAM_USER_MODE_DATA, RAM_MODE_AREA_SIZE);
    ram->QevDropStoreRequest();
}

// The screen capture file, and where its bytes start in fileBuf_varko
// (after the two 0xAA markers).
constexpr const char* CAPTURE_FILE = "/123.png";
constexpr size_t CAPTURE_DATA = 2;

// Runs `f` in the GUI thread; `wait`: until it is done.
template <class F>
void inGuiThread(F f, bool wait) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        f();
        return;
    }
    if (wait) lock_rank::blocking("a wait for the panel's thread");
    QMetaObject::invokeMethod(app, f, wait ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
}

}  // namespace

// ---------------------------------------------------------------------------
// Write / read register

message_deal::Lane message_deal::register_write_lane(const unsigned char* body, unsigned int length) {
    if (length < REG_WRITE_END) return Lane::None;
    const unsigned r = body[REG_NUMBER];
    const uint8_t mask = body[REG_MASK];
    // The FPGA's command block: its clock runs a shell command, its records
    // (brightness, schedule) are stored in flash A. The block is looked at
    // as it stands now; the request runs the block as it stands then.
    if (!frame_body::isProcessor(body)) {
        if (r != fpga_reg::CMD_CTRL || !(body[REG_VALUE] & mask & fpga_reg::CMD_BLOCK)) return Lane::None;
        fpga_manage* fpga = fpga_manager();
        if (!fpga) return Lane::None;   // no block before the manager
        std::lock_guard lock(fpga->cmd_mutex);
        return fpga->MCU_RAM_CMD[fpga_cmd::COMMAND] == fpga_cmd::CMD_CLOCK ? Lane::Shell : Lane::FlashA;
    }
    // A commit writes and syncs the parameter file (the scaler thread
    // applies it), and one that commits a user mode's store request waits
    // for the panel's thread to store it; an install and a reboot run shell
    // commands and sleeps; a font reload reads the scaler's flash.
    if (r == REG_MCU_FLAGS) {
        if (!(mask & MCU_COMMIT)) return Lane::None;
        QevRamPara* ram = QevRamPara::pInstance();
        return ram && ram->QevStoreRequested() ? Lane::Panel : Lane::Files;
    }
    if (r == REG_UPDATES) {
        if (mask & (UPD_INSTALL | UPD_REBOOT)) return Lane::Shell;
        if (mask & UPD_FONT) return Lane::ScalerFlash;
    }
    return Lane::None;
}

int message_deal::write_register(unsigned char* body, unsigned int length) {
    if (length < REG_WRITE_END) return answer(body, STATUS_REFUSED);
    const unsigned r = body[REG_NUMBER];
    const uint8_t mask = body[REG_MASK];
    const uint8_t value = body[REG_VALUE];
    if (r >= REG_LIMIT) return answer(body, STATUS_REFUSED);

    if (!frame_body::isProcessor(body)) {
        fpga_manage* fpga = fpga_manage::p_fpga_manage;
        if (!fpga) return answer(body, STATUS_REFUSED);
        // A command block whose record the flash did not take is refused,
        // as a failed save is.
        return answer(body, fpga->write_to_register(r, mask, value, registerFpga(body)) ? STATUS_DONE : STATUS_REFUSED);
    }

    QevRamPara* ram = QevRamPara::pInstance();
    if (r == REG_IGNORED_A || r == REG_IGNORED_B) return answer(body, STATUS_DONE);
    for (const StoredReg& s : kStoredRegs) {
        if (s.reg != r) continue;
        ParaWriteLock lock(FLAG_APPLY);
        if (!s.commit) lock.cancel();
        ram->RAM_REG_BLOCK[s.byte] = s.plusOne ? static_cast<uint8_t>(value + 1) : static_cast<uint8_t>(mask & value);
        return answer(body, STATUS_DONE);
    }
    if (r == REG_CONTROL) {
        const uint8_t bits = mask & value;
        if (bits & CTRL_REBOOT) {
            G_reboot_tickTicks = G_timeTicks;
            g_app_reset_flag = 1;
        }
        if ((bits & CTRL_PRINT) && startup::ready() && c331_manage::p_c331_manage)
            c331_manage::p_c331_manage->c331_print();
        for (const DbdRow& d : kDbdRows) {
            if (!(bits & d.bit)) continue;
            ParaWriteLock lock(FLAG_APPLY);
            const unsigned w0 = ramWin(0);
            const uint16_t flags = ram->word(w0 + RAM_WIN_FLAGS);
            const uint16_t kind = ram->word(w0 + RAM_WIN_DBD_KIND);
            const uint16_t newFlags = d.on ? flags | RAM_WIN_FLAG_DBD : flags & ~RAM_WIN_FLAG_DBD;
            const uint16_t newKind = d.kind < 0 ? kind : static_cast<uint16_t>(d.kind);
            if (newFlags == flags && newKind == kind) {
                lock.cancel();
            } else {
                ram->setWord(w0 + RAM_WIN_FLAGS, newFlags);
                ram->setWord(w0 + RAM_WIN_DBD_KIND, newKind);
            }
            break;
        }
        return answer(body, STATUS_DONE);
    }
    {
        ParaWriteLock lock;
        lock.cancel();
        uint8_t& b = ram->RAM_REG_BLOCK[r];
        b = static_cast<uint8_t>((value & mask) | (b & ~mask));
    }
    return answer(body, static_cast<uint8_t>(reg_cmd_run(r, mask)));
}

int message_deal::read_register(unsigned char* body, unsigned int length) {
    if (length < REG_READ_END) return answer(body, STATUS_REFUSED);
    const unsigned r = body[REG_NUMBER];
    body[REPLY_STATUS] = STATUS_DONE;
    if (r >= REG_LIMIT) {
        body[REPLY_STATUS] = STATUS_REFUSED;
        body[REPLY_VALUE] = 1;
    } else if (!frame_body::isProcessor(body)) {
        // Before the manager exists every register reads 0: the FPGA is held
        // in reset and no register has been read or written yet.
        fpga_manage* fpga = fpga_manager();
        const int f = registerFpga(body);
        if (fpga) fpga->read_from_register(r, f);
        body[REPLY_VALUE] = fpga ? fpga->reg(r, f) : 0;
    } else if (r != REG_READ_ECHO_A && r != REG_READ_ECHO_B) {
        body[REPLY_VALUE] = 0;
    }
    return 2;
}

// ---------------------------------------------------------------------------
// Processor register actions

int message_deal::reg_cmd_run(unsigned r, uint8_t mask) {
    const uint8_t* regs = QevRamPara::pInstance()->RAM_REG_BLOCK;
    switch (r) {
    case 4:
    case 5: return 0;
    case 9: regs[9] > REG9_UPDATE_ABOVE ? update_start() : update_end(); return 0;
    case 10: (regs[10] & REG10_UPDATE_MASK) ? update_start() : update_end(); return 0;
    case REG_MCU_FLAGS: return REG_mcu_flag(mask);
    case REG_UPDATES: RegUpdate0E(mask); return 0;
    case 16: RegUpdate10(mask); return 0;
    case 17: RegUpdate11(mask); return 0;
    default: return 1;
    }
}

namespace {
// The firmware-update dialog follows g_update_flag: one hand-over to the GUI
// thread waits at most, and shows or closes the dialog as the flag stands
// when it runs.
void followUpdateFlag() {
    static std::atomic<bool> posted{false};
    gui_post::once(posted, QCoreApplication::instance(), [] {
        MainWindow* w = g_mainwindow;
        if (!w) return;
        if (g_update_flag) w->update_start();
        else w->update_over();
    });
}
}  // namespace

void message_deal::update_start() {
    if (g_update_flag.exchange(1) == 0) followUpdateFlag();
}

void message_deal::update_end() {
    if (g_update_flag.exchange(0) == 1) followUpdateFlag();
}

int message_deal::REG_mcu_flag(uint8_t bits) {
    QevRamPara* ram = QevRamPara::pInstance();
    if (bits & MCU_COMMIT) {
        ParaWriteLock lock(FLAG_APPLY);
        // 1. user mode
        const uint16_t modeBefore = ram->word(RAM_CUR_MODE);
        const uint16_t savedMode = ram->savedWord(RAM_CUR_MODE);
        if (modeBefore != savedMode && modeBefore != 0) loadUserMode(ram, modeBefore - 1u);
        else if (modeBefore == savedMode) ram->setWord(RAM_CUR_MODE, 0);
        // 2. audio window
        if (ram->word(RAM_AUDIO_WIN) > AUDIO_WIN_LAST) ram->setWord(RAM_AUDIO_WIN, 0);
        if (ram->word(ramWin(ram->word(RAM_AUDIO_WIN)) + RAM_WIN_ENABLE) == 0) ram->setWord(RAM_AUDIO_WIN, 0);
        // 3. a new LED size
        if (newLedSize(ram)) {
            if (modeBefore >= 2 && ram->word(RAM_CUR_MODE) == modeBefore) {
                const unsigned w0 = ramWin(0);
                ram->setWord(w0 + RAM_WIN_X, 0);
                ram->setWord(w0 + RAM_WIN_Y, 0);
                ram->setWord(w0 + RAM_WIN_W, ram->word(RAM_LED_WIDTH));
                ram->setWord(w0 + RAM_WIN_H, ram->word(RAM_LED_HEIGHT));
                for (unsigned w = 1; w < RAM_WIN_COUNT; ++w) ram->setWord(ramWin(w) + RAM_WIN_ENABLE, 0);
            }
            for (unsigned w = 0; w < RAM_WIN_COUNT; ++w) {
                const uint16_t src = ram->word(ramWin(w) + RAM_WIN_SOURCE);
                if (!(src & RAM_WIN_SOURCE_CROP)) continue;
                const unsigned entry = src & 0xFF;
                if (entry >= RAM_CROP_COUNT) continue;
                ram->setWord(ramWin(w) + RAM_WIN_SOURCE,
                             static_cast<uint16_t>(ram->word(ramCrop(entry) + RAM_CROP_KEY) & CROP_SOURCE_BITS));
            }
            ledSizeHandOver();
            ram->setWord(RAM_AUDIO_WIN, 0);
        }
        // 4. switch mode of every window
        const uint8_t sw = static_cast<uint8_t>(ram->word(RAM_SWITCH_MODE) << SWITCH_MODE_SHIFT);
        for (unsigned w = 0; w < RAM_WIN_COUNT; ++w) {
            uint8_t& low = ram->ram_para[ramWin(w) + RAM_WIN_FLAGS];
            low = static_cast<uint8_t>((low & ~WIN_SWITCH_BITS) | sw);
        }
    }
    if (bits & MCU_SYNC_MODES) ParaWriteLock lock(FLAG_SYNC_USER_MODES);
    if ((bits & MCU_OSD) && ram->word(RAM_OSD_ON) == 1) {
        ParaWriteLock lock(FLAG_APPLY);
        g_osd_update = 1;
    }
    if (!(bits & MCU_COMMIT)) return STATUS_DONE;
    // A user mode a PC asked to store since the previous commit is stored
    // by the panel's thread after the scaler's pass (SyncUpdate::para_sync),
    // unless step 1 dropped the request.
    const QevRamPara::StoreRequest store = ram->QevStoreTicket();
    // The commit reaches the parameter file now, not only after the scaler
    // applied it, and is answered by what the file holds.
    unsigned char image[RAM_IMAGE_SIZE];
    const int saved = ram->save_image(image);
    if (saved != QevRamPara::RAM_FILE_WRITTEN && saved != QevRamPara::RAM_FILE_UNCHANGED) {
        writeLogMsg(LOG_ERROR, "parameter commit: the parameter file could not be written, answered as failed");
        return STATUS_REFUSED;
    }
    if (store.mode == 0 || store.mode > RAM_USER_MODE_COUNT) return STATUS_DONE;
    // ... and is answered once that mode is stored (this runs on the
    // slow-request thread, not on the transport's).
    if (ram->QevWaitStored(store, MODE_STORE_WAIT)) return STATUS_DONE;
    writeLogMsg(LOG_ERROR, "parameter commit: user mode " + std::to_string(store.mode) +
                               " was not stored, answered as failed");
    return STATUS_REFUSED;
}

void message_deal::RegUpdate0E(uint8_t bits) {
    if ((bits & UPD_INSTALL) && g_app_reset_flag == 0) {
        g_app_reset_flag = 1;
        G_reboot_tickTicks = G_timeTicks;
        Utils::system_mutex(QStringLiteral("chmod 777 -R /data/app"));
        pf::usleep(INSTALL_STEP_US);
        Utils::system_mutex(QStringLiteral("mv /data/app/qevK58N2  /data/app/qevK58N"));
        if (g_update_status == 0 && g_update_flag == 1) ConfigEngine::store_app_path();
        pf::usleep(INSTALL_STEP_US);
        Utils::system_mutex(QStringLiteral("sync"));
        pf::usleep(INSTALL_STEP_US);
    }
    if (bits & UPD_REBOOT) {
        pf::usleep(REBOOT_DELAY_US);
        Utils::system_mutex(QStringLiteral("reboot"));
    }
    // Before the scaler manager is made there is nothing to reload: its
    // start loads the fonts.
    if ((bits & UPD_FONT) && startup::ready() && c331_manage::p_c331_manage) {
        c331_manage* m = c331_manage::p_c331_manage;
        m->read_c331_font(m->spi_fd);
        m->update_font(m->spi_fd);
    }
}

void message_deal::RegUpdate10(uint8_t bits) {
    QevRamPara* ram = QevRamPara::pInstance();
    const auto& defaults = ConfigEngine::default_para_ramlist;
    for (const DefaultRange& d : kDefaultRanges) {
        if (!(bits & d.bit)) continue;
        ParaWriteLock lock(FLAG_APPLY);
        std::memcpy(ram->ram_para + d.first, defaults.data() + d.first - DEFAULT_LIST_SHIFT, d.last - d.first + 1u);
    }
    if (bits & DEFAULT_SETTINGS) {
        ParaWriteLock lock(FLAG_APPLY);
        if (newLedSize(ram)) {
            ledSizeHandOver();
            ram->setWord(RAM_AUDIO_WIN, 0);
        } else {
            lock.cancel();
        }
    }
}

void message_deal::RegUpdate11(uint8_t bits) {
    if ((bits & SDI_RESET) && startup::ready() && varkosource::p_varko_source) varkosource::p_varko_source->sdi_reset_req = 1;
}

// ---------------------------------------------------------------------------
// Screen capture

void message_deal::screen_capture() {
    // Before the panel exists (the program is starting) there is nothing to
    // grab: the last capture stays.
    if (!QCoreApplication::instance()) return;
    uint8_t idle = 0;
    if (!flag_varko.compare_exchange_strong(idle, 1)) return;
    // The grab runs in the GUI thread; no lock is held while waiting for it.
    const QString file = pf::qpath(QString::fromLatin1(CAPTURE_FILE));
    inGuiThread([file] { panel::grabScreen().save(file, "png"); }, true);
    {
        std::lock_guard lock(Utils::_file_deal_mutex);
        // Read whole before anything changes: a file that cannot be read
        // leaves the length and the buffer as they were.
        std::vector<unsigned char> png;
        bool opened = false;
        file_varko = pf::fopen(CAPTURE_FILE, "rb");
        if (file_varko) {
            struct stat st {};
            opened = ::fstat(fileno(file_varko), &st) == 0 && S_ISREG(st.st_mode);
            if (opened) {
                png.resize(std::min<size_t>(size_t(st.st_size), FILE_BUF_VARKO_SIZE - CAPTURE_DATA));
                opened = std::fread(png.data(), 1, png.size(), file_varko) == png.size();
            }
            std::fclose(file_varko);
            file_varko = nullptr;
        }
        if (opened) {
            std::memcpy(fileBuf_varko + CAPTURE_DATA, png.data(), png.size());
            len_varko = static_cast<uint32_t>(png.size());
            if (g_debugSwitch == 254)
                std::printf("123.PNG file len = %02x ,[2]=%02x \n", len_varko, fileBuf_varko[CAPTURE_DATA]);
        } else if (g_debugSwitch == 254) {
            std::printf("%s : File. fopen error\n", "123.png");
        }
    }
    flag_varko = 0;
}
