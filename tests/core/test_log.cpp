// The log file: line format, level tags, what is echoed to standard output,
// the removal of a file that reached 10 MiB, and lines written at most once
// an interval.
#include "support/sim_fixture.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <string>

#include "core/global.h"
#include "core/logMsg.h"

namespace {

// Drives writeLogMsg and RepeatedLog against a log file under the test's root and looks at both
// places a line can reach: the file, read back with readFile, and standard output, caught by
// logged(). The global g_debugSwitch decides whether a line is echoed, so the tests set it before
// they write and the fixture puts the old value back afterwards. The stamp varies from run to run,
// so exact comparisons start after the first ']' or search for a part of the line.
const char kLog[] = "/data/varkojy/log/zadEnglneLog";

class LogTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        // Saved after the base set-up, so the value restored is the one in force when the test
        // body begins. The switch is global to the process and would otherwise leak into the next
        // test.
        saved_ = g_debugSwitch;
    }
    void TearDown() override {
        g_debugSwitch = saved_;
        SimTest::TearDown();
    }
    // Writes one line and returns what reached standard output.
    std::string logged(_LogType level, const std::string& message) {
        // Capture has to begin before the write and be collected after it. Collecting also ends
        // the capture, which lets a test call logged() again, as gtest allows one stdout capture
        // at a time.
        testing::internal::CaptureStdout();
        writeLogMsg(level, message);
        return testing::internal::GetCapturedStdout();
    }
    uint8_t saved_ = 0;
};

}  // namespace

TEST_F(LogTest, LineHasStampTagMarkerAndMessage) {
    g_debugSwitch = 0;
    logged(LOG_WARNING, "source 3 lost");
    const std::string content = readFile(kLog);
    const std::regex line(R"(^\[\d{4}-\d{2}-\d{2} [^\]]+\] \[VIREDUREDOVARA\] \[WARNING \] # VIROVIR # source 3 lost\n$)");
    EXPECT_TRUE(std::regex_match(content, line)) << content;
}

TEST_F(LogTest, TagsAndEchoByLevel) {
    struct Case { int level; int debugSwitch; const char* tag; bool echoed; };
    // Level 1 is echoed from switch 1, levels 2 and 3 from switch 3, and level 4 from switch 4.
    // Level 0 stays out of standard output even at 255, and level 7 has no tag, so its marker
    // follows the stamp directly.
    const Case cases[] = {
        {0, 255, " [VIREDUREDOVARA] [CRITICAL] ", false},
        {1, 0, " [VIREDUREDOVARA] [ERROR   ] ", false},
        {1, 1, " [VIREDUREDOVARA] [ERROR   ] ", true},
        {2, 2, " [VIREDUREDOVARA] [WARNING ] ", false},
        {2, 3, " [VIREDUREDOVARA] [WARNING ] ", true},
        {3, 2, " [VIREDUREDOVARA] [INFO    ] ", false},
        {3, 3, " [VIREDUREDOVARA] [INFO    ] ", true},
        {4, 3, " [VIREDUREDOVARA] [DEBUG   ] ", false},
        {4, 4, " [VIREDUREDOVARA] [DEBUG   ] ", true},
        {7, 255, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level) + ", switch " + std::to_string(c.debugSwitch));
        // With the file gone, the content read below is this case's line alone and its first ']'
        // closes this line's stamp.
        std::filesystem::remove(host(kLog));
        g_debugSwitch = static_cast<uint8_t>(c.debugSwitch);
        const std::string out = logged(static_cast<_LogType>(c.level), "hello");
        EXPECT_EQ(out, c.echoed ? "hello\n" : "");
        const std::string content = readFile(kLog);
        // If nothing was written, find gives npos and adding 1 wraps to 0, so the comparison below
        // fails on an empty string instead of substr throwing.
        const size_t stampEnd = content.find(']') + 1;
        EXPECT_EQ(content.substr(stampEnd), std::string(c.tag) + "# VIROVIR # hello\n");
    }
}

TEST_F(LogTest, LinesAreAppendedAndLongOnesCut) {
    g_debugSwitch = 0;
    logged(LOG_INFO, "first");
    logged(LOG_INFO, std::string(600, 'x'));
    logged(LOG_INFO, "third");
    const std::string content = readFile(kLog);
    std::vector<std::string> lines;
    size_t from = 0;
    // Each piece keeps its line feed, and a tail without one would not be counted as a line.
    for (size_t nl; (nl = content.find('\n', from)) != std::string::npos; from = nl + 1)
        lines.push_back(content.substr(from, nl + 1 - from));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("# VIROVIR # first\n"), std::string::npos);
    EXPECT_EQ(lines[1].size(), 511u);   // line feed included
    EXPECT_NE(lines[2].find("# VIROVIR # third\n"), std::string::npos);
}

TEST_F(LogTest, FileIsRemovedOnceItReaches10MiB) {
    g_debugSwitch = 0;
    logged(LOG_INFO, "start");
    const auto file = host(kLog);
    // Growing the file by resize stands in for writing megabytes. The next line fits in the 200
    // bytes left; with 10 left, the 12 characters of the marker and its spaces alone pass the
    // limit.
    std::filesystem::resize_file(file, 10485760 - 200);
    logged(LOG_INFO, "still below");
    EXPECT_TRUE(exists(kLog));
    std::filesystem::resize_file(file, 10485760 - 10);
    logged(LOG_INFO, "reaches the limit");
    // The line that reaches the limit goes with the file, and the next write starts a new one.
    EXPECT_FALSE(exists(kLog));
    logged(LOG_INFO, "fresh");
    const std::string content = readFile(kLog);
    EXPECT_EQ(content.substr(content.find(']') + 1), " [VIREDUREDOVARA] [INFO    ] # VIROVIR # fresh\n");
}

TEST_F(LogTest, UnopenableFileDropsTheLineQuietly) {
    g_debugSwitch = 3;
    // A folder cannot be opened for writing even by root, so this forces the failure whatever user
    // runs the test.
    std::filesystem::create_directories(host(kLog));   // a folder in the file's place
    EXPECT_EQ(logged(LOG_ERROR, "nowhere"), "nowhere\n");
    EXPECT_TRUE(std::filesystem::is_directory(host(kLog)));
}

TEST_F(LogTest, RepeatedLinesComeOncePerKindAndIntervalWithTheirCount) {
    g_debugSwitch = 0;
    RepeatedLog r;
    EXPECT_TRUE(r.write(LOG_ERROR, "reset", "peer reset"));
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(r.write(LOG_ERROR, "reset", "peer reset"));
    EXPECT_TRUE(r.write(LOG_WARNING, "slow", "peer slow")) << "each kind has its own interval";
    // The last argument says how many events the call stands for, so this adds 3 to the left-out
    // count of "slow".
    EXPECT_FALSE(r.write(LOG_WARNING, "slow", "peer slow", 3));
    std::string content = readFile(kLog);
    EXPECT_NE(content.find("[ERROR   ] # VIROVIR # peer reset\n"), std::string::npos);
    EXPECT_NE(content.find("[WARNING ] # VIROVIR # peer slow\n"), std::string::npos);
    EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), 2);
    // The interval over: the next line of each kind carries the count of
    // those left out.
    r.interval = std::chrono::milliseconds(0);
    // The five refused "reset" calls make the count 5. For "slow", 3 were left out and the printed
    // call stands for 2, itself and one more, which gives 4.
    EXPECT_TRUE(r.write(LOG_ERROR, "reset", "peer reset"));
    EXPECT_TRUE(r.write(LOG_WARNING, "slow", "peer slow", 2));
    content = readFile(kLog);
    EXPECT_NE(content.find("# peer reset (5 more like it since the last line)\n"), std::string::npos);
    EXPECT_NE(content.find("# peer slow (4 more like it since the last line)\n"), std::string::npos);
    EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), 4);
}
