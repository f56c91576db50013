// ctest-labels: threads
// Commands that reach the command ports while the program is still starting:
// a frame that comes before the parameter image is loaded waits for the
// load; from then on every command that acts only on what start-up loaded
// first is answered as it is once the device is ready, a commit is in the
// parameter file when it is answered and is applied by the scaler manager's
// first pass once main has made it, an FPGA-side command gets the answer it
// gets while the FPGA is not up, and a command that needs what only a manager
// not made yet holds gets no answer at all, while the port goes on serving
// the others.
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

// What a kind gets before the managers exist: the answer it gets once they
// do (for the FPGA side, while the FPGA is not up), or none until they do.
enum class Before { Same, Nothing };
struct EarlyCase {
    const char* name;
    Bytes req;
    Before before;
};

// A reply without its time field (a u32 from body byte 23, in the version
// replies) and its check byte: the clock moves on while main makes the
// managers.
constexpr size_t VERSION_TICKS = 23;
Bytes timeless(Bytes reply) {
    if (reply.size() < VERSION_TICKS + 5) return reply;
    std::fill(reply.begin() + VERSION_TICKS, reply.begin() + VERSION_TICKS + 4, 0);
    reply.back() = 0;
    return reply;
}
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
// right after that answer, gets what it gets once the device is ready (on
// the FPGA side: while the FPGA is not up, held in reset), or, when it acts
// on what only a manager holds, nothing until the managers exist (never a
// reply that only says "too early"). On TCP a handler's empty result gets
// the header reply; "nothing" must hold there too.
TEST_F(StartupCommandTest, EachGroupRightAfterTheFirstAnswer) {
    const Bytes aliasStart = request(CPU, PC, 0xC0, {1, 0, 0, 'A', 'L', 'I', 'S', 0, 16, 0, 0, 0});
    const Bytes save = request(FPGA_SIDE, PC, 0x81, {});
    const Bytes imageRead = readImage(8, 4, FPGA_SIDE);
    const Bytes imageWrite = request(FPGA_SIDE, PC, 0x60, {8, 0, 0, 0, 4, 0, 0, 0, 1, 2, 3, 4});
    const Bytes stateRead = request(FPGA_SIDE, PC, 0xA1, {80});
    const Bytes fpgaVersion = request(FPGA_SIDE, PC, 0x82, {});
    const Bytes sendRamWrite = request(FPGA_SIDE, PC, 0x60, {0, 0x20, 0, 0x01, 2, 0, 0, 0, 0x12, 0x34});
    const std::vector<EarlyCase> cases = {
        {"file transfer start", aliasStart, Before::Same},
        {"file transfer read start", request(CPU, PC, 0xC0, {4, 0, 0, 'A', 'L', 'I', 'S'}), Before::Same},
        {"4G checkLink", request(CPU, PC, 0xC4, {0}), Before::Same},
        {"barcode read", request(CPU, PC, 0xA2, {31}), Before::Same},
        {"device search", request(CPU, PC, 0xA4, {3}), Before::Same},
        {"device information", request(CPU, PC, 0xA4, {16}), Before::Same},
        {"network group, unknown sub-code", request(CPU, PC, 0xA4, {99}), Before::Same},
        {"clock", request(CPU, PC, 0x87, {0x24, 0x20, 0x03, 0x05, 0x09, 0x07, 0x02}), Before::Same},
        {"single parameters, FPGA side", request(FPGA_SIDE, PC, 0xB0, {0x31, 0, 6, 50, 0}), Before::Same},
        {"unique ID, processor", request(CPU, PC, 0x83, {}), Before::Same},
        {"update, processor", request(CPU, PC, 0x84, {}), Before::Same},
        {"parameter save", save, Before::Same},
        {"register write, processor", request(CPU, PC, 0xA0, {160, 0xFF, 0, 7}), Before::Same},
        {"RAM write, FPGA side", imageWrite, Before::Same},
        {"RAM write, FPGA side, a port's send RAM", sendRamWrite, Before::Same},
        {"RAM write, FPGA side, past 1024", request(FPGA_SIDE, PC, 0x60, {0xFE, 3, 0, 0, 4, 0, 0, 0, 1, 2, 3, 4}),
         Before::Same},
        {"RAM read, FPGA side", imageRead, Before::Same},
        {"RAM read, FPGA side, a port's receive RAM", readImage(0x01001000, 4, FPGA_SIDE), Before::Same},
        {"RAM read, FPGA side, past 1024", readImage(0x3FE, 4, FPGA_SIDE), Before::Same},
        {"RAM read, FPGA side, space 3", readImage(0x03000000, 2, FPGA_SIDE), Before::Same},
        {"version, FPGA side", fpgaVersion, Before::Same},
        {"register read, FPGA side", stateRead, Before::Same},
        {"RAM read, FPGA side, command block", readImage(0x05000000, 4, FPGA_SIDE), Before::Nothing},
        {"RAM write, FPGA side, extend block", request(FPGA_SIDE, PC, 0x60, {0, 0, 0, 0x06, 1, 0, 0, 0, 9}),
         Before::Nothing},
        {"flash erase", request(CPU, PC, 0x70, {0x00, 0x10, 0x00, 0x02, 1, 1}), Before::Nothing},
        {"flash write", request(CPU, PC, 0x71, {0x00, 0x10, 0x00, 0x02, 2, 0, 0, 0, 0x12, 0x34}), Before::Nothing},
        {"flash read", request(CPU, PC, 0x72, {0x00, 0x10, 0x00, 0x02, 4, 0}), Before::Nothing},
        {"unique ID, FPGA side", request(FPGA_SIDE, PC, 0x83, {}), Before::Nothing},
        {"update, FPGA side", request(FPGA_SIDE, PC, 0x84, {}), Before::Nothing},
        {"register write, FPGA side", request(FPGA_SIDE, PC, 0xA0, {3, 0xFF, 0, 1}), Before::Nothing},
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
            if (c.before == Before::Same) {
                EXPECT_EQ(timeless(early[c.name]), timeless(later[c.name]))
                    << c.name << ": answered as once the device is ready";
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
        // The FPGA is not up: its image reads zeros, a write into it is
        // refused, it is not yet in state 3, its version has no registers.
        EXPECT_EQ(early["RAM read, FPGA side"], replyTo(imageRead, {0, 0, 0, 0, 0}));
        EXPECT_EQ(early["RAM write, FPGA side"], replyTo(imageWrite, {1}));
        EXPECT_EQ(early["RAM write, FPGA side, a port's send RAM"], replyTo(sendRamWrite, {1}));
        EXPECT_EQ(early["register read, FPGA side"], replyTo(stateRead, {0, 0}));
        const Bytes& version = early["version, FPGA side"];
        ASSERT_EQ(version.size(), frame_body::REPLY_OVERHEAD + 17u);
        EXPECT_EQ(Bytes(version.begin() + 10, version.begin() + 23), Bytes({0, 0, 0, 15, 11, 11, 0, 0, 0, 0, 0, 0, 0}));
    }
}
