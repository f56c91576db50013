// Package reader: folder listing, a recovery package and a scan file read
// piece by piece, the table's last-entry rule, and damaged or hostile
// packages, each refused with a log line and without reading past its file.
#include "support/sim_fixture.h"

#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "core/global.h"
#include "ledout/rcv_package.h"
#include "ledout/rcv_recovery_file.h"

namespace {

const char kPackage[] = "/data/rcvrecovery/JYFX";
// The log that logLines() counts, used to show that a refusal leaves a trace.
const char kLog[] = "/data/varkojy/log/zadEnglneLog";

// Leaves the record's time at its default, which the package test reads back as 100 ticks. A test
// that needs another wait sets the field afterwards.
rcvpkg::Record rec(uint8_t type, uint8_t target, std::vector<uint8_t> data, uint32_t addr = 0) {
    rcvpkg::Record r;
    r.type = type;
    r.target = target;
    r.data = std::move(data);
    r.addr = addr;
    return r;
}

// Two screens: screen 0 with two nets (ports 0 and 17) of position
// operations, screen 1 with parameter operations and one net.
rcvpkg::Package samplePackage() {
    // The two screens differ on purpose: screen 0 has no parameter records, screen 1 has both
    // kinds, so a walk passes through the branch for a zero length as well as the full one.
    rcvpkg::Package p;
    rcvpkg::Screen s0;
    s0.configId = 0x1A2B;
    // The nesting is net, cards, records: card 0 has one record and card 1 has two, the last
    // without data. The offset names used below follow it, so card0.0.1 is screen 0, net 0, card
    // 1.
    s0.nets.push_back({0, {{rec(1, 1, {1, 2, 3}, 0x180)}, {rec(1, 2, {3, 0xFF, 1, 9}), rec(6, 1, {})}}});
    s0.nets.push_back({17, {{rec(5, 1, {7, 7})}}});
    rcvpkg::Screen s1;
    s1.configId = 0x55;
    s1.para = {rec(1, 1, std::vector<uint8_t>(40, 0xAB), 0x2000), rec(2, 3, {})};
    s1.nets.push_back({3, {{rec(3, 1, {0xB4, 1})}}});
    p.screens = {s0, s1};
    return p;
}

// Fixture for driving the reader directly on files, with no wall and no request running.
class RcvReaderTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        g_debugSwitch = 0;
    }
    void TearDown() override {
        // The switch is a global that outlives the fixture, so it is put back to 254 before the
        // base class tears down.
        g_debugSwitch = 254;
        SimTest::TearDown();
    }
    // Returns the path in the form the reader takes. The same path goes through writeFile, which
    // places it below the simulated root.
    QString put(const std::string& devicePath, const std::string& content) {
        writeFile(devicePath, content);
        return QString::fromStdString(devicePath);
    }
    // Counts line ends, so callers compare the number before and after an action rather than
    // expect an absolute value.
    size_t logLines() const {
        const std::string log = readFile(kLog);
        return static_cast<size_t>(std::count(log.begin(), log.end(), '\n'));
    }
};

// Reads every piece of a recovery package as the recovery machine walks it
// (screens, nets, cards, records and their data, then the parameter
// blocks); 0 when all of it was read.
int walk(rcvRecovery& r, const QString& f) {
    // The order of calls matters throughout, since each read leaves fields in r that later reads
    // and offsets build on. The first refusal ends the walk, so no later step works with fields
    // that were not filled.
    if (r.get_rcvPackedFileNum(f)) return 1;
    // The whole table is read before anything else because packed_file_offset() and the screen
    // head depend on where the packed files start.
    for (u8 i = 0; i < r.pack_head.file_num; ++i)
        if (r.get_rcvPackedFileInfo(f, i)) return 1;
    if (r.update_rcvScreenHead(f)) return 1;
    for (u8 s = 0; s < r.screen_head.screen_num; ++s) {
        if (r.update_rcvScreenIDinfo(f, s)) return 1;
        // A length of zero means that the screen has no such block; reading it would be an error,
        // not an empty result.
        if (r.screen_info.rcv_para_len) {
            if (r.update_smartDebugingOperateTimes(f, false)) return 1;
            // rcv_operate_times and operate_para are shared with the card loop further down, so
            // the parameter records have to be finished before the positions are read.
            for (u8 k = 0; k < r.rcv_operate_times; ++k) {
                if (r.update_smartDebugingOperatepara(f, k, false)) return 1;
                u8 buf[1000];
                // Offsets are nested: start of the packed file, then the screen's block in it,
                // then the record's data in that block.
                const u32 at = r.packed_file_offset(RCV_FILE_SMART_DEBUG) + r.screen_info.rcv_para_offset +
                               r.operate_para.offset;
                // Keeps the copy inside buf and also makes the cast below lossless, as 1000 fits
                // in 16 bits.
                if (r.operate_para.dataLen > sizeof buf) return 1;
                if (r.update_rcvOperatedata(f, at, buf, static_cast<u16>(r.operate_para.dataLen))) return 1;
            }
        }
        if (!r.screen_info.rcv_xy_len) continue;
        if (r.update_rcvXYscreenNetnum(f)) return 1;
        for (u8 n = 0; n < r.screen_net_num; ++n) {
            if (r.update_rcvXYscreenNetpara(f, n)) return 1;
            for (u8 c = 0; c < r.net_para.net_rcv_num; ++c) {
                // Finds the card's block and its record count. The record reads below rely on the
                // block position it leaves in r, so it has to come first for each card.
                if (r.update_rcvXYrcvOperateTimes(f, c, false)) return 1;
                for (u8 k = 0; k < r.rcv_operate_times; ++k) {
                    if (r.update_rcvXYrcvOperatepara(f, k, false)) return 1;
                    u8 buf[1000];
                    // One level deeper than for parameters: the net's offset is added too. The
                    // card's block offset is not, because the data offset in a record counts from
                    // the net's block.
                    const u32 at = r.packed_file_offset(RCV_FILE_XY) + r.screen_info.rcv_xy_offset +
                                   r.net_para.net_para_offset + r.operate_para.offset;
                    if (r.operate_para.dataLen > sizeof buf) return 1;
                    if (r.update_rcvOperatedata(f, at, buf, static_cast<u16>(r.operate_para.dataLen)))
                        return 1;
                }
            }
        }
    }
    return 0;
}

TEST_F(RcvReaderTest, ReadsEveryPieceOfARecoveryPackage) {
    rcvpkg::Package pkg = samplePackage();
    const QString f = put(kPackage, pkg.build());
    // One reader is used for the whole test, so the checks also cover moving back and forth
    // between screens, nets and cards.
    rcvRecovery r;
    ASSERT_EQ(r.get_rcvPackedFileNum(f), 0u);
    EXPECT_EQ(r.pack_head.file_num, 3);
    for (u8 i = 0; i < 3; ++i) ASSERT_EQ(r.get_rcvPackedFileInfo(f, i), 0u);
    EXPECT_EQ(r.packed_file_offset(RCV_FILE_XY), pkg.at["X"]);
    EXPECT_EQ(r.packed_file_offset(RCV_FILE_SMART_DEBUG), pkg.at["D"]);

    ASSERT_EQ(r.update_rcvScreenHead(f), 0u);
    EXPECT_EQ(r.screen_head.screen_num, 2);
    ASSERT_EQ(r.update_rcvScreenIDinfo(f, 0), 0u);
    EXPECT_EQ(r.screen_info.config_id, 0x1A2Bu);
    // Screen 0 was built without parameter records, which shows up as length 0.
    EXPECT_EQ(r.screen_info.rcv_para_len, 0u);
    ASSERT_EQ(r.update_rcvXYscreenNetnum(f), 0u);
    EXPECT_EQ(r.screen_net_num, 2);
    // Net 1 is read before net 0 to show that nets can be read in any order. Net 0 has to come
    // last here, since the card reads and the data offset below use the net now held in net_para.
    ASSERT_EQ(r.update_rcvXYscreenNetpara(f, 1), 0u);
    EXPECT_EQ(r.net_para.net_ledx, 17);
    EXPECT_EQ(r.net_para.net_rcv_num, 1);
    ASSERT_EQ(r.update_rcvXYscreenNetpara(f, 0), 0u);
    EXPECT_EQ(r.net_para.net_rcv_num, 2);
    ASSERT_EQ(r.update_rcvXYrcvOperateTimes(f, 1, false), 0u);
    EXPECT_EQ(r.rcv_operate_times, 2);
    ASSERT_EQ(r.update_rcvXYrcvOperatepara(f, 0, false), 0u);
    EXPECT_EQ(r.operate_para.type, RCV_OP_WRITE);
    EXPECT_EQ(r.operate_para.target, RCV_TARGET_REGISTER);
    EXPECT_EQ(r.operate_para.dataLen, 4u);
    EXPECT_EQ(r.operate_para.timeticks, 100u);
    u8 data[4] = {};
    const u32 at = r.packed_file_offset(RCV_FILE_XY) + r.screen_info.rcv_xy_offset +
                   r.net_para.net_para_offset + r.operate_para.offset;
    // Compares the sum of the four offsets with the position the builder noted, so a wrong base at
    // any level shows up before the bytes are compared.
    EXPECT_EQ(at, pkg.at["card0.0.1.data0"]);
    ASSERT_EQ(r.update_rcvOperatedata(f, at, data, 4), 0u);
    EXPECT_EQ(std::vector<u8>(data, data + 4), (std::vector<u8>{3, 0xFF, 1, 9}));

    ASSERT_EQ(r.update_rcvScreenIDinfo(f, 1), 0u);
    ASSERT_EQ(r.update_smartDebugingOperateTimes(f, false), 0u);
    EXPECT_EQ(r.rcv_operate_times, 2);
    ASSERT_EQ(r.update_smartDebugingOperatepara(f, 0, false), 0u);
    EXPECT_EQ(r.operate_para.targetAddr, 0x2000u);
    EXPECT_EQ(r.operate_para.dataLen, 40u);
    ASSERT_EQ(r.update_smartDebugingOperatepara(f, 1, false), 0u);
    EXPECT_EQ(r.operate_para.type, RCV_OP_RAM2FLASH);
    // A record without data is still complete: its type and target alone describe the operation.
    EXPECT_EQ(r.operate_para.target, RCV_TARGET_FLASH);

    ASSERT_EQ(r.update_rcvXYHead(f), 0u);
    EXPECT_EQ(r.xy_head[0], 'X');
    // Walks the package with a reader already in use, so leftover fields must not disturb a fresh
    // pass. It ends on screen 1, whose config id is checked below.
    EXPECT_EQ(walk(r, f), 0);

    r.init_para();
    // init_para() clears the offsets and lengths of the screen's blocks but keeps the config id,
    // here 0x55 from the screen read last.
    EXPECT_EQ(r.screen_info.rcv_para_offset + r.screen_info.rcv_para_len +
                  r.screen_info.rcv_xy_offset + r.screen_info.rcv_xy_len, 0u);
    EXPECT_EQ(r.screen_info.config_id, 0x55u);
}

TEST_F(RcvReaderTest, ReadsAScanFileFromItsOwnBlock) {
    rcvpkg::ScanFile scan;
    scan.ops = {rec(1, 2, {1, 0xFF, 1, 5}), rec(6, 1, {})};
    scan.ops[1].time = 5000;
    const QString f = put("/mnt/usb1/scan1", scan.build());
    rcvRecovery r;
    // A scan file has no table and no screens, so with true as the last argument the record count
    // can be read at once, without the calls a package needs first.
    ASSERT_EQ(r.update_smartDebugingOperateTimes(f, true), 0u);
    EXPECT_EQ(r.rcv_operate_times, 2);
    ASSERT_EQ(r.update_smartDebugingOperatepara(f, 1, true), 0u);
    EXPECT_EQ(r.operate_para.type, RCV_OP_SLEEP);
    EXPECT_EQ(r.operate_para.timeticks, 5000u);
    // Reads record 0 after record 1 so that operate_para holds record 0 when its data is fetched
    // below.
    ASSERT_EQ(r.update_smartDebugingOperatepara(f, 0, true), 0u);
    // The block of a scan file starts at byte 16 and offsets in its records count from there, so a
    // place in the file is 16 plus the offset.
    EXPECT_EQ(16 + r.operate_para.offset, scan.at["block.data0"]);
    u8 buf[8] = {};
    u32 n = 0;
    // The record's offset field read as a file offset: relative to the
    // block, so it lands 16 bytes early; the length still comes from the record.
    EXPECT_EQ(r.update_rcvDealData(f, buf, &n, sizeof buf), 0u);
    EXPECT_EQ(n, 4u);
    ASSERT_EQ(r.update_smartDebugingHead(f), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(r.scan_head), 4), "JYFR");
    // The file has two records, so 2 is the first index that must be refused.
    EXPECT_EQ(r.update_smartDebugingOperatepara(f, 2, true), 1u);
}

TEST_F(RcvReaderTest, TheLastTableEntryOfATypeCountsAndAMissingTypeGivesOffsetZero) {
    // Two screen files: the second one (3 screens) counts.
    rcvpkg::Bytes b;
    // Table entries start at 4 and take 12 bytes, with the type at +0 and the file's offset at +8.
    // The two entries are therefore at 4 and 16, with their offsets at 12 and 24.
    b.put8(3, 2);
    b.put8(4, 10);
    b.put32(12, 100);
    b.put8(16, 10);
    b.put32(24, 200);
    // The screen count lies 20 bytes into a screen head. Different counts, 1 and 3, tell which of
    // the two entries was used.
    b.put8(100 + 20, 1);
    b.put8(200 + 20, 3);
    // No position file: screen 0 of the second screen file puts its block at
    // 300 from the start of the package.
    b.put32(200 + 32 + 44, 300);
    b.put32(200 + 32 + 48, 16);
    // Net count of the block at 300. Reading 7 proves that without a position file the base is 0,
    // as any other base would miss this place.
    b.put16(300, 7);
    b.fit(400);
    const QString f = put(kPackage, b.str());
    rcvRecovery r;
    ASSERT_EQ(r.get_rcvPackedFileNum(f), 0u);
    for (u8 i = 0; i < 2; ++i) ASSERT_EQ(r.get_rcvPackedFileInfo(f, i), 0u);
    ASSERT_EQ(r.update_rcvScreenHead(f), 0u);
    EXPECT_EQ(r.screen_head.screen_num, 3);
    EXPECT_FALSE(r.has_packed_file(RCV_FILE_XY));
    ASSERT_EQ(r.update_rcvScreenIDinfo(f, 0), 0u);
    ASSERT_EQ(r.update_rcvXYscreenNetnum(f), 0u);
    EXPECT_EQ(r.screen_net_num, 7);
    EXPECT_EQ(r.update_rcvScreenIDinfo(f, 2), 0u);
    EXPECT_EQ(r.update_rcvScreenIDinfo(f, 3), 1u);   // index = screen_num

    // A package with no packed files reads its screen head at offset 0.
    rcvpkg::Bytes z;
    z.put8(20, 0);
    z.fit(64);
    const QString g = put("/data/rcvrecovery/empty", z.str());
    rcvRecovery e;
    ASSERT_EQ(e.get_rcvPackedFileNum(g), 0u);
    ASSERT_EQ(e.update_rcvScreenHead(g), 0u);
    EXPECT_EQ(e.screen_head.screen_num, 0);
    // With a screen count of 0 even index 0 is out of range; 255 is the largest index a u8 can
    // carry.
    for (u8 i : {0, 1, 255}) EXPECT_EQ(e.update_rcvScreenIDinfo(g, i), 1u) << int(i);
}

TEST_F(RcvReaderTest, CardBlocksFollowOneAnother) {
    rcvpkg::Package pkg;
    rcvpkg::Screen s;
    // Cards with 3, 5 and 1 records: unequal blocks, so a card's position cannot be had by
    // multiplying its index by a fixed size.
    rcvpkg::Net net{4, {std::vector<rcvpkg::Record>(3, rec(1, 2, {1, 2, 3, 4})),
                        std::vector<rcvpkg::Record>(5, rec(1, 2, {5, 6, 7, 8})),
                        {rec(3, 1, {9})}}};
    s.nets = {net};
    pkg.screens = {s};
    const QString f = put(kPackage, pkg.build());
    rcvRecovery r;
    ASSERT_EQ(walk(r, f), 0);
    ASSERT_EQ(r.update_rcvScreenIDinfo(f, 0), 0u);
    ASSERT_EQ(r.update_rcvXYscreenNetnum(f), 0u);
    ASSERT_EQ(r.update_rcvXYscreenNetpara(f, 0), 0u);
    ASSERT_EQ(r.update_rcvXYrcvOperateTimes(f, 2, false), 0u);
    // A card's block is a 4-byte head and 18 bytes per record, and the data lies elsewhere. Card 2
    // starts after (4 + 3 * 18) + (4 + 5 * 18) = 58 + 94 = 152 bytes.
    EXPECT_EQ(r.rcv_block_offset, 152u);
    EXPECT_EQ(r.rcv_operate_times, 1);
    ASSERT_EQ(r.update_rcvXYrcvOperatepara(f, 0, false), 0u);
    EXPECT_EQ(r.operate_para.type, RCV_OP_ACTIVE_FIRMWARE);
    EXPECT_EQ(r.update_rcvXYrcvOperateTimes(f, 3, false), 1u);   // only 3 cards
    // The refused read for card 3 leaves the block offset of card 2 in place.
    EXPECT_EQ(r.rcv_block_offset, 152u);
}

TEST_F(RcvReaderTest, FoldersAreListedIntoTheirOwnLists) {
    // The first call creates the folder and returns 1; the second finds it there and returns 0.
    EXPECT_EQ(rcvRecovery::check_file_dir("/data/smartmapping"), 1);
    EXPECT_EQ(rcvRecovery::check_file_dir("/data/smartmapping"), 0);
    EXPECT_TRUE(exists("/data/smartmapping"));

    rcvRecovery r;
    // Unlike check_file_dir(), listing does not create a missing folder but fails with 1.
    EXPECT_EQ(r.get_dir_file("/data/rcvrecovery"), 1);   // missing folder
    writeFile("/data/rcvrecovery/JYFX", "x");
    ::mkdir(host("/data/rcvrecovery/sub").c_str(), 0755);
    writeFile("/data/smartmapping/a", "1");
    writeFile("/data/smartmapping/b", "2");
    writeFile("/mnt/usb1/c", "3");
    EXPECT_EQ(r.get_dir_file("/data/rcvrecovery"), 0);
    // The sub-folder made above is not listed, as only files count.
    EXPECT_EQ(r.recoveryFiles(), QStringList{"JYFX"});
    EXPECT_EQ(r.get_dir_file("/data/smartmapping"), 0);
    QStringList smart = r.smartFiles();
    // The order of a folder listing is not fixed, so it is sorted before comparing.
    smart.sort();
    EXPECT_EQ(smart, (QStringList{"a", "b"}));
    // Folder names are matched exactly: without the final slash the call succeeds but fills no
    // list, so the two names from the smart mapping folder remain.
    EXPECT_EQ(r.get_dir_file("/mnt/usb1"), 0);   // not one of the three names
    EXPECT_EQ(r.smartFiles().size(), 2);
    EXPECT_EQ(r.get_dir_file("/mnt/usb1/"), 0);
    // The USB folder shares its list with the smart mapping folder, and a new listing replaces the
    // old one instead of adding to it.
    EXPECT_EQ(r.smartFiles(), QStringList{"c"});
    EXPECT_EQ(r.get_dir_file("/data"), 0);
    EXPECT_EQ(r.recoveryFiles(), QStringList{"JYFX"});

    struct Name {
        const char* file;
        bool allowed;
    };
    // Only a plain file name directly inside one of the two scan folders passes. /mnt/usb10/a
    // shows that the slash after the folder is part of the match, and the recovery folder is
    // excluded even though its file exists.
    for (const Name& n : {Name{"/data/smartmapping/a", true}, Name{"/mnt/usb1/c", true},
                          Name{"/mnt/usb1/../../etc/passwd", false}, Name{"/mnt/usb1/..", false},
                          Name{"/data/smartmapping/sub/a", false}, Name{"/data/rcvrecovery/JYFX", false},
                          Name{"/mnt/usb1/", false}, Name{"a", false}, Name{"/mnt/usb10/a", false}})
        EXPECT_EQ(rcvRecovery::scan_file_allowed(n.file), n.allowed) << n.file;
}

TEST_F(RcvReaderTest, AMissingFileChangesNothing) {
    rcvRecovery r;
    // A value set by hand, so that a failed read which cleared or overwrote the field would be
    // noticed.
    r.screen_head.screen_num = 4;
    EXPECT_EQ(r.get_rcvPackedFileNum(kPackage), 1u);
    EXPECT_EQ(r.update_rcvScreenHead(kPackage), 1u);
    EXPECT_EQ(r.screen_head.screen_num, 4);
    u8 buf[4];
    EXPECT_EQ(r.update_rcvOperatedata(kPackage, 0, buf, 4), 1u);
    ::mkdir(host("/data").c_str(), 0755);
    ::mkdir(host(kPackage).c_str(), 0755);   // a folder where the file should be
    // A folder at the package's path can exist and even be opened, yet it must be refused like a
    // missing file.
    EXPECT_EQ(r.get_rcvPackedFileNum(kPackage), 1u);
}

TEST_F(RcvReaderTest, AReadOnlyPackageIsRead) {
    rcvpkg::Package pkg = samplePackage();
    const QString f = put(kPackage, pkg.build());
    ::chmod(host(kPackage).c_str(), 0444);
    rcvRecovery r;
    EXPECT_EQ(walk(r, f), 0);
}

// Damaged and hostile packages: each is refused by some read of the walk,
// with a log line, and never read past its end.
TEST_F(RcvReaderTest, DamagedAndHostilePackagesAreRefused) {
    using Patch = std::function<void(rcvpkg::Package&, rcvpkg::Bytes&)>;
    // Ends the file a given number of bytes into a named piece. The arguments are captured by
    // value because the patch runs later, in the loop.
    auto cut = [](const char* piece, size_t into) {
        return Patch([=](rcvpkg::Package& p, rcvpkg::Bytes& b) { b.b.resize(p.at[piece] + into); });
    };
    auto set32 = [](const char* piece, size_t field, uint32_t v) {
        return Patch([=](rcvpkg::Package& p, rcvpkg::Bytes& b) { b.put32(p.at[piece] + field, v); });
    };
    auto set16 = [](const char* piece, size_t field, uint16_t v) {
        return Patch([=](rcvpkg::Package& p, rcvpkg::Bytes& b) { b.put16(p.at[piece] + field, v); });
    };
    struct Case {
        const char* name;
        Patch patch;
    };
    // Many cuts stop just short of what is needed: 17 of a record's 18 bytes, 3 of 4 data bytes,
    // 39 of 40. The data length of 900 stays below walk()'s own 1000-byte limit, so it is the
    // reader that has to refuse it.
    const Case cases[] = {
        {"packed-file count 7", [](rcvpkg::Package&, rcvpkg::Bytes& b) { b.put8(3, 7); }},
        {"packed-file count 255", [](rcvpkg::Package&, rcvpkg::Bytes& b) { b.put8(3, 255); }},
        {"cut inside the head", [](rcvpkg::Package&, rcvpkg::Bytes& b) { b.b.resize(3); }},
        {"cut inside the table", cut("table", 30)},
        {"cut inside the screen head", cut("S", 20)},
        {"cut inside a screen entry", cut("screen1", 40)},
        {"cut inside a net entry", cut("net0.1", 6)},
        {"cut inside a card block", cut("card0.0.1", 1)},
        {"cut inside a record", cut("card0.0.1.rec1", 17)},
        {"cut inside record data", cut("card0.0.1.data0", 3)},
        {"cut inside parameter data", cut("smart1.data0", 39)},
        {"screen file past the end", set32("table", 8, 0x7FFFFFF0)},
        {"position block past the end", set32("screen0", 44, 0x100000)},
        // Offsets whose 32-bit sum wraps back to the table at offset 4.
        {"position offset wrapping 32 bits",
         [](rcvpkg::Package& p, rcvpkg::Bytes& b) {
             b.put32(p.at["screen0"] + 44, static_cast<uint32_t>(4 - p.at["X"]));
         }},
        {"net offset wrapping 32 bits",
         [](rcvpkg::Package& p, rcvpkg::Bytes& b) {
             // The same wrap one level down: this offset counts from the screen's position block,
             // so the block's place in the file is subtracted and the sum comes back to 4.
             b.put32(p.at["net0.0"] + 4, static_cast<uint32_t>(4 - p.at["xy0"]));
         }},
        {"record data past the end", set32("card0.0.1.rec0", 0, 0x10000)},
        {"record data length beyond the file", set32("card0.0.1.rec0", 4, 900)},
        {"parameter block past the end", set32("screen1", 36, 0xFFFFFFFF)},
        {"net_ledx 32", set16("net0.1", 0, 32)},
        {"net_ledx 65535", set16("net0.0", 0, 65535)},
        {"card operation count beyond the file", set16("card0.0.0", 0, 60000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rcvpkg::Package pkg = samplePackage();
        // Called for its side effects: it fills image and the offsets in at, which the patch
        // needs.
        pkg.build();
        rcvpkg::Bytes b = pkg.image;
        c.patch(pkg, b);
        const QString f = put(kPackage, b.str());
        const size_t before = logLines();
        // A new reader per case, so no field from the previous package can help or hinder this
        // one.
        rcvRecovery r;
        EXPECT_EQ(walk(r, f), 1);
        // A return of 1 alone could come from walk()'s own size check; the new log line shows that
        // the reader itself refused.
        EXPECT_GT(logLines(), before);
        EXPECT_EQ(readFile(kPackage), b.str());   // nothing written
    }
}

TEST_F(RcvReaderTest, RecordDataLargerThanTheBufferIsRefused) {
    rcvpkg::ScanFile scan;
    scan.ops = {rec(1, 1, std::vector<uint8_t>(64, 1))};
    const QString f = put("/data/smartmapping/s", scan.build());
    rcvRecovery r;
    ASSERT_EQ(r.update_smartDebugingOperateTimes(f, true), 0u);
    ASSERT_EQ(r.update_smartDebugingOperatepara(f, 0, true), 0u);
    // Half the size of the 64-byte record. The file holds all of the data, so the buffer limit
    // passed in is the only reason to refuse.
    u8 buf[32];
    u32 n = 7;
    EXPECT_EQ(r.update_rcvDealData(f, buf, &n, sizeof buf), 1u);
    // The length is written only on success, so the caller's value is still there after a refusal.
    EXPECT_EQ(n, 7u);
}

}  // namespace
