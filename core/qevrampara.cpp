#include "qevrampara.h"

#include <QCoreApplication>
#include <QString>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/config_engine.h"
#include "core/file_store.h"
#include "core/logMsg.h"
#include "core/startup.h"
#include "core/utils.h"
#include "platform/lock_rank.h"
#include "platform/pf.h"
#include "scaler/c331_manage.h"

QevRamPara* QevRamPara::p_qevrampara_config = nullptr;

namespace {

const char* const kParamFile = "/data/ram_device_info";
const char* const kOmenuFile = "/data/configs/omenu.json";

// Slot index of a PC user-mode address: bits 12-19 name the mode 1..16.
constexpr unsigned kModeAddrShift = 12;
constexpr unsigned kModeAddrMask = 0xFF;
constexpr unsigned kModeByteMask = 0xFFF;

// Register bytes preset at every load (RAM_REG_INPUT_STATUS).
constexpr unsigned char kInputStatusPreset[3] = {0x80, 0x1F, 0x07};

void shell(const QString& command) { Utils::system_mutex(command); }

}  // namespace

// ---------------------------------------------------------------------------
// Creation and load

QevRamPara::QevRamPara() : QObject(nullptr) {
    std::memset(ram_para, 0, sizeof ram_para);
    std::memset(RAM_SAVED_IMAGE, 0, sizeof RAM_SAVED_IMAGE);
    std::memset(RAM_USER_MODE_SLOT, 0, sizeof RAM_USER_MODE_SLOT);
    std::memset(RAM_REG_BLOCK, 0, sizeof RAM_REG_BLOCK);
    std::memset(applied_, 0, sizeof applied_);
    std::memset(pass_image_, 0, sizeof pass_image_);
    std::memset(written_applied_, 0, sizeof written_applied_);
    std::memset(kept_, 0, sizeof kept_);
    std::memset(file_image_, 0, sizeof file_image_);
    // The persisted part starts from the built-in defaults, so that a missing
    // or short parameter file leaves default settings rather than zeros.
    std::memcpy(ram_para + RAM_PERSIST_START, ConfigEngine::default_para_ramlist.data() + RAM_FILE_DATA,
                RAM_PERSIST_SIZE);
}

QevRamPara::~QevRamPara() = default;

QevRamPara* QevRamPara::pInstance() {
    if (!p_qevrampara_config) {
        p_qevrampara_config = new QevRamPara();
        p_qevrampara_config->load();
    }
    return p_qevrampara_config;
}

// Reads what the file holds over the defaults the image starts with. A file
// that cannot be read, or is shorter than the image, is logged; the next
// save writes it whole (ram_file_write).
void QevRamPara::loadParameterFile() {
    std::lock_guard lock(Utils::_file_deal_mutex);
    FILE* f = pf::fopen(kParamFile, "rb");
    if (!f) {
        if (errno != ENOENT)
            writeLogMsg(LOG_ERROR, std::string("cannot read ") + kParamFile + ": " + std::strerror(errno) +
                                       "; default settings used, the file is kept");
        return;
    }
    unsigned char buf[RAM_PERSIST_SIZE];
    size_t n = 0;
    if (std::fseek(f, RAM_FILE_DATA, SEEK_SET) == 0) n = std::fread(buf, 1, sizeof buf, f);
    const int readError = std::ferror(f) ? errno : 0;
    std::fclose(f);
    std::memcpy(ram_para + RAM_PERSIST_START, buf, n);
    if (readError)
        writeLogMsg(LOG_ERROR, std::string("cannot read ") + kParamFile + ": " + std::strerror(readError) +
                                   "; default settings used for what was not read, the file is kept");
    else if (n < RAM_PERSIST_SIZE)
        writeLogMsg(LOG_WARNING, std::string(kParamFile) + " is shorter than the parameter image: default settings " +
                                     "used for its last " + std::to_string(RAM_PERSIST_SIZE - n) + " bytes");
}

// Fields that no start keeps: screen blanking, test pattern, current user
// mode, the high byte of the store request, and the splice mode.
void QevRamPara::clearStartFields() {
    setWord(RAM_SCREEN_OFF, 0);
    std::memset(ram_para + RAM_TEST_PATTERN, 0, 4);   // pattern, spare byte, RAM_CUR_MODE
    ram_para[RAM_MODE_SAVE_REQ + 1] = 0;
    setWord(RAM_SPLICE_MODE, 0);
    g_language = ram_para[RAM_LANGUAGE];
}

void QevRamPara::load() {
    remove_mode_temporaries();
    loadParameterFile();
    clearStartFields();
    QevCropSourceInit();
    for (int i = 0; i < int(RAM_USER_MODE_COUNT); ++i) {
        mode_file_deal(i, 0);
        pf::usleep(100);
    }
    finishStoreRequest();
    std::memcpy(RAM_SAVED_IMAGE, ram_para, RAM_IMAGE_SIZE);
    std::memcpy(file_image_, ram_para, RAM_IMAGE_SIZE);
    std::memcpy(applied_, ram_para, RAM_IMAGE_SIZE);
    std::memcpy(pass_image_, ram_para, RAM_IMAGE_SIZE);
    std::memset(RAM_REG_BLOCK + RAM_REG_INPUT_STATUS, 0, RAM_REG_BLOCK_SIZE - RAM_REG_INPUT_STATUS);
    std::memcpy(RAM_REG_BLOCK + RAM_REG_INPUT_STATUS, kInputStatusPreset, sizeof kInputStatusPreset);
}

// A store request the parameter file holds was cut short by a restart
// (stopped before its mode was stored, or before the file was written again
// without it; or written so by a version that answered the request before
// storing it): the mode block the file holds, which the request was made
// with, is stored now, before a PC or a page can change it, and the file
// no longer holds the request. Left in the file, it would stay in the saved
// copy and be taken for a request served.
void QevRamPara::finishStoreRequest() {
    const uint16_t n = word(RAM_MODE_SAVE_REQ);
    if (n == 0) return;
    if (n <= RAM_USER_MODE_COUNT && mode_file_write(n - 1, 0) != 0)
        writeLogMsg(LOG_ERROR, "user mode " + std::to_string(n) +
                                   " requested before the restart could not be stored: the request is dropped");
    setWord(RAM_MODE_SAVE_REQ, 0);
    if (ram_file_write(ram_para) == RAM_FILE_FAILED)
        writeLogMsg(LOG_ERROR, "parameter file not written: the store request it holds is dropped at this start only");
}

void QevRamPara::snapshot(unsigned char* out) {
    std::lock_guard info(source_info_mutex);
    std::lock_guard lock(stage_mutex_);
    std::memcpy(out, ram_para, RAM_IMAGE_SIZE);
}

void QevRamPara::ram_para_reset() {
    {
        std::lock_guard lock(Utils::_file_deal_mutex);
        file_store::replace(kParamFile, ConfigEngine::default_para_ramlist.data(), RAM_FILE_SIZE);
    }
    shell(QStringLiteral("sync"));
    loadParameterFile();
    clearStartFields();
    QevCropSourceInit();
    QevKeepSaved(ram_para);
    std::lock_guard lock(save_mutex_);
    std::memcpy(file_image_, ram_para, RAM_IMAGE_SIZE);
}

// ---------------------------------------------------------------------------
// Notification

int QevRamPara::test_signal(int code) {
    // In the panel's thread the receivers (the persist with its file
    // stores, the pages) run at once: with no lock held. From another
    // thread the emission only posts to them, under the lock, so that the
    // posts of several threads do not interleave.
    if (QThread::currentThread() == thread()) {
        emit sig_update_para(code);
        return 1;
    }
    std::lock_guard lock(Utils::_test_signal_mutex);
    emit sig_update_para(code);
    return 1;
}

// ---------------------------------------------------------------------------
// PC writes

int QevRamPara::QevRamParaDeal(unsigned char* buf, unsigned short len, unsigned int addr) {
    if (addr > RAM_IMAGE_SIZE || len > RAM_IMAGE_SIZE - addr) return 1;
    if (len == 0) return 0;
    std::lock_guard lock(stage_mutex_);
    std::memcpy(ram_para + addr, buf, len);
    if (addr < RAM_MODE_SAVE_REQ + 2 && addr + len > RAM_MODE_SAVE_REQ)
        pc_store_request_ = StoreRequest{word(RAM_MODE_SAVE_REQ), store_looks_};
    return 0;
}

int QevRamPara::QevModeUserRamParaDeal(unsigned char* buf, unsigned short len, unsigned int addr) {
    unsigned m = (addr >> kModeAddrShift) & kModeAddrMask;
    unsigned k = addr & kModeByteMask;
    if (m < 1 || m > RAM_USER_MODE_COUNT) return 1;
    if (len > RAM_USER_MODE_RECORD_SIZE - k) return 1;   // never past the record
    if (len) std::memcpy(RAM_USER_MODE_SLOT[m - 1] + k, buf, len);
    return 0;
}

// ---------------------------------------------------------------------------
// Settings

void QevRamPara::QevSetEDIDPara(int source, short width, short height, short hz) {
    if (source < 0 || source >= int(RAM_SOURCE_COUNT)) return;
    ParaWriteLock lock;
    unsigned off = ramEdid(unsigned(source));
    setWord(off + RAM_TIMING_WIDTH, uint16_t(width));
    setWord(off + RAM_TIMING_HEIGHT, uint16_t(height));
    setWord(off + RAM_TIMING_HZ, uint16_t(hz));
}

int QevRamPara::QevLanguageChanged() {
    uint16_t held;
    {
        std::lock_guard lock(stage_mutex_);
        held = word(RAM_LANGUAGE);
    }
    if (held == savedWord(RAM_LANGUAGE)) return 0;
    g_language = uint8_t(held);
    return 1;
}

bool QevRamPara::QevSavedIs(const unsigned char* image) const {
    std::lock_guard lock(saved_mutex_);
    return std::memcmp(image, RAM_SAVED_IMAGE, RAM_IMAGE_SIZE) == 0;
}

void QevRamPara::QevKeepSaved(const unsigned char* image) {
    std::lock_guard lock(saved_mutex_);
    std::memcpy(RAM_SAVED_IMAGE, image, RAM_IMAGE_SIZE);
    ++saved_generation_;
}

uint8_t QevRamPara::QevLanguage() {
    std::lock_guard lock(stage_mutex_);
    return ram_para[RAM_LANGUAGE];
}

void QevRamPara::QevSetLanguage(uint8_t language) {
    std::lock_guard lock(stage_mutex_);
    ram_para[RAM_LANGUAGE] = language;
}

int QevRamPara::QevGetCurrentModeIndex() {
    unsigned char mode = ram_para[RAM_CUR_MODE];
    return mode <= RAM_USER_MODE_COUNT ? mode : 0;
}

// ---------------------------------------------------------------------------
// User modes

int QevRamPara::QevUserModeSaved(int i) {
    if (i < 0 || i >= int(RAM_USER_MODE_COUNT)) return 0;
    return RAM_USER_MODE_SLOT[i][0] == RAM_USER_MODE_SAVED && RAM_USER_MODE_SLOT[i][1] == RAM_USER_MODE_SAVED;
}

int QevRamPara::QevUserModeIndex(char fromArg, char dirArg) {
    const int none = 0x100;
    const int last = int(RAM_USER_MODE_COUNT) - 1;
    int from = static_cast<unsigned char>(fromArg);
    int dir = static_cast<unsigned char>(dirArg);
    if (from > last + 1) return none;
    // First saved slot in [a, b] walking by step (+1 or -1); -1 when none.
    auto scan = [this](int a, int b, int step) {
        for (int i = a; step > 0 ? i <= b : i >= b; i += step)
            if (QevUserModeSaved(i)) return i;
        return -1;
    };
    int r = -1;
    switch (dir) {
    case 2:   // from: itself, then upward, then wrapping from 0
        if (from > last) {
            r = scan(0, last, 1);
        } else {
            r = scan(from, last, 1);
            if (r < 0) r = scan(0, from, 1);
        }
        break;
    case 1:   // next: upward from from + 1, then wrapping from 0 up to from
        if (from > last) return none;
        r = scan(from + 1, last, 1);
        if (r < 0) r = scan(0, from, 1);
        break;
    case 0:   // previous: downward from from - 1, then wrapping from 15 down to from
        if (from == 0 || from > last) {
            r = scan(last, 0, -1);
        } else {
            r = scan(from - 1, 0, -1);
            if (r < 0) r = scan(last, from, -1);
        }
        break;
    default:
        return none;
    }
    return r < 0 ? none : r;
}

std::string QevRamPara::mode_file_path(int i) {
    return "/data/modes/custom_mode" + std::to_string(i + 1);
}

std::string QevRamPara::mode_osd_path(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "/data/modes/MO%02x.json", unsigned(i + 1) & 0xFF);
    return name;
}

void QevRamPara::remove_mode_temporaries() {
    std::vector<std::string> own;
    for (int i = 0; i < int(RAM_USER_MODE_COUNT); ++i) {
        own.push_back(mode_file_path(i));
        own.push_back(mode_osd_path(i));
    }
    file_store::removeTemporariesBeside(own);
}

int QevRamPara::mode_file_deal(int i, int op) {
    if (i < 0 || i >= int(RAM_USER_MODE_COUNT)) return 0;
    unsigned char* slot = RAM_USER_MODE_SLOT[i];
    if (op == 1) {
        shell(QStringLiteral("rm  -rf  ") + QString::fromStdString(mode_file_path(i)));
        pf::usleep(100);
        if (get16(slot, ramModeRecord(RAM_OSD_ON)) == 1) {
            shell(QStringLiteral("rm  -rf  ") + QString::fromStdString(mode_osd_path(i)));
            put16(slot, ramModeRecord(RAM_OSD_ON), 0);
        }
        pf::usleep(100);
        shell(QStringLiteral("sync"));
        pf::usleep(100);
    }
    Utils::_file_deal_mutex.lock();
    FILE* f = pf::fopen(mode_file_path(i).c_str(), "rb");
    if (!f) {
        Utils::_file_deal_mutex.unlock();
        slot[0] = slot[1] = RAM_USER_MODE_EMPTY;
        return 0;
    }
    // A short file fills only the bytes it holds; a longer one is read up to
    // the record's size.
    unsigned char buf[RAM_USER_MODE_RECORD_SIZE];
    size_t n = std::fread(buf, 1, sizeof buf, f);
    std::fclose(f);
    std::memcpy(slot, buf, n);
    Utils::_file_deal_mutex.unlock();
    shell(QStringLiteral("sync"));
    pf::usleep(100);
    return 1;
}

int QevRamPara::mode_record_write(int i) {
    if (i < 0 || i >= int(RAM_USER_MODE_COUNT)) return 1;
    std::lock_guard lock(Utils::_file_deal_mutex);
    return file_store::replace(mode_file_path(i), RAM_USER_MODE_SLOT[i], RAM_USER_MODE_RECORD_SIZE) ? 0 : 1;
}

int QevRamPara::mode_file_write(int idx, int no_osd) {
    if (idx < 0 || idx >= int(RAM_USER_MODE_COUNT)) return 1;
    unsigned char* slot = RAM_USER_MODE_SLOT[idx];
    int rc;
    {
        std::lock_guard lock(Utils::_file_deal_mutex);
        unsigned char record[RAM_USER_MODE_RECORD_SIZE];
        std::memcpy(record, slot, sizeof record);
        record[0] = record[1] = RAM_USER_MODE_SAVED;
        std::memcpy(record + RAM_USER_MODE_DATA, ram_para + RAM_MODE_AREA, RAM_MODE_AREA_SIZE);
        rc = file_store::replace(mode_file_path(idx), record, sizeof record) ? 0 : 1;
        if (rc == 0) std::memcpy(slot, record, sizeof record);
    }
    if (no_osd == 0 && word(RAM_OSD_ON) == 1) mode_osd_copy(idx);
    shell(QStringLiteral("sync"));
    return rc;
}

int QevRamPara::mode_osd_copy(int idx) {
    if (idx < 0 || idx >= int(RAM_USER_MODE_COUNT)) return 1;
    std::lock_guard lock(Utils::_file_deal_mutex);
    std::string content;
    FILE* f = pf::fopen(kOmenuFile, "rb");
    if (!f) return 1;   // nothing to copy: the mode's copy stays as it was
    char buf[16384];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) content.append(buf, n);
    const bool readFailed = std::ferror(f);
    std::fclose(f);
    if (readFailed) {
        writeLogMsg(LOG_ERROR, std::string("cannot read ") + kOmenuFile + ": the OSD copy of user mode " +
                                   std::to_string(idx + 1) + " is kept");
        return 1;
    }
    return file_store::replace(mode_osd_path(idx), content) ? 0 : 1;
}

// ---------------------------------------------------------------------------
// Store requests

QevRamPara::StoreRequest QevRamPara::QevTakeStoreRequest() {
    std::lock_guard lock(stage_mutex_);
    const StoreRequest taken{word(RAM_MODE_SAVE_REQ), ++store_looks_};
    if (taken.mode != 0) setWord(RAM_MODE_SAVE_REQ, 0);
    return taken;
}

void QevRamPara::QevDropStoreRequest() {
    std::lock_guard lock(stage_mutex_);
    setWord(RAM_MODE_SAVE_REQ, 0);
}

void QevRamPara::QevStoreServed(const StoreRequest& taken, bool stored) {
    {
        std::lock_guard lock(store_mutex_);
        store_looks_served_ = taken.look;
        if (taken.mode >= 1 && taken.mode <= RAM_USER_MODE_COUNT) slot_stores_[taken.mode - 1] = {taken.look, stored};
    }
    store_served_.notify_all();
}

QevRamPara::StoreRequest QevRamPara::QevStoreTicket() {
    std::lock_guard lock(stage_mutex_);
    const StoreRequest ticket = pc_store_request_.value_or(StoreRequest{});
    pc_store_request_.reset();
    return ticket;
}

bool QevRamPara::QevStoreRequested() {
    std::lock_guard lock(stage_mutex_);
    return pc_store_request_.has_value() && pc_store_request_->mode != 0;
}

bool QevRamPara::QevWaitStored(const StoreRequest& ticket, std::chrono::milliseconds limit) {
    if (ticket.mode < 1 || ticket.mode > RAM_USER_MODE_COUNT) return false;
    const QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) {
        // The panel's own thread cannot wait for itself: its sync runs here
        // and now where it listens, and what that did is the answer.
        test_signal(SYNC_PARA_CHANGED);
        limit = std::chrono::milliseconds(0);
    }
    lock_rank::blocking("the wait for the panel's store of a user mode");
    std::unique_lock lock(store_mutex_);
    if (!store_served_.wait_for(lock, limit, [&] { return store_looks_served_ > ticket.look; })) return false;
    const SlotStore& s = slot_stores_[ticket.mode - 1];
    return s.look > ticket.look && s.stored;
}

// ---------------------------------------------------------------------------
// Files

int QevRamPara::ram_file_write(const unsigned char* image) {
    std::lock_guard lock(Utils::_file_deal_mutex);
    FILE* f = pf::fopen(kParamFile, "rb");
    if (!f && errno == ENOENT) return RAM_FILE_MISSING;   // vanished since start: skip the write
    if (!f) {
        // There but unreadable: kept as it is, the change stays unsaved.
        writeLogMsg(LOG_ERROR, std::string("cannot read ") + kParamFile + ": " + std::strerror(errno));
        return RAM_FILE_FAILED;
    }
    std::vector<unsigned char> content;
    unsigned char buf[RAM_FILE_SIZE];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) content.insert(content.end(), buf, buf + n);
    const bool readFailed = std::ferror(f);
    const int readError = errno;
    std::fclose(f);
    if (readFailed) {
        writeLogMsg(LOG_ERROR, std::string("cannot read ") + kParamFile + ": " + std::strerror(readError));
        return RAM_FILE_FAILED;
    }
    // A file shorter than the image gets the layout of the default file: its
    // size, and its header and tail bytes where it has none.
    if (content.size() < RAM_FILE_DATA + RAM_PERSIST_SIZE) {
        const size_t had = content.size();
        content.resize(RAM_FILE_SIZE);
        std::memcpy(content.data() + had, ConfigEngine::default_para_ramlist.data() + had, RAM_FILE_SIZE - had);
    }
    std::memcpy(content.data() + RAM_FILE_DATA, image + RAM_PERSIST_START, RAM_PERSIST_SIZE);
    return file_store::replace(kParamFile, content.data(), content.size()) ? RAM_FILE_WRITTEN : RAM_FILE_FAILED;
}

int QevRamPara::save_image(unsigned char* image) {
    std::lock_guard lock(save_mutex_);
    snapshot(image);
    if (std::memcmp(image, file_image_, RAM_IMAGE_SIZE) == 0) return RAM_FILE_UNCHANGED;
    const int written = ram_file_write(image);
    // A file that vanished is not written again for the same image.
    if (written != RAM_FILE_FAILED) std::memcpy(file_image_, image, RAM_IMAGE_SIZE);
    return written;
}

// ---------------------------------------------------------------------------
// Crops and window sources

void QevRamPara::QevCropSourceInit() {
    std::memset(g_cut_source_state, 0, CUT_SOURCE_STATE_SIZE);
    for (unsigned e = 0; e < RAM_CROP_COUNT; ++e) {
        uint16_t key = word(ramCrop(e) + RAM_CROP_KEY);
        if (!(key & RAM_CROP_KEY_USED)) continue;
        unsigned s = key & RAM_CROP_KEY_SOURCE_MASK;
        unsigned b = (key & RAM_CROP_KEY_ID_MASK) >> RAM_CROP_KEY_ID_SHIFT;
        // Keys the PC wrote for a source or crop id outside the fields are skipped.
        if (s >= RAM_SOURCE_COUNT || b >= RAM_CROP_IDS) continue;
        g_cut_source_state[5 * s + b / 8] |= static_cast<unsigned char>(1u << (b % 8));
    }
}

namespace {
bool cropBit(int source, unsigned b) {
    return g_cut_source_state[5 * source + b / 8] & (1u << (b % 8));
}
bool validSource(int source) { return source >= 0 && source < int(RAM_SOURCE_COUNT); }
}  // namespace

int QevRamPara::QevGetCropID(int source, int n) {
    if (!validSource(source) || n <= 0) return 0;
    int count = 0;
    for (unsigned b = 0; b < RAM_CROP_IDS; ++b)
        if (cropBit(source, b) && ++count == n) return int(b) + 1;
    return 0;
}

int QevRamPara::QevAddCropID(int source) {
    if (!validSource(source)) return 0;
    for (unsigned b = 0; b < RAM_CROP_IDS; ++b)
        if (!cropBit(source, b)) return int(b) + 1;
    return 0;
}

int QevRamPara::QevGetSourceNum(int source, int n) {
    if (n <= 0) return 0;
    unsigned last = unsigned(n) < RAM_CROP_COUNT ? unsigned(n) : RAM_CROP_COUNT;
    int count = 0;
    for (unsigned e = 0; e < last; ++e) {
        uint16_t key = word(ramCrop(e) + RAM_CROP_KEY);
        if ((key & RAM_CROP_KEY_USED) && int(key & RAM_CROP_KEY_SOURCE_MASK) == source) ++count;
    }
    return count;
}

int QevRamPara::findCropEntry(int source, int nth) {
    int id = QevGetCropID(source, nth);
    if (id == 0) return -1;
    uint16_t want = uint16_t(RAM_CROP_KEY_USED | ((id - 1) << RAM_CROP_KEY_ID_SHIFT) | source);
    for (unsigned e = 0; e < RAM_CROP_COUNT; ++e)
        if (word(ramCrop(e) + RAM_CROP_KEY) == want) return int(e);
    return -1;
}

void QevRamPara::QevGetCropPara(int source, int nth, CROP_PARA* out, int* index) {
    int e = findCropEntry(source, nth);
    if (e < 0) {
        if (index) *index = int(RAM_CROP_COUNT);
        return;
    }
    if (index) *index = e;
    if (!out) return;
    unsigned off = ramCrop(unsigned(e));
    out->key = word(off + RAM_CROP_KEY);
    out->x = word(off + RAM_CROP_X);
    out->y = word(off + RAM_CROP_Y);
    out->width = word(off + RAM_CROP_W);
    out->height = word(off + RAM_CROP_H);
}

namespace {
void putRect(QevRamPara* p, unsigned off, const CROP_PARA* in) {
    p->setWord(off + RAM_CROP_X, uint16_t(in->x));
    p->setWord(off + RAM_CROP_Y, uint16_t(in->y));
    p->setWord(off + RAM_CROP_W, uint16_t(in->width));
    p->setWord(off + RAM_CROP_H, uint16_t(in->height));
}
}  // namespace

void QevRamPara::QevSetCropPara(char source, char nth, CROP_PARA* in) {
    int e = findCropEntry(source, nth);
    if (e < 0 || !in) return;
    ParaWriteLock lock;
    putRect(this, ramCrop(unsigned(e)), in);
}

void QevRamPara::QevAddNewCrop(int source, CROP_PARA* in) {
    if (!in) return;
    int id = QevAddCropID(source);
    if (id == 0) return;   // unknown source, or every crop id of it in use
    for (unsigned e = 0; e < RAM_CROP_COUNT; ++e) {
        unsigned off = ramCrop(e);
        if (word(off + RAM_CROP_KEY) & RAM_CROP_KEY_USED) continue;
        ParaWriteLock lock;
        setWord(off + RAM_CROP_KEY, uint16_t(RAM_CROP_KEY_USED | ((id - 1) << RAM_CROP_KEY_ID_SHIFT) | source));
        putRect(this, off, in);
        return;
    }
}

void QevRamPara::QevDeleteCrop(char source, char nth) {
    int e = findCropEntry(source, nth);
    if (e < 0) return;
    ParaWriteLock lock;
    setWord(ramCrop(unsigned(e)) + RAM_CROP_KEY, 0);
}

int QevRamPara::QevGetImageSource(unsigned char* buf, unsigned char window, short* is_crop, char* crop_index,
                                  unsigned char block) {
    short crop = 0;
    int result = SRC_EXT;
    if (buf && window < RAM_WIN_COUNT) {
        unsigned winBase = block ? ramModeBlock(RAM_WIN_TABLE) : RAM_WIN_TABLE;
        unsigned cropBase = block ? ramModeBlock(RAM_CROP_TABLE) : RAM_CROP_TABLE;
        uint16_t w = get16(buf, winBase + RAM_WIN_ENTRY_SIZE * window + RAM_WIN_SOURCE);
        if (!(w & RAM_WIN_SOURCE_CROP)) {
            result = w & 0xFF;
        } else if ((w & 0xFF) < RAM_CROP_COUNT) {
            unsigned entry = w & 0xFF;
            crop = 1;
            if (crop_index) *crop_index = static_cast<char>(entry);
            result = get16(buf, cropBase + RAM_CROP_ENTRY_SIZE * entry + RAM_CROP_KEY) & RAM_CROP_KEY_SOURCE_MASK;
        }
        // A crop index of 40 or more names no entry: no crop, source 0.
    }
    if (is_crop) *is_crop = crop;
    return result;
}

void QevRamPara::QevSetImageSource(int nth, char source, char window) {
    unsigned win = static_cast<unsigned char>(window);
    if (win >= RAM_WIN_COUNT) return;
    uint16_t sourceWord;
    if (nth <= 0) {
        sourceWord = static_cast<unsigned char>(source);
    } else {
        int e = findCropEntry(source, nth);
        if (e < 0) return;   // no such crop: leave the window as it is
        sourceWord = uint16_t(RAM_WIN_SOURCE_CROP | unsigned(e));
    }
    ParaWriteLock lock;
    setWord(ramWin(win) + RAM_WIN_SOURCE, sourceWord);
    if (word(RAM_CUR_MODE) == savedWord(RAM_CUR_MODE)) setWord(RAM_CUR_MODE, 0);
}

// ---------------------------------------------------------------------------
// The scaler's applied copy

void QevRamPara::QevApplyBegin() {
    std::lock_guard lock(stage_mutex_);
    std::memcpy(pass_image_, ram_para, RAM_IMAGE_SIZE);
    std::memset(written_applied_, 0, RAM_IMAGE_SIZE);
    std::memset(kept_, 0, RAM_IMAGE_SIZE);
    pass_running_ = true;
}

void QevRamPara::QevApplyKeep(unsigned off, unsigned len) {
    if (off >= RAM_IMAGE_SIZE) return;
    if (len > RAM_IMAGE_SIZE - off) len = RAM_IMAGE_SIZE - off;
    std::lock_guard lock(stage_mutex_);
    std::memset(kept_ + off, 1, len);
}

void QevRamPara::QevWriteApplied(unsigned off, uint16_t v) {
    if (off + 1 >= RAM_IMAGE_SIZE) return;
    std::lock_guard lock(stage_mutex_);
    put16(ram_para, off, v);
    // The running pass reads the applied copy without a lock: it takes the
    // word at its end.
    if (pass_running_) std::memset(written_applied_ + off, 1, 2);
    else put16(applied_, off, v);
}

uint16_t QevRamPara::QevStagedWord(unsigned off) {
    if (off + 1 >= RAM_IMAGE_SIZE) return 0;
    std::lock_guard lock(stage_mutex_);
    return word(off);
}

void QevRamPara::QevScalerWrite(unsigned off, uint16_t v) {
    if (off + 1 >= RAM_IMAGE_SIZE) return;
    ParaWriteLock writers(ParaWriteLock::Staged{});
    std::lock_guard lock(stage_mutex_);
    put16(ram_para, off, v);
    if (pass_running_) put16(pass_image_, off, v);
}

void QevRamPara::QevApplyEnd() {
    std::lock_guard lock(stage_mutex_);
    for (unsigned i = 0; i < RAM_IMAGE_SIZE; ++i) {
        if (kept_[i]) continue;
        applied_[i] = written_applied_[i] ? ram_para[i] : pass_image_[i];
    }
    pass_running_ = false;
}

// ---------------------------------------------------------------------------
// Writer's side of the hand-off

ParaWriteLock::ParaWriteLock(uint8_t flag) : flag_(flag) { acquire(true); }

ParaWriteLock::ParaWriteLock(Staged) : flag_(0), raise_(false) { acquire(false); }

void ParaWriteLock::acquire(bool makeManager) {
    std::unique_lock pending(c331_manage::pending_mutex);
    mgr_ = c331_manage::p_c331_manage;
    if (!mgr_ && (!makeManager || !startup::ready())) {
        // No manager yet (main makes it later in the start-up): its
        // stand-in lock is held, and the flag waits for it.
        pending_ = std::move(pending);
        return;
    }
    pending.unlock();
    if (!mgr_) mgr_ = c331_manage::pInstance();
    mgr_->para_mutex.lock();
}

ParaWriteLock::~ParaWriteLock() {
    if (!mgr_) {
        if (raise_) c331_manage::pending_flag = flag_;
        return;
    }
    if (raise_) mgr_->para_change_flag = flag_;
    mgr_->para_mutex.unlock();
}
