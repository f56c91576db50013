/*
 * Walks a receiving-card package from the outside in, one small read at a time, keeping the piece
 * last read at each level in public fields. Each level supplies offsets for the next, so calls
 * have an order: packed-file count and table, a screen's ID info, a net, a card's operation count,
 * then its records. Smart-debugging blocks skip the net and card levels. Package contents are read
 * through read_at, which opens and closes the file each time, so only the fields carry the
 * position between calls. list_mutex_ guards the two name lists, not these fields.
 */
#include "rcv_recovery_file.h"

#include <QDir>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <sys/stat.h>

#include "core/global.h"
#include "core/logMsg.h"
#include "core/utils.h"
#include "platform/pf.h"
#include "platform/qpath.h"

// The arguments are evaluated by the caller even when the switch is off, so they must be valid and
// free of needed side effects.
void rcv_dbg(const char* fmt, ...) {
    constexpr uint8_t DEBUG_ON = 254;
    if (g_debugSwitch != DEBUG_ON) return;
    std::va_list ap;
    va_start(ap, fmt);
    std::vprintf(fmt, ap);
    va_end(ap);
}

namespace {

// Bytes are combined one by one, so neither host byte order nor alignment matters: 34 12 gives
// 0x1234.
u16 le16(const u8* p) { return static_cast<u16>(p[0] | p[1] << 8); }
u32 le32(const u8* p) {
    // Each byte is widened before the shift; as a plain int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
           static_cast<u32>(p[3]) << 24;
}

void refuse(const QString& file, const QString& what) {
    // The two-argument form of arg fills both places in one pass, so a "%2" within a file name is
    // not taken for a placeholder.
    writeLogMsg(LOG_ERROR, QString("receiving-card package %1: %2").arg(file, what).toStdString());
}

// Serves the debug text only: an unknown type gets the error label here, but the record is still
// accepted by read_operate_para.
const char* operateTypeName(u8 type) {
    switch (type) {
    case RCV_OP_WRITE: return "\t write          ";
    case RCV_OP_RAM2FLASH: return "\t ram2flash      ";
    case RCV_OP_ACTIVE_FIRMWARE: return "\t active_firmware";
    case RCV_OP_UPGRADE_RCV: return "\t upgrade rcv    ";
    case RCV_OP_RECONFIG: return "\t reconfig       ";
    case RCV_OP_SLEEP: return "\t sleep       ";
    case RCV_OP_SEARCH_RXC: return "\t search rxc       ";
    case RCV_OP_USER_REDEFINED: return "\t user redefined ";
    default: return "\t operate_error  ";
    }
}

const char* operateTargetName(u8 target) {
    switch (target) {
    case RCV_TARGET_RAM: return "\t ram           ";
    case RCV_TARGET_REGISTER: return "\t register      ";
    case RCV_TARGET_FLASH: return "\t flash         ";
    default: return "\t target_error  ";
    }
}

}  // namespace

rcvRecovery::rcvRecovery() = default;

// Leaves config_id and net_use alone. With rcv_xy_offset at 0, xy_block_start(true) gives the
// start of the file.
void rcvRecovery::init_para() {
    screen_info.rcv_para_offset = 0;
    screen_info.rcv_para_len = 0;
    screen_info.rcv_xy_offset = 0;
    screen_info.rcv_xy_len = 0;
}

int rcvRecovery::check_file_dir(QString dir) {
    QDir d(pf::qpath(dir));
    if (d.exists()) {
        rcv_dbg("\n %s exists !/n", dir.toUtf8().constData());
        return 0;
    }
    // mkpath(".") creates the folder itself with any missing parents. A failed creation also
    // returns 0, so only 1 tells that the folder was made.
    return d.mkpath(".") ? 1 : 0;
}

int rcvRecovery::get_dir_file(QString dir) {
    QDir d(pf::qpath(dir));
    if (!d.exists()) return 1;
    // The folder is matched by its exact spelling, including the final slash of USB_DIR. The
    // smart-mapping and USB folders share one list, so listing one replaces the names of the
    // other.
    QStringList* list = nullptr;
    if (dir == rcv_pack::RECOVERY_DIR)
        list = &recovery_files;
    else if (dir == rcv_pack::SMART_DIR || dir == rcv_pack::USB_DIR)
        list = &smart_files;
    // An existing folder that is none of the three counts as done and changes no list.
    if (!list) return 0;
    // Hidden files are no packages: among them the temporaries of stores.
    const QStringList names = d.entryList(QDir::Files, QDir::Unsorted);
    // Taken only after the folder has been read, so readers of the lists never wait for a slow
    // stick.
    std::lock_guard lock(list_mutex_);
    *list = names;
    return 0;
}

QStringList rcvRecovery::recoveryFiles() const {
    // The returned copy is made before the lock is released, so a caller can go through it while
    // get_dir_file replaces the list.
    std::lock_guard lock(list_mutex_);
    return recovery_files;
}

QStringList rcvRecovery::smartFiles() const {
    std::lock_guard lock(list_mutex_);
    return smart_files;
}

long long rcvRecovery::file_size(QString file) {
    struct stat st {};
    // Anything but a regular file, such as a folder, also gives -1, which keeps it apart from an
    // empty file's 0.
    if (::stat(pf::path(file.toStdString()).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return st.st_size;
}

bool rcvRecovery::scan_file_allowed(const QString& file) {
    // SMART_DIR lacks the final slash that USB_DIR has. Without adding it, a sibling such as
    // /data/smartmapping2 would match the prefix.
    for (const QString& folder : {QString(rcv_pack::SMART_DIR) + "/", QString(rcv_pack::USB_DIR)}) {
        if (!file.startsWith(folder)) continue;
        const QString name = file.mid(folder.size());
        // The first matching folder decides. /mnt/usb1/a/b leaves "a/b" and is refused for its
        // slash, while /mnt/usb1/b leaves "b" and passes.
        return !name.isEmpty() && !name.contains('/') && name != "." && name != "..";
    }
    return false;
}

// A short fread may already have changed part of buf, which is why the field readers pass a local
// array and copy from it only after success.
u32 rcvRecovery::read_at(const QString& file, unsigned long long offset, void* buf, unsigned n) {
    const std::string name = file.toStdString();
    if (!Utils::isFileExists(name)) return 1;
    rcv_dbg("\n file exists \n");
    enum { DONE, UNOPENED, OUTSIDE } result = DONE;
    {
        // Held from opening to closing, so other holders of this mutex cannot work on files in the
        // middle of a read.
        std::lock_guard lock(Utils::_file_deal_mutex);
        FILE* f = pf::fopen(name.c_str(), "rb");
        if (!f) return 1;
        struct stat st {};
        // The open handle is checked rather than the name, so type and size belong to the very
        // file being read. A folder can be opened for reading on Linux and is turned away here.
        if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
            // The sum is formed in 64 bits: offset 0xFFFFFFF8 plus 18 stays above 4 GiB instead of
            // wrapping to 10 and passing the check.
            result = UNOPENED;
        } else if (offset + n > static_cast<unsigned long long>(st.st_size) ||
                   fseeko(f, static_cast<off_t>(offset), SEEK_SET) != 0 ||
                   fread(buf, 1, n, f) != n) {
            result = OUTSIDE;
        }
        fclose(f);
    }
    // Logged after the file lock is released. The other failures return 1 without a log line from
    // here.
    if (result == OUTSIDE)
        refuse(file, QString("%1 bytes at offset %2 lie beyond the end of the file")
                         .arg(n).arg(offset));
    return result == DONE ? 0 : 1;
}

// Caps the count at the table size, since pack_head is a public field and the loops over
// packed_file index by this value.
unsigned rcvRecovery::kept_files() const {
    return pack_head.file_num < rcv_pack::MAX_PACKED_FILES ? pack_head.file_num
                                                          : rcv_pack::MAX_PACKED_FILES;
}

// Uses the entries already loaded by get_rcvPackedFileInfo. There is no early exit, so the last
// entry of a type wins; has_packed_file tells a missing type from an offset of 0.
u32 rcvRecovery::packed_file_offset(u8 type) const {
    u32 offset = 0;
    for (unsigned i = 0; i < kept_files(); ++i)
        if (packed_file[i].file_type == type) offset = packed_file[i].offset;
    return offset;
}

bool rcvRecovery::has_packed_file(u8 type) const {
    for (unsigned i = 0; i < kept_files(); ++i)
        if (packed_file[i].file_type == type) return true;
    return false;
}

// The count goes to pack_head.file_num; the return value is only the status. Table entries are
// left untouched, so those of the new package must be loaded before its offsets are used.
u32 rcvRecovery::get_rcvPackedFileNum(QString file) {
    u8 b[rcv_pack::HEAD_SIZE];
    if (read_at(file, 0, b, sizeof b)) return 1;
    if (b[3] > rcv_pack::MAX_PACKED_FILES) {
        refuse(file, QString("declares %1 packed files, at most %2 are possible")
                         .arg(b[3]).arg(rcv_pack::MAX_PACKED_FILES));
        return 1;
    }
    for (unsigned i = 0; i < 3; ++i) pack_head.reserved[i] = b[i];
    pack_head.file_num = b[3];
    rcv_dbg("\n pack file num = %d  \n", pack_head.file_num);
    return 0;
}

u32 rcvRecovery::get_rcvPackedFileInfo(QString file, u8 i) {
    if (i >= rcv_pack::MAX_PACKED_FILES) return 1;
    u8 b[rcv_pack::PACKED_FILE_INFO_SIZE];
    // Entry 2, for example, is read at 4 + 12 * 2 = 28.
    if (read_at(file, rcv_pack::HEAD_SIZE + rcv_pack::PACKED_FILE_INFO_SIZE * i, b, sizeof b))
        return 1;
    RcvPackedFileInfo& e = packed_file[i];
    e.file_type = b[0];
    e.length = le32(b + 4);
    e.offset = le32(b + 8);
    rcv_dbg("\n packed file%d info(file_type = %#x) \n", i, e.file_type);
    rcv_dbg("\n packed file%d info(file_len = %#x) \n", i, e.length);
    rcv_dbg("\n packed file%d info(file_offset = %#x) \n", i, e.offset);
    return 0;
}

// Needs the packed-file table, and sets the screen_num that limits the index in
// update_rcvScreenIDinfo.
u32 rcvRecovery::update_rcvScreenHead(QString file) {
    if (!Utils::isFileExists(file.toStdString())) {
        rcv_dbg("\n file error %s \n", file.toUtf8().constData());
        return 1;
    }
    u8 b[rcv_pack::SCREEN_HEAD_SIZE];
    if (read_at(file, packed_file_offset(RCV_FILE_SCREEN), b, sizeof b)) return 1;
    screen_head.type = b[2];
    screen_head.rcv_para_len = le32(b + 4);
    screen_head.rcv_para_crc32 = le32(b + 8);
    screen_head.rcv_xy_len = le32(b + 12);
    screen_head.rcv_xy_crc32 = le32(b + 16);
    screen_head.screen_num = b[20];
    rcv_dbg("\n screen_num (screen_num = %#x) \n", screen_head.screen_num);
    rcv_dbg("\n type (type = %#x) \n", screen_head.type);
    rcv_dbg("\n rcv_para_len (rcv_para_len = %#x) \n", screen_head.rcv_para_len);
    rcv_dbg("\n rcv_para_crc32 (rcv_para_crc32 = %#x) \n", screen_head.rcv_para_crc32);
    rcv_dbg("\n rcv_xy_len (rcv_xy_len = %#x) \n", screen_head.rcv_xy_len);
    rcv_dbg("\n rcv_xy_crc32 (rcv_xy_crc32 = %#x) \n", screen_head.rcv_xy_crc32);
    return 0;
}

// Selects the current screen: its rcv_xy_offset and rcv_para_offset move the position and
// smart-debugging blocks that later reads of the package use.
u32 rcvRecovery::update_rcvScreenIDinfo(QString file, u8 i) {
    if (i >= screen_head.screen_num) return 1;
    u8 b[rcv_pack::SCREEN_INFO_SIZE];
    // With the screen file at 100, screen 1 is read at 100 + 32 + 52 = 184. The cast makes the
    // whole sum 64 bits wide.
    const unsigned long long at = static_cast<unsigned long long>(packed_file_offset(RCV_FILE_SCREEN)) +
                                  rcv_pack::SCREEN_HEAD_SIZE + rcv_pack::SCREEN_INFO_SIZE * i;
    if (read_at(file, at, b, sizeof b)) return 1;
    screen_info.config_id = le32(b);
    screen_info.net_use = le32(b + 4);
    screen_info.rcv_para_offset = le32(b + 36);
    screen_info.rcv_para_len = le32(b + 40);
    screen_info.rcv_xy_offset = le32(b + 44);
    screen_info.rcv_xy_len = le32(b + 48);
    rcv_dbg("\nscreen%d --config id = %#x \n", i, screen_info.config_id);
    rcv_dbg("\nscreen%d --net use = %#x \n", i, screen_info.net_use);
    rcv_dbg("\nscreen%d --rcv_para_offset = %#x \n", i, screen_info.rcv_para_offset);
    rcv_dbg("\nscreen%d --rcv_para_len = %#x \n", i, screen_info.rcv_para_len);
    rcv_dbg("\nscreen%d --rcv_xy_offset = %#x \n", i, screen_info.rcv_xy_offset);
    rcv_dbg("\nscreen%d --rcv_xy_len = %#x \n", i, screen_info.rcv_xy_len);
    return 0;
}

// A scan drops the position file's offset but still adds rcv_xy_offset, so a value left from a
// package screen would shift the block unless init_para cleared it.
unsigned long long rcvRecovery::xy_block_start(bool scan) const {
    const unsigned long long x = scan ? 0 : packed_file_offset(RCV_FILE_XY);
    return x + screen_info.rcv_xy_offset;
}

// For a scan the block follows the 16-byte head, whatever screen_info holds.
unsigned long long rcvRecovery::smart_block_start(bool scan) const {
    if (scan) return rcv_pack::FILE_HEAD_SIZE;
    return static_cast<unsigned long long>(packed_file_offset(RCV_FILE_SMART_DEBUG)) +
           screen_info.rcv_para_offset;
}

u32 rcvRecovery::update_rcvXYscreenNetnum(QString file) {
    u8 b[2];
    if (read_at(file, xy_block_start(false), b, sizeof b)) return 1;
    screen_net_num = le16(b);
    rcv_dbg("\n screen_net_num = %d \n", screen_net_num);
    return 0;
}

u32 rcvRecovery::update_rcvXYscreenNetpara(QString file, u8 n) {
    u8 b[rcv_pack::NET_PARA_SIZE];
    const unsigned long long at =
        xy_block_start(false) + rcv_pack::BLOCK_HEAD_SIZE + rcv_pack::NET_PARA_SIZE * n;
    if (read_at(file, at, b, sizeof b)) return 1;
    // Checked in a local before any field is set, so a refused net leaves net_para describing the
    // previous one.
    const u16 ledx = le16(b);
    if (ledx >= rcv_pack::NET_LEDX_LIMIT) {
        refuse(file, QString("net %1 names output port %2, beyond the %3 ports")
                         .arg(n).arg(ledx).arg(rcv_pack::NET_LEDX_LIMIT));
        return 1;
    }
    net_para.net_ledx = ledx;
    net_para.net_rcv_num = le16(b + 2);
    net_para.net_para_offset = le32(b + 4);
    net_para.net_para_len = le32(b + 8);
    rcv_dbg("\n net_index%d --net_ledx = %#x \n", n, net_para.net_ledx);
    rcv_dbg("\n net_index%d --net_para_len = %#x \n", n, net_para.net_para_len);
    rcv_dbg("\n net_index%d --net_para_offset = %#x \n", n, net_para.net_para_offset);
    rcv_dbg("\n net_index%d --net_rcv_num = %#x \n", n, net_para.net_rcv_num);
    return 0;
}

// Card blocks vary in length and have no index, so the block of card c is found by walking over
// those before it. Needs net_para of the wanted net; sets rcv_block_offset and rcv_operate_times
// together for update_rcvXYrcvOperatepara.
u32 rcvRecovery::update_rcvXYrcvOperateTimes(QString file, u8 c, bool scan) {
    if (c >= net_para.net_rcv_num) {
        refuse(file, QString("card %1 of a net of %2 cards").arg(c).arg(net_para.net_rcv_num)
                         );
        return 1;
    }
    const unsigned long long net = xy_block_start(scan) + net_para.net_para_offset;
    unsigned long long block = 0;
    // Ends at card c or at the first failed read, so a damaged count cannot keep it running.
    for (unsigned i = 0;; ++i) {
        u8 b[2];
        if (read_at(file, net + block, b, sizeof b)) return 1;
        const u16 times = le16(b);
        if (i == c) {
            // At most 255 blocks of 4 + 18 * 65535 bytes are skipped, about 301 million, so the
            // cast loses nothing.
            rcv_block_offset = static_cast<u32>(block);
            rcv_operate_times = times;
            rcv_dbg("\n rcv_operate_times = %d \n", rcv_operate_times);
            return 0;
        }
        // With counts 2 and 1 in the first two cards, card 1 starts at 4 + 36 = 40 and card 2 at
        // 40 + 4 + 18 = 62.
        block += rcv_pack::BLOCK_HEAD_SIZE + rcv_pack::OPERATE_PARA_SIZE * times;
    }
}

// Shared by both record readers, which differ only in how they reach the record's position. Type
// and target are stored unchecked, for the code that runs the operation to judge.
u32 rcvRecovery::read_operate_para(const QString& file, unsigned long long at, const char* head) {
    u8 b[rcv_pack::OPERATE_PARA_SIZE];
    if (read_at(file, at, b, sizeof b)) return 1;
    operate_para.offset = le32(b);
    operate_para.dataLen = le32(b + 4);
    operate_para.targetAddr = le32(b + 8);
    operate_para.timeticks = le32(b + 12);
    operate_para.type = b[16];
    operate_para.target = b[17];
    rcv_dbg("%s", head);
    // Printed as high and low half, because %x takes only 32 bits.
    rcv_dbg("\t fseek_offset = %#x , %#x \n ", static_cast<u32>(at >> 32), static_cast<u32>(at));
    rcv_dbg("\t offset        = %#x \n", operate_para.offset);
    rcv_dbg("\t dataLen       = %#x \n", operate_para.dataLen);
    rcv_dbg("\t targetAddr    = %#x \n", operate_para.targetAddr);
    rcv_dbg("\t timeticks     = %#x \n", operate_para.timeticks);
    rcv_dbg("\t type          = %#x \n", operate_para.type);
    rcv_dbg("\t target        = %#x \n", operate_para.target);
    rcv_dbg("%s\n", operateTypeName(operate_para.type));
    rcv_dbg("%s\n", operateTargetName(operate_para.target));
    return 0;
}

u32 rcvRecovery::update_rcvXYrcvOperatepara(QString file, u8 k, bool scan) {
    // rcv_operate_times is shared with the smart-debugging reader, so the count must come from the
    // latest update_rcvXYrcvOperateTimes call for this card.
    if (k >= rcv_operate_times) return 1;
    const unsigned long long at = xy_block_start(scan) + net_para.net_para_offset +
                                  rcv_pack::BLOCK_HEAD_SIZE + rcv_block_offset +
                                  rcv_pack::OPERATE_PARA_SIZE * k;
    return read_operate_para(file, at, "\t operate_deal_para(xy) ....\n");
}

// Overwrites the rcv_operate_times of a card, so reading of card records has to start again from
// its own count afterwards.
u32 rcvRecovery::update_smartDebugingOperateTimes(QString file, bool scan) {
    const unsigned long long at = smart_block_start(scan);
    rcv_dbg("\t fseek_offset  = %#x \n", static_cast<u32>(at));
    u8 b[2];
    if (read_at(file, at, b, sizeof b)) {
        rcv_dbg("\n can not open the file ");
        return 1;
    }
    rcv_operate_times = le16(b);
    rcv_dbg("\n rcv_operate_times = %d \n", rcv_operate_times);
    return 0;
}

u32 rcvRecovery::update_smartDebugingOperatepara(QString file, u8 k, bool scan) {
    if (k >= rcv_operate_times) return 1;
    const unsigned long long at =
        smart_block_start(scan) + rcv_pack::BLOCK_HEAD_SIZE + rcv_pack::OPERATE_PARA_SIZE * k;
    return read_operate_para(file, at, "\t operate_deal_para(smart_debug) ....\n");
}

// The offset counts from the start of the file, whereas a record's own offset counts from its
// block. buf must have room for n bytes.
u32 rcvRecovery::update_rcvOperatedata(QString file, u32 offset, u8* buf, u16 n) {
    return read_at(file, offset, buf, n);
}

u32 rcvRecovery::update_rcvDealData(QString file, u8* buf, u32* n, u32 size) {
    // read_at does not know the size of buf, so this check is what keeps a large dataLen from
    // writing past it. On failure *n keeps its value.
    if (operate_para.dataLen > size) {
        refuse(file, QString("record data of %1 bytes does not fit %2 bytes")
                         .arg(operate_para.dataLen).arg(size));
        return 1;
    }
    if (read_at(file, operate_para.offset, buf, operate_para.dataLen)) return 1;
    *n = operate_para.dataLen;
    return 0;
}

u32 rcvRecovery::update_rcvXYHead(QString file) {
    u8 b[rcv_pack::FILE_HEAD_SIZE];
    if (read_at(file, packed_file_offset(RCV_FILE_XY), b, sizeof b)) return 1;
    std::copy(b, b + sizeof b, xy_head);
    return 0;
}

u32 rcvRecovery::update_smartDebugingHead(QString file) {
    u8 b[rcv_pack::FILE_HEAD_SIZE];
    // A scan file stands alone, so its head is at 0 and no packed-file table is needed.
    if (read_at(file, 0, b, sizeof b)) return 1;
    std::copy(b, b + sizeof b, scan_head);
    return 0;
}
