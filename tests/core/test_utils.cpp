// Shared utilities: checksums against catalogue check values and a bitwise
// reference, the serialised shell runner, tick arithmetic, MTD erase and
// write on the simulated flash, string helpers and character-set conversion.
#include "support/sim_fixture.h"

#include <fcntl.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/global.h"
#include "core/utils.h"
#include "sim/mtd.h"

namespace {

// The pointer borrows the string's storage, so it is valid only while that string lives; a
// temporary made from a literal lasts until the end of the full expression that uses it.
const unsigned char* bytes(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

// A CRC computed bit by bit from its catalogue parameters, with the
// polynomial in its normal (most significant bit first) form.
struct CrcModel {
    // Register size in bits: bitwiseCrc shifts by width - 8, so it must be 8 to 32.
    int width;
    uint32_t poly, init;
    bool reflected;   // input and output reflected
    uint32_t xorout;
};

// Reverses the low `bits` bits of v and drops any above them: bit i moves to bits - 1 - i, so
// reflect(0x01, 8) is 0x80.
uint32_t reflect(uint32_t v, int bits) {
    uint32_t r = 0;
    for (int i = 0; i < bits; ++i)
        if (v & (1u << i)) r |= 1u << (bits - 1 - i);
    return r;
}

// Runs the register most significant bit first for every model. A reflected one is handled by
// reversing each input byte on the way in and the whole register at the end, so init is always
// taken in the normal form. With n = 0 the result is just init, reversed if asked, XORed with
// xorout.
uint32_t bitwiseCrc(const CrcModel& m, const unsigned char* p, size_t n) {
    const uint32_t top = 1u << (m.width - 1);
    // Shifting a 32-bit 1 by 32 is undefined, so the full-width mask is written out; a width of 16
    // gives 0xFFFF.
    const uint32_t mask = m.width == 32 ? 0xFFFFFFFFu : (1u << m.width) - 1;
    uint32_t crc = m.init;
    for (size_t i = 0; i < n; ++i) {
        uint32_t b = m.reflected ? reflect(p[i], 8) : p[i];
        // Lines the byte up with the top of the register: a shift of 8 for width 16, of 24 for
        // width 32.
        crc ^= b << (m.width - 8);
        // The top bit is tested before the shift pushes it out. The mask then clears what moved
        // past the register in the narrower widths.
        for (int k = 0; k < 8; ++k) crc = ((crc & top) ? (crc << 1) ^ m.poly : crc << 1) & mask;
    }
    // The reversal has to come before the final XOR, which applies to the output form.
    if (m.reflected) crc = reflect(crc, m.width);
    return (crc ^ m.xorout) & mask;
}

// zlib's crc32(start, buf, len): the register starts at ~start and the
// result is complemented.
uint32_t zlibCrc32(uint32_t start, const unsigned char* p, size_t n) {
    // ~start goes in without being reversed, which is right for the starts used here: 0 and
    // 0xFFFFFFFF have complements that read the same in both bit orders.
    return bitwiseCrc({32, 0x04C11DB7u, ~start, true, 0xFFFFFFFFu}, p, n);
}

// The standard fixes the output sequence of mt19937, so a given seed yields the same bytes on
// every run and platform, and a failing length can be reproduced.
std::vector<unsigned char> randomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<unsigned char> v(n);
    for (auto& b : v) b = static_cast<unsigned char>(rng());
    return v;
}

}  // namespace

// ---- checksums ----------------------------------------------------------------

TEST(Checksums, BccIsTheXorOfAllBytes) {
    const unsigned char a[] = {0x01, 0x02, 0x03};
    // 0x01 ^ 0x02 is 0x03, and XOR with the third byte 0x03 brings it back to zero.
    EXPECT_EQ(Utils::BCC(a, 3), 0x00);
    EXPECT_EQ(Utils::BCC(a, 2), 0x03);
    EXPECT_EQ(Utils::BCC(a, 0), 0x00);
    const unsigned char b[] = {0xAA, 0x0F, 0xF0, 0x11};
    EXPECT_EQ(Utils::BCC(b, 4), 0xAA ^ 0x0F ^ 0xF0 ^ 0x11);
}

TEST(Checksums, Crc16VariantsMatchCatalogueAndBitwiseReference) {
    struct Case {
        const char* name;
        unsigned short (*fn)(const unsigned char*, unsigned int);
        CrcModel model;
        uint32_t check;   // of "123456789"
        // Result for a zero-length input, where only the start value shows: 0xFFFF for MCRF4XX, 0
        // for the two that start at 0.
        uint32_t empty;
    };
    const Case cases[] = {
        {"MCRF4XX", Utils::zedoCalcCRC16, {16, 0x1021, 0xFFFF, true, 0}, 0x6F91, 0xFFFF},
        {"ARC", Utils::calcCRC16, {16, 0x8005, 0, true, 0}, 0xBB3D, 0},
        {"XMODEM", Utils::zad1CRC16Code, {16, 0x1021, 0, false, 0}, 0x31C3, 0},
    };
    const std::string digits = "123456789";
    const auto data = randomBytes(4096, 16);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An ASSERT, because a wrong model would make the comparisons below meaningless. It ties
        // the reference to the published check value before the reference judges the function.
        ASSERT_EQ(bitwiseCrc(c.model, bytes(digits), digits.size()), c.check);   // the reference itself
        EXPECT_EQ(c.fn(bytes(digits), 9), c.check);
        EXPECT_EQ(c.fn(bytes(digits), 0), c.empty);
        for (size_t n : {1u, 2u, 255u, 256u, 4096u})
            EXPECT_EQ(c.fn(data.data(), n), bitwiseCrc(c.model, data.data(), n)) << n << " bytes";
    }
}

TEST(Checksums, Crc32HasZeroStartAndNoFinalXor) {
    ASSERT_EQ(zlibCrc32(0, bytes("123456789"), 9), 0xCBF43926u);   // the usual CRC-32 check
    EXPECT_EQ(Utils::calcCRC32(bytes("abc"), 3), 0xCA6598D0u);
    EXPECT_EQ(Utils::calcCRC32(bytes("123456789"), 9), 0x2DFD2D88u);
    EXPECT_EQ(Utils::calcCRC32(bytes("abc"), 0), 0u);
    const auto data = randomBytes(65537, 32);
    // Starting zlibCrc32 at 0xFFFFFFFF makes its register begin at ~0xFFFFFFFF = 0, and the outer
    // complement undoes its final one. What is left is the plain register, the form calcCRC32
    // returns.
    for (size_t n : {1u, 3u, 17u, 256u, 1037u, 4099u, 65537u})
        EXPECT_EQ(Utils::calcCRC32(data.data(), n), ~zlibCrc32(0xFFFFFFFFu, data.data(), n)) << n << " bytes";
}

// ---- shell ----------------------------------------------------------------------

using UtilsShell = SimTest;

TEST_F(UtilsShell, CommandsRunThroughTheSeamWithTheirStatus) {
    // Starts at a value success cannot leave behind, so the 0 checked below proves that the call
    // stored a status.
    int status = -1;
    EXPECT_EQ(Utils::system_mutex("reboot", &status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Utils::system_mutex("mkdir -p /data/varkojy"), 0);
    EXPECT_TRUE(exists("/data/varkojy"));
    EXPECT_EQ(Utils::system_mutex("rm /data/none", &status), 255);
    EXPECT_NE(status, 0);
    auto h = pf::shell::history();
    // The failed rm is recorded too, so the history holds commands as issued, not only those that
    // worked.
    ASSERT_EQ(h.size(), 3u);
    EXPECT_EQ(h[0], "reboot");
    EXPECT_EQ(h[2], "rm /data/none");
}

TEST_F(UtilsShell, CommandIsPassedAsLatin1) {
    // The bytes C3 A9 are one character, U+00E9, in UTF-8; Latin-1 carries it as the single byte
    // E9 expected below.
    Utils::system_mutex(QString::fromUtf8("rm -f /data/caf\xC3\xA9"));
    auto h = pf::shell::history();
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0], "rm -f /data/caf\xE9");
}

TEST_F(UtilsShell, ChangeFileFormatConvertsAnExistingFileOnly) {
    writeFile("/data/configs/alias.json", "{\r\n\"a\": 1\r\n}\r\n");
    EXPECT_EQ(Utils::change_file_formt("/data/configs/alias.json"), 0);
    EXPECT_EQ(readFile("/data/configs/alias.json"), "{\n\"a\": 1\n}\n");
    auto h = pf::shell::history();
    // The order is part of the check: conversion, sync, a sed edit of the same file, sync again.
    ASSERT_EQ(h.size(), 4u);
    EXPECT_EQ(h[0], "dos2unix /data/configs/alias.json");
    EXPECT_EQ(h[1], "sync");
    EXPECT_EQ(h[2].rfind("sed ", 0), 0u);
    EXPECT_NE(h[2].find("/data/configs/alias.json"), std::string::npos);
    EXPECT_EQ(h[3], "sync");

    // Emptied so that the check below shows that a missing file starts no command at all.
    pf::shell::clearHistory();
    EXPECT_EQ(Utils::change_file_formt("/data/configs/none.json"), -1);
    EXPECT_TRUE(pf::shell::history().empty());
}

// ---- time -------------------------------------------------------------------------

TEST_F(UtilsShell, TimeSpaceCountsTicksAcrossTheWrap) {
    // The wrapped row expects 0xFFFFFFFF - 10 + 5 = 0xFFFFFFFA. Plain unsigned now - start would
    // give 0xFFFFFFFB and fail it. The last row has large values but no wrap.
    struct Case { unsigned now, start, span; };
    const Case cases[] = {
        {25, 10, 15},
        {5, 10, 0xFFFFFFFFu - 5},   // wrapped: 2^32 - 6
        {10, 10, 0},
        {0xFFFFFFF0u, 0xFFFFFF00u, 0xF0},
    };
    for (const auto& c : cases) {
        G_timeTicks = c.now;
        EXPECT_EQ(Utils::getTimeSpace(c.start), c.span) << c.now << " - " << c.start;
    }
}

TEST_F(UtilsShell, SleepsFollowTheTickClock) {
    // One tick stands for 10 ms: 50 ms moves the clock by 5 ticks, and 20,000 us adds 2 more,
    // giving 7.
    G_timeTicks = 1000;
    EXPECT_EQ(Utils::msleep_mutex(50), 0);
    EXPECT_EQ(Utils::getTimeSpace(1000), 5u);
    EXPECT_EQ(Utils::usleep_mutex(20000), 0);
    EXPECT_EQ(Utils::getTimeSpace(1000), 7u);
}

// ---- MTD flash ------------------------------------------------------------------

class UtilsMtd : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        fd_ = pf::open("/dev/mtd8", O_RDWR);
        // A fatal failure in SetUp keeps the test body from running, so no test works on a bad
        // descriptor.
        ASSERT_GE(fd_, 0);
    }
    void TearDown() override {
        if (fd_ >= 0) pf::close(fd_);
        SimTest::TearDown();
    }
    sim::MtdFlash& flash() { return *board().mtdLogo; }
    // -1 means there is nothing for TearDown to close; a test that ends with the descriptor
    // already closed must put it back to -1.
    int fd_ = -1;
};

TEST_F(UtilsMtd, EraseThenWriteLeavesExactlyTheWrittenBytes) {
    ASSERT_EQ(flash().eraseSize, 65536u);
    ASSERT_EQ(flash().writeSize, 2048u);
    // Zeroes tell untouched flash from erased flash, which reads 0xFF; the last two checks depend
    // on that difference.
    flash().fill(0x00);
    // 393217 is 6 * 65536 + 1, one byte past six erase blocks and past 192 whole pages of 2048. It
    // forces a seventh erase and a final write of a single byte.
    const auto data = randomBytes(393217, 8);

    EXPECT_EQ(Utils::non_region_erase(fd_, 0, static_cast<int>(data.size()), 0), 0);
    EXPECT_EQ(flash().erases, 7);   // ceil(393217 / 65536)
    EXPECT_EQ(flash().unlocks, 0);

    // The write takes a non-const pointer, so it gets a copy and `data` stays the expected
    // content.
    auto buf = data;
    EXPECT_EQ(Utils::non_region_write(fd_, buf.data(), static_cast<int>(buf.size()), 0), 0);
    std::vector<uint32_t> sizes(192, 2048);
    sizes.push_back(1);
    EXPECT_EQ(flash().writeSizes, sizes);

    const auto c = flash().contents();
    EXPECT_TRUE(std::equal(data.begin(), data.end(), c.begin()));
    // Three regions follow: the written bytes, the rest of the seventh block left at 0xFF, and the
    // blocks beyond it still at 0x00.
    const size_t erasedEnd = 7 * 65536;
    EXPECT_TRUE(std::all_of(c.begin() + data.size(), c.begin() + erasedEnd, [](uint8_t b) { return b == 0xFF; }));
    EXPECT_TRUE(std::all_of(c.begin() + erasedEnd, c.end(), [](uint8_t b) { return b == 0x00; }));
}

TEST_F(UtilsMtd, EraseIssuesOneRequestPerBlock) {
    struct Case { int start, length, unlock, erases, unlocks; };
    // A length of 1 still costs a whole block, and a length of 0 succeeds without a request. With
    // the unlock flag set, each block gets one unlock as well as its erase.
    const Case cases[] = {
        {0, 393216, 0, 6, 0},
        {0, 393216, 1, 6, 6},
        {65536, 1, 0, 1, 0},
        {0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        // The counters add up across calls, so each row starts them from zero.
        flash().erases = 0;
        flash().unlocks = 0;
        pf::trace::clear();
        EXPECT_EQ(Utils::non_region_erase(fd_, c.start, c.length, c.unlock), 0);
        EXPECT_EQ(flash().erases, c.erases) << c.length;
        EXPECT_EQ(flash().unlocks, c.unlocks) << c.length;
    }
    // Each block is erased by its own request from the given start.
    pf::trace::clear();
    // 0x20000 bytes are two 0x10000 blocks, so requests are expected at 0x20000 and 0x30000; the
    // trace prints offset and length in hex.
    Utils::non_region_erase(fd_, 0x20000, 0x20000, 0);
    auto t = trace();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0], "/dev/mtd8 erase 20000 10000");
    EXPECT_EQ(t[1], "/dev/mtd8 erase 30000 10000");
}

// The part's own times pass on the board's clock: each block's erase, each
// page's program; sim/mtd.conf sets others, and a bad line keeps them.
TEST_F(UtilsMtd, EraseAndWriteLastAsLongAsTheParts) {
    // Measures on the simulated clock, so the expected times can be compared exactly.
    auto took = [](const std::function<void()>& f) {
        const uint64_t start = pf::clock::nowUs();
        f();
        return pf::clock::nowUs() - start;
    };
    std::vector<unsigned char> buf(2 * 2048, 0x5A);
    EXPECT_EQ(took([&] { Utils::non_region_erase(fd_, 0, 3 * 65536, 0); }), 3 * 250000u);
    // The 4096 bytes are charged as 16 page programs, which works out at 256 bytes each and not at
    // the 2048 bytes of one write request.
    EXPECT_EQ(took([&] { Utils::non_region_write(fd_, buf.data(), int(buf.size()), 0); }), 16 * 800u);

    writeFile("/sim/mtd.conf", "block_erase_ms = 1000\npage_program_us = 100001\n");
    // The board is installed again so that it takes up the file just written. Of the two settings,
    // the 1000 ms erase is accepted, while 100001 us is refused with one warning and the program
    // time stays at 800 us.
    sim::Board::install();
    sim::MtdFlash& kernel = *board().mtdKernel;
    ASSERT_EQ(kernel.warnings().size(), 0u) << "the kernel's MTD takes the logo's times";
    ASSERT_EQ(board().mtdLogo->warnings().size(), 1u);
    EXPECT_EQ(kernel.timing().blockEraseUs, 1000000u);
    EXPECT_EQ(kernel.timing().pageProgramUs, 800u);
    const int fd = pf::open("/dev/mtd10", O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(took([&] { Utils::non_region_erase(fd, 65536, 65536, 0); }), 1000000u);
    pf::close(fd);
}

TEST_F(UtilsMtd, FailedEraseOrUnlockIsReportedAndClosesTheDescriptor) {
    flash().failErase = true;
    EXPECT_EQ(Utils::non_region_erase(fd_, 0, 393216, 0), 8);
    EXPECT_EQ(flash().erases, 1);   // stops at the first failure
    // Closing again gives -1 because the failed erase has already closed the descriptor, so fd_
    // must be reopened before its next use.
    EXPECT_EQ(pf::close(fd_), -1);  // already closed

    flash().failErase = false;
    flash().failUnlock = true;
    fd_ = pf::open("/dev/mtd8", O_RDWR);
    ASSERT_GE(fd_, 0);
    // A successful erase leaves the descriptor open, and the next call relies on that.
    EXPECT_EQ(Utils::non_region_erase(fd_, 0, 65536, 0), 0);   // no unlock asked for
    EXPECT_EQ(Utils::non_region_erase(fd_, 0, 65536, 1), 8);
    // One failed erase and one good one make 2: the refused unlock stopped the last call before it
    // erased anything.
    EXPECT_EQ(flash().erases, 2);
    EXPECT_EQ(pf::close(fd_), -1);
    fd_ = -1;
}

TEST_F(UtilsMtd, UnreadableGeometryErasesAndWritesNothing) {
    flash().failInfo = true;
    unsigned char buf[16] = {0};
    // The unlock flag is set so that the zero unlock count below shows that the geometry is needed
    // before any request goes out.
    EXPECT_NE(Utils::non_region_erase(fd_, 0, 65536, 1), 0);
    EXPECT_EQ(Utils::non_region_write(fd_, buf, sizeof buf, 0), 1);
    EXPECT_EQ(flash().erases, 0);
    EXPECT_EQ(flash().unlocks, 0);
    EXPECT_EQ(flash().writes, 0);
}

TEST_F(UtilsMtd, ShortWriteIsReported) {
    flash().shortWrite = true;
    // Three full pages and 5 bytes would take four writes, so a count of 1 shows that the loop
    // gave up early.
    std::vector<unsigned char> buf(3 * 2048 + 5, 0x5A);
    EXPECT_EQ(Utils::non_region_write(fd_, buf.data(), static_cast<int>(buf.size()), 0), 1);
    EXPECT_EQ(flash().writes, 1);   // stops at the first short piece
    // 100 bytes are less than a page, so this reaches the remainder's write without a full page
    // first. The count rising to 2 shows that the descriptor is still usable after a short write,
    // unlike after a failed erase.
    EXPECT_EQ(Utils::non_region_write(fd_, buf.data(), 100, 4096), 1);   // remainder only
    EXPECT_EQ(flash().writes, 2);
}

// ---- strings and files -------------------------------------------------------------

TEST(UtilsStrings, StringToInt) {
    struct Case { const char* text; int value; };
    // Either case of the 0x prefix and of the hex digits is accepted, and a bare prefix gives 0.
    // In "12a" the letter takes a decimal place but adds nothing: 12 * 10 + 0 = 120.
    const Case cases[] = {
        {"123", 123}, {"0", 0}, {"", 0}, {"0x", 0}, {"0x1A", 26}, {"0x1a", 26},
        {"0xff00", 0xFF00}, {"12a", 120}, {"0X10", 16},
    };
    for (const auto& c : cases) EXPECT_EQ(Utils::stringToInt(c.text), c.value) << '"' << c.text << '"';
}

TEST(UtilsStrings, IntToString) {
    EXPECT_EQ(Utils::intToString(0), "0");
    EXPECT_EQ(Utils::intToString(-42), "-42");
    EXPECT_EQ(Utils::intToString(2147483647), "2147483647");
}

using UtilsFiles = SimTest;

TEST_F(UtilsFiles, ExistenceChecksLookUnderTheDeviceRoot) {
    writeFile("/data/configs/tcpip.ini", "x");
    EXPECT_TRUE(Utils::isFileExists("/data/configs/tcpip.ini"));
    // The second argument asks for a file proper: a directory passes without it and fails with it.
    EXPECT_TRUE(Utils::isFileExists("/data/configs/tcpip.ini", true));
    EXPECT_TRUE(Utils::isFileExists("/data/configs"));
    EXPECT_FALSE(Utils::isFileExists("/data/configs", true));
    EXPECT_FALSE(Utils::isFileExists("/data/configs/none.ini"));
    EXPECT_TRUE(Utils::isDirExists("/data/configs"));
    EXPECT_FALSE(Utils::isDirExists("/data/configs/tcpip.ini"));
    EXPECT_FALSE(Utils::isDirExists("/data/none"));
}

// ---- character sets ---------------------------------------------------------------

TEST(UtilsCharsets, ConversionsBetweenGb2312Utf8AndUcs2) {
    // "A" and two Chinese characters in each encoding.
    const std::string gb("A\xD6\xD0\xCE\xC4");
    const std::string utf8("A\xE4\xB8\xAD\xE6\x96\x87");
    // The length is given because the second byte is NUL, which would end a C string. The units
    // are little-endian with no byte order mark: U+4E2D is stored as 2D 4E.
    const std::string ucs(std::string("A\0\x2D\x4E\x87\x65", 6));
    // in and out are references, so the three strings above must outlive the table.
    struct Case { const char* name; int (*fn)(std::string&); const std::string& in; const std::string& out; };
    const Case cases[] = {
        {"GB2312ToUTF8", Utils::GB2312ToUTF8, gb, utf8},
        {"GB2312ToUnicode", Utils::GB2312ToUnicode, gb, ucs},
        {"UTF8ToUnicode", Utils::UTF8ToUnicode, utf8, ucs},
        {"UnicodeToUTF8", Utils::UnicodeToUTF8, ucs, utf8},
        {"UTF8ToGB2312", Utils::UTF8ToGB2312, utf8, gb},
        {"UnicodeToGB2312", Utils::UnicodeToGB2312, ucs, gb},
    };
    for (const auto& c : cases) {
        // The conversions rewrite their argument in place, and several rows share one input, so
        // each works on a copy.
        std::string s = c.in;
        EXPECT_EQ(c.fn(s), 0) << c.name;
        EXPECT_EQ(s, c.out) << c.name;
        std::string empty;
        EXPECT_EQ(c.fn(empty), 0) << c.name;
        EXPECT_EQ(empty, "") << c.name;
    }
}

TEST(UtilsCharsets, FailedConversionLeavesTheTextAlone) {
    std::string bad("ok\xFF");   // not UTF-8
    EXPECT_EQ(Utils::UTF8ToGB2312(bad), -1);
    EXPECT_EQ(bad, "ok\xFF");
    // Well-formed UTF-8 this time, so the failure comes from a character with no code in the
    // target set and not from malformed input.
    std::string emoji("\xF0\x9F\x98\x80");   // outside GB2312
    EXPECT_EQ(Utils::UTF8ToGB2312(emoji), -1);
    EXPECT_EQ(emoji, "\xF0\x9F\x98\x80");

    std::string text("abc");
    // The capture surrounds only the failing call, since the message is compared exactly, trailing
    // space included.
    testing::internal::CaptureStdout();
    EXPECT_EQ(Utils::ChangeCode("no-such-charset", "UTF-8", text), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "iconv_open ======failed ");
    EXPECT_EQ(text, "abc");
}
