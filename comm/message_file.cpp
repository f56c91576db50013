// File transfers between the PC and the device (command group 0xC0).
//
// A write transfer is a start naming the kind of file and its length, blocks
// that place data into fileBuf_varko at their offsets, and an end carrying
// the MD5 digest of the whole file; the file is stored only when the digest
// of what the buffer holds matches. Files are written to a temporary in
// their own folder, flushed, compared with the buffer and renamed over the
// target, so a failed store leaves the previous file as it was. Kernel and
// boot-logo images are erased and written on their MTD devices.
//
// A read transfer opens a file, returns blocks of it at the offsets asked
// and ends with the digest of the bytes it returned.
//
// Received names only ever name a file directly inside its folder; no
// received byte reaches a shell command.
#include "message_deal.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "comm/frame_body.h"
#include "core/file_store.h"
#include "core/global.h"
#include "core/gui_post.h"
#include "core/logMsg.h"
#include "core/md5.h"
#include "core/utils.h"
#include "ledout/fpga_manage.h"
#include "ledout/rcv_recovery_file.h"
#include "platform/pf.h"
#include "ui/cards/rcv_recovery.h"
#include "ui/cards/smartmapping.h"
#include "ui/frame/option.h"
#include "ui/settings/advancedoption.h"

namespace {

// ---- sub-commands (byte 10) ----
enum FileSub : uint8_t {
    SUB_WRITE_START = 1,
    SUB_WRITE_BLOCK = 2,
    SUB_WRITE_END = 3,
    SUB_READ_START = 4,
    SUB_READ_BLOCK = 5,
    SUB_READ_END = 6,
    SUB_NAMED_WRITE_START = 7,
    SUB_NAMED_READ_START = 8,
    SUB_DIRECTORY = 9,
    SUB_DELETE_PACKAGES = 10,
};

// ---- request layouts ----
constexpr unsigned SUB = frame_body::DATA;
constexpr unsigned TAG = 13;
constexpr unsigned TAG_SIZE = 4;
constexpr unsigned SUB_ID = 17;
constexpr unsigned START_TOTAL = 18;
constexpr unsigned START_END = 22;
constexpr unsigned BLOCK_OFFSET = 15;
constexpr unsigned BLOCK_LEN = 19;
constexpr unsigned BLOCK_DATA = 23;
constexpr unsigned END_DIGEST = 15;
constexpr unsigned DIGEST_SIZE = 16;
constexpr unsigned END_END = END_DIGEST + DIGEST_SIZE;
constexpr unsigned NAME_LEN = 13;
constexpr unsigned NAME = 15;
constexpr unsigned NAMED_TOTAL_AFTER_TYPE = 1;   // total length follows the type byte
constexpr unsigned TOTAL_SIZE = 4;

// ---- reply layouts ----
using frame_body::STATUS_DONE;
using frame_body::STATUS_REFUSED;
constexpr unsigned R_STATUS = 10;
constexpr unsigned R_SUB = 11;
constexpr unsigned R_RESULT = 12;
constexpr unsigned R_SIZE = 13;
constexpr unsigned R_DATA = 12;
constexpr int N_RESULT = 3;          // a write start's or end's reply: status, sub, result
constexpr int N_BLOCK = 2;
constexpr int N_READ_START = 7;
constexpr int N_READ_HEAD = 2;        // a read block's reply before its data
constexpr int N_READ_END = 2 + DIGEST_SIZE;
constexpr int N_PLAIN = 2;
constexpr uint8_t START_REFUSED = 2;  // byte 12 of a refused start
constexpr uint8_t DIRECTORY_REPLY_SUB = 6;   // byte 11 of the directory's reply
constexpr uint8_t END_STORED = 0;
constexpr uint8_t END_NOT_STORED = 1;
constexpr uint8_t READ_OPENED = 1;
constexpr uint8_t READ_NOT_OPENED = 0;

constexpr size_t NAME_MAX_BYTES = 255;
constexpr unsigned STORE_SETTLE_MS = 10;

// ---- kinds of write transfer ----
enum FileType : uint8_t {
    TYPE_NONE = 0,
    TYPE_APP = 1,
    TYPE_BOOT = 2,
    TYPE_KERNEL = 3,
    TYPE_LOGO = 4,
    TYPE_ALIAS = 5,
    TYPE_MODE_OSD = 7,
    TYPE_OSD = 8,
    TYPE_RECOVERY = 9,
    TYPE_SMART = 13,
};

enum class Store { Nothing, File, Mtd };

constexpr char APP_FILE[] = "/data/app/qevK58N2";
constexpr char MODES_DIR[] = "/data/modes";
constexpr uint32_t KERNEL_SIZE = 0x500000;
constexpr uint32_t LOGO_SIZE = 0x60000;
constexpr uint32_t LOGO_HEADER_SIZE = 372;
constexpr unsigned LOGO_LENGTH_AT = 360;
constexpr unsigned USER_MODES = 16;

struct FileKind {
    const char* tag;      // compared over its own length ("MO": two characters)
    uint8_t type;
    uint8_t subId;        // the sub-id the start must carry; 0 any
    const char* target;   // file, MTD device, or package folder (named starts)
    uint32_t cleared;     // buffer bytes cleared at the start
    Store store;
    uint32_t dataAt;      // buffer offset of the file's first byte
    uint32_t limit;       // largest buffer end (dataAt + total) the store takes
    bool updateDialog;    // the firmware-update dialog shows at the start
};

// In the order the start compares them.
const FileKind kKinds[] = {
    {"FMCU", TYPE_APP, 0, APP_FILE, 0x500000, Store::File, 0, FILE_BUF_VARKO_SIZE, true},
    {"FBOT", TYPE_BOOT, 0, nullptr, 0, Store::Nothing, 0, FILE_BUF_VARKO_SIZE, false},
    {"FKRN", TYPE_KERNEL, 0, "/dev/mtd10", 0x500000, Store::Mtd, 0, KERNEL_SIZE, true},
    {"LOGO", TYPE_LOGO, 0, "/dev/mtd8", 0x60000, Store::Mtd, LOGO_HEADER_SIZE, LOGO_SIZE, false},
    {"ALIS", TYPE_ALIAS, 0, "/data/configs/alias.json", 0x60000, Store::File, 0, FILE_BUF_VARKO_SIZE, false},
    {"OSDS", TYPE_OSD, 0, "/data/configs/omenu.json", 0x400000, Store::File, 0, FILE_BUF_VARKO_SIZE, false},
    {"MO", TYPE_MODE_OSD, 0, MODES_DIR, 0x400000, Store::File, 0, FILE_BUF_VARKO_SIZE, false},
    {"JYFX", TYPE_RECOVERY, TYPE_RECOVERY, rcv_pack::RECOVERY_DIR, 0, Store::File, 0, FILE_BUF_VARKO_SIZE, false},
    {"JYFR", TYPE_SMART, TYPE_SMART, rcv_pack::SMART_DIR, 0, Store::File, 0, FILE_BUF_VARKO_SIZE, false},
};

const FileKind* kindOfType(uint8_t type) {
    for (const FileKind& k : kKinds)
        if (k.type == type) return &k;
    return nullptr;
}

// Boot-logo header: every byte 0 but these runs (the length goes to 360-363).
struct HeaderRun {
    unsigned at;
    std::vector<uint8_t> bytes;
};
const HeaderRun kLogoHeader[] = {
    {0, {0x53, 0x53, 0x54, 0x41, 0x52}},
    {8, {0x02}},
    {12, {0x44, 0x49, 0x53, 0x50}},
    {44, {0x04, 0x01}},
    {48, {0x38}},
    {52, {0x01}},
    {56, {0x44}},
    {62, {0x30}},
    {66, {0x30, 0x03, 0x01}},
    {72, {0x4C, 0x4D, 0x54, 0x30, 0x35, 0x30, 0x5F, 0x4E, 0x41, 0x44}},
    {104, {0x30, 0x96, 0x04, 0x08}},
    {116, {0x01}},
    {125, {0x01, 0x01, 0x01, 0x01, 0x02, 0x02, 0x01, 0x01, 0x01, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01}},
    {142, {0x01, 0x00, 0x0A, 0x00, 0x0C, 0x00, 0x04, 0x00, 0x0C}},
    {156, {0x40, 0x01, 0xF0, 0x00, 0x68, 0x01, 0x68, 0x01, 0x68, 0x01, 0x18, 0x01, 0x18, 0x01, 0x18, 0x01, 0x07}},
    {174, {0x07, 0x00, 0x06, 0x00, 0x19, 0x00, 0xC0, 0x00, 0xA0, 0xFF, 0x50}},
    {188, {0x01}},
    {196, {0x02}},
    {200, {0x02}},
    {220, {0x02}},
    {232, {0x01}},
    {236, {0x02}},
    {240, {0x03}},
    {244, {0x04}},
    {328, {0x4C, 0x4F, 0x47, 0x4F}},
    {364, {0x2C}},
    {368, {0x01}},
};

void putLogoHeader(unsigned char* out, uint32_t length) {
    std::memset(out, 0, LOGO_HEADER_SIZE);
    for (const HeaderRun& r : kLogoHeader) std::memcpy(out + r.at, r.bytes.data(), r.bytes.size());
    for (unsigned i = 0; i < 4; ++i) out[LOGO_LENGTH_AT + i] = static_cast<uint8_t>(length >> (8 * i));
}

// ---- shared state of the group ----
// The group's handlers run one at a time: they share the buffer, the
// transfer state and the digests. Held across an end's store, sync and MTD
// erase and write (on the slow-request thread, where the group runs).
lock_rank::Mutex g_groupMutex{"the file transfer group", lock_rank::Rank::FileGroup, lock_rank::Across::SlowWork};
MD5 g_writeDigest;          // of every write block of a transfer that stores nothing
bool g_writeFailed = false; // a refused start or block: the end stores nothing
MD5 g_readDigest;           // of the bytes the read blocks returned
int g_readFd = -1;          // the read transfer's file

bool debugOn() { return g_debugSwitch == 254; }

int reply(unsigned char* body, uint8_t status, uint8_t sub, int n) {
    body[R_STATUS] = status;
    body[R_SUB] = sub;
    return n;
}
int reply3(unsigned char* body, uint8_t status, uint8_t sub, uint8_t result) {
    body[R_RESULT] = result;
    return reply(body, status, sub, N_RESULT);
}

bool isHex(unsigned char c) { return std::isxdigit(c) != 0; }

// "MO" and two hexadecimal digits naming user mode 1..16: its OSD file.
bool modeFile(const unsigned char* tag, std::string* path) {
    if (tag[0] != 'M' || tag[1] != 'O' || !isHex(tag[2]) || !isHex(tag[3])) return false;
    const char digits[3] = {char(tag[2]), char(tag[3]), 0};
    const unsigned n = static_cast<unsigned>(std::strtoul(digits, nullptr, 16));
    if (n < 1 || n > USER_MODES) return false;
    char name[32];
    std::snprintf(name, sizeof name, "%s/MO%02x.json", MODES_DIR, n);
    *path = name;
    return true;
}

bool tagIs(const unsigned char* tag, const char* want) {
    return std::memcmp(tag, want, std::strlen(want)) == 0;
}

// The kind a write start names, and its target; nullptr when refused.
const FileKind* startKind(const unsigned char* tag, uint8_t subId, std::string* target) {
    for (const FileKind& k : kKinds) {
        if (!tagIs(tag, k.tag)) continue;
        if (k.subId && subId != k.subId) return nullptr;
        if (k.type == TYPE_MODE_OSD) return modeFile(tag, target) ? &k : nullptr;
        *target = k.target ? k.target : "";
        if (k.type == TYPE_RECOVERY || k.type == TYPE_SMART)
            *target += "/" + std::string(reinterpret_cast<const char*>(tag), TAG_SIZE);
        return &k;
    }
    return nullptr;
}

// The file a read start names ("ALIS", "OSDS", "MOnn"); empty when none.
std::string readTarget(const unsigned char* tag) {
    std::string path;
    if (tagIs(tag, "ALIS")) return kindOfType(TYPE_ALIAS)->target;
    if (tagIs(tag, "OSDS")) return kindOfType(TYPE_OSD)->target;
    if (modeFile(tag, &path)) return path;
    return std::string();
}

// A received file name: at most 255 bytes of valid UTF-8 up to the first 0,
// without "/" or control characters, and not hidden (a leading "."): hidden
// names are the stores' temporaries and are never listed as packages.
bool nameAllowed(const std::string& name) {
    if (name.empty() || name.size() > NAME_MAX_BYTES || name[0] == '.') return false;
    for (unsigned char c : name)
        if (c == '/' || c < 0x20 || c == 0x7F) return false;
    return QString::fromUtf8(name.data(), int(name.size())).toUtf8() == QByteArray(name.data(), int(name.size()));
}

// The name of a named start (m bytes from 15, up to the first 0), and the
// offset of the byte after it; false when it does not fit the body.
bool namedField(const unsigned char* body, unsigned length, unsigned tail, std::string* name, unsigned* after) {
    if (length < NAME) return false;
    const unsigned m = frame_body::u16(body + NAME_LEN);
    if (m > length - NAME || length - NAME - m < tail) return false;
    const char* p = reinterpret_cast<const char*>(body + NAME);
    *name = std::string(p, strnlen(p, m));
    *after = NAME + m;
    return true;
}

const char* packageFolder(uint8_t type) {
    return type == TYPE_RECOVERY ? rcv_pack::RECOVERY_DIR : type == TYPE_SMART ? rcv_pack::SMART_DIR : nullptr;
}

// ---- hand-overs to the GUI thread ----

// Runs `action` on the page in the GUI thread, posted (one post of each
// page action waits at most: core/gui_post.h), when at delivery the page is
// still the one on screen.
template <class Page, void (Page::*action)()>
void toPage(uint8_t page, Page* const* slot) {
    static std::atomic<bool> posted{false};
    if (g_page_focus != page) return;
    gui_post::once(posted, QCoreApplication::instance(), [page, slot] {
        if (g_page_focus == page && *slot) ((*slot)->*action)();
    });
}

void recoveryListChanged() {
    toPage<AdvancedOption, &AdvancedOption::language_changed>(PAGE_ADVANCED_OPTION, &g_advancedoption);
}
void mappingListChanged() {
    toPage<SmartMapping, &SmartMapping::Button_back_clicked>(PAGE_SMART_MAPPING, &g_smartmapping);
}

// ---- stores ----

std::string folderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// Replaces `target` by the n bytes, whole (see file_store): written aside,
// flushed, read back, compared and renamed over it. On failure the previous
// file stays.
bool storeFile(const std::string& target, const unsigned char* data, size_t n) {
    bool ok;
    {
        std::lock_guard lock(Utils::_file_deal_mutex);
        ok = file_store::replace(target, data, n, file_store::Check::ReadBack);
    }
    if (!ok) writeLogMsg(LOG_ERROR, "file transfer: " + target + " not stored");
    Utils::system_mutex(QStringLiteral("sync"));
    Utils::msleep_mutex(STORE_SETTLE_MS);
    return ok;
}

// Erases `size` bytes of an MTD device from 0 and writes the buffer's first
// `size` bytes there, under the file group's lock alone (as every step of a
// transfer): the devices are none of the files of Utils::_file_deal_mutex,
// and nobody who reads those waits for a kernel's erase of seconds.
bool storeMtd(const char* device, uint32_t size) {
    g_qev_file_deal_para.mtd_fd = pf::open(device, O_RDWR | O_SYNC | O_CLOEXEC);
    const int fd = g_qev_file_deal_para.mtd_fd;
    if (fd < 0) {
        writeLogMsg(LOG_ERROR, std::string("file transfer: cannot open ") + device);
        return false;
    }
    const int erased = Utils::non_region_erase(fd, 0, int(size), 0);
    bool ok = erased == 0 && Utils::non_region_write(fd, fileBuf_varko, int(size), 0) == 0;
    if (erased != 8) pf::close(fd);   // a failed erase has closed it
    g_qev_file_deal_para.mtd_fd = -1;
    if (!ok) writeLogMsg(LOG_ERROR, std::string("file transfer: erase or write of ") + device + " failed");
    return ok;
}

void printDigest(const unsigned char* d) {
    std::printf("\n md5 = %#x %#x %#x %#x %#x %#x %#x %#x %#x %#x %#x %#x %#x %#x %#x %#x  \n", d[0], d[1], d[2],
                d[3], d[4], d[5], d[6], d[7], d[8], d[9], d[10], d[11], d[12], d[13], d[14], d[15]);
}

void closeReadFile() {
    if (g_readFd >= 0) pf::close(g_readFd);
    g_readFd = -1;
}

// Opens a file for a read transfer (replacing the one open): its size, or -1.
long long openReadFile(const std::string& path) {
    std::lock_guard lock(Utils::_file_deal_mutex);
    closeReadFile();
    g_readDigest.reset();
    if (debugOn()) std::printf("\n read file %s \n", path.c_str());
    const int fd = pf::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    const off_t size = pf::lseek(fd, 0, SEEK_END);
    if (size < 0 || size > 0xFFFFFFFFll) {
        pf::close(fd);
        return -1;
    }
    g_readFd = fd;
    return size;
}

int readStartReply(unsigned char* body, uint8_t sub, long long size) {
    const uint32_t s = size > 0 ? uint32_t(size) : 0;
    body[R_RESULT] = size >= 0 ? READ_OPENED : READ_NOT_OPENED;
    for (unsigned i = 0; i < 4; ++i) body[R_SIZE + i] = static_cast<uint8_t>(s >> (8 * i));
    return reply(body, STATUS_DONE, sub, N_READ_START);
}

// Removes every entry of a package folder; how many went.
unsigned emptyFolder(const char* folder) {
    std::lock_guard lock(Utils::_file_deal_mutex);
    std::vector<std::string> names;
    if (!pf::listDir(folder, &names)) return 0;
    unsigned removed = 0;
    for (const std::string& n : names) {
        const std::string path = std::string(folder) + "/" + n;
        if (debugOn()) std::printf("\n %s \n", path.c_str());
        if (pf::removeAll(path.c_str()) == 0) ++removed;
    }
    if (debugOn()) std::printf(removed == names.size() ? "\n delete ok %s \n " : "\n delete error %s \n ", folder);
    return removed;
}

}  // namespace

// ---------------------------------------------------------------------------

void message_deal::remove_store_temporaries() {
    std::lock_guard lock(Utils::_file_deal_mutex);
    std::vector<std::string> folders;
    for (const FileKind& k : kKinds) {
        if (k.store != Store::File) continue;
        const bool isFolder = k.type == TYPE_MODE_OSD || packageFolder(k.type);
        const std::string folder = isFolder ? k.target : folderOf(k.target);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    }
    for (const std::string& folder : folders) file_store::removeTemporaries(folder);
}

int message_deal::write_file_group(unsigned char* body, unsigned int length) {
    using Sub = int (message_deal::*)(unsigned char*, unsigned int);
    static const Sub kSubs[] = {
        &message_deal::write_file_start, &message_deal::write_file_block,
        &message_deal::write_file_end,   &message_deal::read_file_start,
        &message_deal::read_file_block,  &message_deal::read_file_end,
        &message_deal::write_defined_file_start, &message_deal::read_defined_file_start,
        &message_deal::read_dir_file_para, &message_deal::delete_file_name,
    };
    if (length <= SUB) return 0;
    const unsigned sub = body[SUB];
    if (sub < SUB_WRITE_START || sub > std::size(kSubs)) return 0;
    std::lock_guard lock(g_groupMutex);
    return (this->*kSubs[sub - SUB_WRITE_START])(body, length);
}

// ---- write transfers ----

int message_deal::write_file_start(unsigned char* body, unsigned int length) {
    QevFileDeal& t = g_qev_file_deal_para;
    t.name.clear();
    std::string target;
    const FileKind* k = length >= START_END ? startKind(body + TAG, body[SUB_ID], &target) : nullptr;
    const uint32_t total = length >= START_END ? frame_body::u32(body + START_TOTAL) : 0;
    t.total_len = total;
    g_writeDigest.reset();
    if (!k || uint64_t(k->dataAt) + total > k->limit) {
        // Later blocks and the end must not act on an earlier kind.
        t.type = TYPE_NONE;
        g_writeFailed = true;
        writeLogMsg(LOG_ERROR, k ? "file transfer: start of " + std::to_string(total) + " bytes refused"
                                 : std::string("file transfer: unknown start refused"));
        return reply3(body, STATUS_REFUSED, SUB_WRITE_START, START_REFUSED);
    }
    if (k->updateDialog) update_start();   // the firmware-update dialog shows
    t.type = k->type;
    t.name = QString::fromStdString(target);
    g_writeFailed = false;
    std::memset(fileBuf_varko, 0, k->cleared);
    if (k->type == TYPE_BOOT) return 0;
    return reply3(body, STATUS_DONE, SUB_WRITE_START, 0);
}

int message_deal::write_defined_file_start(unsigned char* body, unsigned int length) {
    QevFileDeal& t = g_qev_file_deal_para;
    std::string name;
    unsigned after = 0;
    const bool fits = namedField(body, length, NAMED_TOTAL_AFTER_TYPE + TOTAL_SIZE, &name, &after);
    const uint8_t type = fits ? body[after] : uint8_t(TYPE_NONE);
    const uint32_t total = fits ? frame_body::u32(body + after + NAMED_TOTAL_AFTER_TYPE) : 0;
    t.total_len = total;
    g_writeDigest.reset();
    const char* folder = packageFolder(type);
    if (!fits || !folder || !nameAllowed(name) || total > FILE_BUF_VARKO_SIZE) {
        t.type = TYPE_NONE;
        t.name.clear();
        g_writeFailed = true;
        writeLogMsg(LOG_ERROR, "file transfer: named start refused");
        return reply3(body, STATUS_REFUSED, SUB_NAMED_WRITE_START, START_REFUSED);
    }
    t.type = type;
    t.name = QString::fromStdString(std::string(folder) + "/" + name);
    g_writeFailed = false;
    if (debugOn()) std::printf("\n %s \n", t.name.toUtf8().constData());
    return reply3(body, STATUS_DONE, SUB_NAMED_WRITE_START, 0);
}

int message_deal::write_file_block(unsigned char* body, unsigned int length) {
    const QevFileDeal& t = g_qev_file_deal_para;
    const FileKind* k = kindOfType(t.type);
    const uint32_t offset = length >= BLOCK_DATA ? frame_body::u32(body + BLOCK_OFFSET) : 0;
    const uint32_t n = length >= BLOCK_DATA ? frame_body::u32(body + BLOCK_LEN) : 0;
    const uint64_t at = uint64_t(offset) + (k ? k->dataAt : 0);
    if (length < BLOCK_DATA || n > length - BLOCK_DATA || at + n > FILE_BUF_VARKO_SIZE) {
        g_writeFailed = true;
        writeLogMsg(LOG_ERROR, "file transfer: block at " + std::to_string(offset) + " of " + std::to_string(n) +
                                   " bytes refused");
        return reply(body, STATUS_REFUSED, SUB_WRITE_BLOCK, N_BLOCK);
    }
    if (debugOn() && t.type == TYPE_KERNEL) std::printf("\n rcv(blocklen) = %#x,(blockaddr)%#x ", n, offset);
    // A stored file is checked at the end by the digest of the buffer; only
    // a transfer that stores nothing is checked by the blocks' digest.
    if (k && k->store != Store::Nothing) std::memcpy(fileBuf_varko + at, body + BLOCK_DATA, n);
    else g_writeDigest.update(body + BLOCK_DATA, n);
    return reply(body, STATUS_DONE, SUB_WRITE_BLOCK, N_BLOCK);
}

int message_deal::write_file_end(unsigned char* body, unsigned int length) {
    QevFileDeal& t = g_qev_file_deal_para;
    const FileKind* k = kindOfType(t.type);
    const bool stores = k && k->store != Store::Nothing;
    // A stored file is checked as the buffer holds it, whatever order its
    // blocks came in; a transfer that stores nothing by its blocks.
    unsigned char computed[DIGEST_SIZE];
    if (stores) {
        MD5 whole(fileBuf_varko + k->dataAt, t.total_len);   // kept alive while its digest is read
        std::memcpy(computed, whole.digest(), DIGEST_SIZE);
    } else {
        std::memcpy(computed, g_writeDigest.digest(), DIGEST_SIZE);
    }
    const bool matched = !g_writeFailed && length >= END_END &&
                         std::memcmp(computed, body + END_DIGEST, DIGEST_SIZE) == 0;
    bool ok = matched;
    if (debugOn()) {
        if (matched) {
            std::printf("\n md5 OK!!! ");
        } else {
            printDigest(computed);
            if (length >= END_END) printDigest(body + END_DIGEST);
        }
    }
    if (matched && stores) {
        const std::string target = t.name.toStdString();
        if (k->store == Store::Mtd) {
            if (t.type == TYPE_LOGO) {
                t.total_len = (t.total_len + 3u) & ~3u;
                putLogoHeader(fileBuf_varko, t.total_len);
            }
            ok = storeMtd(target.c_str(), k->limit);
        } else {
            ok = storeFile(target, fileBuf_varko, t.total_len);
        }
    }
    // A received application that did not arrive whole must not be installed.
    if (!ok && t.type == TYPE_APP) {
        std::lock_guard lock(Utils::_file_deal_mutex);
        pf::unlink(APP_FILE);
    }
    if (matched && fpga_manager()) {
        if (t.type == TYPE_RECOVERY) recoveryListChanged();
        if (t.type == TYPE_SMART) mappingListChanged();
    }
    return reply3(body, STATUS_DONE, SUB_WRITE_END, ok ? END_STORED : END_NOT_STORED);
}

// ---- read transfers ----

int message_deal::read_file_start(unsigned char* body, unsigned int length) {
    const std::string path = length >= TAG + TAG_SIZE ? readTarget(body + TAG) : std::string();
    if (path.empty()) {
        std::lock_guard lock(Utils::_file_deal_mutex);
        closeReadFile();
        return readStartReply(body, SUB_READ_START, -1);
    }
    return readStartReply(body, SUB_READ_START, openReadFile(path));
}

int message_deal::read_defined_file_start(unsigned char* body, unsigned int length) {
    std::string name;
    unsigned after = 0;
    std::string path;
    uint8_t sub = SUB_READ_START;
    if (namedField(body, length, NAMED_TOTAL_AFTER_TYPE, &name, &after)) {
        const uint8_t type = body[after];
        const unsigned char* tag = reinterpret_cast<const unsigned char*>(name.data());
        if (const char* folder = packageFolder(type)) {
            if (nameAllowed(name)) path = std::string(folder) + "/" + name;
            sub = SUB_NAMED_READ_START;
        } else if (name.size() == TAG_SIZE && ((type == TYPE_ALIAS && tagIs(tag, "ALIS")) ||
                                               (type == TYPE_OSD && tagIs(tag, "OSDS")) ||
                                               (type == TYPE_MODE_OSD && tagIs(tag, "MO")))) {
            path = readTarget(tag);
        }
    }
    if (path.empty()) {
        std::lock_guard lock(Utils::_file_deal_mutex);
        closeReadFile();
        return readStartReply(body, SUB_READ_START, -1);
    }
    return readStartReply(body, sub, openReadFile(path));
}

int message_deal::read_file_block(unsigned char* body, unsigned int length) {
    const uint32_t offset = length >= BLOCK_DATA ? frame_body::u32(body + BLOCK_OFFSET) : 0;
    const uint32_t n = length >= BLOCK_DATA ? frame_body::u32(body + BLOCK_LEN) : 0;
    // The reply (N = n + 2) fits what this transport can send.
    const size_t room = reply_capacity() > N_READ_HEAD ? reply_capacity() - N_READ_HEAD : 0;
    if (length < BLOCK_DATA || n > room) {
        writeLogMsg(LOG_ERROR, "file transfer: read block of " + std::to_string(n) + " bytes refused");
        return reply(body, STATUS_REFUSED, SUB_READ_BLOCK, N_READ_HEAD);
    }
    unsigned char* out = body + R_DATA;
    std::memset(out, 0, n);
    std::lock_guard lock(Utils::_file_deal_mutex);
    size_t done = 0;
    while (g_readFd >= 0 && done < n) {
        const ssize_t r = pf::pread(g_readFd, out + done, n - done, off_t(offset) + off_t(done));
        if (r <= 0) break;   // past the end: zeros
        done += size_t(r);
    }
    const int N = reply(body, STATUS_DONE, SUB_READ_BLOCK, int(N_READ_HEAD + n));
    // A block whose escapes make its frame too long for one send is refused
    // before it counts for the digest: the PC may ask for it again, smaller.
    if (!replyFrameFits(body, size_t(N))) {
        writeLogMsg(LOG_ERROR, "file transfer: read block of " + std::to_string(n) +
                                   " bytes does not fit one send once framed, refused");
        return reply(body, STATUS_REFUSED, SUB_READ_BLOCK, N_READ_HEAD);
    }
    if (g_readFd >= 0) g_readDigest.update(out, done);
    return N;
}

int message_deal::read_file_end(unsigned char* body, unsigned int /*length*/) {
    std::lock_guard lock(Utils::_file_deal_mutex);
    std::memset(body + R_DATA, 0, DIGEST_SIZE);
    if (g_readFd >= 0) {
        std::memcpy(body + R_DATA, g_readDigest.digest(), DIGEST_SIZE);
        closeReadFile();
    }
    return reply(body, STATUS_DONE, SUB_READ_END, N_READ_END);
}

// ---- folders ----

int message_deal::read_dir_file_para(unsigned char* body, unsigned int /*length*/) {
    return reply(body, STATUS_DONE, DIRECTORY_REPLY_SUB, N_PLAIN);
}

int message_deal::delete_file_name(unsigned char* body, unsigned int /*length*/) {
    fpga_manage* fpga = fpga_manager();
    rcvRecovery* reader = fpga ? fpga->p_rcvRecovery : nullptr;
    if (emptyFolder(rcv_pack::SMART_DIR) && fpga) {
        if (reader) reader->get_dir_file(rcv_pack::SMART_DIR);
        if (g_page_focus == PAGE_SMART_MAPPING) mappingListChanged();
        else if (g_page_focus == PAGE_OPTION) Option::request_refresh();
    }
    if (emptyFolder(rcv_pack::RECOVERY_DIR) && fpga) {
        if (reader) reader->get_dir_file(rcv_pack::RECOVERY_DIR);
        if (g_page_focus == PAGE_RCV_RECOVERY)
            toPage<rcv_recovery, &rcv_recovery::menulist_back_page>(PAGE_RCV_RECOVERY, &g_rcv_recovery);
        else if (g_page_focus == PAGE_ADVANCED_OPTION)
            recoveryListChanged();
    }
    return reply(body, STATUS_DONE, SUB_DELETE_PACKAGES, N_PLAIN);
}
