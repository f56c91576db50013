#include "message_deal_4g.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "comm/message_deal.h"
#include "core/file_store.h"
#include "core/global.h"
#include "core/logMsg.h"
#include "core/utils.h"
#include "platform/pf.h"

unsigned char g_4G_property[G_4G_PROPERTY_SIZE];
lock_rank::Mutex g_4G_mutex{"the 4G module's properties", lock_rank::Rank::Leaf};
unsigned int g_4gsendfile_len = 0;

namespace {

// ---- body layout ----
constexpr unsigned CODE = 10;        // request: command code; reply: status
constexpr unsigned TEXT = 11;        // request text; reply: the request's code
constexpr unsigned REPLY_TEXT = 12;
constexpr unsigned REPLY_FIXED = 3;  // status, code and the byte after the text
constexpr unsigned CHECK_BYTE = 1;
constexpr uint8_t STATUS_DONE = 0;
constexpr uint8_t STATUS_UNKNOWN_CODE = 5;
constexpr int UNKNOWN_CODE_REPLY_LEN = 2;
constexpr uint8_t CODE_EMPTY = 12;
// Codes that write and sync a file.
constexpr uint8_t CODE_SET_PROPERTY = 1;
constexpr uint8_t CODE_SEND_FILE_END = 5;

// ---- text scanning ----
constexpr size_t KEY_MAX = 19;
constexpr size_t VALUE_MAX = 49;
constexpr size_t VERIFY_VALUE_MAX = 199;
constexpr size_t SCAN_MAX = 2048;

// ---- files and fixed values ----
constexpr const char* kPropertyFile = "/data/configs/cloud_barcode";
constexpr const char* kCaFile = "/data/configs/cloud_cafile";
constexpr uint8_t PROPERTY_MARK = 0xAA;
constexpr unsigned PROPERTY_HEADER = 3;
constexpr unsigned PROPERTY_TEXT_MAX = 256;
constexpr uint8_t RAM_4G_MARK = 0xAA;
constexpr unsigned RAM_4G_VERSION = 1;   // 4 bytes of BCD
constexpr unsigned RAM_4G_ICCID = 5;
constexpr unsigned RAM_4G_IMSI = 25;
constexpr unsigned RAM_4G_IMEI = 40;
constexpr unsigned kDeviceType = 0x8B52;
constexpr int kFileId = 101;
constexpr const char* kCertName = "7c3e91a0d4b25f68e0a1c9d3.cert";
constexpr int kRecvFileLen = 6888;
constexpr const char* kRecvCrc32 = "5d0c97e2";
constexpr int kRecvOffsetMax = 500;
constexpr int kRecvBlockLen = 715;
constexpr const char* kVerifyCode = "quietorangebox";
constexpr int kSendFileMax = 32768;
constexpr int kSendBlockMax = 1499;
constexpr unsigned kFileSettleUs = 100000;

// ---- error texts ----
constexpr const char* kInvalidProperty = "Invalid property.";
constexpr const char* kInvaildProperty = "Invaild property.";
constexpr const char* kFileCreateFailed = "file create failed.";
constexpr const char* kFileExists = "file already exist.";
constexpr const char* kNoSpace = "Not enough space.";
constexpr const char* kBadFileId = "Invaild file ID.";
constexpr const char* kBadFileIdRecvCancel = "File ID is invalid.";
constexpr const char* kBadOffset = "Invaild offset.";
constexpr const char* kBadLength = "Invaild file length.";
constexpr const char* kLengthMismatch = "File length mismatch.";
constexpr const char* kNoFile = "File not exist.";
constexpr const char* kCrcMismatch = "CRC32 mismatch.";
constexpr const char* kNoCaFile = "Not find CA file.";

void dbg(const char* fmt, ...) {
    if (g_debugSwitch != 254) return;
    va_list ap;
    va_start(ap, fmt);
    std::vprintf(fmt, ap);
    va_end(ap);
}

// The reply text under construction, bounded by the reply buffer.
class Reply {
public:
    Reply(char* buf, int* len) : buf_(buf), len_(len) { *len_ = 0; }
    void set(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        va_list ap;
        va_start(ap, fmt);
        const int n = std::vsnprintf(buf_, message_deal_4g::REPLY_MAX, fmt, ap);
        va_end(ap);
        *len_ = n < 0 ? 0 : std::min(n, message_deal_4g::REPLY_MAX - 1);
    }
    // Appends when it fits with `reserve` bytes left over; false otherwise.
    bool append(const std::string& s, int reserve) {
        if (*len_ + int(s.size()) + reserve > message_deal_4g::REPLY_MAX - 1) return false;
        std::memcpy(buf_ + *len_, s.data(), s.size());
        *len_ += int(s.size());
        return true;
    }
    void error(const char* name, int code, const char* text) {
        set("%s %d extLength:%d\r\n%s", name, code, int(std::strlen(text)), text);
    }
    void fileId(const char* name) { set("%s 200 fileID:%d\r\n", name, kFileId); }
    void bare(const char* name) { set("%s", name); }
    bool empty() const { return *len_ == 0; }

private:
    char* buf_;
    int* len_;
};

struct Pair {
    std::string key;
    std::string value;
};

// Reads "key:value" pairs (or keys only) of a text, as the module sends
// them: a key is lower-cased and ends at ':' (keys only: at CR or a blank) or
// with its 20th character; a value ends at CR or a blank or with the
// character after its longest length; LF ends the text when lfEnds is set,
// NUL and the end of the buffer always; at most SCAN_MAX characters are read.
class PairScanner {
public:
    PairScanner(const char* p, size_t len, size_t valueMax, bool keysOnly, bool lfEnds)
        : p_(p), len_(std::min(len, SCAN_MAX)), valueMax_(valueMax), keysOnly_(keysOnly), lfEnds_(lfEnds) {}

    // The next complete pair; false at the end of the text.
    bool next(Pair* out) {
        std::string key, value;
        bool inValue = false;
        while (pos_ < len_) {
            const char c = p_[pos_];
            if (c == '\0') {
                len_ = pos_;
                break;
            }
            ++pos_;
            if (c == '\n' && lfEnds_) {
                sawLf_ = true;
                len_ = pos_;
                break;
            }
            if (!inValue) {
                const bool ends = key.size() == KEY_MAX || (keysOnly_ ? (c == '\r' || c == ' ') : c == ':');
                if (!ends) {
                    key += char(std::tolower(static_cast<unsigned char>(c)));
                } else if (keysOnly_) {
                    *out = {key, {}};
                    return true;
                } else {
                    inValue = true;
                }
            } else if (value.size() == valueMax_ || c == '\r' || c == ' ') {
                *out = {key, value};
                return true;
            } else {
                value += c;
            }
        }
        return false;
    }
    // Characters read (the ending LF included).
    size_t consumed() const { return pos_; }
    bool sawLf() const { return sawLf_; }

private:
    const char* p_;
    size_t len_;
    size_t pos_ = 0;
    size_t valueMax_;
    bool keysOnly_;
    bool lfEnds_;
    bool sawLf_ = false;
};

// Where the scan starts: the second character after the keyword (found
// anywhere in the text up to its first NUL, ignoring case); npos when absent.
size_t scanStart(const message_deal_4g::Text& t, const char* keyword) {
    const size_t n = strnlen(t.data, t.len);
    const size_t k = std::strlen(keyword);
    for (size_t i = 0; i + k <= n; ++i)
        if (strncasecmp(t.data + i, keyword, k) == 0) return std::min(i + k + 1, t.len);
    return std::string::npos;
}

// How one pair of a request was taken.
enum class Take { Handled, Unknown, Stop };

// A request's pairs run through `take`, as far as they go.
struct Run {
    bool found = false;   // the keyword was there
    int handled = 0;
    Take last = Take::Handled;
    size_t textStart = 0;   // first scanned character, from the text's start
    size_t textLen = 0;     // characters scanned (the ending LF included)
    bool lf = false;
    bool stopped() const { return last != Take::Handled; }
};

Run runPairs(const message_deal_4g::Text& t, const char* keyword, size_t valueMax, bool keysOnly,
             const std::function<Take(const Pair&)>& take) {
    Run run;
    const size_t start = scanStart(t, keyword);
    if (start == std::string::npos) return run;
    run.found = true;
    run.textStart = start;
    PairScanner sc(t.data + start, t.len - start, valueMax, keysOnly, true);
    Pair p;
    while (sc.next(&p)) {
        run.last = take(p);
        if (run.last != Take::Handled) break;
        ++run.handled;
    }
    run.textLen = sc.consumed();
    run.lf = sc.sawLf();
    return run;
}

// The ending shared by the file commands: nothing more to do after a refusal
// (the reply is set), the bare name for an unknown key or no key at all,
// else `done` writes the success.
void finish(const Run& run, Reply& r, const char* name, const std::function<void()>& done) {
    if (!run.found) return;   // empty text
    if (run.last == Take::Stop) return;
    if (run.last == Take::Unknown || run.handled == 0) {
        r.bare(name);
        return;
    }
    done();
}

// A decimal number of the text, as the module writes it: digits only (no
// sign, no blank, not empty), checked against `max` digit by digit, so that
// no value, however long, overflows.
enum class Num { Ok, NotANumber, TooLarge };
Num decimal(const std::string& v, uint64_t max, uint64_t* out) {
    if (v.empty()) return Num::NotANumber;
    uint64_t n = 0;
    bool tooLarge = false;
    for (const char c : v) {
        if (c < '0' || c > '9') return Num::NotANumber;
        const unsigned d = unsigned(c - '0');
        if (n > max / 10 || (n == max / 10 && d > max % 10)) tooLarge = true;
        if (!tooLarge) n = n * 10 + d;
    }
    if (tooLarge) return Num::TooLarge;
    *out = n;
    return Num::Ok;
}
bool number(const std::string& v, uint64_t max, uint64_t* out) { return decimal(v, max, out) == Num::Ok; }

bool isFileId(const std::string& v) {
    uint64_t id = 0;
    return number(v, kFileId, &id) && id == kFileId;
}

// A pair whose value must pass: handled, or a refusal with `code` and `text`.
Take require(bool ok, Reply& r, const char* name, int code, const char* text) {
    if (ok) return Take::Handled;
    r.error(name, code, text);
    return Take::Stop;
}

// A pair that must name the file id.
Take takeFileId(const Pair& p, Reply& r, const char* name, const char* text) {
    return require(isFileId(p.value), r, name, 330, text);
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = char(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : 0;
}

// How one pair was taken as a property.
enum class Prop { Stored, NoProperty, BadValue };

// Stores one property into `prop`. A value that does not read as its
// property (a server port that is no number up to 65535) leaves the
// property as it was.
Prop applyProperty(unsigned char* prop, const Pair& p) {
    using namespace cloud_prop;
    const std::string& v = p.value;
    if (p.key == "deviceid") {
        std::memset(prop + DEVICE_ID, 0, DEVICE_ID_LEN);
        std::memset(prop + DEVICE_ID_TEXT, 0, DEVICE_ID_TEXT_LEN + 1);
        for (size_t i = 0; i < DEVICE_ID_LEN && 2 * i + 1 < v.size(); ++i)
            prop[DEVICE_ID + i] = static_cast<unsigned char>(hexValue(v[2 * i]) << 4 | hexValue(v[2 * i + 1]));
        for (size_t i = 0; i < DEVICE_ID_TEXT_LEN && i < v.size(); ++i)
            prop[DEVICE_ID_TEXT + i] = static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(v[i])));
    } else if (p.key == "cafilename") {
        std::memset(prop + CA_FILE_NAME, 0, CA_FILE_NAME_LEN + 1);
        std::memcpy(prop + CA_FILE_NAME, v.data(), std::min<size_t>(v.size(), CA_FILE_NAME_LEN));
    } else if (p.key == "catype") {
        prop[CA_TYPE] = 0;
    } else if (p.key == "serveraddress") {
        // Four parts, each ended by '.', the value's end or its third digit
        // (at most 999, kept as a byte); a missing part reads 0.
        constexpr int kOctetDigits = 3;
        size_t at = 0;
        for (unsigned octet = 0; octet < 4; ++octet) {
            unsigned n = 0;
            for (int digits = 0; digits < kOctetDigits && at < v.size() && std::isdigit(uint8_t(v[at])); ++digits)
                n = n * 10 + unsigned(v[at++] - '0');
            prop[SERVER_ADDRESS + octet] = static_cast<unsigned char>(n);
            if (at < v.size() && v[at] == '.') ++at;
        }
    } else if (p.key == "serverport") {
        uint64_t port = 0;
        if (!number(v, 0xFFFF, &port)) return Prop::BadValue;
        prop[SERVER_PORT] = static_cast<unsigned char>(port & 0xFF);
        prop[SERVER_PORT + 1] = static_cast<unsigned char>(port >> 8);
    } else {
        return Prop::NoProperty;
    }
    return Prop::Stored;
}

// Text field of `len` characters at `off` in the property block, up to its NUL.
std::string propText(const unsigned char* prop, unsigned off, unsigned len) {
    const char* p = reinterpret_cast<const char*>(prop + off);
    return std::string(p, strnlen(p, len));
}

// The module's own values from g_4G_RAM, when it holds its mark.
void takeModuleWindow(unsigned char* prop) {
    using namespace cloud_prop;
    if (g_4G_RAM[0] != RAM_4G_MARK) return;
    uint32_t version = 0;
    for (unsigned i = 0; i < 4; ++i) {
        const uint8_t b = g_4G_RAM[RAM_4G_VERSION + i];
        version = version * 100 + (b >> 4) * 10 + (b & 0x0F);
    }
    std::memcpy(prop + VERSION, &version, sizeof version);
    const struct {
        unsigned from, to, len;
    } texts[] = {{RAM_4G_ICCID, ICCID, ICCID_LEN}, {RAM_4G_IMSI, IMSI, IMSI_LEN}, {RAM_4G_IMEI, IMEI, IMEI_LEN}};
    for (const auto& t : texts) {
        std::memcpy(prop + t.to, g_4G_RAM + t.from, t.len);
        prop[t.to + t.len] = 0;
    }
}

// Takes the properties of a stored text into `prop` as the reader of the
// property file does: 0 when at least one property was read and no unknown
// key met, else 1. In the stored text LF is a key character: the final LF
// starts a key that the end of the text leaves unhandled.
int takeStoredText(const unsigned char* text, size_t len, unsigned char* prop) {
    PairScanner sc(reinterpret_cast<const char*>(text), len, VALUE_MAX, false, false);
    Pair p;
    int handled = 0;
    // A value that does not read leaves its property as it was and the keys
    // after it are still read; an unknown key ends the text.
    while (sc.next(&p)) {
        if (applyProperty(prop, p) == Prop::NoProperty) return 1;
        ++handled;
    }
    return handled > 0 ? 0 : 1;
}

// What the property file holds, as its reader finds it.
enum class Stored {
    Unopened,   // missing, or it could not be opened
    TooLong,    // its text is longer than the reader takes
    Unmarked,   // no mark (or too short for one): no properties in it
    Text,       // a text of properties
};

// Reads the property file's text, at one open: a store that renames a new
// file over it meanwhile is read before or after, never mixed.
Stored loadStoredText(std::string* text) {
    const std::string path = pf::path(kPropertyFile);
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        dbg("\n CLOUD_BARCODE_FILE OPEN FAILED 1 ");
        return Stored::Unopened;
    }
    unsigned char buf[PROPERTY_HEADER + PROPERTY_TEXT_MAX];
    Stored stored = Stored::Text;
    const size_t got = std::fread(buf, 1, PROPERTY_HEADER, f);
    const unsigned t = got == PROPERTY_HEADER ? unsigned(buf[1]) << 8 | buf[2] : 0;
    if (got != PROPERTY_HEADER || buf[0] != PROPERTY_MARK) {
        stored = Stored::Unmarked;
    } else if (t > PROPERTY_TEXT_MAX) {
        stored = Stored::TooLong;
    } else {
        const size_t n = std::fread(buf + PROPERTY_HEADER, 1, t, f);
        text->assign(reinterpret_cast<const char*>(buf + PROPERTY_HEADER), n);
    }
    std::fclose(f);
    return stored;
}

// Reads the property file into g_4G_property and leaves a copy of the
// block in `copy`: under g_4G_mutex, so that of a read and a setProperty
// the block keeps what the later of them found in the file.
int readProperties(unsigned char* copy) {
    std::lock_guard lock(g_4G_mutex);
    std::string text;
    const Stored stored = loadStoredText(&text);
    int result = 1;
    // A file that cannot be opened, or whose text is too long to read,
    // leaves every property as it was, the module's own values too.
    if (stored == Stored::Text)
        result = takeStoredText(reinterpret_cast<const unsigned char*>(text.data()), text.size(), g_4G_property);
    if (stored == Stored::Text || stored == Stored::Unmarked) takeModuleWindow(g_4G_property);
    if (copy) std::memcpy(copy, g_4G_property, G_4G_PROPERTY_SIZE);
    return result;
}

// The pairs of a stored text that its reader takes, one for each property:
// the last pair of its key that set it (a value that does not read sets
// nothing). The reader stops at an unknown key, and so do these.
std::vector<Pair> propertyPairs(const std::string& text) {
    PairScanner sc(text.data(), text.size(), VALUE_MAX, false, false);
    unsigned char scratch[G_4G_PROPERTY_SIZE] = {};
    std::vector<Pair> pairs;
    Pair p;
    while (sc.next(&p)) {
        const Prop taken = applyProperty(scratch, p);
        if (taken == Prop::NoProperty) break;
        if (taken == Prop::BadValue) continue;
        auto same = std::find_if(pairs.begin(), pairs.end(), [&](const Pair& q) { return q.key == p.key; });
        if (same != pairs.end())
            *same = p;
        else
            pairs.push_back(p);
    }
    return pairs;
}

// The text a setProperty stores: the stored properties that the request
// does not name, each as a pair ended by CR, then the request's own text
// (which ends with its LF, so it comes last).
std::string mergedText(const std::string& stored, const std::string& request) {
    const std::vector<Pair> named = propertyPairs(request);
    std::string text;
    for (const Pair& p : propertyPairs(stored)) {
        const bool replaced = std::any_of(named.begin(), named.end(), [&](const Pair& q) { return q.key == p.key; });
        if (!replaced) text += p.key + ":" + p.value + "\r";
    }
    return text + request;
}

// Syncs what was written and gives the flash its time.
void settle() {
    Utils::system_mutex(QStringLiteral("sync"));
    pf::usleep(kFileSettleUs);
}

// Writes a file whole under the file lock, then syncs: 0 when written.
int writeWhole(const char* devicePath, const unsigned char* data, size_t len) {
    int rc;
    {
        std::lock_guard lock(Utils::_file_deal_mutex);
        rc = file_store::replace(devicePath, data, len) ? 0 : 1;
    }
    settle();
    return rc;
}

}  // namespace

// ---------------------------------------------------------------------------

int message_deal_4g::message_deal_4G(unsigned char* body, unsigned int length, size_t capacity) {
    using Entry = Handler;
    static const Entry kHandlers[] = {
        &message_deal_4g::cloudChecklink,      &message_deal_4g::cloudSetProperty,
        &message_deal_4g::cloudGetProperty,    &message_deal_4g::cloudSendFile,
        &message_deal_4g::cloudSendFileData,   &message_deal_4g::cloudSendFileEnd,
        &message_deal_4g::cloudSendFileCancel, &message_deal_4g::cloudRecvFile,
        &message_deal_4g::cloudRecvFileData,   &message_deal_4g::cloudRecvFileEnd,
        &message_deal_4g::cloudRecvFileCancel, &message_deal_4g::cloudCheckOnline,
        nullptr /* 12: empty reply */,         &message_deal_4g::cloudVerifyCA,
    };
    constexpr unsigned kCodes = sizeof kHandlers / sizeof kHandlers[0];
    if (length <= CODE || capacity < TEXT + CHECK_BYTE) return 0;
    const uint8_t code = body[CODE];
    if (code >= kCodes) {
        body[CODE] = STATUS_UNKNOWN_CODE;
        return UNKNOWN_CODE_REPLY_LEN;
    }
    char reply[REPLY_MAX];
    int replyLen = 0;
    const Text text{reinterpret_cast<const char*>(body + TEXT), length - std::min(length, TEXT)};
    if (kHandlers[code]) (this->*kHandlers[code])(text, reply, &replyLen);
    if (code == CODE_EMPTY) replyLen = 0;
    const int n = replyLen + int(REPLY_FIXED);
    if (CODE + size_t(n) + CHECK_BYTE > capacity) return 0;
    body[CODE] = STATUS_DONE;
    body[TEXT] = code;
    std::memcpy(body + REPLY_TEXT, reply, size_t(replyLen));
    body[REPLY_TEXT + replyLen] = 0;
    return n;
}

bool message_deal_4g::text_waits(const unsigned char* body, unsigned int length) {
    return length > CODE && (body[CODE] == CODE_SET_PROPERTY || body[CODE] == CODE_SEND_FILE_END);
}

int message_deal_4g::get_4G_property(unsigned char* copy) { return readProperties(copy); }

int message_deal_4g::cloudChecklink(const Text&, char* reply, int* reply_len) {
    Reply r(reply, reply_len);
    unsigned char prop[G_4G_PROPERTY_SIZE];
    if (readProperties(prop) == 0)
        r.set("checkLink 200 deviceID:%s deviceType:%#x\r\n",
              propText(prop, cloud_prop::DEVICE_ID_TEXT, cloud_prop::DEVICE_ID_TEXT_LEN).c_str(), kDeviceType);
    else
        r.set("checkLink 200 deviceType:%#x\r\n", kDeviceType);
    return 0;
}

int message_deal_4g::cloudSetProperty(const Text& text, char* reply, int* reply_len) {
    Reply r(reply, reply_len);
    unsigned char prop[G_4G_PROPERTY_SIZE] = {};
    const Run run = runPairs(text, "setproperty", VALUE_MAX, false, [&](const Pair& p) {
        return applyProperty(prop, p) == Prop::Stored ? Take::Handled : Take::Unknown;
    });
    if (!run.found || run.stopped() || run.handled == 0) {
        r.error("setProperty", 310, kInvalidProperty);
        return 0;
    }
    // The request's text: from the first scanned character through the LF.
    const std::string request(text.data + run.textStart, run.textLen);
    // The file changes under the file lock, which every setProperty takes
    // from its read of the file to its store: a request changes the
    // properties it names and keeps the others, also when another port's
    // request comes in at the same time. The properties in memory take the
    // stored text afterwards, under their own lock, which a reader holds
    // across its read of the file. The merged text is stored only in a form its
    // reader takes back: a text longer than the reader reads, or one in which
    // it meets a key the request left unread (a value of the longest length
    // ended by the LF), would cost the module its device id at the next
    // read. Refused, the file and the properties stay as they were.
    enum class Outcome { Stored, Refused, NotWritten } outcome;
    size_t t = 0;
    {
        std::lock_guard lock(Utils::_file_deal_mutex);
        std::string stored;
        if (loadStoredText(&stored) != Stored::Text) stored.clear();
        const std::string merged = mergedText(stored, request);
        t = merged.size();
        const auto* bytes = reinterpret_cast<const unsigned char*>(merged.data());
        {
            std::lock_guard copy(g_4G_mutex);
            std::memcpy(prop, g_4G_property, sizeof prop);
        }
        if (t > PROPERTY_TEXT_MAX || takeStoredText(bytes, t, prop) != 0) {
            outcome = Outcome::Refused;
        } else {
            std::vector<unsigned char> file = {PROPERTY_MARK, static_cast<unsigned char>(t >> 8),
                                               static_cast<unsigned char>(t & 0xFF)};
            file.insert(file.end(), bytes, bytes + t);
            for (size_t i = 0; i < t; ++i) dbg("%#x ", file[PROPERTY_HEADER + i]);
            dbg("\n");
            // Answered as stored only when the file holds the new text; a
            // failed write leaves the file and the properties as they were.
            outcome = file_store::replace(kPropertyFile, file.data(), file.size()) ? Outcome::Stored
                                                                                     : Outcome::NotWritten;
            // In memory as every later read of the file takes it.
            if (outcome == Outcome::Stored) {
                std::lock_guard copy(g_4G_mutex);
                std::memcpy(g_4G_property, prop, sizeof prop);
            }
        }
    }
    if (outcome == Outcome::Refused) {
        dbg("\n setProperty text of %u bytes would not read back, not stored\n", unsigned(t));
        r.error("setProperty", 310, kInvalidProperty);
        return 0;
    }
    settle();
    if (outcome == Outcome::NotWritten) {
        writeLogMsg(LOG_ERROR, std::string("4G setProperty refused: ") + kPropertyFile + " could not be written");
        r.error("setProperty", 310, kInvalidProperty);
        return 0;
    }
    r.set("setProperty 200\r\n");
    return 0;
}

int message_deal_4g::cloudGetProperty(const Text& text, char* reply, int* reply_len) {
    Reply r(reply, reply_len);
    if (scanStart(text, "getproperty") == std::string::npos) {
        r.error("getProperty", 310, kInvaildProperty);
        return 0;
    }
    unsigned char prop[G_4G_PROPERTY_SIZE];
    readProperties(prop);
    using namespace cloud_prop;
    auto u16at = [&](unsigned off) { return unsigned(prop[off] | prop[off + 1] << 8); };
    uint32_t version;
    std::memcpy(&version, prop + VERSION, sizeof version);
    auto text_ = [&](unsigned off, unsigned len) { return propText(prop, off, len); };
    char num[32];
    auto fmt = [&](const char* f, unsigned v) {
        std::snprintf(num, sizeof num, f, v);
        return std::string(num);
    };
    std::snprintf(num, sizeof num, "%d.%d.%d.%d", prop[SERVER_ADDRESS], prop[SERVER_ADDRESS + 1],
                  prop[SERVER_ADDRESS + 2], prop[SERVER_ADDRESS + 3]);
    const std::string address = num;
    struct Field {
        const char* key;
        const char* name;   // nullptr: accepted, nothing appended
        std::string value;
    };
    const Field fields[] = {
        {"deviceid", "deviceID", text_(DEVICE_ID_TEXT, DEVICE_ID_TEXT_LEN)},
        {"devicetype", "deviceType", fmt("%#x", kDeviceType)},
        {"cafilename", "caFileName", text_(CA_FILE_NAME, CA_FILE_NAME_LEN)},
        {"catype", "caType", fmt("%u", prop[CA_TYPE])},
        {"version", "version", fmt("%d", version)},
        {"serveraddress", "serverAddress", address},
        {"serverport", "serverPort", fmt("%u", u16at(SERVER_PORT))},
        {"fingermark", nullptr, {}},
        {"imei", "IMEI", text_(IMEI, IMEI_LEN)},
        {"iccid", "ICCID", text_(ICCID, ICCID_LEN)},
        {"msisdn", nullptr, {}},
        {"imsi", "IMSI", text_(IMSI, IMSI_LEN)},
    };
    constexpr int kLineEnd = 2;
    r.set("getProperty 200");
    bool full = false;
    const Run run = runPairs(text, "getproperty", VALUE_MAX, true, [&](const Pair& p) {
        for (const Field& f : fields) {
            if (p.key != f.key) continue;
            // Once a piece does not fit, the reply takes no more.
            if (f.name && !full) full = !r.append(std::string(" ") + f.name + ":" + f.value, kLineEnd);
            return Take::Handled;
        }
        return Take::Unknown;
    });
    if (run.stopped() || run.handled == 0) {
        r.error("getProperty", 310, kInvaildProperty);
        return 0;
    }
    r.append("\r\n", 0);
    return 0;
}

int message_deal_4g::cloudSendFile(const Text& text, char* reply, int* reply_len) {
    Reply r(reply, reply_len);
    const char* name = "sendFile";
    const Run run = runPairs(text, "sendfile", VALUE_MAX, false, [&](const Pair& p) {
        if (p.key == "filename") {
            return require(p.value != kCertName, r, name, 321, kFileExists);
        }
        if (p.key == "filelen") {
            uint64_t len = 0;
            const Num n = decimal(p.value, kSendFileMax - 1, &len);
            if (n == Num::NotANumber) return require(false, r, name, 320, kFileCreateFailed);
            return require(n == Num::Ok, r, name, 322, kNoSpace);
        }
        return p.key == "overwrite" ? Take::Handled : Take::Unknown;
    });
    if (!run.found) {
        r.error(name, 320, kFileCreateFailed);
        return 0;
    }
    finish(run, r, name, [&] {
        std::memset(fileBuf_varko, 0, FILE_BUF_VARKO_SIZE);
        g_4gsendfile_len = 0;
        r.fileId(name);
    });
    return 0;
}

int message_deal_4g::cloudSendFileData(const Text& text, char* reply, int* reply_len) {
    Reply r(reply, reply_len);
    const char* name = "sendFileData";
    const uint64_t size = FILE_BUF_VARKO_SIZE;
    bool hasOffset = false;
    uint64_t offset = 0, extLength = 0;
    const Run run = runPairs(text, "sendfiledata", VALUE_MAX, false, [&](const Pair& p) {
        if (p.key == "fileid") return takeFileId(p, r, name, kBadFileId);
        if (p.key == "offset") {
            hasOffset = true;
            return require(number(p.value, size, &offset), r, name, 331, kBadOffset);
        }
        if (p.key == "extlength") {
            return require(number(p.value, kSendBlockMax, &extLength), r, name, 332, kBadLength);
        }
        return Take::Unknown;
    });
    finish(run, r, name, [&] {
        // The block must land inside the buffer and come whole with the
        // request (both values are at most `size` here: no sum can overflow).
        if (!hasOffset || offset > size || extLength > size - offset) {
            r.error(name, 331, kBadOffset);
            return;
        }
        const size_t dataAt = run.textStart + run.textLen;
        if ((extLength > 0 && !run.lf) || dataAt > text.len || extLength > text.len - dataAt ||
            g_4gsendfile_len > size || extLength > size - g_4gsendfile_len) {
            r.error(name, 332, kBadLength);
            return;
        }
        std::memcpy(fileBuf_varko + offset, text.data + dataAt, size_t(extLength));
        g_4gsendfile_len += unsigned(extLength);
        r.fileId(name);
    });
    return 0;
}

int message_deal_4g::cloudSendFileEnd(const Text& text, char* reply, int* reply_len) {
    Reply r(reply, reply_len);
    const char* name = "sendFileEnd";
    const Run run = runPairs(text, "sendfileend", VALUE_MAX, false, [&](const Pair& p) {
        if (p.key == "fileid") return takeFileId(p, r, name, kBadFileId);
        if (p.key == "filelen") {
            uint64_t len = 0;
            return require(number(p.value, FILE_BUF_VARKO_SIZE, &len) && len == g_4gsendfile_len, r, name, 332,
                           kLengthMismatch);
        }
        return p.key == "crc32" ? Take::Handled : Take::Unknown;
    });
    finish(run, r, name, [&] {
        const size_t len = std::min<size_t>(g_4gsendfile_len, FILE_BUF_VARKO_SIZE);
        if (writeWhole(kCaFile, fileBuf_varko, len) != 0) {
            r.error(name, 320, kFileCreateFailed);
            return;
        }
        r.fileId(name);
    });
    return 0;
}

int message_deal_4g::cloudSendFileCancel(const Text& text, char* reply, int* reply_len) {
    Reply r(reply, reply_len);
    const char* name = "sendFileCancel";
    const Run run = runPairs(text, "sendfilecancel", VALUE_MAX, false, [&](const Pair& p) {
        return p.key == "fileid" ? takeFileId(p, r, name, kBadFileId) : Take::Unknown;
    });
    finish(run, r, name, [&] { r.fileId(name); });
    return 0;
}

int message_deal_4g::cloudRecvFile(const Text& text, char* reply, int* reply_len) {
    Reply r(reply, reply_len);
    const char* name = "recvFile";
    const Run run = runPairs(text, "recvfile", VALUE_MAX, false, [&](const Pair& p) {
        if (p.key != "filename") {
            // Another key ends the handling with the text built so far.
            if (r.empty()) r.bare(name);
            return Take::Stop;
        }
        if (p.value != kCertName) {
            r.error(name, 334, kNoFile);
            return Take::Stop;
        }
        r.set("recvFile 200  fileID:%d fileLen:%d\r\n", kFileId, kRecvFileLen);
        return Take::Handled;
    });
    if (run.found && run.handled == 0 && !run.stopped()) r.bare(name);
    return 0;
}

int message_deal_4g::cloudRecvFileData(const Text& text, char* reply, int* reply_len) {
    Reply r(reply, reply_len);
    const char* name = "recvFileData";
    const Run run = runPairs(text, "recvfiledata", VALUE_MAX, false, [&](const Pair& p) {
        if (p.key == "fileid") return takeFileId(p, r, name, kBadFileId);
        if (p.key == "offset") {
            uint64_t offset = 0;
            return require(number(p.value, kRecvOffsetMax, &offset), r, name, 331, kBadOffset);
        }
        return Take::Unknown;
    });
    finish(run, r, name, [&] {
        r.set("recvFileData 200 fileID:%d offset:%d extLength:%d\r\n", kFileId, 0, kRecvBlockLen);
    });
    return 0;
}

int message_deal_4g::cloudRecvFileEnd(const Text& text, char* reply, int* reply_len) {
    Reply r(reply, reply_len);
    const char* name = "recvFileEnd";
    const Run run = runPairs(text, "recvfileend", VALUE_MAX, false, [&](const Pair& p) {
        if (p.key == "fileid") return takeFileId(p, r, name, kBadFileId);
        if (p.key == "filelen") {
            uint64_t len = 0;
            return require(number(p.value, kRecvFileLen, &len) && len == uint64_t(kRecvFileLen), r, name, 333,
                           kLengthMismatch);
        }
        if (p.key == "crc32") {
            return require(p.value == kRecvCrc32, r, name, 334, kCrcMismatch);
        }
        return Take::Unknown;
    });
    finish(run, r, name, [&] { r.fileId(name); });
    return 0;
}

int message_deal_4g::cloudRecvFileCancel(const Text& text, char* reply, int* reply_len) {
    Reply r(reply, reply_len);
    const char* name = "recvFileCancel";
    const Run run = runPairs(text, "recvfilecancel", VALUE_MAX, false, [&](const Pair& p) {
        return p.key == "fileid" ? takeFileId(p, r, name, kBadFileIdRecvCancel) : Take::Unknown;
    });
    finish(run, r, name, [&] { r.fileId(name); });
    return 0;
}

int message_deal_4g::cloudCheckOnline(const Text&, char* reply, int* reply_len) {
    Reply r(reply, reply_len);
    r.set("checkOnline 200 onlineType:4Gcat1\r\n");
    return 0;
}

int message_deal_4g::cloudVerifyCA(const Text& text, char* reply, int* reply_len) {
    Reply r(reply, reply_len);
    bool ok = false;
    const Run run = runPairs(text, "verifyca", VERIFY_VALUE_MAX, false, [&](const Pair& p) {
        if (p.key == "catype") {
            ok = p.value == "singleauth";
            return ok ? Take::Stop : Take::Handled;
        }
        if (p.key == "verifystr") {
            ok = true;
            return Take::Handled;
        }
        ok = false;
        return Take::Unknown;
    });
    if (!run.found) return 0;
    if (ok)
        r.set("verifyCA 200 verifyCode:%s\r\n", kVerifyCode);
    else
        r.error("verifyCA", 360, kNoCaFile);
    return 0;
}
