// The 4G cloud module's text commands (command group 0xC4). A request body
// carries a command code at byte 10 and one line of ASCII text from byte 11,
// ended by LF (file data of a sendFileData request follows that LF); the
// reply carries a status byte, the request's code and a line of text back.
//
// The handlers keep the cloud properties (device id, CA file name, server
// address and port) in /data/configs/cloud_barcode, take a CA certificate from
// the cloud into /data/configs/cloud_cafile, and answer the module's link,
// online and verification queries. Every scan of the text is bounded by the
// body: a text without LF or NUL ends at the body's end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/lock_rank.h"

// The cloud properties, as get_4G_property leaves them; read and written
// only under g_4G_mutex, as is g_4G_RAM.
constexpr size_t G_4G_PROPERTY_SIZE = 132;
namespace cloud_prop {
constexpr unsigned DEVICE_ID_TEXT = 0;    // 24 upper-case hex characters, 0 at 24
constexpr unsigned DEVICE_ID_TEXT_LEN = 24;
constexpr unsigned DEVICE_ID = 25;        // 12 bytes
constexpr unsigned DEVICE_ID_LEN = 12;
constexpr unsigned CA_FILE_NAME = 37;     // 28 characters, 0 at 65
constexpr unsigned CA_FILE_NAME_LEN = 28;
constexpr unsigned CA_TYPE = 67;
constexpr unsigned SERVER_ADDRESS = 68;   // 4 octets, first octet first
constexpr unsigned ICCID = 72;            // 20 characters, 0 at 92
constexpr unsigned ICCID_LEN = 20;
constexpr unsigned IMSI = 93;             // 15 characters, 0 at 108
constexpr unsigned IMSI_LEN = 15;
constexpr unsigned IMEI = 109;            // 15 characters, 0 at 124
constexpr unsigned IMEI_LEN = 15;
constexpr unsigned SERVER_PORT = 126;     // u16
constexpr unsigned VERSION = 128;         // u32
}  // namespace cloud_prop
extern unsigned char g_4G_property[G_4G_PROPERTY_SIZE];
// A leaf: held while the property file is read and taken in and while the
// blocks are copied, never across a store of the file (a setProperty
// stores it under Utils::_file_deal_mutex and takes this lock after), so a
// transport's status read never waits for a file's store.
extern lock_rank::Mutex g_4G_mutex;
// Bytes of the CA file received so far.
extern unsigned int g_4gsendfile_len;

class message_deal_4g {
public:
    // Answers one group 0xC4 body in place. length: the body's bytes before
    // its check byte; capacity: the bytes of the buffer behind body. Returns
    // the reply length N counted from byte 10 (0: no room for a reply).
    int message_deal_4G(unsigned char* body, unsigned int length, size_t capacity);
    // Whether the request waits for slow work: a setProperty and a file's
    // end write and sync a file.
    static bool text_waits(const unsigned char* body, unsigned int length);

    // Reads /data/configs/cloud_barcode into g_4G_property and takes the
    // module's own values from g_4G_RAM: 0 when at least one property was
    // read and no unknown key met, else 1. With `copy`, the block as read is
    // left there too: g_4G_property is read and written only under
    // g_4G_mutex, so a reader on another thread takes the copy. The file is
    // read whole at one open: a store that replaces it meanwhile is read
    // before or after, never mixed.
    static int get_4G_property(unsigned char* copy = nullptr);

    // Kept for the module's send path; nothing uses it.
    void Message_4G_send(unsigned int, unsigned int) {}

    // The request text: from body byte 11 to the body's end (or a NUL).
    struct Text {
        const char* data;
        size_t len;
    };
    // Handlers: write the reply text (at most REPLY_MAX bytes) and its length.
    using Handler = int (message_deal_4g::*)(const Text& text, char* reply, int* reply_len);
    static constexpr int REPLY_MAX = 512;

    int cloudChecklink(const Text& text, char* reply, int* reply_len);
    int cloudSetProperty(const Text& text, char* reply, int* reply_len);
    int cloudGetProperty(const Text& text, char* reply, int* reply_len);
    int cloudSendFile(const Text& text, char* reply, int* reply_len);
    int cloudSendFileData(const Text& text, char* reply, int* reply_len);
    int cloudSendFileEnd(const Text& text, char* reply, int* reply_len);
    int cloudSendFileCancel(const Text& text, char* reply, int* reply_len);
    int cloudRecvFile(const Text& text, char* reply, int* reply_len);
    int cloudRecvFileData(const Text& text, char* reply, int* reply_len);
    int cloudRecvFileEnd(const Text& text, char* reply, int* reply_len);
    int cloudRecvFileCancel(const Text& text, char* reply, int* reply_len);
    int cloudCheckOnline(const Text& text, char* reply, int* reply_len);
    int cloudVerifyCA(const Text& text, char* reply, int* reply_len);
};
