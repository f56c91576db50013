// ctest-labels: threads
// The program killed at random moments of a loop of parameter saves beside a
// PC's writes: each time the next start takes the last acknowledged record
// or the one the save under way was writing, whole, never the defaults.
//
// Each kill is a child process forked from the test, with FPGA 0 up: one
// thread places port 0 and saves, again and again, telling the test over a
// pipe which place it saves and which save was acknowledged, and backs the
// record up into its copy after each save as the manager does; another writes
// port 1's place into the image and erases and writes a sector of the flash
// elsewhere, as a second PC would. The simulated board's clock kills the
// child (SIGKILL) at a moment drawn for it, on whichever thread's sleep
// carries the clock there, most often inside a flash erase or program,
// which the killed process leaves torn. The test then powers the flash up
// again and loads FPGA 0 from it, as the next start does.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include "flash_record_support.h"

namespace {

using namespace flash_test;

// A fork of a sanitized process copies its shadow memory's mappings and
// takes about ten times as long: there the kills check for races and
// memory faults, fewer of them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VP_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VP_SANITIZED 1
#endif
#endif
#ifdef VP_SANITIZED
constexpr int kKills = 10;
#else
constexpr int kKills = 50;
#endif
constexpr uint64_t kLongestUs = 1500000;   // the latest moment of a kill, from the child's start
constexpr int kMostSaves = 400;            // a child never killed gives up here

unsigned threadsOfThisProcess() {
    unsigned n = 0;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (const dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') ++n;
        ::closedir(d);
    }
    return n;
}

class FlashKillTest : public FlashRecordFixture {
protected:
    // The child: saves until the clock kills it.
    [[noreturn]] void saveUntilKilled(int out, uint64_t killAtUs, uint16_t from) {
        pf::clock::callAt(pf::clock::nowUs() + killAtUs, [] { ::raise(SIGKILL); });
        std::atomic<bool> stop{false};
        std::thread otherPc([&] {
            message_deal pc;
            for (uint16_t n = 0; !stop; ++n) {
                // Port 1's place into the image, then a sector far from the records.
                uint8_t b[128] = {uint8_t(kFpgaSide), uint8_t(kFpgaSide >> 8), 0x10, 0xF0, 0x10, 0, 0, 0, 0, 0x60};
                const unsigned x1 = fpga_manage::port_area(1).x;
                const uint8_t place[] = {uint8_t(x1), uint8_t(x1 >> 8), 0, 0, 4, 0, 0, 0, uint8_t(n), uint8_t(n >> 8), 7, 0};
                std::memcpy(b + 10, place, sizeof place);
                pc.body_capacity = sizeof b;
                pc.message_group_deal(b, 10 + sizeof place, 5);
                const uint8_t erase[] = {0, 0, 0x20, 0x02, 1, 1};   // 0x02200000: one 4 KB sector
                b[9] = 0x70;
                std::memcpy(b + 10, erase, sizeof erase);
                pc.message_group_deal(b, 16, 5);
                const uint8_t write[] = {0, 0, 0x20, 0x02, 16, 0, 0, 0};
                b[9] = 0x71;
                std::memcpy(b + 10, write, sizeof write);
                std::memset(b + 18, uint8_t(n), 16);
                pc.message_group_deal(b, 34, 5);
            }
        });
        for (int i = 1; i <= kMostSaves; ++i) {
            const uint16_t x = uint16_t(from + i);
            if (placePort0(x, 9) != 0) continue;
            char line[32];
            int n = std::snprintf(line, sizeof line, "T %u\n", unsigned(x));
            if (::write(out, line, size_t(n)) != n) break;
            if (save() != 0) continue;
            n = std::snprintf(line, sizeof line, "A %u\n", unsigned(x));
            if (::write(out, line, size_t(n)) != n) break;
            fpga->back_up_records();   // the manager's next pass
            if (::write(out, "B\n", 2) != 2) break;
        }
        stop = true;
        otherPc.join();
        ::_exit(3);
    }
};

TEST_F(FlashKillTest, KillsAtRandomMomentsOfSavesBesideAPcsWrites) {
    // No cards on the output ports: nothing answers later on a timer, so
    // the test process keeps one thread, and a fork takes all of it.
    wall().parseDescription("");
    bringUp();
    pf::trace::capture(false);   // the bus traffic of the children is not looked at
    ASSERT_EQ(placePort0(1000, 9), 0);
    ASSERT_EQ(save(), 0);
    uint16_t acked = 1000;
    const char* seedText = std::getenv("VP_KILL_SEED");
    const unsigned seed = seedText ? unsigned(std::atoi(seedText)) : 61u;
    std::mt19937 draw(seed);
    flash().tearSeed = seed;   // a kill inside a command tears it the same way each run
    std::uniform_int_distribution<uint64_t> moment(0, kLongestUs);
    unsigned midSave = 0, tookNew = 0, midBackUp = 0;
    for (int kill = 0; kill < kKills; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        ASSERT_EQ(threadsOfThisProcess(), 1u) << "forked from one thread only";
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const uint64_t at = moment(draw);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            saveUntilKilled(fds[1], at, acked);
        }
        ::close(fds[1]);
        std::string said;
        char buf[512];
        for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) said.append(buf, size_t(n));
        ::close(fds[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended otherwise: " << status;

        // The last acknowledged save and the one under way at the kill.
        uint16_t tried = acked;
        unsigned v = 0;
        char last = 0;   // the last line's kind: 'A' after a save, before its back-up ended
        for (size_t p = 0; p < said.size(); p = said.find('\n', p) + 1) {
            if (std::sscanf(said.c_str() + p, "A %u", &v) == 1) acked = uint16_t(v);
            if (std::sscanf(said.c_str() + p, "T %u", &v) == 1) tried = uint16_t(v);
            last = said[p];
            if (said.find('\n', p) == std::string::npos) break;
        }
        flash().powerUp();
        fpga->fpgainit(0);
        ASSERT_EQ(fpga->reg(fpga_reg::FPGA_STATE), fpga_reg::STATE_UP);
        const V got = port0();
        EXPECT_TRUE(got == place(acked, 9) || got == place(tried, 9))
            << "acknowledged " << acked << ", under way " << tried << ", loaded x " << (got[0] | got[1] << 8);
        const V own = sector(fpga_flash_rec::PARA_SECTOR);
        EXPECT_EQ(V(own.begin() + 1 + kPort0X, own.begin() + 5 + kPort0X), got) << "what a PC tool reads at 0x6C7000";
        midSave += tried != acked;
        midBackUp += last == 'A';
        if (got == place(tried, 9) && tried != acked) ++tookNew;
        acked = uint16_t(got[0] | got[1] << 8);
    }
    // Most kills come inside a save or its back-up (their flash work is
    // most of a loop).
    EXPECT_GT(midSave + midBackUp, unsigned(kKills / 2));
    EXPECT_GT(midSave, 0u);
    std::printf("%d kills, %u inside a save (the next start took the new record %u times), %u inside its back-up\n",
                kKills, midSave, tookNew, midBackUp);
}

}  // namespace
