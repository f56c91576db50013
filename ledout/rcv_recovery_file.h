// Reader of the two package formats run against the LED receiving cards:
// the recovery package (the one file of /data/rcvrecovery) and the
// smart-debugging (scan) file (/data/smartmapping or a stick under
// /mnt/usb1/). It lists the package folders and reads one fixed-layout piece
// of a package at a time into its fields, where the recovery machine and the
// operation executor of the FPGA manager take them. It sends nothing.
//
// Every number in the files is little-endian. Recovery package:
//   head (4 bytes): byte 3 = number of packed files (at most 6)
//   packed-file table at 4, 12 bytes an entry: type, 3 unused, u32 length,
//     u32 offset (type 10 screen file, 11 position file, 12 smart-debugging)
//   screen file at S: 32-byte screen head, then 52 bytes of ID info a screen
//   position file at X: 16-byte head; screen block at X + rcv_xy_offset:
//     u16 net count, 2 unused, 12 bytes a net (u16 net_ledx, u16 card count,
//     u32 net_para_offset, u32 net_para_len); net block at
//     N = X + rcv_xy_offset + net_para_offset: card blocks one after another
//     (u16 operation count, 2 unused, 18-byte records); record data at N + offset
//   smart-debugging block: u16 operation count, 2 unused, 18-byte records;
//     data at block start + offset (package: block at D + rcv_para_offset)
// Scan file: 16-byte head, then a smart-debugging block at 16.
// Operation record (18 bytes): u32 data offset, u32 dataLen, u32 targetAddr,
//   u32 timeticks, u8 type, u8 target.
//
// Guards against a damaged or hostile package: every read must be whole and
// lie inside the file (offsets are summed in 64 bits), the packed-file table
// holds 6 entries and a package declaring more is refused, a net_ledx beyond
// the two FPGAs' 32 ports and a card index not below the net's card count
// are refused, and files are opened for reading only. A refused read returns
// 1 with a log line and leaves the fields as they were.
#pragma once

#include "platform/lock_rank.h"
#include <QString>
#include <QStringList>
#include <cstdint>

typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;

// Debug text of the receiving-card operations, printed while the debug
// switch is 254.
void rcv_dbg(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Packed-file types of a recovery package.
enum RcvPackedFileType : u8 {
    RCV_FILE_SCREEN = 10,
    RCV_FILE_XY = 11,
    RCV_FILE_SMART_DEBUG = 12,
};

// Operation record types and targets.
enum RcvOperateType : u8 {
    RCV_OP_WRITE = 1,
    RCV_OP_RAM2FLASH = 2,
    RCV_OP_ACTIVE_FIRMWARE = 3,
    RCV_OP_UPGRADE_RCV = 4,
    RCV_OP_RECONFIG = 5,
    RCV_OP_SLEEP = 6,
    RCV_OP_SEARCH_RXC = 7,
    RCV_OP_USER_REDEFINED = 16,
};
enum RcvOperateTarget : u8 {
    RCV_TARGET_RAM = 1,
    RCV_TARGET_REGISTER = 2,
    RCV_TARGET_FLASH = 3,
};

namespace rcv_pack {
constexpr unsigned HEAD_SIZE = 4;
constexpr unsigned MAX_PACKED_FILES = 6;
constexpr unsigned PACKED_FILE_INFO_SIZE = 12;
constexpr unsigned SCREEN_HEAD_SIZE = 32;
constexpr unsigned SCREEN_INFO_SIZE = 52;
constexpr unsigned NET_PARA_SIZE = 12;
constexpr unsigned OPERATE_PARA_SIZE = 18;
constexpr unsigned BLOCK_HEAD_SIZE = 4;        // count and 2 unused bytes
constexpr unsigned FILE_HEAD_SIZE = 16;        // head of a scan or position file
constexpr unsigned NET_LEDX_LIMIT = 32;        // 16 ports on each of the two FPGAs
constexpr char RECOVERY_DIR[] = "/data/rcvrecovery";
constexpr char SMART_DIR[] = "/data/smartmapping";
constexpr char USB_DIR[] = "/mnt/usb1/";
}  // namespace rcv_pack

struct RcvPackHead {
    u8 reserved[3] = {};
    u8 file_num = 0;
};

struct RcvPackedFileInfo {
    u8 file_type = 0;
    u32 length = 0;
    u32 offset = 0;
};

struct RcvScreenHead {
    u8 type = 0;
    u32 rcv_para_len = 0;
    u32 rcv_para_crc32 = 0;
    u32 rcv_xy_len = 0;
    u32 rcv_xy_crc32 = 0;
    u8 screen_num = 0;
};

struct RcvScreenIdInfo {
    u32 config_id = 0;
    u32 net_use = 0;
    u32 rcv_para_offset = 0;
    u32 rcv_para_len = 0;
    u32 rcv_xy_offset = 0;
    u32 rcv_xy_len = 0;
};

struct RcvNetPara {
    u16 net_ledx = 0;
    u16 net_rcv_num = 0;
    u32 net_para_offset = 0;
    u32 net_para_len = 0;
};

struct RcvOperatePara {
    u32 offset = 0;
    u32 dataLen = 0;
    u32 targetAddr = 0;
    u32 timeticks = 0;
    u8 type = 0;
    u8 target = 0;
};

class rcvRecovery {
public:
    rcvRecovery();

    QStringList recovery_files;   // file names of /data/rcvrecovery
    QStringList smart_files;      // file names of /data/smartmapping or /mnt/usb1/

    RcvPackHead pack_head;
    RcvPackedFileInfo packed_file[rcv_pack::MAX_PACKED_FILES];

    QString path;                 // the package or scan file the reads work on
    u32 operate_data_offset = 0;  // file offset of the current operation's data

    RcvScreenHead screen_head;
    RcvScreenIdInfo screen_info;  // the current screen
    RcvNetPara net_para;          // the current net
    RcvOperatePara operate_para;  // the current operation record
    u8 scan_head[rcv_pack::FILE_HEAD_SIZE] = {};
    u8 xy_head[rcv_pack::FILE_HEAD_SIZE] = {};
    u16 screen_net_num = 0;
    u32 rcv_block_offset = 0;     // current card block within its net block
    u16 rcv_operate_times = 0;    // operations of the current card or block

    // Clears the current screen's offsets and lengths.
    void init_para();

    // 0 when the folder exists; else creates it and returns 1 on success.
    static int check_file_dir(QString dir);
    // Lists the files of one of the three package folders into its list,
    // hidden ones left out; 1 when the folder does not exist.
    int get_dir_file(QString dir);
    // Copies of the two lists, taken under the lock that their replacement holds.
    QStringList recoveryFiles() const;
    QStringList smartFiles() const;

    // Reads: 0 done, 1 missing, unreadable, short or refused.
    u32 get_rcvPackedFileNum(QString file);
    u32 get_rcvPackedFileInfo(QString file, u8 i);
    u32 update_rcvScreenHead(QString file);
    u32 update_rcvScreenIDinfo(QString file, u8 i);
    u32 update_rcvXYscreenNetnum(QString file);
    u32 update_rcvXYscreenNetpara(QString file, u8 n);
    u32 update_rcvXYrcvOperateTimes(QString file, u8 c, bool scan);
    u32 update_rcvXYrcvOperatepara(QString file, u8 k, bool scan);
    u32 update_smartDebugingOperateTimes(QString file, bool scan);
    u32 update_smartDebugingOperatepara(QString file, u8 k, bool scan);
    u32 update_rcvOperatedata(QString file, u32 offset, u8* buf, u16 n);
    // Reads the current record's data; refused when dataLen exceeds size.
    u32 update_rcvDealData(QString file, u8* buf, u32* n, u32 size);
    u32 update_rcvXYHead(QString file);
    u32 update_smartDebugingHead(QString file);

    // Offset of the last kept packed file of a type; 0 when there is none.
    u32 packed_file_offset(u8 type) const;
    bool has_packed_file(u8 type) const;
    // Size of a file in bytes, -1 when it cannot be read.
    static long long file_size(QString file);
    // Whether a scan file name lies directly inside /data/smartmapping or
    // /mnt/usb1/ (no other folder, no "..").
    static bool scan_file_allowed(const QString& file);

private:
    // One read of n bytes at a file offset into buf, under the file lock;
    // 0 done, 1 when the file is missing, cannot be opened, or does not hold
    // all n bytes there.
    static u32 read_at(const QString& file, unsigned long long offset, void* buf, unsigned n);
    unsigned kept_files() const;   // table entries in use
    unsigned long long xy_block_start(bool scan) const;
    unsigned long long smart_block_start(bool scan) const;
    u32 read_operate_para(const QString& file, unsigned long long at, const char* head);

    mutable lock_rank::Mutex list_mutex_{"the package lists", lock_rank::Rank::Leaf};
};
