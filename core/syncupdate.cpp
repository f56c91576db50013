#include "syncupdate.h"

#include <QThread>

#include <cstdio>
#include <cstring>

#include "core/global.h"
#include "core/logMsg.h"
#include "core/qevrampara.h"
#include "core/utils.h"
#include "ui/cards/rcv_recovery.h"
#include "ui/cards/smartmapping.h"
#include "ui/frame/lockwindow.h"
#include "ui/frame/machinestate.h"
#include "ui/frame/firmwareupdate.h"
#include "ui/frame/mainwindow.h"
#include "ui/frame/numberkeyboard.h"
#include "ui/frame/option.h"
#include "ui/frame/tip.h"
#include "ui/pages/custommode.h"
#include "ui/pages/edidset.h"
#include "ui/pages/imagelayout.h"
#include "ui/pages/inputchoose.h"
#include "ui/pages/inputcut.h"
#include "ui/settings/advancedoption.h"
#include "ui/settings/factory.h"
#include "ui/settings/factoryage.h"
#include "ui/settings/imagequality.h"
#include "ui/settings/lcdshow.h"
#include "ui/settings/ledset.h"
#include "ui/settings/linkoption.h"
#include "ui/settings/linkwlan.h"
#include "ui/settings/netset.h"
#include "ui/settings/outputset.h"
#include "ui/settings/quality.h"
#include "ui/settings/temperature.h"
#include "ui/settings/test_chart.h"

SyncUpdate* SyncUpdate::p_SyncUpdate = nullptr;

SyncUpdate* SyncUpdate::pInstance() {
    if (!p_SyncUpdate) p_SyncUpdate = new SyncUpdate();
    return p_SyncUpdate;
}

namespace {

bool debugOn() { return g_debugSwitch == 254; }

void languageOnly(int) { QevRamPara::pInstance()->QevLanguageChanged(); }

void refreshHome(int) {
    if (g_lockwindow) g_lockwindow->syncUpdate();
}

// The main menu, then the check-mark tip for a user mode just called or
// stored from its grid. The tip runs its own loop until it hides; the flag
// is cleared first, so a notification arriving meanwhile shows no second tip.
void refreshMain(int) {
    if (!g_mainwindow) return;
    g_mainwindow->syncUpdate();
    if (g_mainwindow->l_mode_tip) {
        g_mainwindow->l_mode_tip = 0;
        if (g_tip) g_tip->tip_create(TIP::TIP_DONE);
    }
}

void refreshMachineState(int code) {
    if (g_machinestate) g_machinestate->syncUpdate(code);
}

void refreshInputChoose(int code) {
    if (g_inputchoose) g_inputchoose->syncUpdate(code);
}

void refreshCustomMode(int) {
    if (g_custommode) g_custommode->syncUpdate();
}

void refreshInputCut(int) {
    if (g_inputcut) g_inputcut->syncUpdate();
}

void refreshOption(int) {
    if (g_option) g_option->syncUpdate();
}

// A page whose refresh is its syncUpdate(), through its global pointer.
template <class Page, Page*& pointer>
void refreshPlain(int) {
    if (pointer) pointer->syncUpdate();
}

// The smart-mapping page, then the tip of a USB stick arriving, leaving or
// being read: these tips show only while this page is on screen.
void refreshSmartMapping(int code) {
    if (!g_smartmapping) return;
    g_smartmapping->syncUpdate(code);
    if (!g_tip) return;
    if (code == SYNC_USB_ADDED) g_tip->tip_create(TIP::TIP_USB_IN);
    else if (code == SYNC_USB_REMOVED) g_tip->tip_create(TIP::TIP_USB_OUT);
    else if (code == SYNC_USB_MOUNTED) g_tip->tip_create(TIP::TIP_READING);
}

// A settings page whose refresh takes no code.
template <class Page, Page*& pointer>
void refreshSettingsPage(int) {
    if (pointer) pointer->syncUpdate();
}

void refreshRecovery(int code) {
    if (g_rcv_recovery) g_rcv_recovery->syncUpdate(code);
}

// The page on screen (g_page_focus) and how it refreshes. A page whose row is
// missing, or whose pointer is null, is not refreshed; each page adds its row
// here when it is built (the page's syncUpdate(), or syncUpdate(code)).
struct PageRefresh {
    uint8_t page;
    void (*refresh)(int code);
};

const PageRefresh kPages[] = {
    {PAGE_HOME, refreshHome},
    {PAGE_MAIN, refreshMain},
    {PAGE_MACHINE_STATE, refreshMachineState},
    {PAGE_INPUT_CHOOSE, refreshInputChoose},
    {PAGE_CUSTOM_MODE, refreshCustomMode},
    {PAGE_OPTION, refreshOption},
    {PAGE_OUTPUT_SET, refreshPlain<OutputSet, g_outputset>},
    {PAGE_INPUT_CUT, refreshInputCut},
    {PAGE_EDID_SET, refreshPlain<EDIDset, g_edidset>},
    {PAGE_IMAGE_LAYOUT, refreshPlain<ImageLayout, g_imagelayout>},
    {PAGE_LINK_OPTION, refreshPlain<LinkOption, g_linkoption>},
    {PAGE_IMAGE_QUALITY, refreshPlain<ImageQuality, g_imagequality>},
    {PAGE_ADVANCED_OPTION, refreshPlain<AdvancedOption, g_advancedoption>},
    {PAGE_LED_SET, refreshPlain<ledset, g_ledset>},
    {PAGE_NET_SET, refreshPlain<netset, g_netset>},
    {PAGE_TEST_CHART, refreshSettingsPage<test_chart, g_test_chart>},
    {PAGE_OTHER_SETUP, refreshSettingsPage<othersetup, g_othersetup>},
    {PAGE_FACTORY, refreshSettingsPage<factory, g_factory>},
    {PAGE_QUALITY, refreshSettingsPage<quality, g_quality>},
    {PAGE_TEMPERATURE, refreshSettingsPage<temperature, g_temperature>},
    {PAGE_LINK_WLAN, refreshSettingsPage<linkwlan, g_linkwlan>},
    {PAGE_FACTORY_AGE, refreshSettingsPage<factoryage, g_factoryage>},
    {PAGE_LCD_SHOW, languageOnly},
    {PAGE_LINK_COM, languageOnly},
    {PAGE_SMART_MAPPING, refreshSmartMapping},
    {PAGE_RCV_RECOVERY, refreshRecovery},
};

constexpr uint8_t kLastPage = PAGE_RCV_RECOVERY;

void refreshPage(int code) {
    const uint8_t page = g_page_focus;
    if (page > kLastPage) {
        languageOnly(code);
        return;
    }
    for (const PageRefresh& row : kPages)
        if (row.page == page) {
            row.refresh(code);
            return;
        }
}

// A page that may be open takes the language afresh.
template <class Page, Page*& pointer>
void relabel() {
    if (pointer) pointer->language_changed();
}

// Every page that may be open, from the main window up to the pop-ups over
// the pages (a page re-gives the keypad it opened its title).
void (*const kRelabels[])() = {
    relabel<MainWindow, g_mainwindow>,
    relabel<LockWindow, g_lockwindow>,
    relabel<MachineState, g_machinestate>,
    relabel<Option, g_option>,
    relabel<InputChoose, g_inputchoose>,
    relabel<CustomMode, g_custommode>,
    relabel<OutputSet, g_outputset>,
    relabel<ImageQuality, g_imagequality>,
    relabel<LinkOption, g_linkoption>,
    relabel<AdvancedOption, g_advancedoption>,
    relabel<InputCut, g_inputcut>,
    relabel<EDIDset, g_edidset>,
    relabel<ImageLayout, g_imagelayout>,
    relabel<ledset, g_ledset>,
    relabel<netset, g_netset>,
    relabel<lcdshow, g_lcdshow>,
    relabel<test_chart, g_test_chart>,
    relabel<othersetup, g_othersetup>,
    relabel<factory, g_factory>,
    relabel<quality, g_quality>,
    relabel<temperature, g_temperature>,
    relabel<linkcom, g_linkcom>,
    relabel<linkwlan, g_linkwlan>,
    relabel<SmartMapping, g_smartmapping>,
    relabel<rcv_recovery, g_rcv_recovery>,
    relabel<FirmwareUpdate, g_move_update>,
    relabel<TIP, g_tip>,
    relabel<NumberKeyboard, g_numberkeyboard>,
};

// Stores the mode block as user mode n (1..16) and writes its files; a
// slot whose file could not be written is left as it was. The slot and the
// mode in force change under the writers' lock, as a PC's writes and its
// commit's checks take them; the file is written without it.
bool storeUserMode(QevRamPara* ram, uint16_t n) {
    unsigned char* slot = ram->RAM_USER_MODE_SLOT[n - 1];
    unsigned char before[RAM_USER_MODE_SLOT_SIZE];
    uint16_t modeBefore;
    {
        ParaWriteLock writers(ParaWriteLock::Staged{});
        std::memcpy(before, slot, sizeof before);
        modeBefore = ram->word(RAM_CUR_MODE);
        slot[0] = slot[1] = RAM_USER_MODE_SAVED;
        ram->setWord(RAM_CUR_MODE, n);
        std::memcpy(slot + RAM_USER_MODE_DATA, ram->ram_para + RAM_MODE_AREA, RAM_MODE_AREA_SIZE);
    }
    if (g_mainwindow && g_mainwindow->mode_file_write(n - 1, 0) == 1) {
        if (debugOn()) std::printf("\n user mode save change ,%#x \n", slot[0]);
        return true;
    }
    {
        ParaWriteLock writers(ParaWriteLock::Staged{});
        std::memcpy(slot, before, sizeof before);
        ram->setWord(RAM_CUR_MODE, modeBefore);
    }
    writeLogMsg(LOG_ERROR, "user mode " + std::to_string(n) + " not stored: its file could not be written");
    return false;
}

// The PC or the panel asked to store the mode block as user mode n
// (RAM_MODE_SAVE_REQ): true when it is stored. Served whenever the word
// holds one, whatever the saved copy holds: the word is cleared as the
// request is taken, so a request the saved copy holds too was written again
// since, never served. A number above 16 names no slot: dropped.
bool serveStoreRequest(QevRamPara* ram, const QevRamPara::StoreRequest& request) {
    return request.mode >= 1 && request.mode <= RAM_USER_MODE_COUNT && storeUserMode(ram, request.mode);
}

// The PC changed the user-mode slots: delete the files of emptied slots and
// write the saved ones as the PC left them. A store request the word holds
// now was written since this sync took the word: the next sync serves it.
void followUserModes(QevRamPara* ram) {
    for (unsigned i = 0; i < RAM_USER_MODE_COUNT; ++i) {
        const unsigned char* slot = ram->RAM_USER_MODE_SLOT[i];
        if (slot[0] == RAM_USER_MODE_EMPTY || slot[1] == RAM_USER_MODE_EMPTY) {
            ram->mode_file_deal(int(i), 1);
        } else if (slot[0] == RAM_USER_MODE_SAVED || slot[1] == RAM_USER_MODE_SAVED) {
            if (g_mainwindow) g_mainwindow->mode_file_write(int(i), 1);
        }
    }
}

// Writes the image to the parameter file when it differs from the saved copy.
// One snapshot is compared, written and kept, so the saved copy is always
// what the file holds even while other threads write the image. A file that
// could not be replaced keeps the saved copy as it was, so the next sync
// writes the change again instead of dropping it.
// A PC commit may have written the file already (QevRamPara::save_image):
// then only the saved copy follows.
void persist(QevRamPara* ram) {
    unsigned char image[RAM_IMAGE_SIZE];
    ram->snapshot(image);
    if (ram->QevSavedIs(image)) return;
    if (debugOn()) std::printf("\n ram_para diffrent !");
    const int written = ram->save_image(image);
    if (written != QevRamPara::RAM_FILE_UNCHANGED) {
        if (written != QevRamPara::RAM_FILE_WRITTEN) writeLogMsg(LOG_ERROR, "parameter file not written");
        Utils::system_mutex(QStringLiteral("sync"));
    }
    if (written == QevRamPara::RAM_FILE_FAILED) return;
    ram->QevKeepSaved(image);
}

}  // namespace

void SyncUpdate::listen(QevRamPara* ram) {
    SyncUpdate* self = pInstance();
    QObject::connect(ram, &QevRamPara::sig_update_para, self, [self](int code) { self->notify(code); },
                     Qt::DirectConnection);
    // What was notified before: a PC commits from its first answer on,
    // seconds before the pages exist, and its notification reached no one.
    pInstance()->para_sync(SYNC_PARA_CHANGED);
}

SyncUpdate::SyncUpdate() : QObject(nullptr), drawn_language_(g_language) {}

void SyncUpdate::notify(int code) {
    if (QThread::currentThread() == thread()) {
        para_sync(code);
        return;
    }
    const bool marked = code >= 0 && code < kPostedCodes;
    if (marked && posted_[size_t(code)].exchange(true)) return;
    QMetaObject::invokeMethod(this, "deliver", Qt::QueuedConnection, Q_ARG(int, code));
}

void SyncUpdate::deliver(int code) {
    if (code >= 0 && code < kPostedCodes) posted_[size_t(code)] = false;
    para_sync(code);
}

void SyncUpdate::followLanguage(QevRamPara* ram) {
    const uint8_t held = ram->QevLanguage();
    if (held == g_language && held == drawn_language_) return;
    g_language = held;
    drawn_language_ = held;
    for (void (*relabelPage)() : kRelabels) relabelPage();
}

void SyncUpdate::para_sync(int code) {
    QevRamPara* ram = QevRamPara::pInstance();
    followLanguage(ram);
    refreshPage(code);
    // The page on screen may have taken a language the PC set meanwhile
    // for itself alone (QevRamPara::QevLanguageChanged).
    followLanguage(ram);
    const QevRamPara::StoreRequest request = ram->QevTakeStoreRequest();
    const bool stored = serveStoreRequest(ram, request);
    if (code == SYNC_USER_MODES) followUserModes(ram);
    persist(ram);
    // The commit that waits is answered once the saved copy holds the mode
    // in force too: the PC's next commit, which takes a mode in force that
    // the saved copy does not hold for a recall, finds the store done.
    ram->QevStoreServed(request, stored);
}
