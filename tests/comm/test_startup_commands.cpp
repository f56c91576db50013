// ctest-labels: threads
// Commands that reach the UDP port while the program is still starting: they
// wait until the parameter model and the managers exist, and a commit among
// them is then in the parameter file as soon as it is answered.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/config_engine.h"
#include "core/startup.h"
#include "link_drivers.h"

using namespace commtest;

namespace {
constexpr int REPLY_MS = 2000;

class StartupCommandTest : public CommTest {
protected:
    void TearDown() override {
        startup::markReady();
        CommTest::TearDown();
    }
    int fileByte(unsigned imageOffset) const {
        const std::string f = readFile("/data/ram_device_info");
        const size_t at = RAM_FILE_DATA + imageOffset - RAM_PERSIST_START;
        return f.size() > at ? uint8_t(f[at]) : -1;
    }
};
}  // namespace

TEST_F(StartupCommandTest, ACommitBeforeTheManagersExistIsHandledAfterThemAndSavedAtOnce) {
    ConfigEngine::ensure_parameter_file();
    startup::begin();
    UdpDriver d;
    ASSERT_TRUE(d.ok);
    UdpPeer pc;
    const Bytes write = request(frame_body::ADDR_PROCESSOR, frame_body::ADDR_PC, 0x60,
                                {uint8_t(RAM_BRIGHTNESS), uint8_t(RAM_BRIGHTNESS >> 8), 0, 0, 2, 0, 0, 0, 61, 0});
    const Bytes commit = request(frame_body::ADDR_PROCESSOR, frame_body::ADDR_PC, 0xA0, {11, 0x02, 0, 0x02});
    pc.send(frame(write));
    std::thread port([&] {
        d.pass();   // waits for the start-up
        d.pass();
        d.pass();
    });
    EXPECT_TRUE(pc.receiveFrame(300).empty()) << "nothing is handled while the managers are made";
    EXPECT_NE(ram->ram_para[RAM_BRIGHTNESS], 61);

    startup::markReady();
    EXPECT_EQ(unframe(pc.receiveFrame(REPLY_MS)), replyTo(write, {0}));
    pc.send(frame(commit));
    EXPECT_EQ(unframe(pc.receiveFrame(REPLY_MS)), replyTo(commit, {0}));
    EXPECT_EQ(fileByte(RAM_BRIGHTNESS), 61) << "in the file when answered";
    port.join();
}
