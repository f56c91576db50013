// The host seam: paths stay under the device root, the shell runner performs
// file commands there and only records the rest, the trace folds repeats,
// and the simulated MTD flash and SoC window behave as the kernel's.
#include "support/sim_fixture.h"

#include <ctime>
#include <fcntl.h>
#include <mtd/mtd-user.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include "core/global.h"
#include "platform/soc.h"
#include <linux/netlink.h>
#include <sys/ioctl.h>

using Seam = SimTest;

TEST_F(Seam, AbsolutePathsResolveUnderTheRoot) {
    EXPECT_EQ(pf::path("/data/ram_device_info"), root_ + "/data/ram_device_info");
    // The first ".." leads back to the root and the second has nowhere further to go, so the rest
    // of the path is appended to root_. A relative path comes back unchanged.
    EXPECT_EQ(pf::path("/data/../../etc/passwd"), root_ + "/etc/passwd");
    EXPECT_EQ(pf::path("relative/x"), "relative/x");
}

TEST_F(Seam, RebootIsRecordedAndNotRun) {
    // A command that is only recorded reports 0, so the caller carries on as if it had run.
    EXPECT_EQ(pf::system("reboot"), 0);
    EXPECT_EQ(pf::system("ifconfig eth0 192.168.1.199 netmask 255.255.255.0"), 0);
    auto h = pf::shell::history();
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[0], "reboot");
    // performs() tells the two kinds apart: the file command is carried out under the root, while
    // reboot and date are not.
    EXPECT_FALSE(pf::shell::performs("reboot"));
    EXPECT_FALSE(pf::shell::performs("date -s 2020"));
    EXPECT_TRUE(pf::shell::performs("rm -rf /data/configs/alias.json"));
}

// A run without --trace still keeps its shell commands in sim/shell.log;
// the bus trace is left out.
TEST_F(Seam, EveryRunKeepsItsShellLog) {
    ::setenv("VP_ROOT", root_.c_str(), 1);
    ::unsetenv("VP_TRACE");
    // The root has to be in the environment before this call, because the shell log is placed
    // below it.
    pf::configureFromEnvironment();
    pf::system("reboot");
    pf::system("sync");
    // Moves the log off this test's root, so later commands do not add to the file checked below.
    pf::shell::openLog("/dev/null");
    ::unsetenv("VP_ROOT");
    EXPECT_EQ(readFile("/sim/shell.log"), "reboot\nsync\n");
    EXPECT_FALSE(exists("/sim/trace.log"));
}

TEST_F(Seam, FileCommandsActOnlyInsideTheRoot) {
    writeFile("/data/configs/omenu.json", "{}");
    // A missing target folder fails, as in a real shell.
    EXPECT_NE(pf::system("cp  /data/configs/omenu.json /data/modes/MO01.json"), 0);
    pf::system("mkdir -p /data/modes");
    // The same command succeeds now that the folder exists. The double space after cp must count
    // as one separator, not as an empty argument.
    EXPECT_EQ(pf::system("cp  /data/configs/omenu.json /data/modes/MO01.json"), 0);
    EXPECT_EQ(readFile("/data/modes/MO01.json"), "{}");
    EXPECT_EQ(pf::system("mv /data/modes/MO01.json /data/modes/MO02.json"), 0);
    EXPECT_FALSE(exists("/data/modes/MO01.json"));
    EXPECT_TRUE(exists("/data/modes/MO02.json"));
    // "../" cannot climb out of the root.
    EXPECT_EQ(pf::system("rm -rf /../../data/modes"), 0);
    // The path resolved to /data/modes under the root: that folder is gone and its neighbour
    // /data/configs is untouched.
    EXPECT_FALSE(exists("/data/modes"));
    EXPECT_TRUE(exists("/data/configs/omenu.json"));
    EXPECT_NE(pf::system("rm /data/none"), 0);
    // As in a real shell, -f turns a missing file into success.
    EXPECT_EQ(pf::system("rm -f /data/none"), 0);
}

TEST_F(Seam, TraceFoldsIdenticalConsecutiveLines) {
    pf::trace::line("/dev/i2c-0 w 48 01");
    pf::trace::line("/dev/i2c-0 w 48 01");
    pf::trace::line("/dev/i2c-0 w 48 01");
    pf::trace::line("/dev/i2c-0 r 48 05");
    pf::trace::line("/dev/i2c-0 w 48 01");
    // Five calls give three lines. The read ends the run of three writes, so the last write starts
    // a new line without a count, although its text equals the first.
    auto t = trace();
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0], "/dev/i2c-0 w 48 01 *3");
    EXPECT_EQ(t[1], "/dev/i2c-0 r 48 05");
    EXPECT_EQ(t[2], "/dev/i2c-0 w 48 01");
}

TEST_F(Seam, TraceFileStopsAt64MiB) {
    std::string file = root_ + "/sim/trace.log";
    pf::trace::openFile(file);
    std::string big(1 << 20, 'a');
    // The number at the end makes each line different; identical lines would be folded into one
    // and never reach the limit. Seventy lines of just over 1 MiB exceed 64 MiB.
    for (int i = 0; i < 70; ++i) pf::trace::line(big + std::to_string(i));
    pf::trace::flush();
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The limit covers the whole file, including the closing marker, whose 12 characters are
    // compared below.
    EXPECT_LE(st.st_size, 64ll << 20);
    std::string content = readFile("/sim/trace.log");
    EXPECT_EQ(content.substr(content.size() - 12), "# truncated\n");
    pf::trace::openFile("/dev/null");
}

TEST_F(Seam, SocWindowThroughMsysAndMem) {
    int ms = pf::open("/dev/msys", O_RDWR | O_SYNC);
    int mem = pf::open("/dev/mem", O_RDWR | O_SYNC);
    ASSERT_GE(ms, 0);
    ASSERT_GE(mem, 0);
    pf::MsysDmemRequest req{pf::kMsysDmemMagic, 0, 0, sizeof(pf::MsysDmemRequest)};
    // The request comes before the mapping, which takes its length and physical base from req.
    ASSERT_EQ(pf::ioctl(ms, pf::kMsysRequestDmem, &req), 0);
    void* base = pf::mmap(nullptr, req.length, PROT_READ | PROT_WRITE, MAP_SHARED, mem, req.physBase);
    ASSERT_NE(base, MAP_FAILED);
    pf::Reg16 pad(base, 0x207948);
    // Assigning to a Reg16 writes through to the model's register and leaves a trace line with
    // offset and value in hex.
    pad = 0x10;
    EXPECT_EQ(board().mem->reg16(0x207948), 0x10);
    EXPECT_EQ(trace().back(), "/dev/mem w 207948 10");
    EXPECT_EQ(pf::Reg16(base, 0x4058).value(), board().desc.socId[0]);
    pf::munmap(base, req.length);
    pf::close(ms);
    pf::close(mem);
}

// The FPGA manager and the device-id read map the same window; each unmap is
// the model's, and the model's memory stays in place for the other.
TEST_F(Seam, TwoMappingsOfOneWindowUnmapApart) {
    int mem = pf::open("/dev/mem", O_RDWR | O_SYNC);
    ASSERT_GE(mem, 0);
    void* a = pf::mmap(nullptr, pf::kSocWindowSize, PROT_READ | PROT_WRITE, MAP_SHARED, mem, pf::kSocWindowBase);
    void* b = pf::mmap(nullptr, pf::kSocWindowSize, PROT_READ | PROT_WRITE, MAP_SHARED, mem, pf::kSocWindowBase);
    ASSERT_NE(a, MAP_FAILED);
    // Both mappings are the same address, so unmapping a must not take the memory away from b.
    ASSERT_EQ(a, b);
    EXPECT_EQ(pf::munmap(a, pf::kSocWindowSize), 0);
    pf::Reg16(b, 0x207948) = 0x11;
    EXPECT_EQ(board().mem->reg16(0x207948), 0x11);
    EXPECT_EQ(pf::munmap(b, pf::kSocWindowSize), 0);
    board().mem->setReg16(0x207948, 0x12);   // still the model's
    EXPECT_EQ(board().mem->reg16(0x207948), 0x12);
    pf::close(mem);
}

TEST_F(Seam, AbsentDeviceFailsToOpen) {
    // The fault is set before the open, since the open itself has to fail.
    board().mem->faults.absent = true;
    EXPECT_LT(pf::open("/dev/mem", O_RDWR), 0);
    EXPECT_LT(pf::open("/dev/spidev32766.9", O_RDWR), 0);
}

TEST_F(Seam, MtdEraseAndWriteFollowFlashRules) {
    int fd = pf::open("/dev/mtd8", O_RDWR);
    ASSERT_GE(fd, 0);
    mtd_info_user info{};
    ASSERT_EQ(pf::ioctl(fd, MEMGETINFO, &info), 0);
    EXPECT_EQ(info.erasesize, 64u << 10);
    uint8_t data[4] = {0x0F, 0xF0, 0x00, 0xFF};
    ASSERT_EQ(pf::pwrite(fd, data, 4, 0), 4);
    uint8_t again[4] = {0xF0, 0xFF, 0xFF, 0x0F};
    // A write can only turn 1 bits into 0, so the result is old AND new: 0x0F & 0xF0 = 0x00 for
    // byte 0 and 0xFF & 0x0F = 0x0F for byte 3.
    ASSERT_EQ(pf::pwrite(fd, again, 4, 0), 4);   // without an erase bits only clear
    uint8_t back[4];
    ASSERT_EQ(pf::pread(fd, back, 4, 0), 4);
    EXPECT_EQ(back[0], 0x00);
    EXPECT_EQ(back[3], 0x0F);
    // The erase covers one whole block from offset 0 and sets its bits back to 1, so byte 0 reads
    // 0xFF.
    erase_info_user e{0, info.erasesize};
    ASSERT_EQ(pf::ioctl(fd, MEMERASE, &e), 0);
    ASSERT_EQ(pf::pread(fd, back, 4, 0), 4);
    EXPECT_EQ(back[0], 0xFF);
    pf::close(fd);
}

TEST_F(Seam, SerialPortIsAPseudoTerminalWithRecordedModemLines) {
    int fd = pf::open("/dev/ttyS2", O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    // The peer is opened with the host's own call, because peerPath gives a host path that must
    // not be resolved under the root again.
    int peer = ::open(pf::serial::peerPath("/dev/ttyS2").c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(peer, 0);
    ASSERT_EQ(::write(peer, "\xA5\x5A", 2), 2);
    char buf[4] = {};
    ssize_t n = -1;
    // The port is non-blocking and a read may come before the bytes do, so it is retried up to 100
    // times with 1 ms between tries.
    for (int i = 0; i < 100 && n <= 0; ++i) {
        n = pf::read(fd, buf, sizeof buf);
        if (n <= 0) ::usleep(1000);
    }
    EXPECT_EQ(n, 2);
    int lines = TIOCM_RTS;
    EXPECT_EQ(pf::ioctl(fd, TIOCMSET, &lines), 0);
    EXPECT_EQ(pf::serial::modemLines("/dev/ttyS2"), TIOCM_RTS);
    ::close(peer);
    pf::close(fd);
}

TEST_F(Seam, UeventsReachNetlinkSockets) {
    int fd = pf::socket(AF_NETLINK, SOCK_DGRAM, 15);
    ASSERT_GE(fd, 0);
    sockaddr_nl sa{};
    sa.nl_family = AF_NETLINK;
    EXPECT_EQ(pf::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    // The length is given because the text contains a NUL: 17 characters, the NUL and 10 more make
    // 28. Without it the string would end at the NUL.
    std::string msg("add@/devices/usb1\0ACTION=add", 28);
    pf::uevent::inject(msg);
    char buf[64];
    // MSG_DONTWAIT makes a lost event fail the comparison instead of hanging the test, so the
    // message must be there once inject() returns.
    ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    EXPECT_EQ(std::string(buf, n > 0 ? n : 0), msg);
    pf::close(fd);
}

TEST_F(Seam, VirtualSleepsMoveTheTick) {
    unsigned before = G_timeTicks;
    pf::sleep(2);
    // Two seconds are 200 ticks, so one tick stands for 10 ms.
    EXPECT_EQ(G_timeTicks - before, 200u);
}

// The device's clock: a recorded date command moves it (never the host's),
// virtual time runs it on, and a date the shell would refuse leaves it.
TEST_F(Seam, DateCommandMovesTheDeviceClockOnly) {
    struct tm t {};
    // struct tm counts years from 1900 and months from 0, so month 2 is March, matching 2024-3-5
    // in the command. With tm_isdst at -1, mktime works out daylight saving itself.
    t.tm_year = 2024 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 9;
    t.tm_min = 7;
    t.tm_isdst = -1;
    const int64_t when = static_cast<int64_t>(mktime(&t));
    const time_t hostBefore = time(nullptr);

    EXPECT_EQ(pf::system("date \"2024-3-5 9:7:0\";hwclock -wu"), 0);
    EXPECT_EQ(pf::shell::history(), std::vector<std::string>{"date \"2024-3-5 9:7:0\";hwclock -wu"});
    EXPECT_EQ(pf::wallTime(), when);
    EXPECT_LE(time(nullptr) - hostBefore, 5);   // the host's clock did not move

    pf::sleep(90);
    EXPECT_EQ(pf::wallTime(), when + 90);

    // There is no month 13, February 2024 has 29 days, and the last is no date at all. The clock
    // must stay at when + 90 after each.
    for (const char* bad : {"date \"2024-13-5 9:7:0\"", "date \"2024-2-30 9:7:0\"", "date \"soon\""}) {
        SCOPED_TRACE(bad);
        pf::system(bad);
        EXPECT_EQ(pf::wallTime(), when + 90);
    }
}
