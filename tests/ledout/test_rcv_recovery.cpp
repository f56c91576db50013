// The recovery machine on the simulated wall: a check finds a swapped card,
// the recovery rewrites it from the package, scan files load on the wizard's
// port, and damaged packages end in a refusal within bounds.
#include "rcv_op_support.h"

#include <filesystem>
#include <functional>

namespace {

using Bytes = std::vector<uint8_t>;
// Sole path package() writes to. The refusal test also reads it back afterwards, to prove that the
// recovery left the file as it was.
const char kPackage[] = "/data/rcvrecovery/JYFX";
const uint8_t RECOVERY = PAGE_RCV_RECOVERY;

using rcvpkg::cardOps;
using rcvpkg::record;

// One screen with config 0x1A2B: parameters for every card, then one net on
// port 0 with 4 cards.
rcvpkg::Package wallPackage() { return rcvpkg::samplePackage(0x1A2B, 1, 4); }

// Fixture for the check and the recovery. Both take their package from the recovery folder, so a
// test chooses the input by what it writes there before run().
class RecoveryTest : public RcvOpTest {
public:
    void package(const std::string& bytes) { writeFile(kPackage, bytes); }
};

// Runs check, recovery and check again on one wall. The requests are linked by state: the check
// leaves the found position in the recover_ fields, and the recovery takes its target from them.
TEST_F(RecoveryTest, ACheckFindsTheSwappedCardAndTheRecoveryRewritesIt) {
    // Port 0 gets 4 cards whose config matches the package's 0x1A2B. The text counts cards from 1,
    // so replaced=3 is the card with index 2.
    setWall("PORT1 = 4 config=1a2b replaced=3\n");
    rcvpkg::Package pkg = wallPackage();
    package(pkg.build());

    run(SEND_OP_RECOVERY_CHECK);
    // The result counts from 1 where the fields below count from 0: screen 0, net 0, card 2
    // becomes 01/01/03, and the last part is the net's 4 cards.
    ASSERT_EQ(results, (std::vector<QString>{"01/01/03/04"}));
    EXPECT_EQ(f->recover_screen, 0);
    EXPECT_EQ(f->recover_net, 0);
    EXPECT_EQ(f->recover_card, 2);
    EXPECT_EQ(progressOf(RECOVERY).back(), 100);

    // Only the results are cleared. The recover_ fields must survive, because they tell the
    // recovery which card to write.
    results.clear();
    run(SEND_OP_RECOVERY);
    const sim::LedCard card = wall().card(0, 2);
    EXPECT_EQ(card.ramBytes(0x2000, 40), Bytes(40, 0xC3));
    EXPECT_EQ(card.ramU32(0x180), 32u);
    EXPECT_EQ(card.reg(5), 0x52);
    EXPECT_EQ(card.saves, 2);
    EXPECT_TRUE(card.configured);
    for (int c : {0, 1, 3}) EXPECT_TRUE(wall().card(0, c).ram.empty()) << c;   // only the card found
    EXPECT_EQ(results, (std::vector<QString>{""}));   // nothing left to recover

    // The same wall is checked again. With card 2 rewritten there is no position to report, so the
    // good outcome has to be read from checkResult() instead of a result string.
    results.clear();
    run(SEND_OP_RECOVERY_CHECK);
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(g_send_para.checkResult(), rcv_op::CHECK_ALL_GOOD);
    EXPECT_TRUE(failures.empty());   // three requests that did what was asked
}

TEST_F(RecoveryTest, ACheckOfSilentNetsWaitsForEachAndEndsWithoutResult) {
    // Six ports of 2 cards exist but are silenced, so the check can get no answer and has to run
    // out its wait on each net.
    setWall("PORT1 = 2\nPORT2 = 2\nPORT3 = 2\nPORT4 = 2\nPORT5 = 2\nPORT6 = 2\n");
    silence({0, 1, 2, 3, 4, 5});
    rcvpkg::Package pkg;
    for (uint16_t s = 0; s < 2; ++s) {
        rcvpkg::Screen screen;
        screen.configId = 0x10 + s;
        // Spreads the six ports over two screens: screen 0 takes ports 0 to 2 and screen 1 takes 3
        // to 5, for example s = 1, n = 2 gives port 5.
        for (uint16_t n = 0; n < 3; ++n) screen.nets.push_back({static_cast<uint16_t>(3 * s + n), {cardOps(0), cardOps(1)}});
        pkg.screens.push_back(screen);
    }
    package(pkg.build());
    const unsigned ticks = run(SEND_OP_RECOVERY_CHECK);
    // The silent nets are waited for one after another, 500 ticks each, on top of about 240 ticks
    // for the rest: 240 + 3000 = 3240. The upper bound of 3320 leaves no room for a seventh wait
    // or a repeat.
    EXPECT_GT(ticks, 240u + 6 * 500);
    EXPECT_LT(ticks, 240u + 6 * 500 + 80);
    EXPECT_TRUE(results.empty());
    // Silence is not treated as an error end; the check just has no card to name.
    EXPECT_FALSE(errorEnd());
    // One search frame per port shows that both screens were visited and that a silent net is not
    // asked a second time.
    for (int p = 0; p < 6; ++p) EXPECT_EQ(sent(p, rcv::RCV_GROUP_SEARCH).size(), 1u) << p;
}

TEST_F(RecoveryTest, APackageWithoutPackedFilesReadsItsScreenHeadAtTheStart) {
    setWall("PORT1 = 4 config=1a2b replaced=3\n");
    // The package is laid out by hand. With no table of packed files, both the screen head and the
    // position data are addressed from the start of the file.
    rcvpkg::Bytes b;
    b.put8(3, 0);          // no packed files
    b.put8(20, 1);         // screen_num of the screen head at 0
    b.put32(32, 0x1A2B);   // screen 0's config id
    // The screen entry starts at 32. Its field at +44 is the offset of the position block and the
    // one at +48 its length, here 100 and 16.
    b.put32(32 + 44, 100); // its position block at 100
    b.put32(32 + 48, 16);
    // The block begins with the net count; the net entry follows at 104 with port, card count and,
    // at 108, the offset of the net's own data, counted from the block: 100 + 16 = 116.
    b.put16(100, 1);       // one net: port 0, 4 cards
    b.put16(104, 0);
    b.put16(106, 4);
    b.put32(108, 16);
    b.fit(128);
    package(b.str());
    run(SEND_OP_RECOVERY_CHECK);
    EXPECT_EQ(results, (std::vector<QString>{"01/01/03/04"}));
}

TEST_F(RecoveryTest, ARecoveryFolderWithTwoFilesEndsAtOnce) {
    rcvpkg::Package pkg = wallPackage();
    package(pkg.build());
    // A second package makes the choice ambiguous, even though both files have the same valid
    // content. The check refuses rather than picking one.
    writeFile("/data/rcvrecovery/JYFX2", pkg.build());
    const unsigned ticks = run(SEND_OP_RECOVERY_CHECK);
    // The limit lies far below one 500-tick net wait, so together with the empty frame list it
    // shows that the request stopped before any search.
    EXPECT_LT(ticks, 260u);
    EXPECT_TRUE(results.empty());
    // This refusal does not count as an error end, so the page learns of it only through the
    // failure entry.
    EXPECT_FALSE(errorEnd());
    EXPECT_TRUE(sent(0).empty());
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].why, RcvFailure::MANY_FILES);
}

// Any name the file system gives, not only ASCII ones (UTF-8 on the board).
TEST_F(RecoveryTest, APackageUnderAnotherNameIsRead) {
    for (const char* name : {"screen-A.pkg", "恢复包", "Ünïcode_latin1"}) {
        SCOPED_TRACE(name);
        // Starts each name from idle operations and a wall whose card is still swapped. The file
        // is deleted at the end of the round, because two files in the folder would end the next
        // check with MANY_FILES.
        resetOperations();
        setWall("PORT1 = 4 config=1a2b replaced=3\n");
        const std::string file = std::string("/data/rcvrecovery/") + name;
        writeFile(file, wallPackage().build());
        run(SEND_OP_RECOVERY_CHECK);
        EXPECT_EQ(results, (std::vector<QString>{"01/01/03/04"}));
        EXPECT_TRUE(failures.empty());
        ::unlink(host(file).c_str());
    }
}

TEST_F(RecoveryTest, AScreenWithNothingToRecoverIsAnError) {
    rcvpkg::Package pkg;
    rcvpkg::Screen s;
    // With xy off and no parameter records, the screen has neither of the two kinds of data a
    // recovery can send, although a net is listed.
    s.xy = false;
    s.nets = {{0, {cardOps(0)}}};
    pkg.screens = {s};
    package(pkg.build());
    g_send_para.setWord(SEND_OP_RECOVERY);
    // Stops on entering step 35 so that the wait there can be timed by itself, apart from the
    // ticks needed to read the package.
    ASSERT_TRUE(runToStep(35, 400));
    const unsigned at = G_timeTicks;
    while (g_send_para.operation() == SEND_OP_RECOVERY) pass();
    // The request stays alive for a little over 100 ticks after step 35 is reached, 101 to 104 by
    // these bounds, and then ends as an error with progress at 100.
    EXPECT_GT(G_timeTicks - at, 100u);
    EXPECT_LT(G_timeTicks - at, 105u);
    EXPECT_TRUE(errorEnd());
    EXPECT_EQ(progressOf(RECOVERY).back(), 100);
}

// Fixture for loading a scan file. Here the target is the port in line_type and the source is the
// name in g_jyfile_name, so no check has to run first.
class LoadScanTest : public RcvOpTest {
protected:
    static std::string scanFile() { return rcvpkg::sampleScan(); }
};

TEST_F(LoadScanTest, FromEitherFolderToAllCardsOfTheWizardsPort) {
    // Covers both permitted folders, plain and non-ASCII names, and two ports with different card
    // counts, so a load sent to the wrong port would show.
    struct Case {
        const char* file;
        int port;
    } cases[] = {{"/data/smartmapping/hall.scan", 1},
                 {"/mnt/usb1/stage.scan", 0},
                 {"/data/smartmapping/扫描参数.jyfile", 1},
                 {"/mnt/usb1/Ünïcode_latin1.jyfile", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The wall is set anew in each round because ports 0 and 1 are both used twice, while the
        // checks below expect exactly one save per card and one RAM frame per port.
        setWall("PORT1 = 3\nPORT2 = 2\n");
        writeFile(c.file, scanFile());
        // The name is UTF-8 in the source and must be decoded as such, or the non-ASCII cases
        // would name a file other than the one just written.
        g_jyfile_name = QString::fromUtf8(c.file);
        line_type.port = static_cast<uint8_t>(c.port);
        progress.clear();
        run(SEND_OP_LOAD_SCAN);
        // Each card must hold the data, although a single frame was sent for the whole port.
        for (int card = 0; card < wall().port(c.port).cards; ++card) {
            const sim::LedCard k = wall().card(c.port, card);
            EXPECT_EQ(k.ramBytes(0x3000, 5), (Bytes{1, 2, 3, 4, 5})) << card;
            EXPECT_EQ(k.reg(1), 0x21) << card;
            EXPECT_EQ(k.saves, 1) << card;
        }
        EXPECT_EQ(sent(c.port, rcv::RCV_GROUP_WRITE_RAM).size(), 1u);   // one frame for all cards
        EXPECT_EQ(progressOf(PAGE_SMART_MAPPING).back(), 100);
        // Loading shares the request mechanism with the recovery, so this makes sure the progress
        // went to the page that asked and not to the recovery page.
        EXPECT_TRUE(progressOf(PAGE_RCV_RECOVERY).empty());
        EXPECT_TRUE(failures.empty());
        ::unlink(host(c.file).c_str());
    }
}

TEST_F(LoadScanTest, APortWithoutCardsFails) {
    writeFile("/data/smartmapping/hall.scan", scanFile());
    g_jyfile_name = "/data/smartmapping/hall.scan";
    line_type.port = 5;
    g_send_para.setWord(SEND_OP_LOAD_SCAN);
    // The file itself is found and read, so the request gets as far as step 17. The next pass has
    // to turn to step 34, the refusing end, because port 5 has no cards.
    ASSERT_TRUE(runToStep(17, 400));
    pass();
    EXPECT_EQ(g_send_para.step(), 34);
    run(SEND_OP_LOAD_SCAN);
    EXPECT_TRUE(errorEnd());
    EXPECT_TRUE(sent(5).empty());
}

// Damaged or hostile packages and scan names: each ends in a refusal (the
// request ends through step 34 and a log line), in bounds, sending nothing
// it did not read.
TEST_F(RecoveryTest, HostileInputIsRefused) {
    // prepare runs after the loop has set its defaults, so a case may override them, as the one
    // with recover_card = 4 does.
    struct Case {
        const char* name;
        uint8_t op;
        std::function<void()> prepare;
    };
    // Builds a good package and then damages a copy of its image. The patch finds its target
    // through p.at, the offsets recorded by build(). It is captured by value because the returned
    // function runs later, in the loop.
    auto patched = [this](std::function<void(rcvpkg::Package&, rcvpkg::Bytes&)> patch) {
        return [this, patch] {
            rcvpkg::Package p = wallPackage();
            p.build();
            rcvpkg::Bytes b = p.image;
            patch(p, b);
            package(b.str());
        };
    };
    // Both files named a really exist, so the refusal of /data/other/a cannot be put down to a
    // missing file.
    auto scanNamed = [this](const char* name) {
        return [this, name] {
            writeFile("/data/smartmapping/a", "x");
            writeFile("/data/other/a", "x");
            g_jyfile_name = name;
        };
    };
    // Like patched, but without the screen's parameter records. Those would be sent to the card
    // first, and the loop's rule that no RAM write goes out would fail before the damaged card
    // data was reached.
    auto withoutParameters = [this](std::function<void(rcvpkg::Package&, rcvpkg::Bytes&)> patch) {
        return [this, patch] {
            rcvpkg::Package p = wallPackage();
            p.screens[0].para.clear();
            p.build();
            rcvpkg::Bytes b = p.image;
            patch(p, b);
            package(b.str());
        };
    };
    const Case cases[] = {
        {"packed-file count 7", SEND_OP_RECOVERY_CHECK,
         patched([](rcvpkg::Package&, rcvpkg::Bytes& b) { b.put8(3, 7); })},
        {"packed-file count 255", SEND_OP_RECOVERY_CHECK,
         patched([](rcvpkg::Package&, rcvpkg::Bytes& b) { b.put8(3, 255); })},
        {"net_ledx 32", SEND_OP_RECOVERY_CHECK,
         patched([](rcvpkg::Package& p, rcvpkg::Bytes& b) { b.put16(p.at["net0.0"], 32); })},
        {"net_ledx 65535", SEND_OP_RECOVERY_CHECK,
         patched([](rcvpkg::Package& p, rcvpkg::Bytes& b) { b.put16(p.at["net0.0"], 65535); })},
        {"position block offset wrapping", SEND_OP_RECOVERY_CHECK,
         patched([](rcvpkg::Package& p, rcvpkg::Bytes& b) {
             // The offset is chosen so that its 32-bit sum with the base wraps to 4. With the
             // position file at 200, for example, 4 - 200 is 0xFFFFFF3C, and adding 200 gives 4, a
             // place inside the file that a check of the wrapped sum would accept.
             b.put32(p.at["screen0"] + 44, static_cast<uint32_t>(4 - p.at["X"]));
         })},
        {"screen head cut", SEND_OP_RECOVERY_CHECK,
         patched([](rcvpkg::Package& p, rcvpkg::Bytes& b) { b.b.resize(p.at["S"] + 10); })},
        {"card beyond the net", SEND_OP_RECOVERY,
         [this] {
             package(wallPackage().build());
             // The net has 4 cards, so 4 is the first index beyond it.
             f->recover_card = 4;
         }},
        {"card blocks beyond the file", SEND_OP_RECOVERY,
         withoutParameters([](rcvpkg::Package& p, rcvpkg::Bytes& b) {
             // Card 2's block is found by stepping over those of cards 0 and 1. At 18 bytes a
             // record, 60000 records put it more than a million bytes past its place, so damage in
             // card 0 must stop a recovery of card 2.
             b.put16(p.at["netblock0.0"], 60000);   // card 0 claims more than the file
         })},
        {"record data offset beyond the file", SEND_OP_RECOVERY,
         patched([](rcvpkg::Package& p, rcvpkg::Bytes& b) { b.put32(p.at["smart0.rec0"], 0xFFFFFFF0u); })},
        {"scan name climbing out", SEND_OP_LOAD_SCAN, scanNamed("/mnt/usb1/../../data/rcvrecovery/JYFX")},
        {"scan name in another folder", SEND_OP_LOAD_SCAN, scanNamed("/data/other/a")},
        {"scan name of a sub-folder", SEND_OP_LOAD_SCAN, scanNamed("/data/smartmapping/x/a")},
        {"scan file cut in its records", SEND_OP_LOAD_SCAN,
         [this] {
             rcvpkg::ScanFile scan;
             scan.ops = {record(RCV_OP_SLEEP, RCV_TARGET_RAM, {}), record(RCV_OP_WRITE, RCV_TARGET_RAM, {1, 2})};
             std::string s = scan.build();
             // Leaves the first record whole and only 5 bytes of the second one's 18. The first is
             // a sleep, so nothing has been written to the cards when the cut is met.
             s.resize(scan.at["block.rec1"] + 5);
             writeFile("/data/smartmapping/cut", s);
             g_jyfile_name = "/data/smartmapping/cut";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetOperations();
        setWall("PORT1 = 4 config=1a2b replaced=3\n");
        // Drops the frames of earlier work so that sent(0) below holds only what this case caused.
        wall().clearLog();
        f->recover_card = 2;
        const size_t logBefore = log().size();
        c.prepare();
        // Read after prepare, so that the comparison below is with the damaged file and not with
        // the package of an earlier case.
        const std::string pkg = readFile(kPackage);
        // The 3000 ticks only keep a stuck request from hanging the test; a refusal has to come
        // within 1000.
        const unsigned ticks = run(c.op, 3000);
        EXPECT_EQ(g_send_para.operation(), 0) << "ended";
        EXPECT_LT(ticks, 1000u);
        EXPECT_TRUE(errorEnd());
        EXPECT_EQ(failures.size(), 1u);   // the page is told
        EXPECT_GT(log().size(), logBefore);
        EXPECT_TRUE(results.empty());
        EXPECT_EQ(readFile(kPackage), pkg);   // nothing written
        // Frames as such are allowed, since a request may talk to the wall before it meets the
        // damage. What must not go out is a write to card memory.
        for (const auto& fr : sent(0)) EXPECT_NE(fr[rcv::GROUP], rcv::RCV_GROUP_WRITE_RAM);
        ::unlink(host(kPackage).c_str());
    }
}

TEST_F(RecoveryTest, ARecordThatCannotBeSentIsSkippedAndTheNextRuns) {
    setWall("PORT1 = 4 config=1a2b replaced=3\n");
    rcvpkg::Package pkg = wallPackage();
    // Put in front of the good parameter records, so the data checked below arrives only if the
    // recovery carries on after the record it cannot send.
    pkg.screens[0].para.insert(pkg.screens[0].para.begin(), record(RCV_OP_UPGRADE_RCV, RCV_TARGET_RAM, {1, 2}));
    package(pkg.build());
    run(SEND_OP_RECOVERY_CHECK);
    ASSERT_EQ(results.size(), 1u);
    const size_t logBefore = log().size();
    run(SEND_OP_RECOVERY, 3000);
    EXPECT_GT(log().size(), logBefore);
    EXPECT_EQ(wall().card(0, 2).ramBytes(0x2000, 40), Bytes(40, 0xC3));
    EXPECT_FALSE(errorEnd());
    // The card got the rest, yet not all of it: the recovery is reported
    // failed and the card stays listed (no "nothing left" result).
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].why, RcvFailure::BAD_FILE);
    // Still the one result of the check: results was not cleared, so a second entry would mean the
    // recovery had reported something.
    EXPECT_EQ(results.size(), 1u);
}

// Every way a request ends without doing what was asked is reported to the
// page of the request, once, after its last progress (100), with the reason
// the page shows.
TEST_F(RecoveryTest, EndsThatFailTellThePageWhy) {
    // Makes scan files whose declared record count and real length disagree. The little-endian
    // count sits at byte 16, and the length kept is 16 bytes of head, 4 of block head and 18 per
    // record: 109 records give 1982 bytes, where 365 would need 6590.
    auto scan = [this](std::vector<rcvpkg::Record> ops, uint16_t declared, size_t keep) {
        return [this, ops, declared, keep] {
            rcvpkg::ScanFile f;
            f.ops = ops;
            std::string bytes = f.build();
            bytes[16] = char(declared & 0xFF);
            bytes[17] = char(declared >> 8);
            bytes.resize(std::min(bytes.size(), 20 + 18 * keep));
            writeFile("/data/smartmapping/hall.scan", bytes);
            g_jyfile_name = "/data/smartmapping/hall.scan";
        };
    };
    const rcvpkg::Record unknown = record(0x55, 0x66, {});
    const std::vector<rcvpkg::Record> damaged(109, unknown);
    // Changes the package before build(), unlike patched above, so the file is consistent in
    // itself and what it lacks is data for the card, not valid structure.
    auto recovering = [this](std::function<void(rcvpkg::Package&)> change, uint8_t card) {
        return [this, change, card] {
            rcvpkg::Package p = wallPackage();
            change(p);
            package(p.build());
            f->recover_card = card;
        };
    };
    struct Case {
        const char* name;
        uint8_t op;
        std::function<void()> prepare;
        RcvFailure why;
    };
    const Case cases[] = {
        // The ring ran to 30 % and closed as after success.
        {"scan file of 109 unreadable records declaring 365", SEND_OP_LOAD_SCAN, scan(damaged, 365, 109),
         RcvFailure::BAD_FILE},
        {"scan file whose records cannot be sent", SEND_OP_LOAD_SCAN, scan({unknown, unknown}, 2, 2),
         RcvFailure::BAD_FILE},
        {"scan file without operations", SEND_OP_LOAD_SCAN, scan({}, 0, 0), RcvFailure::BAD_FILE},
        {"scan file gone",
         SEND_OP_LOAD_SCAN,
         [this] {
             // Another file keeps the folder present, so only the named file is missing.
             writeFile("/data/smartmapping/other.scan", "x");
             g_jyfile_name = "/data/smartmapping/hall.scan";
         },
         RcvFailure::NO_FILE},
        {"scan port without cards", SEND_OP_LOAD_SCAN,
         [&scan] {
             // The scan file is well formed, which leaves the empty port as the only reason to
             // fail.
             scan({record(RCV_OP_SLEEP, RCV_TARGET_RAM, {})}, 1, 1)();
             line_type.port = 5;
         },
         RcvFailure::NO_CARD},
        {"recovery folder holding only a damaged file", SEND_OP_RECOVERY_CHECK,
         [this] { package(std::string(300, char(0xA7))); }, RcvFailure::BAD_FILE},
        {"recovery folder holding two packages", SEND_OP_RECOVERY_CHECK,
         [this] {
             package(wallPackage().build());
             writeFile("/data/rcvrecovery/JYFX2", wallPackage().build());
         },
         RcvFailure::MANY_FILES},
        {"empty recovery folder", SEND_OP_RECOVERY_CHECK,
         [this] { std::filesystem::create_directories(host("/data/rcvrecovery")); },
         RcvFailure::NO_FILE},
        {"package whose net holds fewer cards", SEND_OP_RECOVERY,
         recovering(
             [](rcvpkg::Package& p) {
                 // The port still has 4 cards, so card 2 exists on the wall but not in the
                 // package: NO_DATA. Card 6 in the last case is missing from the wall itself and
                 // gives NO_CARD.
                 p.screens[0].para.clear();
                 p.screens[0].nets[0].cards.resize(2);
             },
             2),
         RcvFailure::NO_DATA},
        {"package whose screen holds nothing", SEND_OP_RECOVERY,
         recovering(
             [](rcvpkg::Package& p) {
                 p.screens[0].para.clear();
                 p.screens[0].xy = false;
             },
             2),
         RcvFailure::NO_DATA},
        {"package without records for the card", SEND_OP_RECOVERY,
         recovering(
             [](rcvpkg::Package& p) {
                 p.screens[0].para.clear();
                 p.screens[0].nets[0].cards[2].clear();
             },
             2),
         RcvFailure::NO_DATA},
        {"card beyond those on the port", SEND_OP_RECOVERY, recovering([](rcvpkg::Package&) {}, 6),
         RcvFailure::NO_CARD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetOperations();
        setWall("PORT1 = 4 config=1a2b replaced=3\n");
        // Leftovers would change the reason: an older package beside a new one gives MANY_FILES,
        // and an old hall.scan would hide the case of the missing file.
        for (const char* folder : {"/data/rcvrecovery", "/data/smartmapping"}) std::filesystem::remove_all(host(folder));
        f->recover_card = 2;
        c.prepare();
        run(c.op, 3000);
        EXPECT_EQ(g_send_para.operation(), 0) << "ended";
        ASSERT_EQ(failures.size(), 1u);
        const uint8_t page = c.op == SEND_OP_LOAD_SCAN ? PAGE_SMART_MAPPING : PAGE_RCV_RECOVERY;
        EXPECT_EQ(failures[0].page, page);
        EXPECT_EQ(failures[0].op, c.op);
        EXPECT_EQ(failures[0].why, c.why);
        // The failure must follow the final progress value, so that the page has already reached
        // 100 when it is told the reason.
        EXPECT_EQ(failures[0].progressBefore, 100);
        EXPECT_TRUE(results.empty());
        for (const auto& fr : sent(0)) EXPECT_NE(fr[rcv::GROUP], rcv::RCV_GROUP_WRITE_RAM);
    }
}

}  // namespace
