// ctest-labels: threads
// link-wrap: _ZN2pf6usleepEj
// Requests that wait for slow work (a flash's erase, a shell command) on the
// transports' own threads, as the device runs them: while one peer's request
// waits, the other peers of its transport are answered, and so are requests
// that wait for other slow work; each peer gets its answers in the order of
// its requests; a peer that leaves meanwhile loses only its own answer.
//
// A request is held inside its slow work for as long as a test needs: the
// thread that waits for the flash's erase or program does so by status reads
// with pf::usleep between them, and the linker sends that call here first; a
// shell command that is only recorded reports its status through the
// board's status hook. There the thread stays until the test lets it go (or
// a bound has passed).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "comm/link_drivers.h"
#include "core/config_engine.h"
#include "ledout/fpga_manager_support.h"
#include "sim/fpga/fpga_flash.h"

extern "C" void __real__ZN2pf6usleepEj(unsigned us);
extern "C" void __wrap__ZN2pf6usleepEj(unsigned us);

using namespace commtest;

namespace {

constexpr uint16_t CPU = frame_body::ADDR_PROCESSOR;
constexpr uint16_t PC = frame_body::ADDR_PC;
constexpr uint16_t FPGA_SIDE = frame_body::ADDR_SYSTEM;
// How long a held request stays held at most, and how long a peer waits for
// an answer that should come while it is held: far longer than an answer
// takes on a loaded machine, far shorter than the hold.
constexpr auto kHoldBound = std::chrono::seconds(120);
constexpr int kAnswerMs = 30000;
// How long a peer's answer that must not come yet is waited for.
constexpr int kNotYetMs = 100;

// Where a request is held.
enum class Hold {
    FlashBusy,    // in its own wait for the flash's erase or program
    Shell,        // in its own shell command
    FlashTaken,   // behind another thread's erase, which holds the flash
};

// The one slow work held at a time.
struct Held {
    std::mutex m;
    std::condition_variable cv;
    // Looked at by every pf::usleep of every thread, without the lock.
    std::atomic<bool> armed{false};
    std::atomic<Hold> kind{Hold::FlashBusy};
    std::atomic<sim::FpgaFlash*> flash{nullptr};
    bool reached = false;    // under m
    bool released = false;   // under m

    // On the thread that reached the slow work: stays until released.
    void stay() {
        std::unique_lock<std::mutex> lock(m);
        if (!armed || reached) return;
        reached = true;
        cv.notify_all();
        cv.wait_for(lock, kHoldBound, [this] { return released; });
    }
    bool waitReached() {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, kHoldBound, [this] { return reached; });
    }
    bool holding() {
        std::lock_guard<std::mutex> lock(m);
        return reached && !released;
    }
    void arm(Hold k, sim::FpgaFlash* f) {
        std::lock_guard<std::mutex> lock(m);
        kind = k;
        flash = f;
        armed = true;
        reached = released = false;
    }
    void release() {
        {
            std::lock_guard<std::mutex> lock(m);
            released = true;
            armed = false;
        }
        cv.notify_all();
    }
};
Held g_held;

}  // namespace

void __wrap__ZN2pf6usleepEj(unsigned us) {
    // The flash driver's busy wait: a status read found the flash busy.
    sim::FpgaFlash* flash = g_held.flash;
    if (us == fpga_flash::BUSY_POLL_US && g_held.armed && g_held.kind != Hold::Shell && flash && flash->busy())
        g_held.stay();
    __real__ZN2pf6usleepEj(us);
}

namespace {

// Frames one after the other in a byte stream.
std::vector<Bytes> framesIn(const Bytes& stream) {
    std::vector<Bytes> out;
    Bytes one;
    for (uint8_t b : stream) {
        if (b == protocol_phy::FRAME_START && !one.empty() && one.back() != protocol_phy::FRAME_START) one.clear();
        one.push_back(b);
        if (b == protocol_phy::FRAME_END) {
            out.push_back(unframe(one));
            one.clear();
        }
    }
    return out;
}

// The next n answers of a peer (fewer when they do not come in time).
std::vector<Bytes> answers(Peer& peer, size_t n, int timeoutMs = kAnswerMs) {
    Bytes stream;
    std::vector<Bytes> got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got.size() < n && std::chrono::steady_clock::now() < end) {
        const Bytes part = peer.receive(50);
        stream.insert(stream.end(), part.begin(), part.end());
        got = framesIn(stream);
    }
    return got;
}

class SlowRequestTest : public FpgaManagerTest {
protected:
    void SetUp() override {
        FpgaManagerTest::SetUp();
        ASSERT_GE(useFreePortOffset(), 0);
        if (!c331_manage::p_c331_manage) c331_manage::p_c331_manage = c331_manage::construct();
        ConfigEngine::ensure_parameter_file();   // as the start-up leaves it: a commit writes it
        bringUp();
        pf::shell::setStatus([](const std::string&) {
            if (g_held.armed && g_held.kind == Hold::Shell) g_held.stay();
            return 0;
        });
        ASSERT_TRUE(links.start(false));
    }
    void TearDown() override {
        g_held.release();
        if (helper_.joinable()) helper_.join();
        links.stop();
        pf::shell::setStatus(nullptr);
        FpgaManagerTest::TearDown();
    }

    std::unique_ptr<Peer> peer(LinkKind k) {
        switch (k) {
        case UDP: return std::make_unique<UdpPeer>();
        case TCP: return std::make_unique<TcpPeer>();
        default: return std::make_unique<SerialPeer>("/dev/ttyS2");
        }
    }
    // Arms the hold; for Hold::FlashTaken another thread erases a spare
    // sector and is held there, with the flash taken.
    void arm(Hold kind) {
        g_held.arm(kind, board().fpgaFlash.get());
        if (kind != Hold::FlashTaken) return;
        helper_ = std::thread([this] { fpga->p_fpga_drv->FPGA_SPI_FLASH_VBYONE_ERASE(FPGA_SEL_FLASH_A, kSpareSector, 0, 1); });
        ASSERT_TRUE(g_held.waitReached()) << "the other thread's erase took the flash";
    }
    void release() {
        g_held.release();
        if (helper_.joinable()) helper_.join();
    }
    // The command block a PC posts before it sets register 2's bit 2.
    void postBlock(uint8_t command, uint8_t flag, const Bytes& data) {
        std::lock_guard lock(fpga->cmd_mutex);
        std::memset(fpga->MCU_RAM_CMD, 0, fpga_ram::CMD_SIZE);
        fpga->MCU_RAM_CMD[fpga_cmd::PRESENT] = fpga_cmd::MARK;
        fpga->MCU_RAM_CMD[fpga_cmd::COMMAND] = command;
        fpga->MCU_RAM_CMD[fpga_cmd::FLASH_FLAG] = flag;
        fpga->MCU_RAM_CMD[fpga_cmd::LENGTH] = uint8_t(data.size());
        std::memcpy(fpga->MCU_RAM_CMD + fpga_cmd::DATA, data.data(), data.size());
    }
    // No record stands in the flash: a store that finds its record already
    // there writes nothing, and the next case's store would not wait.
    void forgetRecords() {
        for (const flash_record::Place& place :
             {fpga_flash_rec::PARA_PLACE, fpga_flash_rec::SCHEDULE_PLACE, fpga_flash_rec::BRIGHT_PLACE})
            for (uint32_t sector : {place.sector, place.copySector})
                board().fpgaFlash->load(sector * fpga_flash::SECTOR, std::vector<uint8_t>(fpga_flash::SECTOR, 0xFF));
    }
    // 64 KB blocks erased in 4 ms: the wait for a block reads the flash's
    // status once a millisecond of the board's time, and 250 ms a block
    // cost a test of long erases thousands of reads on a loaded machine.
    void fastBlockErases() {
        sim::FpgaFlash::Timing timing = board().fpgaFlash->timing();
        timing.block64EraseUs = kFastBlockEraseUs;
        board().fpgaFlash->setTiming(timing);
    }
    size_t slowInFlight(LinkKind k) const { return k == UDP ? links.udp->slowInFlight() : links.tcp->slowInFlight(); }
    Bytes quickRead() const { return readImage(0x100, 4); }
    Bytes quickReply() const {
        return replyTo(quickRead(), {0, ram->ram_para[0x100], ram->ram_para[0x101], ram->ram_para[0x102],
                                     ram->ram_para[0x103]});
    }

    static constexpr unsigned kSpareSector = 0x100;
    static constexpr uint32_t kSpareAddress = 0x02000000 | (kSpareSector << 12);
    // 40 blocks of 64 KB from sector 0x200 of flash A, clear of its records.
    static constexpr uint32_t kEraseAddress = 0x02000000 | (0x200 << 12);
    static constexpr uint8_t kEraseBlocks = 40;
    static constexpr uint32_t kFastBlockEraseUs = 4000;
    RunningLinks links;
    std::thread helper_;
};

Bytes u32le(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Each kind of slow request, from one peer, while another peer of the same
// transport reads the image.
TEST_F(SlowRequestTest, AnotherPeersReadsAreAnsweredWhileARequestWaitsForSlowWork) {
    const Bytes block = {fpga_reg::CMD_CTRL, fpga_reg::CMD_BLOCK, 0, fpga_reg::CMD_BLOCK};
    const uint16_t port = uint16_t(g_port);
    const struct Case {
        const char* name;
        Hold hold;
        std::function<void()> before;   // what the PC posted first
        Bytes req;
        Bytes answer;                   // the answer's data (from offset 10)
    } cases[] = {
        {"parameter save", Hold::FlashBusy, nullptr, request(FPGA_SIDE, PC, 0x81, {}), {0}},
        {"flash erase", Hold::FlashBusy, nullptr, request(CPU, PC, 0x70, cat(u32le(kSpareAddress), {1, 1})), {0}},
        {"flash write", Hold::FlashBusy, nullptr,
         request(CPU, PC, 0x71, cat(u32le(kSpareAddress), {4, 0, 0, 0, 0x12, 0x34, 0x56, 0x78})), {0}},
        {"flash read behind another's erase", Hold::FlashTaken, nullptr,
         request(CPU, PC, 0x72, cat(u32le(kSpareAddress), {4, 0})), {0, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"brightness stored from the command block", Hold::FlashBusy,
         [&] { postBlock(fpga_cmd::CMD_BRIGHTNESS, fpga_cmd::FLAG_STORE, {0, 8}); },
         request(FPGA_SIDE, PC, 0xA0, block), {0}},
        {"schedule stored from the command block", Hold::FlashBusy,
         [&] { postBlock(fpga_cmd::CMD_SCHEDULE, fpga_cmd::FLAG_STORE, {1, 0x07, 0x30, 0x22, 0x00}); },
         request(FPGA_SIDE, PC, 0xA0, block), {0}},
        {"clock", Hold::Shell, nullptr, request(CPU, PC, 0x87, {0x24, 0x20, 0x03, 0x05, 0x09, 0x07, 0x02}), {0}},
        {"clock from the command block", Hold::Shell,
         [&] { postBlock(fpga_cmd::CMD_CLOCK, 0, {0x24, 0x20, 0x03, 0x05, 0x09, 0x07, 0x00}); },
         request(FPGA_SIDE, PC, 0xA0, block), {0}},
        {"network address", Hold::Shell, nullptr,
         request(CPU, PC, 0xA4, {1, 0, 0, 0, 192, 168, 1, 50, 255, 255, 255, 0, 192, 168, 1, 1, uint8_t(port),
                                 uint8_t(port >> 8)}),
         {0}},
    };
    for (LinkKind kind : {UDP, TCP}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kind == UDP ? "UDP: " : "TCP: ") + c.name);
            std::unique_ptr<Peer> asker = peer(kind), other = peer(kind);
            forgetRecords();
            if (c.before) c.before();
            arm(c.hold);
            asker->send(frame(c.req));
            if (c.hold == Hold::FlashTaken) {
                // (nothing tells when it waits for the flash: it has left
                // its transport)
                ASSERT_TRUE(waitUntil([&] { return slowInFlight(kind) == 1; }, kHoldBound, WaitEvents::Skip));
            } else {
                ASSERT_TRUE(g_held.waitReached()) << "the request reached its slow work";
            }
            other->send(frame(quickRead()));
            const std::vector<Bytes> read = answers(*other, 1);
            const bool whileHeld = g_held.holding();
            EXPECT_TRUE(answers(*asker, 1, kNotYetMs).empty()) << "answered before its slow work was done";
            release();
            EXPECT_EQ(read, std::vector<Bytes>{quickReply()}) << "the other peer's read waited for the slow request";
            EXPECT_TRUE(whileHeld) << "the other peer was answered while the slow work went on";
            EXPECT_EQ(answers(*asker, 1), std::vector<Bytes>{replyTo(c.req, c.answer)});
        }
    }
}

// A PC that sends a save and then a read, on each transport: the read is
// answered after the save, as on a transport that serves one frame at a
// time.
TEST_F(SlowRequestTest, APcsAnswersComeInTheOrderOfItsRequests) {
    const Bytes save = request(FPGA_SIDE, PC, 0x81, {});
    for (LinkKind kind : {UDP, TCP, SERIAL}) {
        SCOPED_TRACE(kind == UDP ? "UDP" : kind == TCP ? "TCP" : "serial");
        std::unique_ptr<Peer> pc = peer(kind);
        forgetRecords();
        arm(Hold::FlashBusy);
        if (kind == UDP) {
            pc->send(frame(save));
            pc->send(frame(quickRead()));
        } else {
            pc->send(cat(frame(save), frame(quickRead())));   // in one write
        }
        ASSERT_TRUE(g_held.waitReached());
        EXPECT_TRUE(answers(*pc, 1, kNotYetMs).empty()) << "the read went ahead of the save";
        release();
        EXPECT_EQ(answers(*pc, 2), (std::vector<Bytes>{replyTo(save, {0}), quickReply()}));
    }
}

// A TCP client that leaves while its save erases the flash: the save is
// completed and stored, its answer goes to no one (not to a client that
// took its descriptor number), and the transport serves on.
TEST_F(SlowRequestTest, AClientThatLeavesDuringItsSaveLosesOnlyItsAnswer) {
    auto leaving = std::make_unique<TcpPeer>();
    auto placeOf = [this] { return board().fpgaFlash->contents(fpga_flash_rec::PARA_IMAGE + 8, 2); };
    const Bytes place = {0x34, 0x01};
    leaving->send(frame(request(FPGA_SIDE, PC, 0x60, cat({8, 0, 0, 0, 2, 0, 0, 0}, place))));
    ASSERT_EQ(answers(*leaving, 1).size(), 1u);
    ASSERT_NE(placeOf(), place);
    arm(Hold::FlashBusy);
    leaving->send(frame(request(FPGA_SIDE, PC, 0x81, {})));
    ASSERT_TRUE(g_held.waitReached());
    leaving->close();
    TcpPeer next;
    next.send(frame(quickRead()));
    EXPECT_EQ(answers(next, 1), std::vector<Bytes>{quickReply()});
    release();
    EXPECT_TRUE(waitUntil([&] { return slowInFlight(TCP) == 0; }, kHoldBound, WaitEvents::Skip))
        << "the save came back";
    EXPECT_EQ(placeOf(), place) << "the save was stored";
    EXPECT_TRUE(answers(next, 1, kNotYetMs).empty()) << "the save's answer went to another client";
    next.send(frame(quickRead()));
    EXPECT_EQ(answers(next, 1), std::vector<Bytes>{quickReply()});
}

// A UDP peer that goes on sending while its save waits: its frames wait
// behind the save, as many as its share of room, and are then answered in
// order; further ones are answered refused at once; another peer is
// answered meanwhile.
TEST_F(SlowRequestTest, APeersFramesBehindItsSaveAreBounded) {
    using Link = LinkCore<Udp_Rec_Send_Data>;
    constexpr unsigned kBeyond = 14;   // 30 reads in all
    const Bytes save = request(FPGA_SIDE, PC, 0x81, {});
    UdpPeer pc, other;
    arm(Hold::FlashBusy);
    pc.send(frame(save));
    ASSERT_TRUE(g_held.waitReached());
    std::vector<Bytes> reads;
    for (unsigned i = 0; i < Link::PARK_PER_ASKER + kBeyond; ++i) {
        reads.push_back(readImage(0x200 + i, 1));
        pc.send(frame(reads.back()));
    }
    std::vector<Bytes> refused;
    for (unsigned i = Link::PARK_PER_ASKER; i < reads.size(); ++i) refused.push_back(replyTo(reads[i], {1}));
    EXPECT_EQ(answers(pc, kBeyond), refused) << "the frames beyond the bound are refused while the save waits";
    const std::string log = readFile("/data/varkojy/log/zadEnglneLog");
    const std::string line = "found no room and was answered refused";
    EXPECT_NE(log.find(line), std::string::npos);
    EXPECT_EQ(log.find(line), log.rfind(line)) << "one line for the burst";
    other.send(frame(quickRead()));
    EXPECT_EQ(answers(other, 1), std::vector<Bytes>{quickReply()});
    EXPECT_TRUE(g_held.holding());
    release();
    std::vector<Bytes> expected = {replyTo(save, {0})};
    for (unsigned i = 0; i < Link::PARK_PER_ASKER; ++i)
        expected.push_back(replyTo(reads[i], {0, ram->ram_para[0x200 + i]}));
    EXPECT_EQ(answers(pc, expected.size()), expected);
    EXPECT_TRUE(answers(pc, 1, kNotYetMs).empty()) << "one answer a frame";
}

// A PC's erase of 40 blocks of 64 KB keeps flash A busy for 10 s on the
// device (here for less: fastBlockErases). Another
// tool's commit and clock set wait for other slow work (the parameter file,
// the shell) and are answered while the erase is held in its first block;
// another tool's save needs the same flash and goes in after that block.
TEST_F(SlowRequestTest, ACommitAClockSetAndASaveGoOnDuringALongErase) {
    const Bytes erase = request(CPU, PC, 0x70, cat(u32le(kEraseAddress), {4, kEraseBlocks}));
    const Bytes commit = request(CPU, PC, 0xA0, {11, 0x02, 0, 0x02});
    const Bytes clock = request(CPU, PC, 0x87, {0x24, 0x20, 0x03, 0x05, 0x09, 0x07, 0x02});
    const Bytes save = request(FPGA_SIDE, PC, 0x81, {});
    UdpPeer eraser, committer, setter;
    TcpPeer saver;   // the one request over TCP
    forgetRecords();
    fastBlockErases();
    board().fpgaFlash->clearOps();
    arm(Hold::FlashBusy);
    eraser.send(frame(erase));
    ASSERT_TRUE(g_held.waitReached()) << "the erase reached its first block";
    committer.send(frame(commit));
    setter.send(frame(clock));
    saver.send(frame(save));
    EXPECT_EQ(answers(committer, 1), std::vector<Bytes>{replyTo(commit, {0})});
    EXPECT_EQ(answers(setter, 1), std::vector<Bytes>{replyTo(clock, {0})});
    EXPECT_TRUE(g_held.holding()) << "both were answered during the erase's first block";
    ASSERT_TRUE(waitUntil([&] { return slowInFlight(TCP) == 1; }, kHoldBound, WaitEvents::Skip))
        << "the save waits in its lane";
    EXPECT_TRUE(answers(saver, 1, kNotYetMs).empty()) << "the save was answered while the flash still erased";
    release();
    EXPECT_EQ(answers(saver, 1), std::vector<Bytes>{replyTo(save, {0})});
    EXPECT_EQ(answers(eraser, 1), std::vector<Bytes>{replyTo(erase, {0})});
    // The flash's own order: the save's erases came after the block under
    // way, and every block was erased once.
    std::vector<uint32_t> blocks;
    size_t blocksBeforeSave = SIZE_MAX;
    for (const sim::FpgaFlash::Op& op : board().fpgaFlash->ops()) {
        if (op.command == fpga_flash::CMD_ERASE_64K) blocks.push_back(op.addr);
        if (op.command == fpga_flash::CMD_ERASE_4K && blocksBeforeSave == SIZE_MAX) blocksBeforeSave = blocks.size();
    }
    EXPECT_EQ(blocksBeforeSave, 1u) << "the save waited for the block under way only";
    std::sort(blocks.begin(), blocks.end());
    std::vector<uint32_t> all;
    for (uint32_t b = 0; b < kEraseBlocks; ++b) all.push_back((kEraseAddress & 0xFFFFFF) + b * 0x10000);
    EXPECT_EQ(blocks, all);
}

// One PC's erase, read and commit, each served by a lane of its own or at
// once: answered in the order it asked, over UDP and in one TCP write.
TEST_F(SlowRequestTest, APcsAnswersKeepItsOrderAcrossLanes) {
    const Bytes erase = request(CPU, PC, 0x70, cat(u32le(kEraseAddress), {4, 2}));
    const Bytes commit = request(CPU, PC, 0xA0, {11, 0x02, 0, 0x02});
    fastBlockErases();
    for (LinkKind kind : {UDP, TCP}) {
        SCOPED_TRACE(kind == UDP ? "UDP" : "TCP");
        std::unique_ptr<Peer> pc = peer(kind);
        arm(Hold::FlashBusy);
        if (kind == UDP) {
            for (const Bytes& r : {erase, quickRead(), commit}) pc->send(frame(r));
        } else {
            pc->send(cat(cat(frame(erase), frame(quickRead())), frame(commit)));
        }
        ASSERT_TRUE(g_held.waitReached());
        EXPECT_TRUE(answers(*pc, 1, kNotYetMs).empty()) << "an answer went ahead of the erase";
        release();
        EXPECT_EQ(answers(*pc, 3), (std::vector<Bytes>{replyTo(erase, {0}), quickReply(), replyTo(commit, {0})}));
    }
}

}  // namespace
