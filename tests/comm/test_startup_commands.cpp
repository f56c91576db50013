// ctest-labels: threads
// Commands that reach the UDP port while the program is still starting: a
// frame that comes before the parameter image is loaded waits for the load;
// from then on reads and writes of the image are answered at once, a commit
// is in the parameter file when it is answered and is applied by the scaler
// manager's first pass once main has made it, and a command that needs a
// manager not made yet is refused.
#include <gtest/gtest.h>

#include <thread>

#include "core/config_engine.h"
#include "core/startup.h"
#include "link_drivers.h"

using namespace commtest;

namespace {
constexpr int REPLY_MS = 2000;
constexpr uint8_t MARK = 61;

class StartupCommandTest : public CommTest {
protected:
    void SetUp() override {
        CommTest::SetUp();
        ConfigEngine::ensure_parameter_file();
        // The program as main has it before the managers exist.
        made_ = c331_manage::p_c331_manage;
        c331_manage::p_c331_manage = nullptr;
        startup::begin();
    }
    void TearDown() override {
        if (!c331_manage::p_c331_manage) c331_manage::publish(made_);
        startup::markReady();
        CommTest::TearDown();
    }
    int fileByte(unsigned imageOffset) const {
        const std::string f = readFile("/data/ram_device_info");
        const size_t at = RAM_FILE_DATA + imageOffset - RAM_PERSIST_START;
        return f.size() > at ? uint8_t(f[at]) : -1;
    }
    Bytes ask(UdpDriver& d, UdpPeer& pc, const Bytes& req) {
        pc.send(frame(req));
        d.pass();
        return unframe(pc.receiveFrame(REPLY_MS));
    }
    c331_manage* made_ = nullptr;
};

const Bytes kWrite = request(frame_body::ADDR_PROCESSOR, frame_body::ADDR_PC, 0x60,
                             {uint8_t(RAM_BRIGHTNESS), uint8_t(RAM_BRIGHTNESS >> 8), 0, 0, 1, 0, 0, 0, MARK});
const Bytes kCommit = request(frame_body::ADDR_PROCESSOR, frame_body::ADDR_PC, 0xA0, {11, 0x02, 0, 0x02});
}  // namespace

TEST_F(StartupCommandTest, AFrameBeforeTheImageIsLoadedWaitsForTheLoad) {
    UdpDriver d;
    ASSERT_TRUE(d.ok);
    UdpPeer pc;
    const Bytes read = readImage(RAM_BRIGHTNESS, 1);
    pc.send(frame(read));
    std::thread port([&] { d.pass(); });   // waits for the load
    EXPECT_TRUE(pc.receiveFrame(300).empty()) << "nothing is handled before the image is loaded";
    startup::markImageLoaded();
    EXPECT_EQ(unframe(pc.receiveFrame(REPLY_MS)), replyTo(read, {0, ram->ram_para[RAM_BRIGHTNESS]}));
    port.join();
}

TEST_F(StartupCommandTest, TheImageIsServedBeforeTheManagersExistAndACommitIsSavedAndAppliedLater) {
    startup::markImageLoaded();
    UdpDriver d;
    ASSERT_TRUE(d.ok);
    UdpPeer pc;
    const Bytes read = readImage(RAM_BRIGHTNESS, 4);
    EXPECT_EQ(ask(d, pc, read),
              replyTo(read, {0, ram->ram_para[RAM_BRIGHTNESS], ram->ram_para[RAM_BRIGHTNESS + 1],
                             ram->ram_para[RAM_BRIGHTNESS + 2], ram->ram_para[RAM_BRIGHTNESS + 3]}));
    EXPECT_EQ(ask(d, pc, kWrite), replyTo(kWrite, {0}));
    EXPECT_EQ(ram->ram_para[RAM_BRIGHTNESS], MARK);
    EXPECT_EQ(ask(d, pc, kCommit), replyTo(kCommit, {0}));
    EXPECT_EQ(fileByte(RAM_BRIGHTNESS), MARK) << "in the file when answered";
    EXPECT_EQ(c331_manage::p_c331_manage, nullptr) << "no scaler manager made in the transport's thread";

    // What needs a manager that main has not made yet is refused, not held.
    const Bytes fpgaRead = readImage(0, 4, frame_body::ADDR_SYSTEM);
    const Bytes flashRead = request(frame_body::ADDR_PROCESSOR, frame_body::ADDR_PC, 0x72, {0, 0, 0, 0, 0, 0, 4, 0});
    for (const Bytes& req : {fpgaRead, flashRead}) EXPECT_EQ(ask(d, pc, req), replyTo(req, {1}));
    // A frame for the cards gets no answer, and the port does not wait for one.
    pc.send(frame(request(0x0001, frame_body::ADDR_PC, 0x61, {0, 0, 0, 0, 4, 0})));
    d.pass();
    EXPECT_TRUE(pc.receiveFrame(300).empty());
    EXPECT_EQ(d.step().state, LINK_IDLE);

    // Main makes the scaler manager: the commit is a change for its first pass.
    made_->para_change_flag = 0;
    c331_manage::publish(made_);
    EXPECT_EQ(made_->para_change_flag, 1);
    startup::markReady();
    const Bytes served = ask(d, pc, fpgaRead);
    ASSERT_GT(served.size(), size_t(frame_body::DATA));
    EXPECT_EQ(served[frame_body::DATA], 0) << "served once the managers exist";
}
