/*
 * Computes checksums, runs shell commands and sleeps one at a time, erases and writes MTD flash,
 * and converts text; the state its functions share is the mutexes defined first. The CRC tables
 * are built at compile time: calcCRC32 splits a long buffer into four lanes, joins their results
 * by polynomial multiplication, and leaves the tail to the table loop that two of the 16-bit CRCs
 * use too. non_region_write erases nothing, so the area has to go through non_region_erase first.
 * The character-set functions are thin calls of ChangeCode, which replaces the text only on
 * success.
 */
#include "utils.h"

#include <QByteArray>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <iconv.h>
#include <sys/ioctl.h>
#include <mtd/mtd-user.h>
#include <sys/stat.h>

#include "comm/frame_body.h"
#include "global.h"
#include "platform/pf.h"

// ---------------------------------------------------------------------------
// Program-wide mutexes

using lock_rank::Across;
using lock_rank::Rank;
// Marked for slow work because system_mutex holds it for as long as the shell command runs.
lock_rank::Mutex Utils::_system_mutex{"Utils::_system_mutex", Rank::System, Across::SlowWork};
// Held for the whole sleep in usleep_mutex, hence the slow-work mark on a leaf lock.
lock_rank::Mutex Utils::_usleep_mutex{"Utils::_usleep_mutex", Rank::Leaf, Across::SlowWork};
lock_rank::Mutex Utils::_led_para_init_mutex{"Utils::_led_para_init_mutex", Rank::LedSize};
lock_rank::Mutex Utils::_bri_set_mutex{"Utils::_bri_set_mutex", Rank::Leaf};
lock_rank::Mutex Utils::_spi_mutex{"Utils::_spi_mutex", Rank::Spi};
lock_rank::Mutex Utils::_fpga_multicast_mutex{"Utils::_fpga_multicast_mutex", Rank::Multicast};
lock_rank::Mutex Utils::_c331_bnk_mutex{"Utils::_c331_bnk_mutex", Rank::ScalerBank};
lock_rank::Mutex Utils::_file_deal_mutex{"Utils::_file_deal_mutex", Rank::Files, Across::SlowWork};
lock_rank::Mutex Utils::_source_init_mutex{"Utils::_source_init_mutex", Rank::Leaf};
lock_rank::Mutex Utils::_check_nosig_mutex{"Utils::_check_nosig_mutex", Rank::Leaf};
lock_rank::Mutex Utils::_source_hdminfo_mutex{"Utils::_source_hdminfo_mutex", Rank::Leaf};
lock_rank::Mutex Utils::_test_signal_mutex{"Utils::_test_signal_mutex", Rank::Leaf};

// ---------------------------------------------------------------------------
// Checksums

namespace {

// Table of a reflected (least significant bit first) CRC: entry i is the CRC
// of the byte i shifted through the reflected polynomial.
template <typename T>
constexpr std::array<T, 256> reflectedTable(T poly) {
    std::array<T, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        // Eight steps shift the whole byte out, applying the polynomial whenever a 1 leaves at the
        // low end. For i = 0x80 seven steps only shift it down to 1 and the eighth leaves the
        // polynomial itself, so t[0x80] == poly.
        T c = static_cast<T>(i);
        for (int k = 0; k < 8; ++k) c = (c & 1) ? static_cast<T>((c >> 1) ^ poly) : static_cast<T>(c >> 1);
        t[i] = c;
    }
    return t;
}

constexpr auto kCrc32Table = reflectedTable<uint32_t>(0xEDB88320u);

// Slicing tables of the CRC-32: entry k of table i is the CRC of byte k
// followed by i zero bytes, so 16 bytes fold into the CRC with 16 lookups
// and no dependency from one byte to the next.
constexpr unsigned kCrc32Slices = 16;
constexpr std::array<std::array<uint32_t, 256>, kCrc32Slices> crc32Slices() {
    std::array<std::array<uint32_t, 256>, kCrc32Slices> t{};
    t[0] = kCrc32Table;
    // Each table is the one before it advanced by one more zero byte, so table i must be filled
    // before table i + 1.
    for (unsigned i = 1; i < kCrc32Slices; ++i)
        for (unsigned k = 0; k < 256; ++k) t[i][k] = (t[i - 1][k] >> 8) ^ kCrc32Table[t[i - 1][k] & 0xFF];
    return t;
}
constexpr auto kCrc32Slice = crc32Slices();

// Built byte by byte, so p needs no alignment and the result does not depend on the processor's
// byte order.
inline uint32_t loadLe32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
constexpr auto kCrc16Table8408 = reflectedTable<uint16_t>(0x8408u);
constexpr auto kCrc16TableA001 = reflectedTable<uint16_t>(0xA001u);

// A null buffer or a zero length hands back the start value unchanged, so what the caller gets for
// no data depends on the start value it chose.
template <typename T, size_t N>
T reflectedCrc(const std::array<T, N>& table, T crc, const unsigned char* buf, unsigned int len) {
    if (!buf) return crc;
    for (unsigned int i = 0; i < len; ++i)
        crc = static_cast<T>(table[(crc ^ buf[i]) & 0xFF] ^ (crc >> 8));
    return crc;
}

}  // namespace

// A null buffer gives 0 without reaching checkByte.
unsigned char Utils::BCC(const unsigned char* buf, unsigned int len) {
    return buf ? frame_body::checkByte(buf, len) : 0;
}

namespace {

// CRC-32 state after 16 more bytes (slicing by 16).
inline uint32_t crc32Step16(uint32_t crc, const unsigned char* p) {
    const auto& t = kCrc32Slice;
    // The CRC state is four bytes wide, so it is folded into the first four bytes alone. A byte's
    // table number is the count of bytes that follow it in the block: p[0] has 15 after it and
    // uses t[15], p[15] uses t[0].
    const uint32_t a = loadLe32(p) ^ crc;
    const uint32_t b = loadLe32(p + 4);
    const uint32_t c = loadLe32(p + 8);
    const uint32_t d = loadLe32(p + 12);
    return t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
           t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
           t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^
           t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24];
}

// CRC-32 state after 8 more bytes (slicing by 8).
inline uint32_t crc32Step8(uint32_t crc, const unsigned char* p) {
    const auto& t = kCrc32Slice;
    const uint32_t a = loadLe32(p) ^ crc;
    const uint32_t b = loadLe32(p + 4);
    return t[7][a & 0xFF] ^ t[6][(a >> 8) & 0xFF] ^ t[5][(a >> 16) & 0xFF] ^ t[4][a >> 24] ^
           t[3][b & 0xFF] ^ t[2][(b >> 8) & 0xFF] ^ t[1][(b >> 16) & 0xFF] ^ t[0][b >> 24];
}

uint32_t crc32Serial(uint32_t crc, const unsigned char* buf, size_t len) {
    // At most 15 bytes are left after this loop, so the narrowing of len below loses nothing.
    for (; len >= kCrc32Slices; len -= kCrc32Slices, buf += kCrc32Slices) crc = crc32Step16(crc, buf);
    return reflectedCrc<uint32_t>(kCrc32Table, crc, buf, static_cast<unsigned>(len));
}

// Polynomials modulo the CRC-32 polynomial in its reflected form (bit 31 is
// the coefficient of x^0). With a zero start and no final XOR the CRC is
// linear: crc(A B) = crc(A) * x^(8 |B|) + crc(B).
constexpr uint32_t kX0 = 0x80000000u;
// One bit below x^0, since in the reflected form a higher power sits in a lower bit.
constexpr uint32_t kX1 = 0x40000000u;

constexpr uint32_t mulModP(uint32_t a, uint32_t b) {
    uint32_t product = 0;
    // Schoolbook multiplication: m walks the powers of a from x^0 up while b is multiplied by x at
    // each step. Bit 0 of b is x^31, so when it is shifted out it has become x^32 and is replaced
    // by its remainder, the polynomial. kX0 is the neutral factor: mulModP(kX0, b) == b.
    for (uint32_t m = kX0; m; m >>= 1) {
        if (a & m) product ^= b;
        b = (b & 1) ? (b >> 1) ^ 0xEDB88320u : b >> 1;
    }
    return product;
}

// x^(2^k) for k = 0..63.
constexpr std::array<uint32_t, 64> powersOfX() {
    std::array<uint32_t, 64> p{};
    p[0] = kX1;
    // Squaring x^(2^(k-1)) doubles its exponent, which gives x^(2^k).
    for (unsigned k = 1; k < p.size(); ++k) p[k] = mulModP(p[k - 1], p[k - 1]);
    return p;
}
constexpr auto kXPow2k = powersOfX();

// x^(8 n): the shift of a CRC over n zero bytes.
uint32_t xPowBytes(uint64_t n) {
    uint32_t p = kX0;
    // k starts at 3 because n bytes are n * 2^3 bits. For n = 5 (binary 101) the factors are
    // entries 3 and 5, x^8 * x^32 = x^40. The cost grows with the number of bits in n, not with n
    // itself.
    for (unsigned k = 3; n; n >>= 1, ++k)
        if (n & 1) p = mulModP(kXPow2k[k % kXPow2k.size()], p);
    return p;
}

// Lanes of a long buffer run side by side, so their lookups do not wait on
// one another; their CRCs are then joined.
constexpr size_t kCrc32Lanes = 4;
// Bytes per lane below which joining is not attempted: 1024 bytes are the shortest buffer split,
// while 1023 give lanes of 248 and run serially.
constexpr size_t kCrc32LaneMin = 256;

}  // namespace

// Starts from 0 and applies no final XOR, unlike the common CRC-32 that starts from all ones and
// inverts the end, so the two values are not interchangeable. Joining the lanes relies on this
// zero start.
unsigned int Utils::calcCRC32(const unsigned char* buf, unsigned int len) {
    if (!buf) return 0;
    // Rounded down to a multiple of 8 because the lane loop takes 8 bytes per step. For len = 1100
    // a lane is 275 cut to 272; the lanes cover 1088 bytes and the last 12 go through crc32Serial.
    const size_t lane = (len / kCrc32Lanes) & ~size_t(7);
    if (lane < kCrc32LaneMin) return crc32Serial(0, buf, len);
    uint32_t c[kCrc32Lanes] = {};
    for (size_t i = 0; i < lane; i += 8) {
        c[0] = crc32Step8(c[0], buf + i);
        c[1] = crc32Step8(c[1], buf + lane + i);
        c[2] = crc32Step8(c[2], buf + 2 * lane + i);
        c[3] = crc32Step8(c[3], buf + 3 * lane + i);
    }
    const uint32_t shift = xPowBytes(lane);
    uint32_t crc = c[0];
    // Moves the CRC of all lanes so far past the next lane's length, then adds that lane's own
    // CRC. The lanes are equally long, so one shift serves every join, and they must be joined in
    // buffer order.
    for (size_t k = 1; k < kCrc32Lanes; ++k) crc = mulModP(shift, crc) ^ c[k];
    return crc32Serial(crc, buf + kCrc32Lanes * lane, len - kCrc32Lanes * lane);
}

// Starts from 0xFFFF with no final inversion; a null or empty buffer therefore gives 0xFFFF, where
// calcCRC16 gives 0.
unsigned short Utils::zedoCalcCRC16(const unsigned char* buf, unsigned int len) {
    return reflectedCrc<uint16_t>(kCrc16Table8408, 0xFFFF, buf, len);
}

unsigned short Utils::calcCRC16(const unsigned char* buf, unsigned int len) {
    return reflectedCrc<uint16_t>(kCrc16TableA001, 0, buf, len);
}

unsigned short Utils::zad1CRC16Code(const unsigned char* buf, unsigned int len) {
    unsigned short crc = 0;
    if (!buf) return 0;
    for (unsigned int i = 0; i < len; ++i) {
        // Most significant bit first, so the byte enters at the top of the state, opposite to the
        // reflected CRCs above. The single byte 0x01 becomes 0x0100, reaches 0x8000 after seven
        // shifts, and the eighth yields 0x1021.
        crc ^= static_cast<unsigned short>(buf[i] << 8);
        for (int k = 0; k < 8; ++k)
            crc = (crc & 0x8000) ? static_cast<unsigned short>((crc << 1) ^ 0x1021)
                                 : static_cast<unsigned short>(crc << 1);
    }
    return crc;
}

// ---------------------------------------------------------------------------
// Shell and sleeps

int Utils::system_mutex(QString command, int* status) {
    lock_rank::blocking("a shell command");
    std::lock_guard lock(_system_mutex);
    const QByteArray cmd = command.toLatin1();
    int st = pf::system(cmd.constData());
    if (status) *status = st;
    // Any non-zero status is folded into 255; a caller that needs the difference passes status to
    // receive the raw value.
    return st != 0 ? 255 : 0;
}

int Utils::usleep_mutex(unsigned int us) {
    // Sleepers queue behind one another: when two threads ask for 10 ms together, the second
    // returns after about 20 ms.
    std::lock_guard lock(_usleep_mutex);
    pf::usleep(us);
    return 0;
}

int Utils::msleep_mutex(unsigned int ms) {
    // The product is a 32-bit unsigned value, so ms must stay at or below 4294967, about 71
    // minutes.
    return usleep_mutex(1000u * ms);
}

// ---------------------------------------------------------------------------
// Time

unsigned int Utils::getTimeSpace(unsigned int start) {
    // The counter is read once, so the subtraction and the wrap test work on the same tick.
    unsigned int now = G_timeTicks;
    unsigned int span = now - start;
    if (now < start) span -= 1;   // the counter has wrapped
    return span;
}

// ---------------------------------------------------------------------------
// MTD flash

int Utils::non_region_erase(int fd, int start, int length, int unlock) {
    lock_rank::blocking("an MTD erase");
    mtd_info_user info{};
    // A zero erase size is refused here because the block count below divides by it.
    if (pf::ioctl(fd, MEMGETINFO, &info) != 0 || info.erasesize == 0) return 1;

    // Rounds up to whole blocks: with blocks of 0x20000 a length of 0x20001 erases two, including
    // data past the length. A length of zero or less erases nothing and still returns 0. The start
    // is used as given, not rounded to a block.
    const uint32_t blocks = length > 0 ? (static_cast<uint32_t>(length) + info.erasesize - 1) / info.erasesize : 0;
    for (uint32_t i = 0; i < blocks; ++i) {
        erase_info_user erase{};
        erase.start = static_cast<uint32_t>(start) + i * info.erasesize;
        erase.length = info.erasesize;
        if (g_debugSwitch == 254)
            printf("\r\nPerforming Flash Erase of length %u at offset 0x%x\n", erase.length, erase.start);
        if (unlock && pf::ioctl(fd, MEMUNLOCK, &erase) != 0) {
            // After an 8 the caller must not use or close fd again. Blocks handled before the
            // failing one stay erased.
            pf::close(fd);
            return 8;
        }
        if (pf::ioctl(fd, MEMERASE, &erase) != 0) {
            pf::close(fd);
            return 8;
        }
    }
    return 0;
}

int Utils::non_region_write(int fd, unsigned char* buf, int length, int offset) {
    lock_rank::blocking("an MTD write");
    mtd_info_user info{};
    if (pf::ioctl(fd, MEMGETINFO, &info) != 0 || info.writesize == 0) return 1;
    if (length < 0 || (length > 0 && !buf)) return 1;

    const uint32_t ws = info.writesize;
    // With a write size of 2048, a length of 5000 makes two full pieces and a rest of 904, which
    // goes to offset + 4096.
    const uint32_t pieces = static_cast<uint32_t>(length) / ws;
    const uint32_t rest = static_cast<uint32_t>(length) % ws;
    for (uint32_t i = 0; i < pieces; ++i) {
        // Widened before the multiplication, so the product is formed in off_t and not in 32-bit
        // unsigned arithmetic.
        const off_t at = static_cast<off_t>(offset) + static_cast<off_t>(i) * ws;
        ssize_t r = pf::pwrite(fd, buf + static_cast<size_t>(i) * ws, ws, at);
        if (r != static_cast<ssize_t>(ws)) {
            if (g_debugSwitch == 254)
                printf("\n nand non_region_write error %#x ,writesize=%#x,offset=%#x,size=%#x\n",
                       static_cast<unsigned>(r), ws, static_cast<unsigned>(at), static_cast<unsigned>(length));
            // Pieces already written stay in flash, and fd stays open for the caller, unlike after
            // a failed erase.
            return 1;
        }
    }
    if (rest) {
        const off_t at = static_cast<off_t>(offset) + static_cast<off_t>(pieces) * ws;
        ssize_t r = pf::pwrite(fd, buf + static_cast<size_t>(pieces) * ws, rest, at);
        if (r != static_cast<ssize_t>(rest)) {
            if (g_debugSwitch == 254)
                printf("\n nand non_region_write error %#x,size=%#x \n", static_cast<unsigned>(r), rest);
            return 1;
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Strings and files

int Utils::stringToInt(std::string s) {
    // Accumulated unsigned so that a large value wraps in a defined way: "0xFFFFFFFF" comes back
    // as -1.
    unsigned int v = 0;
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        for (size_t i = 2; i < s.size(); ++i) {
            const char c = s[i];
            unsigned int d = 0;
            if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'z') d = static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'Z') d = static_cast<unsigned>(c - 'A' + 10);
            v = v * 16u + d;
        }
    } else {
        // A character that is not a digit counts as the digit 0, so "12a" gives 120 and "-5" gives
        // 5. An empty string gives 0, so the result cannot tell bad input from a real zero.
        for (char c : s) v = v * 10u + ((c >= '0' && c <= '9') ? static_cast<unsigned>(c - '0') : 0u);
    }
    return static_cast<int>(v);
}

std::string Utils::intToString(int v) {
    char buf[16];
    snprintf(buf, sizeof buf, "%d", v);
    return buf;
}

bool Utils::isFileExists(std::string path, bool regular) {
    struct stat st {};
    if (::stat(pf::path(path).c_str(), &st) != 0) return false;
    // stat follows symbolic links, so a link to a regular file passes. Without the regular flag a
    // directory or a device counts as existing too.
    return !regular || S_ISREG(st.st_mode);
}

bool Utils::isDirExists(std::string path) {
    struct stat st {};
    return ::stat(pf::path(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int Utils::change_file_formt(std::string path) {
    if (!isFileExists(path)) return -1;
    const QString file = QString::fromStdString(path);
    system_mutex("dos2unix " + file);
    system_mutex("sync");
    // The doubled backslashes let sed receive \xEF\xBB\xBF and decode the bytes itself. The
    // address 1 and the anchor limit the removal to the very start of the file.
    system_mutex("sed -i '1s/^\\xEF\\xBB\\xBF//' " + file);   // byte-order mark
    system_mutex("sync");
    // 0 says only that the file was found; the results of the commands are not looked at.
    return 0;
}

int Utils::ChangeCode(const char* from, const char* to, std::string& text) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        printf("iconv_open ======failed ");
        return -1;
    }
    // The conversion reads a copy, so text is still whole if it fails halfway.
    std::vector<char> in(text.begin(), text.end());
    std::vector<char> out(text.size() * 4 + 16);
    char* src = in.data();
    size_t srcLeft = in.size();
    size_t used = 0;
    int rc = 0;
    for (;;) {
        // Recomputed on every pass because the resize below may move the buffer; used keeps what
        // has been written so far.
        char* dst = out.data() + used;
        size_t dstLeft = out.size() - used;
        // With empty text there is no input to pass, so this call only resets the converter, and
        // the result is an empty text and 0.
        size_t r = iconv(cd, srcLeft ? &src : nullptr, &srcLeft, &dst, &dstLeft);
        used = out.size() - dstLeft;
        if (r != static_cast<size_t>(-1)) {
            if (srcLeft == 0) {
                // Flush any shift state into the output.
                dst = out.data() + used;
                dstLeft = out.size() - used;
                if (iconv(cd, nullptr, nullptr, &dst, &dstLeft) == static_cast<size_t>(-1)) rc = -1;
                used = out.size() - dstLeft;
                break;
            }
            continue;
        }
        if (errno == E2BIG) {
            // iconv has already moved src and srcLeft past what it converted, so the next pass
            // carries on from there with more room.
            out.resize(out.size() * 2);
            continue;
        }
        rc = -1;   // invalid or incomplete input: leave the text as it was
        break;
    }
    iconv_close(cd);
    // Assigned with its length because UCS-2 output holds zero bytes: "A" becomes the two bytes
    // 0x41 0x00. Code using the result must go by size(), not by a terminator.
    if (rc == 0) text.assign(out.data(), used);
    return rc;
}

int Utils::GB2312ToUTF8(std::string& text) { return ChangeCode("gb2312", "UTF-8", text); }
// UCS-2LE is two bytes per character, low byte first, and has no form for characters above U+FFFF;
// text holding one makes the conversion return -1.
int Utils::GB2312ToUnicode(std::string& text) { return ChangeCode("gb2312", "UCS-2LE", text); }
int Utils::UTF8ToUnicode(std::string& text) { return ChangeCode("UTF-8", "UCS-2LE", text); }
int Utils::UnicodeToUTF8(std::string& text) { return ChangeCode("UCS-2LE", "UTF-8", text); }
int Utils::UTF8ToGB2312(std::string& text) { return ChangeCode("UTF-8", "GB2312", text); }
int Utils::UnicodeToGB2312(std::string& text) { return ChangeCode("UCS-2LE", "GB2312", text); }
