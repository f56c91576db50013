// File transfers from the PC over the UDP command port: every kind of write
// transfer stored where it belongs, the read transfers, the cases at the
// edges of the protocol, hostile requests, and stores that fail.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "file_transfer_support.h"
#include "ledout/rcv_recovery_file.h"
#include "sim/board.h"
#include "sim/mtd.h"

using namespace filetest;
namespace fs = std::filesystem;

namespace {

// Every file under the device root but the simulated board's own.
std::vector<std::string> filesUnder(const std::string& root) {
    // The root's length is cut off each path, so results read like "/data/app/x" and compare
    // directly with the device paths the cases name. Directory iteration has no defined order,
    // hence the sort before returning: two snapshots of the same tree then compare equal as
    // vectors.
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string p = e.path().string().substr(root.size());
        if (e.is_regular_file() && p.rfind("/sim/", 0) != 0) out.push_back(p);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// True for an empty history as well, since all_of holds on an empty range. A caller that needs
// exactly one sync has to compare the whole history instead.
bool onlySync(const std::vector<std::string>& history) {
    return std::all_of(history.begin(), history.end(), [](const std::string& c) { return c == "sync"; });
}

}  // namespace

// ---------------------------------------------------------------------------

struct KindCase {
    const char* what;
    std::string tag;        // empty: a named start
    uint8_t subId;          // or the named start's type
    std::string name;       // named start
    std::string target;     // stored file; empty: an MTD device
    size_t size;
    // Expected g_update_flag after the transfer: 1 for true, 0 for false.
    bool updateDialog;
};

// Sends each row as a complete transfer and checks one of three destinations: a file, the kernel
// flash or the logo flash. Targets are collected along the way, so the final listing also catches
// a file written somewhere unexpected.
TEST_F(FileTransferTest, EveryKindIsStoredWhereItBelongs) {
    const KindCase cases[] = {
        {"application", "FMCU", 0, "", "/data/app/qevK58N2", 70001, true},
        {"kernel", "FKRN", 0, "", "", 50000, true},
        {"boot logo", "LOGO", 0, "", "", 30002, false},
        {"alias names", "ALIS", 0, "", "/data/configs/alias.json", 9000, false},
        {"user mode 10 OSD", "MO0a", 0, "", "/data/modes/MO0a.json", 12345, false},
        {"OSD", "OSDS", 0, "", "/data/configs/omenu.json", 5000, false},
        {"recovery package", "JYFX", 9, "", "/data/rcvrecovery/JYFX", 20000, false},
        {"mapping package", "JYFR", 13, "", "/data/smartmapping/JYFR", 8192, false},
        {"named recovery package", "", 9, "screen 1;A.pkg", "/data/rcvrecovery/screen 1;A.pkg", 4097, false},
        {"named mapping package", "", 13, "map-2.jyfile", "/data/smartmapping/map-2.jyfile", 1, false},
    };
    writeFile("/data/configs/alias.json", "old");
    // Taken after alias.json has been created, so that file is already in the list when the alias
    // row adds its target a second time.
    std::vector<std::string> expected = filesUnder(root_);
    unsigned seed = 1;
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The first two rows leave this flag at 1, and the later rows expect 0, so it has to be
        // reset for every row.
        g_update_flag = 0;
        writeFile("/data/configs/alias.json", "old");
        const Bytes content = randomBytes(c.size, seed++);
        // The checks below look at the whole history and search the whole trace. Entries left by
        // an earlier row would break the exact match with one sync, or satisfy the search for the
        // logo device wrongly.
        pf::shell::clearHistory();
        pf::trace::clear();
        // An empty tag selects the start that carries a file name; otherwise the four-character
        // tag identifies the kind. ASSERT stops here because the storage checks mean nothing after
        // a failed transfer.
        ASSERT_EQ(c.tag.empty() ? writeNamed(c.name, c.subId, content) : writeTagged(c.tag, content, c.subId), 0);
        EXPECT_EQ(g_update_flag, c.updateDialog ? 1 : 0);
        // The logo length is rounded up to a multiple of 4: 30002 + 3 = 30005, divided by 4 gives
        // 7501, times 4 gives 30004. The other kinds keep the length that was announced.
        EXPECT_EQ(g_qev_file_deal_para.total_len, c.tag == "LOGO" ? (c.size + 3) / 4 * 4 : c.size);
        if (!c.target.empty()) {
            expected.push_back(c.target);
            EXPECT_EQ(fileBytes(c.target), content);
            EXPECT_EQ(pf::shell::history(), std::vector<std::string>{"sync"});
        } else if (c.tag == "FKRN") {
            // The kernel is compared from offset 0, with no header in front of it. Byte 50000, the
            // first after the content, must be 0, while offset 0x500000 must still hold 0xFF
            // because the write stops before it.
            const std::vector<uint8_t> flash = board().mtdKernel->contents();
            EXPECT_TRUE(std::equal(content.begin(), content.end(), flash.begin()));
            EXPECT_EQ(flash[c.size], 0) << "the rest of the 5 MiB image is the cleared buffer";
            EXPECT_EQ(flash[0x500000], 0xFF) << "nothing past the kernel's 5 MiB";
        } else {
            const std::vector<uint8_t> flash = board().mtdLogo->contents();
            // The length sits at offset 360, lowest byte first. The top byte is cast before its
            // shift because a value of 0x80 or more moved up 24 places would reach the sign bit of
            // int.
            const uint32_t stored = flash[360] | flash[361] << 8 | flash[362] << 16 | uint32_t(flash[363]) << 24;
            EXPECT_EQ(stored, 30004u);
            EXPECT_TRUE(std::equal(content.begin(), content.end(), flash.begin() + LOGO_HEADER));
            EXPECT_EQ(Bytes(flash.begin(), flash.begin() + 5), (Bytes{'S', 'S', 'T', 'A', 'R'}));
            EXPECT_EQ(flash[0x60000 - 1], 0) << "the whole 0x60000 bytes are written";
            EXPECT_EQ(flash[0x60000], 0xFF);
            const auto t = trace();
            EXPECT_TRUE(std::any_of(t.begin(), t.end(), [](const std::string& l) { return l.rfind("/dev/mtd8 ", 0) == 0; }));
        }
    }
    // Nothing but the targets landed.
    std::sort(expected.begin(), expected.end());
    // std::unique drops only neighbouring duplicates, so it depends on the sort just before.
    // alias.json is in the list twice, from the first snapshot and from its own row.
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    EXPECT_EQ(filesUnder(root_), expected);
}

// Compares the whole logo header byte for byte, then the content and its padding. A length of 1001
// is used because it is not a multiple of 4, so the padding becomes visible: 1004 stored bytes,
// the last three of them 0.
TEST_F(FileTransferTest, LogoHeaderMatchesItsTable) {
    const Bytes content = randomBytes(1001, 7);
    ASSERT_EQ(writeTagged("LOGO", content), 0);
    const std::vector<uint8_t> flash = board().mtdLogo->contents();
    // Starts out all zero and the runs are laid over it, so the comparison also requires 0 at each
    // header offset that no run covers.
    Bytes header(LOGO_HEADER, 0);
    // Each entry is an offset into the header and the bytes expected from there on. The entry at
    // 360 depends on this test's content, since it is the padded length 1004; changing the content
    // size means changing it too.
    const std::vector<std::pair<unsigned, Bytes>> runs = {
        {0, {0x53, 0x53, 0x54, 0x41, 0x52}}, {8, {2}}, {12, {0x44, 0x49, 0x53, 0x50}}, {44, {4, 1}}, {48, {0x38}},
        {52, {1}}, {56, {0x44}}, {62, {0x30}}, {66, {0x30, 3, 1}},
        {72, {0x4C, 0x4D, 0x54, 0x30, 0x35, 0x30, 0x5F, 0x4E, 0x41, 0x44}}, {104, {0x30, 0x96, 4, 8}}, {116, {1}},
        {125, {1, 1, 1, 1, 2, 2, 1, 1, 1, 1, 0, 1, 0, 1, 0, 1}}, {142, {1, 0, 0x0A, 0, 0x0C, 0, 4, 0, 0x0C}},
        {156, {0x40, 1, 0xF0, 0, 0x68, 1, 0x68, 1, 0x68, 1, 0x18, 1, 0x18, 1, 0x18, 1, 7}},
        {174, {7, 0, 6, 0, 0x19, 0, 0xC0, 0, 0xA0, 0xFF, 0x50}}, {188, {1}}, {196, {2}}, {200, {2}}, {220, {2}},
        {232, {1}}, {236, {2}}, {240, {3}}, {244, {4}}, {328, {0x4C, 0x4F, 0x47, 0x4F}},
        {360, le32(1004)}, {364, {0x2C}}, {368, {1}}};
    for (const auto& r : runs) std::copy(r.second.begin(), r.second.end(), header.begin() + r.first);
    EXPECT_EQ(Bytes(flash.begin(), flash.begin() + LOGO_HEADER), header);
    EXPECT_EQ(Bytes(flash.begin() + LOGO_HEADER, flash.begin() + LOGO_HEADER + 1001), content);
    EXPECT_EQ(Bytes(flash.begin() + LOGO_HEADER + 1001, flash.begin() + LOGO_HEADER + 1004), Bytes(3, 0));
}

// Repeats a write and a read over the two other links. The seed moves on between them, so the file
// stored over the first link cannot satisfy the content check for the second.
TEST_F(FileTransferTest, TcpAndThePcSerialPortCarryTransfersToo) {
    unsigned seed = 60;
    for (commtest::LinkKind k : {commtest::TCP, commtest::SERIAL}) {
        useLink(k);
        SCOPED_TRACE(driver->name);
        const Bytes content = randomBytes(20000, seed++);
        ASSERT_EQ(writeTagged("OSDS", content), 0);
        EXPECT_EQ(fileBytes("/data/configs/omenu.json"), content);
        // The reply is a status of 0, the sub-command 4, a 1 for a file that was found, and its
        // size with the lowest byte first.
        EXPECT_EQ(ask({4, 0, 0, 'O', 'S', 'D', 'S'}), cat({0, 4, 1}, le32(20000)));
        // A block read names an offset and a count: 4000 bytes from offset 100 are the content's
        // bytes 100 to 4099, behind the two bytes of status and sub-command.
        EXPECT_EQ(ask(blockData(5, 100, 4000)), cat({0, 5}, Bytes(content.begin() + 100, content.begin() + 4100)));
    }
}

// ---------------------------------------------------------------------------

struct EdgeCase {
    const char* what;
    // The closures capture by reference and share one fixture, so they must run inside the test
    // that builds them, and files or flags one case leaves behind are seen by the next.
    std::function<void()> run;
};

TEST_F(FileTransferTest, EdgesOfTheProtocol) {
    const Bytes content = randomBytes(3000, 11);
    const EdgeCase cases[] = {
        {"MO10 names user mode 16's file",
         [&] {
             EXPECT_EQ(writeTagged("MO10", content), 0);
             EXPECT_EQ(fileBytes("/data/modes/MO10.json"), content);
         }},
        {"MO11 and MO00 are refused",
         [&] {
             // The two characters after MO are a hexadecimal mode number from 1 to 16: 0a is mode
             // 10 and 10 is mode 16. So 11 means 17 and is too high, 00 is too low, and xy is no
             // number.
             EXPECT_EQ(ask(startData("MO11", 0, 10)), (Bytes{1, 1, 2}));
             EXPECT_EQ(ask(startData("MO00", 0, 10)), (Bytes{1, 1, 2}));
             EXPECT_EQ(ask(startData("MOxy", 0, 10)), (Bytes{1, 1, 2}));
         }},
        {"JYFX needs sub-id 9",
         [&] { EXPECT_EQ(ask(startData("JYFX", 13, 10)), (Bytes{1, 1, 2})); }},
        {"FBOT is not answered, stores nothing, its end checks the blocks",
         [&] {
             // Silence is the expected outcome of this start, so the fixture is told not to wait
             // for an answer. The flag must be set back before finish, whose end is answered, and
             // for the cases that follow.
             replyExpected = false;
             EXPECT_TRUE(ask(startData("FBOT", 0, uint32_t(content.size()))).empty());
             replyExpected = true;
             // The transfer ends with success although nothing is stored, so the proof is that the
             // file listing and the kernel's write count stay unchanged.
             const auto before = filesUnder(root_);
             EXPECT_EQ(finish(content), 0);
             EXPECT_EQ(filesUnder(root_), before);
             EXPECT_EQ(board().mtdKernel->writes, 0);
         }},
        {"a wrong last digest byte keeps the old alias file",
         [&] {
             writeFile("/data/configs/alias.json", "old alias");
             Bytes bad = md5Of(content);
             // Flips one bit in the last of the 16 digest bytes. A comparison that stopped early,
             // or looked at the first bytes alone, would accept this digest.
             bad[15] ^= 1;
             EXPECT_EQ(ask(startData("ALIS", 0, uint32_t(content.size()))), (Bytes{0, 1, 0}));
             EXPECT_EQ(finish(content, bad), 1);
             EXPECT_EQ(readFile("/data/configs/alias.json"), "old alias");
         }},
        {"read start of a missing alias file",
         [&] {
             fs::remove(host("/data/configs/alias.json"));
             // A missing file is not reported as an error: the status stays 0, and the found byte
             // and the four size bytes are 0.
             EXPECT_EQ(ask({4, 0, 0, 'A', 'L', 'I', 'S'}), (Bytes{0, 4, 0, 0, 0, 0, 0})); }},
        {"read blocks out of order, past the end, and the digest of what was read",
         [&] {
             writeFile("/data/configs/omenu.json", std::string(content.begin(), content.end()));
             EXPECT_EQ(ask({4, 0, 0, 'O', 'S', 'D', 'S'}), cat({0, 4, 1}, le32(3000)));
             // The tail is requested before the head on purpose, because the digest follows the
             // order of reading and not the order of the file.
             const Bytes tail = ask(blockData(5, 2000, 1000));
             const Bytes head = ask(blockData(5, 0, 2000));
             EXPECT_EQ(tail, cat({0, 5}, Bytes(content.begin() + 2000, content.end())));
             EXPECT_EQ(head, cat({0, 5}, Bytes(content.begin(), content.begin() + 2000)));
             // The file ends at 3000, so a request for 20 bytes at 2990 finds 10. The reply still
             // has the requested length, filled up with 10 zero bytes.
             EXPECT_EQ(ask(blockData(5, 2990, 20)), cat(cat({0, 5}, Bytes(content.begin() + 2990, content.end())), Bytes(10, 0)));
             // Rebuilds the byte stream in the order it was read: 1000 bytes of tail, 2000 of
             // head, then the 10 real bytes of the last block. The zero filling is not part of the
             // digest, which therefore covers 3010 bytes.
             Bytes read = Bytes(content.begin() + 2000, content.end());
             read.insert(read.end(), content.begin(), content.begin() + 2000);
             read.insert(read.end(), content.begin() + 2990, content.end());
             EXPECT_EQ(ask({6}), cat({0, 6}, md5Of(read)));
             EXPECT_EQ(ask({6}), cat({0, 6}, Bytes(16, 0))) << "the file was closed";
         }},
        {"named reads of the fixed files and of a package",
         [&] {
             writeFile("/data/modes/MO03.json", "mode3");
             writeFile("/data/smartmapping/a.jyfile", "pk");
             // A fixed file opened by name is answered with sub-command 4, as a tagged read start
             // is, while a package is answered with 8. The clients' parsing depends on that
             // difference.
             EXPECT_EQ(ask(namedData(8, "MO03", 7, 0, false)), cat({0, 4, 1}, le32(5)));
             EXPECT_EQ(ask(namedData(8, "a.jyfile", 13, 0, false)), cat({0, 8, 1}, le32(2)));
             // Reads from the package opened just above, so it has to come before the next named
             // start.
             EXPECT_EQ(ask(blockData(5, 0, 2)), (Bytes{0, 5, 'p', 'k'}));
             // The same name with type 5 in place of 7 is reported as not found, even though the
             // mode file exists: the type has to match too.
             EXPECT_EQ(ask(namedData(8, "MO03", 5, 0, false)), cat({0, 4, 0}, le32(0)));
             EXPECT_EQ(ask(namedData(8, "b.jyfile", 9, 0, false)), cat({0, 8, 0}, le32(0)));
         }},
        {"read end without a start", [&] { EXPECT_EQ(ask({6}), cat({0, 6}, Bytes(16, 0))); }},
        {"directory and unknown sub-commands",
         [&] {
             // The directory request 9 is answered with the number 6, not with its own.
             EXPECT_EQ(ask({9}), (Bytes{0, 6}));
             replyExpected = false;
             EXPECT_TRUE(ask({11}).empty());
             EXPECT_TRUE(ask({0}).empty());
             replyExpected = true;
         }},
        {"delete with both folders empty",
         [&] {
             fs::create_directories(host("/data/smartmapping"));
             EXPECT_EQ(ask({10}), (Bytes{0, 10}));
         }},
        {"delete empties both package folders only",
         [&] {
             writeFile("/data/smartmapping/a.jyfile", "1");
             // A file in a subfolder shows that the delete goes below the top level of the folder.
             writeFile("/data/smartmapping/sub/b", "2");
             writeFile("/data/rcvrecovery/c.pkg", "3");
             writeFile("/data/configs/keep.json", "4");
             EXPECT_EQ(ask({10}), (Bytes{0, 10}));
             // fs::is_empty throws when its path does not exist, so these checks also require that
             // the folders themselves survive the delete.
             EXPECT_TRUE(fs::is_empty(host("/data/smartmapping")));
             EXPECT_TRUE(fs::is_empty(host("/data/rcvrecovery")));
             EXPECT_TRUE(exists("/data/configs/keep.json"));
             EXPECT_TRUE(onlySync(pf::shell::history())) << "files are removed without the shell";
         }},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.what);
        pf::shell::clearHistory();
        c.run();
    }
}

// ---------------------------------------------------------------------------

struct HostileCase {
    const char* what;
    Bytes request;
    Bytes reply;
};

// Each request must get its exact refusal, and a set of blocks with an end sent after it must
// store nothing either. The good transfer at the end shows that no refusal leaves the receiver
// stuck.
TEST_F(FileTransferTest, HostileRequestsAreRefusedAndTheNextTransferWorks) {
    const std::string longName(300, 'n');
    // Builds a named write start, sub-command 7. The defaults are an accepted type and a small
    // total, so in most rows the name alone is the reason for the refusal.
    auto named = [](const std::string& name, uint8_t type = 9, uint32_t total = 10) {
        return namedData(7, name, type, total, true);
    };
    // Starts from a well-formed request and changes one byte, so the length is the only thing
    // wrong with it.
    Bytes overlongM = namedData(7, "abc", 9, 10, true);
    overlongM[3] = 0xFF;   // m runs past the body
    // The sizes lie just over their limits: 5242881 is 5 MiB + 1, and a logo of 0x60000 - 371
    // bytes with its 372-byte header comes to 0x60000 + 1. The name beginning with a 0 byte is
    // built with an explicit length, since a plain literal would end at that byte. Refused named
    // reads look like a missing file, status 0 and found 0, so the reply does not tell the two
    // apart.
    const HostileCase cases[] = {
        {"climbing name", named("../x"), {1, 7, 2}},
        {"absolute name", named("/etc/passwd"), {1, 7, 2}},
        {"name with a folder", named("a/b", 13), {1, 7, 2}},
        {"dot-dot", named(".."), {1, 7, 2}},
        {"dot", named("."), {1, 7, 2}},
        {"hidden name", named(".pkg"), {1, 7, 2}},
        {"empty name", named(""), {1, 7, 2}},
        {"name cut to nothing by a 0", named(std::string("\0abc", 4)), {1, 7, 2}},
        {"300-byte name", named(longName), {1, 7, 2}},
        {"control character", named("a\nb"), {1, 7, 2}},
        {"escape character", named("a\x1b[2Jb"), {1, 7, 2}},
        {"not UTF-8", named("a\xff\xfe"), {1, 7, 2}},
        {"unknown type", named("x.pkg", 5), {1, 7, 2}},
        {"name length past the body", overlongM, {1, 7, 2}},
        {"named total past the buffer", named("big", 9, 5242881), {1, 7, 2}},
        {"named read climbing", namedData(8, "../configs/alias.json", 9, 0, false), cat({0, 4, 0}, le32(0))},
        {"named read of a folder name", namedData(8, "..", 13, 0, false), cat({0, 4, 0}, le32(0))},
        {"named read of a hidden file", namedData(8, ".storeAb12Cd", 9, 0, false), cat({0, 4, 0}, le32(0))},
        {"total of 5 MiB + 1", startData("ALIS", 0, 5242881), {1, 1, 2}},
        {"kernel past 0x500000", startData("FKRN", 0, 0x500001), {1, 1, 2}},
        {"logo past 0x60000 with its header", startData("LOGO", 0, 0x60000 - 371), {1, 1, 2}},
        {"short start", {1, 0, 0, 'A', 'L'}, {1, 1, 2}},
    };
    writeFile("/data/configs/alias.json", "old alias");
    const auto before = filesUnder(root_);
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.what);
        pf::shell::clearHistory();
        EXPECT_EQ(ask(c.request), c.reply);
        // Blocks and the end after a refused start store nothing.
        const Bytes small = randomBytes(100, 3);
        // The blocks and the digest are consistent with each other, so this fails only because no
        // start was accepted before them.
        EXPECT_EQ(finish(small), 1);
        EXPECT_EQ(readFile("/data/configs/alias.json"), "old alias");
        EXPECT_TRUE(pf::shell::history().empty() || onlySync(pf::shell::history()));
    }
    EXPECT_EQ(filesUnder(root_), before) << "nothing landed anywhere";
    // A good transfer after them all.
    const Bytes good = randomBytes(5000, 4);
    EXPECT_EQ(writeTagged("ALIS", good), 0);
    EXPECT_EQ(fileBytes("/data/configs/alias.json"), good);
}

// Names that a shell would interpret are accepted as plain file names. The history must hold
// exactly one sync, which shows that no command was built from the name.
TEST_F(FileTransferTest, NamesWithShellCharactersStayFilesInTheirFolder) {
    const char* names[] = {"a;reboot", "$(reboot)", "`reboot`", "it's \"q\"", "x && rm -rf y", "-rf"};
    unsigned seed = 20;
    for (const char* n : names) {
        SCOPED_TRACE(n);
        pf::shell::clearHistory();
        const Bytes content = randomBytes(200, seed++);
        ASSERT_EQ(writeNamed(n, 13, content), 0);
        EXPECT_EQ(fileBytes(std::string("/data/smartmapping/") + n), content);
        EXPECT_EQ(pf::shell::history(), std::vector<std::string>{"sync"});
    }
    // Counts the folder's direct entries: one for each name and no more, so no name was split,
    // shortened or turned into an extra file.
    EXPECT_EQ(std::distance(fs::directory_iterator(host("/data/smartmapping")), fs::directory_iterator()),
              long(std::size(names)));
}

struct BlockCase {
    const char* what;
    std::string tag;
    uint32_t offset;
    // The count written in the request, which may differ from the number of bytes that really
    // follow it.
    uint32_t n;
    size_t sent;   // data bytes actually in the request
};

// One bad block spoils the transfer for good: the correct blocks and digest sent afterwards are
// still refused, and a new start is needed to recover.
TEST_F(FileTransferTest, BlocksPastTheBufferOrTheBodyFailTheTransfer) {
    // The buffer is 5242880 bytes. The first row ends at 5242870 + 11 = 5242881, one too far, and
    // the logo row reaches the same figure once 372 is added. Two rows aim at 32-bit overflow:
    // 0xFFFFFFF0 + 32 wraps to 16 and 16 + 0xFFFFFFFF wraps to 15, so a bounds check on the
    // wrapped sum would let them through.
    const BlockCase cases[] = {
        {"offset + n past the buffer", "ALIS", 5242880 - 10, 11, 11},
        {"offset past the buffer", "ALIS", 0xFFFFFFF0u, 32, 32},
        {"logo block + 372 past the buffer", "LOGO", 5242880 - 372 - 5, 6, 6},
        {"n past the body", "OSDS", 0, 5000, 100},
        {"n wraps", "OSDS", 16, 0xFFFFFFFFu, 4},
    };
    writeFile("/data/configs/alias.json", "old alias");
    writeFile("/data/configs/omenu.json", "old osd");
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes content = randomBytes(64, 5);
        ASSERT_EQ(ask(startData(c.tag, 0, uint32_t(content.size()))), (Bytes{0, 1, 0}));
        EXPECT_EQ(ask(blockData(2, c.offset, c.n, randomBytes(c.sent, 6))), (Bytes{1, 2}));
        // finish sends the content correctly this time, so the failure can come only from the
        // block refused before.
        EXPECT_EQ(finish(content), 1) << "the end of a failed transfer stores nothing";
        EXPECT_EQ(readFile("/data/configs/alias.json"), "old alias");
        EXPECT_EQ(readFile("/data/configs/omenu.json"), "old osd");
        EXPECT_EQ(board().mtdLogo->writes, 0);
    }
    const Bytes good = randomBytes(777, 8);
    EXPECT_EQ(writeTagged("OSDS", good), 0);
    EXPECT_EQ(fileBytes("/data/configs/omenu.json"), good);
}

TEST_F(FileTransferTest, ReadBlocksNeverPassTheReplyBuffer) {
    writeFile("/data/configs/alias.json", std::string(70000, 'a'));
    ASSERT_EQ(ask({4, 0, 0, 'A', 'L', 'I', 'S'}), cat({0, 4, 1}, le32(70000)));
    // The count is judged as requested and not cut down to the 70000 bytes the file holds. The
    // refusal leaves the file open, since the 60000-byte read below succeeds without a new start.
    EXPECT_EQ(ask(blockData(5, 0, 200000)), (Bytes{1, 5}));
    EXPECT_EQ(ask(blockData(5, 0, 0xFFFFFFFFu)), (Bytes{1, 5}));
    const Bytes r = ask(blockData(5, 0, 60000));
    ASSERT_EQ(r.size(), 60002u);
    EXPECT_EQ(Bytes(r.begin() + 2, r.end()), Bytes(60000, 'a'));
}

// A block whose escapes make it too long for one datagram is refused and
// does not count for the digest: read again in smaller blocks, the file's
// digest comes out right.
TEST_F(FileTransferTest, ReadBlocksThatDoNotFitOneDatagramOnceFramed) {
    Bytes content(70000, 'a');
    // These bytes must be escaped on the wire. With 40000 of them growing to at least two bytes, a
    // 60000-byte block needs 100000 or more, while a UDP datagram over IPv4 carries at most 65507.
    std::fill(content.begin(), content.begin() + 40000, protocol_phy::FRAME_START);
    writeFile("/data/configs/alias.json", std::string(content.begin(), content.end()));
    ASSERT_EQ(ask({4, 0, 0, 'A', 'L', 'I', 'S'}), cat({0, 4, 1}, le32(70000)));
    EXPECT_EQ(ask(blockData(5, 0, 60000)), (Bytes{1, 5}));
    Bytes got;
    // Blocks start at 0, 20000, 40000 and 60000, and the last one is cut to the 10000 bytes that
    // remain.
    for (uint32_t at = 0; at < content.size(); at += 20000) {
        const uint32_t n = std::min<uint32_t>(20000, uint32_t(content.size()) - at);
        const Bytes r = ask(blockData(5, at, n));
        // Has to be an ASSERT: a short refusal would make the range that starts at r.begin() + 2
        // wrong.
        ASSERT_EQ(r.size(), n + 2u);
        got.insert(got.end(), r.begin() + 2, r.end());
    }
    EXPECT_EQ(got, content);
    EXPECT_EQ(ask({6}), cat({0, 6}, md5Of(content)));
}

// ---------------------------------------------------------------------------

struct StoreFault {
    const char* what;
    std::function<void(FileTransferTest&)> arm;
};

// Crosses two kinds of target with four ways a store can fail. In each pairing the old content
// must survive and no dot file may remain in the folder.
TEST_F(FileTransferTest, FailedStoresKeepThePreviousFile) {
    const Bytes previous = randomBytes(4000, 30);
    const StoreFault faults[] = {
        {"write fails", [](FileTransferTest&) { pf::fault::setFileFault(pf::fault::FileOp::Write, true); }},
        {"fsync fails", [](FileTransferTest&) { pf::fault::setFileFault(pf::fault::FileOp::Fsync, true); }},
        {"rename fails", [](FileTransferTest&) { pf::fault::setFileFault(pf::fault::FileOp::Rename, true); }},
        {"read-back differs", [](FileTransferTest&) { pf::fault::setFileFault(pf::fault::FileOp::Corrupt, true); }},
    };
    const char* const targets[][2] = {{"ALIS", "/data/configs/alias.json"}, {"MO01", "/data/modes/MO01.json"}};
    for (const auto& target : targets) {
        for (const StoreFault& f : faults) {
            SCOPED_TRACE(std::string(target[0]) + ": " + f.what);
            writeFile(target[1], std::string(previous.begin(), previous.end()));
            const Bytes content = randomBytes(9000, 31);
            ASSERT_EQ(ask(startData(target[0], 0, uint32_t(content.size()))), (Bytes{0, 1, 0}));
            sendBlocks(content);
            // Armed after the old file is written and the blocks are sent, so the fault strikes
            // while the end request stores the file and not during the preparation.
            f.arm(*this);
            // The end request itself is answered with status 0; the last byte, 1, is what says the
            // file was not stored.
            EXPECT_EQ(ask(endData(md5Of(content))), (Bytes{0, 3, 1}));
            // Cleared before the checks, and before the next round writes the previous file again,
            // which must not run into the fault.
            pf::fault::clearFileFaults();
            EXPECT_EQ(fileBytes(target[1]), previous);
            for (const auto& e : fs::directory_iterator(fs::path(host(target[1])).parent_path()))
                EXPECT_NE(e.path().filename().string()[0], '.') << "a temporary was left: " << e.path();
        }
    }
}

TEST_F(FileTransferTest, AnAbandonedTransferLeavesThePreviousFile) {
    writeFile("/data/configs/alias.json", "old alias");
    const Bytes content = randomBytes(9000, 32);
    ASSERT_EQ(ask(startData("ALIS", 0, uint32_t(content.size()))), (Bytes{0, 1, 0}));
    // Only 4096 of the 9000 announced bytes are sent, and no end follows.
    sendBlocks(Bytes(content.begin(), content.begin() + 4096));
    // The PC gives up and starts another kind: the alias blocks go nowhere.
    const Bytes osd = randomBytes(100, 33);
    EXPECT_EQ(writeTagged("OSDS", osd), 0);
    EXPECT_EQ(readFile("/data/configs/alias.json"), "old alias");
    // The digest is right for the full alias content, but the OSD transfer has replaced and
    // finished that session, so a late end finds nothing to store.
    EXPECT_EQ(ask(endData(md5Of(content))), (Bytes{0, 3, 1}));
    EXPECT_EQ(readFile("/data/configs/alias.json"), "old alias");
}

// The application image is treated differently from the files above: after a failure the previous
// image is not kept but removed, so a stale one cannot be taken for the new one.
TEST_F(FileTransferTest, AFailedApplicationTransferLeavesNoImageToInstall) {
    const Bytes content = randomBytes(10000, 40);
    struct Case {
        const char* what;
        bool corrupt;
        bool badDigest;
    } cases[] = {{"digest differs", false, true}, {"store fails", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Written again for each case, because the first case ends with the file gone and the
        // check needs a file that could have survived.
        writeFile("/data/app/qevK58N2", "an older image");
        ASSERT_EQ(ask(startData("FMCU", 0, uint32_t(content.size()))), (Bytes{0, 1, 0}));
        sendBlocks(content);
        // Passing false leaves the store undisturbed, so in the digest case the wrong digest is
        // the only cause of failure.
        pf::fault::setFileFault(pf::fault::FileOp::Corrupt, c.corrupt);
        Bytes digest = md5Of(content);
        if (c.badDigest) digest[0] ^= 0x80;
        EXPECT_EQ(ask(endData(digest)), (Bytes{0, 3, 1}));
        pf::fault::clearFileFaults();
        EXPECT_FALSE(exists("/data/app/qevK58N2"));
    }
}

TEST_F(FileTransferTest, FlashFailuresAnswerNotStored) {
    struct Case {
        const char* what;
        std::string tag;
        std::function<void(sim::Board&)> arm;
    } cases[] = {
        {"kernel erase", "FKRN", [](sim::Board& b) { b.mtdKernel->failErase = true; }},
        {"kernel write", "FKRN", [](sim::Board& b) { b.mtdKernel->shortWrite = true; }},
        {"logo device absent", "LOGO", [](sim::Board& b) { b.mtdLogo->faults.absent = true; }},
        {"logo geometry", "LOGO", [](sim::Board& b) { b.mtdLogo->failInfo = true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh board drops the fault the previous case armed. It must come before arm, which
        // sets its fault on the board that is current at that moment.
        sim::Board::install();
        const Bytes content = randomBytes(3000, 50);
        c.arm(board());
        EXPECT_EQ(writeTagged(c.tag, content), 1);
    }
}

// Whatever the length of a name the start accepts, its temporary fits the
// folder's names.
TEST_F(FileTransferTest, NamesUpToTheLongestAcceptedAreStored) {
    // Linux limits a file name to 255 bytes. A temporary made from a dot, the name and ".part"
    // adds 6, so 249 would just fit and 250 would not; at 255 not even a leading dot has room.
    // Storing these lengths needs a temporary whose name does not grow with the target's.
    for (size_t length : {249u, 250u, 254u, 255u}) {
        SCOPED_TRACE(length);
        const std::string name(length, 'p');
        const Bytes content = randomBytes(300, unsigned(length));
        ASSERT_EQ(writeNamed(name, 9, content), 0);
        EXPECT_EQ(fileBytes("/data/rcvrecovery/" + name), content);
        EXPECT_EQ(pf::removeAll(("/data/rcvrecovery/" + name).c_str()), 0);
    }
}

// A store killed midway leaves its temporary; after the restart it is gone,
// and no hidden file is ever listed as a package.
TEST_F(FileTransferTest, TemporariesOfAStoreCutShortAreRemovedAtStartAndNeverListed) {
    // Two naming patterns are covered, ".store" with six more characters and a dot, the final name
    // and ".part", spread over the folders that transfers write to.
    const char* left[] = {"/data/rcvrecovery/.storeQ1w2E3", "/data/rcvrecovery/.pkg.jyfx.part",
                          "/data/configs/.storeZ9x8Y7", "/data/configs/.alias.json.part",
                          "/data/modes/.MO01.json.part", "/data/smartmapping/.storeA1b2C3",
                          "/data/app/.qevK58N2.part"};
    for (const char* f : left) writeFile(f, "half a file");
    writeFile("/data/rcvrecovery/pkg.jyfx", "a package");
    writeFile("/data/rcvrecovery/.kept", "hidden, not ours");
    // A near miss: it shares ".stor" with the temporaries but continues differently, so a cleanup
    // matching too loosely would delete it.
    writeFile("/data/configs/.storage", "not a temporary either");

    rcvRecovery reader;
    // Listed before the cleanup, while the temporaries still exist, so the reader itself must be
    // skipping hidden files.
    ASSERT_EQ(reader.get_dir_file(rcv_pack::RECOVERY_DIR), 0);
    EXPECT_EQ(reader.recoveryFiles(), QStringList{"pkg.jyfx"}) << "hidden files are no packages";

    // Stands in for the restart: called directly, it must remove both patterns from all the
    // folders and leave the package and the two other hidden files.
    message_deal::remove_store_temporaries();
    for (const char* f : left) EXPECT_FALSE(exists(f)) << f;
    EXPECT_TRUE(exists("/data/rcvrecovery/pkg.jyfx"));
    EXPECT_TRUE(exists("/data/rcvrecovery/.kept"));
    EXPECT_TRUE(exists("/data/configs/.storage"));
    // The same reader is used again and must still report one package, so a second listing
    // replaces the first and does not add to it.
    ASSERT_EQ(reader.get_dir_file(rcv_pack::RECOVERY_DIR), 0);
    EXPECT_EQ(reader.recoveryFiles(), QStringList{"pkg.jyfx"});
}
