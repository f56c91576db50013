// ctest-labels: threads
// The four transports running on their own threads, as the device starts
// them: a client reads the parameter image over UDP, TCP and both serial
// ports at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "comm/message_deal_4g.h"

#include "comm/usbserver.h"

#include "file_transfer_support.h"
#include "ledout/fpga_manage.h"
#include "link_drivers.h"
#include "sim/fpga/fpga_chip.h"
#include "sim/fpga/port_peer.h"
#include "sim/mtd.h"
#include "support/thread_stats.h"

using namespace commtest;

namespace {

// Card 1 of every output port but the last answers each frame with a fixed
// answer; nothing on the last port answers.
struct AnsweringCards : sim::FpgaPortPeer {
    static constexpr unsigned SILENT_PORT = 15;
    static Bytes answer() { return withCheck({0x10, 0xF0, 0x01, 0x00, 0x10, 0, 1, 1, 0, 0xA0, 0, 0x42}); }
    void frameSent(sim::FpgaChip& c, unsigned port, const std::vector<uint8_t>&) override {
        if (port != SILENT_PORT) c.answer(port, answer());
    }
};

class ThreadedTransports : public CommTest {
protected:
    void SetUp() override {
        CommTest::SetUp();
        delete fpga_manage::p_fpga_manage;
        fpga_manage::p_fpga_manage = nullptr;
        fpga_manage* f = fpga_manage::pInstance();
        f->pad_s5p210_a = fpga_pad::HIGH;   // out of reset, as the source manager leaves it
        f->set_reg(fpga_reg::FPGA_STATE, fpga_reg::STATE_UP);
        cards = std::make_shared<AnsweringCards>();
        for (unsigned p = 0; p < 16; ++p) board().fpga->attachPeer(p, cards);
        ASSERT_TRUE(links.start(true));
    }
    void TearDown() override {
        links.stop();
        delete fpga_manage::p_fpga_manage;
        fpga_manage::p_fpga_manage = nullptr;
        CommTest::TearDown();
    }
    RunningLinks links;
    udpnetManage*& udp = links.udp;
    networkManage*& tcp = links.tcp;
    Jy_uart_inout*& pc = links.pc;
    Jy_uart_inout_4G*& g4 = links.g4;
    std::shared_ptr<AnsweringCards> cards;
};

}  // namespace

TEST_F(ThreadedTransports, EveryPortReadsTheImageAtOnce) {
    UdpPeer u;
    TcpPeer t;
    SerialPeer s2("/dev/ttyS2"), s1("/dev/ttyS1");
    Peer* peers[] = {&u, &t, &s2, &s1};
    const char* names[] = {"UDP", "TCP", "ttyS2", "ttyS1"};
    for (int round = 0; round < 3; ++round) {
        Bytes req[4];
        for (int i = 0; i < 4; ++i) {
            req[i] = readImage(0x100 * i + round, 16);
            peers[i]->send(frame(req[i]));
        }
        for (int i = 0; i < 4; ++i) {
            Bytes data = {0};
            data.insert(data.end(), ram->ram_para + 0x100 * i + round, ram->ram_para + 0x100 * i + round + 16);
            EXPECT_EQ(peers[i]->receiveFrame(3000), frame(replyTo(req[i], data))) << names[i] << " round " << round;
        }
    }
    EXPECT_TRUE(pc_cmd.valid());
}

TEST_F(ThreadedTransports, PassThroughsOneAfterAnotherOnEveryPort) {
    UdpPeer u;
    TcpPeer t;
    SerialPeer s2("/dev/ttyS2"), s1("/dev/ttyS1");
    Peer* peers[] = {&u, &t, &s2, &s1};
    const char* names[] = {"UDP", "TCP", "ttyS2", "ttyS1"};
    const Bytes body = request(0x0001, frame_body::ADDR_PC, 0xA0, {1, 2, 3}, 1, 1);
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 4; ++i) {
            peers[i]->send(frame(body));
            EXPECT_EQ(peers[i]->receiveFrame(3000), frame(AnsweringCards::answer())) << names[i];
        }
}

// The 4G module on its serial port and a PC on UDP set the cloud properties
// at the same time, each its own, while the PC also writes the module's data
// window: neither loses what the other stored. After each of its own
// requests each reads its own properties back (the module by getProperty,
// the PC also through the status window), and after a restart both sets
// read back whole.
TEST_F(ThreadedTransports, TheModuleAndAPcSettingPropertiesAtOnceKeepEachOthers) {
    constexpr int kRounds = 40;
    constexpr uint16_t kFirstPort = 1000;
    // A text command of the 4G group; the reply's text.
    enum : uint8_t { CHECK_LINK = 0, SET_PROPERTY = 1, GET_PROPERTY = 2 };
    auto ask = [](Peer& peer, uint8_t code, const std::string& text) {
        Bytes data = {code};
        data.insert(data.end(), text.begin(), text.end());
        peer.send(frame(request(frame_body::ADDR_PROCESSOR, 0xF020, 0xC4, data)));
        const Bytes body = unframe(peer.receiveFrame(3000));
        // Status, code, the text, the byte after it and the check byte.
        return body.size() < frame_body::DATA + 4 ? std::string()
                                                  : std::string(body.begin() + frame_body::DATA + 2, body.end() - 2);
    };
    auto idOf = [](int round) {
        char id[25];
        std::snprintf(id, sizeof id, "0A1B2C3D4E5F60718293%04X", unsigned(round));
        return std::string(id);
    };
    auto nameOf = [](int round) { return "pc" + std::to_string(round) + ".pem"; };
    SerialPeer module("/dev/ttyS1");
    UdpPeer pc;
    // The module's own values (version, ICCID) as a PC writes them into the
    // module's data window; the same each time.
    const std::string iccid = "89860012345678901234";
    Bytes window = {0x00, 0x00, 0x00, 0xA1, uint8_t(5 + iccid.size()), 0, 0, 0, 0xAA, 0x20, 0x22, 0x03, 0x21};
    window.insert(window.end(), iccid.begin(), iccid.end());
    auto writeWindow = [&] {
        const Bytes req = request(frame_body::ADDR_PROCESSOR, frame_body::ADDR_PC, 0x60, window);
        pc.send(frame(req));
        EXPECT_EQ(pc.receiveFrame(3000), frame(replyTo(req, {0})));
    };
    writeWindow();
    std::thread moduleSide([&] {
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE("module round " + std::to_string(round));
            EXPECT_EQ(ask(module, SET_PROPERTY, "setproperty deviceid:" + idOf(round) + "\r\n"),
                      "setProperty 200\r\n");
            EXPECT_EQ(ask(module, GET_PROPERTY, "getproperty deviceid iccid\r\n"),
                      "getProperty 200 deviceID:" + idOf(round) + " ICCID:" + iccid + "\r\n");
        }
    });
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("PC round " + std::to_string(round));
        const unsigned port = kFirstPort + unsigned(round);
        EXPECT_EQ(ask(pc, SET_PROPERTY,
                      "setproperty cafilename:" + nameOf(round) + " serverport:" + std::to_string(port) + "\r\n"),
                  "setProperty 200\r\n");
        writeWindow();
        // The server port in the status window (high byte first).
        pc.send(frame(readImage(0xA0000069, 2)));
        const Bytes status = unframe(pc.receiveFrame(3000));
        ASSERT_EQ(status.size(), frame_body::DATA + 4u);
        EXPECT_EQ(status[frame_body::DATA + 1] << 8 | status[frame_body::DATA + 2], int(port));
        EXPECT_EQ(ask(pc, GET_PROPERTY, "getproperty cafilename\r\n"),
                  "getProperty 200 caFileName:" + nameOf(round) + "\r\n");
    }
    moduleSide.join();
    {
        std::lock_guard restart(g_4G_mutex);
        std::memset(g_4G_property, 0, sizeof g_4G_property);
    }
    EXPECT_EQ(ask(module, CHECK_LINK, "checklink\r\n"),
              "checkLink 200 deviceID:" + idOf(kRounds - 1) + " deviceType:0x8b52\r\n");
    EXPECT_EQ(ask(pc, GET_PROPERTY, "getproperty deviceid cafilename serverport\r\n"),
              "getProperty 200 deviceID:" + idOf(kRounds - 1) + " caFileName:" + nameOf(kRounds - 1) +
                  " serverPort:" + std::to_string(kFirstPort + kRounds - 1) + "\r\n");
}

// A PC stores a kernel image: while the kernel's MTD erases (held in the
// simulated device), another PC's read of the status window, which takes
// the 4G module's properties, is answered; once the erase goes on, the
// store is answered as stored.
TEST_F(ThreadedTransports, AStatusReadIsAnsweredWhileAKernelImageIsErased) {
    sim::MtdFlash& kernel = *board().mtdKernel;
    kernel.holdErases();
    struct Release {
        sim::MtdFlash& mtd;
        ~Release() { mtd.release(); }
    } release{kernel};
    UdpPeer storing, reading;
    // Group 0xC0 from the storing PC: the reply's data (status first).
    auto transfer = [&](const Bytes& data) {
        storing.send(frame(request(frame_body::ADDR_PROCESSOR, frame_body::ADDR_PC, filetest::GROUP_FILE, data)));
        const Bytes body = unframe(storing.receiveFrame(30000));
        return body.size() > frame_body::REPLY_OVERHEAD ? Bytes(body.begin() + frame_body::DATA, body.end() - 1)
                                                        : Bytes();
    };
    const Bytes image = filetest::randomBytes(3000, 66);
    ASSERT_EQ(transfer(filetest::startData("FKRN", 0, uint32_t(image.size()))), (Bytes{0, 1, 0}));
    ASSERT_EQ(transfer(filetest::blockData(2, 0, uint32_t(image.size()), image)), (Bytes{0, 2}));
    storing.send(frame(request(frame_body::ADDR_PROCESSOR, frame_body::ADDR_PC, filetest::GROUP_FILE,
                               filetest::endData(filetest::md5Of(image)))));
    ASSERT_TRUE(waitUntil([&] { return kernel.erases > 0; }));

    const Bytes status = readImage(0xA0000000, 16);
    reading.send(frame(status));
    const Bytes got = unframe(reading.receiveFrame(5000));
    ASSERT_EQ(got.size(), frame_body::DATA + 18u) << "no answer while the kernel's MTD erases";
    EXPECT_EQ(got[frame_body::DATA], 0);
    EXPECT_EQ(kernel.writes, 0) << "the erase is still held";

    kernel.release();
    const Bytes end = unframe(storing.receiveFrame(30000));
    ASSERT_GT(end.size(), frame_body::DATA + 2u);
    EXPECT_EQ(Bytes(end.begin() + frame_body::DATA, end.begin() + frame_body::DATA + 3), (Bytes{0, 3, 0}))
        << "stored";
    const std::vector<uint8_t> flash = kernel.contents();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
}

// A serial port of type T opened with its thread; gives back its stop.
template <class T>
std::function<void()> startSerial() {
    auto t = std::make_shared<T>();
    EXPECT_EQ(t->usart1_init(T::PORT, 115200, O_RDWR | O_NOCTTY | O_NONBLOCK), 0);
    EXPECT_TRUE(t->running());
    return [t] { t->stop(); };
}

// A transport's threads wait for input without a time-out; its stop wakes them
// and they end at once (the TCP server is not among them). Each transport is
// started and stopped a few times, at random points of its threads' waits.
TEST_F(ThreadedTransports, TransportsStopAtOnce) {
    // Fresh transports here: the fixture's give up their ports first.
    for (LinkStep* l : std::initializer_list<LinkStep*>{udp, pc, g4}) delete l;
    udp = nullptr;
    pc = nullptr;
    g4 = nullptr;
    // Each starts its transport and gives back the stop.
    struct Kind {
        const char* what;
        std::function<std::function<void()>()> start;
    };
    const Kind kinds[] = {
        {"UDP (command and text ports)",
         [] {
             auto t = std::make_shared<udpnetManage>();
             EXPECT_EQ(t->initialize(), 0);
             return std::function<void()>([t] { t->stop(); });
         }},
        {"PC serial port", startSerial<Jy_uart_inout>},
        {"4G serial port", startSerial<Jy_uart_inout_4G>},
        {"USB uevents",
         [] {
             auto t = std::make_shared<UsbServer>();
             EXPECT_EQ(t->initialize(), 0);
             return std::function<void()>([t] { t->stop(); });
         }},
    };
    std::mt19937 rng(11);
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.what);
        std::vector<double> ms;
        for (int trial = 0; trial < 5; ++trial) {
            const std::function<void()> stop = k.start();
            std::this_thread::sleep_for(std::chrono::milliseconds(50 + rng() % 100));
            const auto t0 = std::chrono::steady_clock::now();
            stop();
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        }
        std::sort(ms.begin(), ms.end());
        EXPECT_LT(ms[ms.size() / 2], 20.0) << "median milliseconds of " << ms.size() << " stops";
    }
}

// The threads of these names, settled for a moment, wake at most a few
// times over `window`.
static void expectAsleep(const std::vector<const char*>& names, std::chrono::milliseconds window) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::vector<long> before;
    for (const char* n : names) before.push_back(threadSwitches(n));
    std::this_thread::sleep_for(window);
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        ASSERT_GE(before[i], 0) << "the thread names itself by its role";
        EXPECT_LE(threadSwitches(names[i]) - before[i], 3);
    }
}

// Idle transports' threads sleep until input comes: none wakes while nothing
// arrives (the TCP server is not among them).
TEST_F(ThreadedTransports, IdleTransportThreadsSleep) {
    expectAsleep({"udp 5008", "udp 13769 in", "udp 13769 out", "uart ttyS2", "uart ttyS1"}, std::chrono::seconds(1));
}

// While a PC waits for an answer the cards never give, no thread polls for
// it: the transports and the card-answer thread sleep until something comes.
TEST_F(ThreadedTransports, ThreadsSleepWhileThePcWaitsForTheCards) {
    UdpPeer u;
    TcpPeer t;
    SerialPeer s2("/dev/ttyS2"), s1("/dev/ttyS1");
    // A body for the cards of a port where nothing answers.
    const Bytes silent = request(0x0001, frame_body::ADDR_PC, 0xA0, {1, 2, 3}, 1, AnsweringCards::SILENT_PORT + 1);
    for (Peer* p : std::initializer_list<Peer*>{&u, &t, &s2, &s1}) p->send(frame(silent));
    ASSERT_TRUE(waitUntil([] { return threadSwitches("card answers") >= 0; }, std::chrono::seconds(5),
                          WaitEvents::Skip));
    expectAsleep({"udp 5008", "tcp 5005", "uart ttyS2", "uart ttyS1", "card answers"}, std::chrono::milliseconds(500));
    EXPECT_EQ(fpga_manage::p_fpga_manage->pc_answers.size(), 4u) << "every peer still waits";
}
