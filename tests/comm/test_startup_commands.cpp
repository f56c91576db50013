// ctest-labels: threads
// Commands that reach the command ports while the program is still starting:
// a frame that comes before the parameter image is loaded waits for the
// load; from then on every command that acts only on what start-up loaded
// first is answered as it is once the device is ready, a commit is in the
// parameter file when it is answered and is applied by the scaler manager's
// first pass once main has made it, and a command that needs a manager not
// made yet gets no answer at all, while the port goes on serving the others.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <thread>

#include "core/config_engine.h"
#include "core/startup.h"
#include "ledout/fpga_manage.h"
#include "link_drivers.h"

using namespace commtest;

namespace {
constexpr int REPLY_MS = 2000;
constexpr uint8_t MARK = 61;
constexpr uint16_t CPU = frame_body::ADDR_PROCESSOR;
constexpr uint16_t PC = frame_body::ADDR_PC;
constexpr uint16_t FPGA_SIDE = frame_body::ADDR_SYSTEM;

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
        delete fpga_manage::p_fpga_manage;
        fpga_manage::p_fpga_manage = nullptr;
        CommTest::TearDown();
    }
    // What main does once the image is loaded: it makes the managers.
    void makeManagers() {
        fpga_manage::pInstance();
        c331_manage::publish(made_);
        startup::markReady();
    }
    int fileByte(unsigned imageOffset) const {
        const std::string f = readFile("/data/ram_device_info");
        const size_t at = RAM_FILE_DATA + imageOffset - RAM_PERSIST_START;
        return f.size() > at ? uint8_t(f[at]) : -1;
    }
    Bytes ask(LinkDriver& d, Peer& pc, const Bytes& req) {
        pc.send(frame(req));
        d.pass();
        return unframe(pc.receiveFrame(REPLY_MS));
    }
    c331_manage* made_ = nullptr;
};

const Bytes kWrite = request(CPU, PC, 0x60, {uint8_t(RAM_BRIGHTNESS), uint8_t(RAM_BRIGHTNESS >> 8), 0, 0, 1, 0, 0, 0, MARK});
const Bytes kCommit = request(CPU, PC, 0xA0, {11, 0x02, 0, 0x02});

bool endsWith(const Bytes& all, const Bytes& tail) {
    return all.size() >= tail.size() && std::equal(tail.begin(), tail.end(), all.end() - long(tail.size()));
}

// The reply to `req`, or nothing when it gets none: `req` then a probe go
// out, and what arrives before the probe's reply (known) is req's reply.
// A port held up by `req` would not get to the probe.
Bytes replyOrNone(LinkDriver& d, Peer& pc, const Bytes& req, const Bytes& probe, const Bytes& probeReply) {
    pc.send(frame(req));
    d.pass();
    pc.send(frame(probe));
    d.pass();
    const Bytes tail = frame(probeReply);
    Bytes all;
    while (!endsWith(all, tail)) {
        const Bytes part = pc.receive(REPLY_MS);
        if (part.empty()) return {0xBA, 0xD0};   // the probe got no answer: the port is stuck
        all.insert(all.end(), part.begin(), part.end());
    }
    all.resize(all.size() - tail.size());
    return all.empty() ? Bytes() : unframe(all);
}

struct EarlyCase {
    const char* name;
    Bytes req;
    bool served;   // before the managers exist; else no answer until they do
};
}  // namespace

TEST_F(StartupCommandTest, AFrameBeforeTheImageIsLoadedWaitsForTheLoad) {
    for (LinkKind kind : {UDP, TCP}) {
        SCOPED_TRACE(kind == UDP ? "UDP" : "TCP");
        startup::begin();
        std::unique_ptr<LinkDriver> d = makeDriver(kind);
        std::unique_ptr<Peer> pc = d->connect();
        const Bytes read = readImage(RAM_BRIGHTNESS, 1);
        pc->send(frame(read));
        std::thread port([&] { d->pass(); });   // waits for the load
        EXPECT_TRUE(pc->receiveFrame(300).empty()) << "nothing is handled before the image is loaded";
        startup::markImageLoaded();
        EXPECT_EQ(unframe(pc->receiveFrame(REPLY_MS)), replyTo(read, {0, ram->ram_para[RAM_BRIGHTNESS]}));
        port.join();
    }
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

    // A frame for the cards gets no answer, and the port does not wait for one.
    pc.send(frame(request(0x0001, PC, 0x61, {0, 0, 0, 0, 4, 0})));
    d.pass();
    EXPECT_TRUE(pc.receiveFrame(300).empty());
    EXPECT_EQ(d.step().state, LINK_IDLE);

    // Main makes the scaler manager: the commit is a change for its first pass.
    made_->para_change_flag = 0;
    c331_manage::publish(made_);
    EXPECT_EQ(made_->para_change_flag, 1);
}

// A PC tool goes on the moment the device first answers: each group, sent
// right after that answer, gets what it gets once the device is ready, or,
// when it needs a manager, nothing until the managers exist (never a reply
// that only says "too early"). On TCP a handler's empty result gets the
// header reply; "nothing" must hold there too.
TEST_F(StartupCommandTest, EachGroupRightAfterTheFirstAnswer) {
    const Bytes aliasStart = request(CPU, PC, 0xC0, {1, 0, 0, 'A', 'L', 'I', 'S', 0, 16, 0, 0, 0});
        const Bytes save = request(FPGA_SIDE, PC, 0x81, {});
    const std::vector<EarlyCase> cases = {
        {"file transfer start", aliasStart, true},
        {"file transfer read start", request(CPU, PC, 0xC0, {4, 0, 0, 'A', 'L', 'I', 'S'}), true},
        {"4G checkLink", request(CPU, PC, 0xC4, {0}), true},
        {"barcode read", request(CPU, PC, 0xA2, {31}), true},
        {"device search", request(CPU, PC, 0xA4, {3}), true},
        {"device information", request(CPU, PC, 0xA4, {16}), true},
        {"network group, unknown sub-code", request(CPU, PC, 0xA4, {99}), true},
        {"clock", request(CPU, PC, 0x87, {0x24, 0x20, 0x03, 0x05, 0x09, 0x07, 0x02}), true},
        {"single parameters, FPGA side", request(FPGA_SIDE, PC, 0xB0, {0x31, 0, 6, 50, 0}), true},
        {"unique ID, processor", request(CPU, PC, 0x83, {}), true},
        {"update, processor", request(CPU, PC, 0x84, {}), true},
        {"parameter save", save, true},
        {"register write, processor", request(CPU, PC, 0xA0, {160, 0xFF, 0, 7}), true},
        {"RAM write, FPGA side", request(FPGA_SIDE, PC, 0x60, {8, 0, 0, 0, 4, 0, 0, 0, 1, 2, 3, 4}), false},
        {"RAM read, FPGA side", readImage(8, 4, FPGA_SIDE), false},
        {"flash erase", request(CPU, PC, 0x70, {0x00, 0x10, 0x00, 0x02, 1, 1}), false},
        {"flash write", request(CPU, PC, 0x71, {0x00, 0x10, 0x00, 0x02, 2, 0, 0, 0, 0x12, 0x34}), false},
        {"flash read", request(CPU, PC, 0x72, {0x00, 0x10, 0x00, 0x02, 4, 0}), false},
        {"version, FPGA side", request(FPGA_SIDE, PC, 0x82, {}), false},
        {"unique ID, FPGA side", request(FPGA_SIDE, PC, 0x83, {}), false},
        {"update, FPGA side", request(FPGA_SIDE, PC, 0x84, {}), false},
        {"register write, FPGA side", request(FPGA_SIDE, PC, 0xA0, {3, 0xFF, 0, 1}), false},
        {"register read, FPGA side", request(FPGA_SIDE, PC, 0xA1, {3}), false},
    };
    const Bytes probe = request(CPU, PC, 0x82, {});   // the processor's version

    for (LinkKind kind : {UDP, TCP}) {
        SCOPED_TRACE(kind == UDP ? "UDP" : "TCP");
        delete fpga_manage::p_fpga_manage;
        fpga_manage::p_fpga_manage = nullptr;
        c331_manage::p_c331_manage = nullptr;
        startup::begin();
        startup::markImageLoaded();
        std::unique_ptr<LinkDriver> d = makeDriver(kind);
        std::unique_ptr<Peer> pc = d->connect();
        const Bytes first = readImage(RAM_BRIGHTNESS, 1);
        ASSERT_EQ(ask(*d, *pc, first), replyTo(first, {0, ram->ram_para[RAM_BRIGHTNESS]})) << "the first answer";
        Bytes probeReply = ask(*d, *pc, probe);
        EXPECT_EQ(probeReply.size(), frame_body::REPLY_OVERHEAD + 17u) << "the processor's version is served";

        std::map<std::string, Bytes> early, later;
        for (const EarlyCase& c : cases) early[c.name] = replyOrNone(*d, *pc, c.req, probe, probeReply);
        makeManagers();
        probeReply = ask(*d, *pc, probe);   // its time field moved on while main made them
        for (const EarlyCase& c : cases) later[c.name] = replyOrNone(*d, *pc, c.req, probe, probeReply);

        for (const EarlyCase& c : cases) {
            if (c.served) {
                EXPECT_EQ(early[c.name], later[c.name]) << c.name << ": answered as once the device is ready";
            } else {
                EXPECT_TRUE(early[c.name].empty()) << c.name << ": no answer before the managers exist";
                EXPECT_FALSE(later[c.name].empty()) << c.name << ": answered once they exist";
            }
        }
        EXPECT_EQ(early["file transfer start"], replyTo(aliasStart, {0, 1, 0})) << "the transfer may go on";
        const Bytes& found = early["device search"];
        ASSERT_EQ(found.size(), frame_body::REPLY_OVERHEAD + 25u) << "the whole search answer";
        EXPECT_EQ(Bytes(found.begin() + 15, found.begin() + 21), Bytes(6, 0xFF)) << "the MAC";
        // UDP sends nothing for it, TCP its header reply, as at any time.
        if (kind == UDP) {
            EXPECT_TRUE(early["network group, unknown sub-code"].empty());
        }
        EXPECT_EQ(early["parameter save"], replyTo(save, {1})) << "no FPGA image to save yet";
    }
}
