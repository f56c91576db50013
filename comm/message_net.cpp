// The clock (group 0x87), barcode (0xA2) and network (0xA4) commands: set
// the device's date and time, store and read the barcode, set the Ethernet
// address and TCP port, and answer the PC's search and device information.
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "comm/frame_body.h"
#include "comm/k58_wifi_config.h"
#include "comm/message_deal.h"
#include "core/config_engine.h"
#include "core/global.h"
#include "core/qevrampara.h"
#include "core/utils.h"
#include "platform/pf.h"

namespace {

using frame_body::answer;
using frame_body::STATUS_DONE;
using frame_body::STATUS_REFUSED;
// Byte 10 of the body, where a request's payload starts and where the reply's payload is written
// too. The handlers answer in the request's own buffer, so whatever is still needed from the
// request must be taken before the reply is written over it.
constexpr unsigned DATA = frame_body::DATA;

// ---- clock: bytes 10-16 year % 100, century, month, day, hour, minute,
// second, each two BCD digits ----
constexpr unsigned CLOCK_FIELDS = 7;
// One past the last clock byte: 10 + 7 = 17, the smallest length that holds all seven fields.
constexpr unsigned CLOCK_END = DATA + CLOCK_FIELDS;

// The high nibble counts tens and the low nibble ones: 0x59 gives 5 * 10 + 9 = 59.
int fromBcd(uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); }

// ---- barcode: byte 10 sub-code; set: 11-12 L = text bytes + 2, text from 13 ----
constexpr unsigned SUB_CODE = DATA;
// The smallest length with a sub-code in it, 11. The lanes and the group dispatchers compare
// against it before they read body[SUB_CODE].
constexpr unsigned SUB_END = DATA + 1;
constexpr uint8_t SUB_SET_BARCODE = 30;
constexpr uint8_t SUB_READ_BARCODE = 31;
constexpr unsigned BARCODE_LEN = 11;
constexpr unsigned BARCODE_TEXT = 13;
// The length field counts two bytes more than the text, in the set request and in the read reply
// alike: a text of 5 bytes has L = 7.
constexpr unsigned BARCODE_LEN_EXTRA = 2;
constexpr uint8_t BARCODE_STORED = 0;
constexpr uint8_t BARCODE_DIFFERENT = 2;
constexpr uint8_t BARCODE_NO_TEXT = 5;
constexpr unsigned BARCODE_SETTLE_US = 100000;
constexpr unsigned BARCODE_READ_HEADER = 4;   // 0, 31, u16 L + 2

// ---- network: byte 10 sub-code ----
constexpr uint8_t SUB_SET_ADDRESS = 1;
constexpr uint8_t SUB_SEARCH = 3;
constexpr uint8_t SUB_DEVICE_INFO = 16;
// Set address: 14-17 address, 18-21 netmask, 22-25 gateway, 26-27 TCP port.
constexpr unsigned SET_IP = 14;
constexpr unsigned SET_MASK = 18;
constexpr unsigned SET_GATEWAY = 22;
constexpr unsigned SET_PORT = 26;
constexpr unsigned SET_END = 28;

// A field of a reply: `bytes` bytes at body offset `at` made from a text.
enum class Text { Dotted, Mac, Number, Utf8 };
// `at` counts from the start of the body, not from DATA, so the offsets below can be used as they
// stand.
struct TextField {
    unsigned at;
    unsigned bytes;
    Text kind;
};

// Search reply (25 bytes from offset 10).
constexpr int SEARCH_N = 25;
const uint8_t kSearchHead[] = {0, SUB_SEARCH, 22, 0, 0};
// The fields follow the five head bytes without a gap: 15 + 6 = 21, then 25, 29 and 33. The port
// ends at byte 34, which is the last of the 25 bytes counted from 10.
constexpr unsigned SEARCH_MAC = 15, SEARCH_IP = 21, SEARCH_MASK = 25, SEARCH_GATEWAY = 29, SEARCH_PORT = 33;

// Device information reply: without the WiFi manager up to offset 217
// (N = 208), with it up to offset 378 (N = 369).
constexpr int INFO_N_WIRED = 208;
constexpr int INFO_N_WIFI = 369;
// These 11 bytes fill offsets 10-20, so the barcode field at 21 follows directly. A change in
// their number must keep clear of it.
const uint8_t kInfoHead[] = {0, SUB_DEVICE_INFO, 0x74, 1, 1, 0x52, 0x8B, 15, 11, 1, 2};
constexpr unsigned INFO_BARCODE = 21, INFO_BARCODE_BYTES = 16;
constexpr unsigned INFO_PID = 37, INFO_PID_BYTES = 32;
constexpr unsigned INFO_MAC = 197, INFO_PORT = 203, INFO_IP = 205, INFO_MASK = 209, INFO_GATEWAY = 213;
constexpr unsigned INFO_WIFI_MODE = 217;
constexpr unsigned INFO_AP_MAC = 218, INFO_AP_PORT = 288, INFO_AP_IP = 290;
constexpr unsigned INFO_STA_MAC = 294, INFO_STA_PORT = 364, INFO_STA_IP = 366, INFO_STA_MASK = 370,
                   INFO_STA_GATEWAY = 374;
constexpr unsigned MAC_BYTES = 6, IP_BYTES = 4, PORT_BYTES = 2;

// Writes `text` as a field; bytes the text does not give are 0.
void putText(unsigned char* body, const TextField& f, const QString& text) {
    unsigned char* p = body + f.at;
    // Cleared first because the buffer still holds request bytes: a short or empty text would
    // otherwise leave them in the reply.
    std::memset(p, 0, f.bytes);
    switch (f.kind) {
    case Text::Dotted: {
        const QStringList parts = text.split('.');
        // Bounded by the parts as well as the field, since indexing the list past its end is not
        // allowed.
        for (unsigned i = 0; i < f.bytes && i < unsigned(parts.size()); ++i)
            p[i] = static_cast<uint8_t>(parts[int(i)].toUInt());
        break;
    }
    case Text::Mac: {
        // "AA:BB:..." one part per byte; "AABB..." two digits per byte.
        const bool split = text.contains(':');
        const QStringList parts = text.split(':');
        // No bound on the text is needed here: value() and mid() give an empty string past the
        // end, and that converts to 0. In "0A1B2C3D4E5F" byte 2 comes from mid(4, 2), "2C".
        for (unsigned i = 0; i < f.bytes; ++i)
            p[i] = static_cast<uint8_t>((split ? parts.value(int(i)) : text.mid(int(2 * i), 2)).toUInt(nullptr, 16));
        break;
    }
    case Text::Number: {
        const unsigned v = text.toUInt();
        // Low byte first, and only as many bytes as the field has: 5000 is 0x1388, so a port field
        // gets 0x88, 0x13.
        for (unsigned i = 0; i < f.bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
        break;
    }
    case Text::Utf8: {
        const QByteArray b = text.toUtf8();
        // A longer text is cut at the field's byte count. A text that fills the field has no
        // terminating 0, so the reader must go by the field's width.
        std::memcpy(p, b.constData(), std::min<size_t>(f.bytes, size_t(b.size())));
        break;
    }
    }
}

void put16(unsigned char* p, unsigned v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

QString dotted(const unsigned char* p) { return QString::asprintf("%d.%d.%d.%d", p[0], p[1], p[2], p[3]); }

bool debugOn() { return g_debugSwitch == 254; }

}  // namespace

// ---------------------------------------------------------------------------
// Clock

int message_deal::write_rtc_time(unsigned char* body, unsigned int length) {
    if (length < CLOCK_END) return answer(body, STATUS_REFUSED);
    int f[CLOCK_FIELDS];
    for (unsigned i = 0; i < CLOCK_FIELDS; ++i) f[i] = fromBcd(body[DATA + i]);
    // Bytes 0x24, 0x20 decode to 24 and 20, giving 24 + 100 * 20 = 2024.
    const int year = f[0] + 100 * f[1];
    const QString date = QStringLiteral("%1-%2-%3").arg(year).arg(f[2]).arg(f[3]);
    const QString time = QStringLiteral("%1:%2:%3").arg(f[4]).arg(f[5]).arg(f[6]);
    // `date` sets the system clock, then `hwclock -wu` copies it to the hardware clock, kept in
    // UTC, so that the time outlasts a power-off. The fields are ints by now, so only decimal
    // numbers are put into the command line.
    Utils::system_mutex(QStringLiteral("date \"%1 %2\";hwclock -wu").arg(date, time));
    return answer(body, STATUS_DONE);
}

// ---------------------------------------------------------------------------
// Barcode

// The sets store their items and run shell commands ("sync", the address's
// own).
message_deal::Lane message_deal::barcode_lane(const unsigned char* body, unsigned int length) {
    // The length is tested first, as a short frame has no sub-code to look at. Reading the barcode
    // only copies a string from memory and needs no lane.
    return length >= SUB_END && body[SUB_CODE] == SUB_SET_BARCODE ? Lane::Shell : Lane::None;
}

message_deal::Lane message_deal::network_lane(const unsigned char* body, unsigned int length) {
    // Search and device information run no shell command, so they stay outside the shell lane.
    return length >= SUB_END && body[SUB_CODE] == SUB_SET_ADDRESS ? Lane::Shell : Lane::None;
}

int message_deal::barcode_group(unsigned char* body, unsigned int length) {
    // The return value is the number of reply bytes from offset 10. Without a known sub-code it is
    // 0 and the body is left as it came.
    if (length < SUB_END) return 0;
    switch (body[SUB_CODE]) {
    case SUB_SET_BARCODE: return set_barcode(body, length);
    case SUB_READ_BARCODE: return read_barcode(body, length);
    default: return 0;
    }
}

int message_deal::set_barcode(unsigned char* body, unsigned int length) {
    // Writes bytes 10 and 11, and 11 is also the low end of the request's length field; each path
    // therefore calls it last.
    const auto reply = [body](uint8_t status) {
        body[DATA] = status;
        body[DATA + 1] = SUB_SET_BARCODE;
        return 2;
    };
    // Length 13 guarantees that both bytes of the length field at 11-12 are present.
    if (length < BARCODE_TEXT) return reply(STATUS_REFUSED);
    const unsigned L = frame_body::u16(body + BARCODE_LEN);
    // This test also keeps the subtraction below from wrapping around: L = 1 would otherwise give
    // a huge unsigned count.
    if (L <= BARCODE_LEN_EXTRA) return reply(BARCODE_NO_TEXT);
    const unsigned max = L - BARCODE_LEN_EXTRA;
    // The declared text must lie inside the frame: L = 12 means 10 text bytes, so the length must
    // be at least 13 + 10 = 23.
    if (BARCODE_TEXT + max > length) return reply(STATUS_REFUSED);
    const unsigned char* text = body + BARCODE_TEXT;
    // The text ends at its first 0 byte or at the declared count, so a zero-padded field yields
    // just the characters before the padding.
    const unsigned n = unsigned(std::find(text, text + max, 0) - text);
    const QString barcode = QString::fromLatin1(reinterpret_cast<const char*>(text), int(n));

    ConfigEngine* cfg = ConfigEngine::pInstance();
    // Not stored: refused, and the barcode in force stays.
    if (!cfg->write_config_variant(ConfigItem::Barcode, barcode)) return reply(STATUS_REFUSED);
    pf::system("sync");
    pf::usleep(BARCODE_SETTLE_US);
    // Read back from the configuration instead of taken from the request: the barcode in force is
    // what the store really holds, and the status tells the PC whether that equals what it sent.
    g_str_barcode = cfg->read_config_variant(ConfigItem::Barcode).toString();
    return reply(g_str_barcode == barcode ? BARCODE_STORED : BARCODE_DIFFERENT);
}

int message_deal::read_barcode(unsigned char* body, unsigned int /*length*/) {
    const QByteArray text = g_str_barcode.toUtf8();
    // Counted in encoded bytes, not characters: a character above 0x7F takes more than one byte in
    // UTF-8. For "ABC" n is 4 + 3 = 7 and the length field holds 5.
    const unsigned n = BARCODE_READ_HEADER + unsigned(text.size());
    // Must come before the first write, as a text that does not fit is answered with a bare status
    // instead.
    if (!fitsReply(n)) return answer(body, STATUS_REFUSED);
    body[DATA] = 0;
    body[DATA + 1] = SUB_READ_BARCODE;
    put16(body + DATA + 2, unsigned(text.size()) + BARCODE_LEN_EXTRA);
    std::memcpy(body + DATA + BARCODE_READ_HEADER, text.constData(), size_t(text.size()));
    return int(n);
}

// ---------------------------------------------------------------------------
// Network

int message_deal::net_eth_group(unsigned char* body, unsigned int length) {
    if (length < SUB_END) return 0;
    switch (body[SUB_CODE]) {
    case SUB_SET_ADDRESS: return net_ip_set(body, length);
    case SUB_SEARCH: return net_eth_search(body, length);
    case SUB_DEVICE_INFO: return get_device_info(body, length);
    default: return 0;
    }
}

int message_deal::net_ip_set(unsigned char* body, unsigned int length) {
    if (length < SET_END) return answer(body, STATUS_REFUSED);
    const unsigned port = frame_body::u16(body + SET_PORT);
    // A port of 0 would leave the device unreachable after its reboot.
    if (port == 0) return answer(body, STATUS_REFUSED);
    const QString ip = dotted(body + SET_IP);
    const QString mask = dotted(body + SET_MASK);
    const QString gateway = dotted(body + SET_GATEWAY);
    if (debugOn())
        std::printf("\n ip=%s\n mask=%s\n gateway=%s\n tcp port=%u\n", ip.toLatin1().constData(),
                    mask.toLatin1().constData(), gateway.toLatin1().constData(), port);
    // An address that did not reach the flash is neither applied nor shown:
    // after a restart the device would come back with the old one.
    ConfigEngine* cfg = ConfigEngine::pInstance();
    // The four items go in with one call, before any global changes, so a refusal leaves the
    // running address and the search reply as they were.
    if (!cfg->write_config_variants({{ConfigItem::IPAddress, ip},
                                     {ConfigItem::GateWay, gateway},
                                     {ConfigItem::SubNetMask, mask},
                                     {ConfigItem::TcpPort, port}}))
        return answer(body, STATUS_REFUSED);
    g_str_ip = ip;
    g_srt_mask = mask;
    g_str_gateway = gateway;
    g_int_tcp_port = port;
    // Taken before initIPAddress() runs, so the comparison below uses the port in force when the
    // command came, whatever that call does to g_port.
    const unsigned oldPort = g_port;
    Utils::initIPAddress();
    if (port == oldPort) {
        g_port = port;
        QevRamPara::pInstance()->test_signal(SYNC_PARA_CHANGED);
    } else {
        // The new port takes effect with the restart the GUI tick makes.
        g_port = port;
        // The tick is recorded before the flag is raised, so code that sees the flag finds the
        // start time already set.
        G_reboot_tickTicks = G_timeTicks;
        g_app_reset_flag = 1;
    }
    return answer(body, STATUS_DONE);
}

int message_deal::net_eth_search(unsigned char* body, unsigned int /*length*/) {
    // The head and the five fields together cover all 25 bytes, so no clearing is needed
    // beforehand.
    std::memcpy(body + DATA, kSearchHead, sizeof kSearchHead);
    putText(body, {SEARCH_MAC, MAC_BYTES, Text::Mac}, g_str_mac);
    putText(body, {SEARCH_IP, IP_BYTES, Text::Dotted}, g_str_ip);
    putText(body, {SEARCH_MASK, IP_BYTES, Text::Dotted}, g_srt_mask);
    putText(body, {SEARCH_GATEWAY, IP_BYTES, Text::Dotted}, g_str_gateway);
    put16(body + SEARCH_PORT, g_port);
    return SEARCH_N;
}

int message_deal::get_device_info(unsigned char* body, unsigned int /*length*/) {
    K58_WIFI_CONFIG* wifi = K58_WIFI_CONFIG::p_wifi;
    const int n = wifi ? INFO_N_WIFI : INFO_N_WIRED;
    if (!fitsReply(unsigned(n))) return answer(body, STATUS_REFUSED);
    // The layout has gaps, such as 69-196 and 224-287, that no field writes. Clearing all n bytes
    // keeps request data out of them; it must follow the size check and precede the fields.
    std::memset(body + DATA, 0, size_t(n));
    std::memcpy(body + DATA, kInfoHead, sizeof kInfoHead);
    putText(body, {INFO_BARCODE, INFO_BARCODE_BYTES, Text::Utf8}, g_str_barcode);
    // Copies a fixed 32 bytes whatever they contain, so g_pid must be at least that large.
    std::memcpy(body + INFO_PID, g_pid, INFO_PID_BYTES);
    putText(body, {INFO_MAC, MAC_BYTES, Text::Mac}, g_str_mac);
    put16(body + INFO_PORT, g_port);
    putText(body, {INFO_IP, IP_BYTES, Text::Dotted}, g_str_ip);
    putText(body, {INFO_MASK, IP_BYTES, Text::Dotted}, g_srt_mask);
    putText(body, {INFO_GATEWAY, IP_BYTES, Text::Dotted}, g_str_gateway);
    // The wired reply ends at byte 217, the place of the WiFi mode, which stays 0 here.
    if (!wifi) return n;

    // The table below holds references to this object's strings, so it must stay a named local
    // that lives until the loop has run.
    const WifiSettings s = wifi->settings();
    const struct {
        TextField field;
        const QString& text;
    } wifiFields[] = {
        {{INFO_WIFI_MODE, 1, Text::Number}, s.wifi_mode},
        {{INFO_AP_MAC, MAC_BYTES, Text::Mac}, s.ap_mac},
        {{INFO_AP_PORT, PORT_BYTES, Text::Number}, s.ap_port},
        {{INFO_AP_IP, IP_BYTES, Text::Dotted}, s.ap_ip},
        {{INFO_STA_MAC, MAC_BYTES, Text::Mac}, s.sta_mac},
        {{INFO_STA_PORT, PORT_BYTES, Text::Number}, s.sta_port},
        {{INFO_STA_IP, IP_BYTES, Text::Dotted}, s.sta_ip},
        {{INFO_STA_MASK, IP_BYTES, Text::Dotted}, s.sta_mask},
        {{INFO_STA_GATEWAY, IP_BYTES, Text::Dotted}, s.sta_gateway},
    };
    for (const auto& w : wifiFields) putText(body, w.field, w.text);
    return n;
}
