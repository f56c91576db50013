// ctest-labels: threads
// A PC tool that polls FPGA 0's parameter image from its transport's thread,
// from the device's first answer on, while the FPGA manager starts the FPGA:
// at launch, again after the FPGA lost its configuration, and after a reset.
// The output geometry the flash record holds is what the FPGA shows after
// each start, what the PC reads, and what a save and a restart keep; before
// the FPGA holds its image the PC reads zeros.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "comm/frame_body.h"
#include "comm/transport_records.h"
#include "core/utils.h"
#include "offset_support.h"

namespace {

// Port 0 at (100, 50), 300 x 150, and the picture 1280 x 1024, as a PC
// placed and saved them.
constexpr unsigned kPort0At = 8, kPictureAt = 60;
const std::vector<uint8_t> kPort0 = {100, 0, 50, 0, 0x2C, 0x01, 150, 0};
const std::vector<uint8_t> kPicture = {0x00, 0x05, 0x00, 0x04};

// The PC's tool: reads the whole image, 256 bytes at a time, as fast as it
// is answered until stopped; counts the answers and those whose geometry is
// neither the stored one nor the zeros of an FPGA that does not hold its
// image.
class ImagePoller {
public:
    explicit ImagePoller(FpgaManagerTest& t) : pc_(t), thread_([this] { run(); }) {}
    ~ImagePoller() { stop(); }
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    unsigned answers() const { return answers_; }
    unsigned stored() const { return stored_; }
    unsigned other() const { return other_; }
    // Whether the tool gets one more answer of zeros (the FPGA does not
    // hold its image), or of the stored geometry, within a while: the test
    // waits for it, since on virtual time a whole start can pass before the
    // tool's thread runs.
    bool answersZeros() {
        return answersMore([this] { return answers_ - stored_ - other_; });
    }
    bool answersStored() {
        return answersMore([this] { return stored_.load(); });
    }

private:
    bool answersMore(const std::function<unsigned()>& count) {
        const unsigned before = count();
        return waitUntil([&] { return count() > before; }, std::chrono::seconds(30), WaitEvents::Skip);
    }
    void run() {
        while (!stop_) {
            std::vector<uint8_t> image;
            for (unsigned at = 0; at < fpga_ram::IMAGE_SIZE; at += kChunk) {
                const std::vector<uint8_t> part = pc_.pcRead(at, kChunk);
                image.insert(image.end(), part.begin(), part.end());
            }
            const std::vector<uint8_t> port0(image.begin() + kPort0At, image.begin() + kPort0At + kPort0.size());
            const std::vector<uint8_t> picture(image.begin() + kPictureAt,
                                               image.begin() + kPictureAt + kPicture.size());
            ++answers_;
            if (port0 == kPort0 && picture == kPicture)
                ++stored_;
            else if (port0 != std::vector<uint8_t>(kPort0.size(), 0) || picture != std::vector<uint8_t>(kPicture.size(), 0))
                ++other_;
            std::this_thread::yield();
        }
    }
    static constexpr unsigned kChunk = 256;
    OffsetSave pc_;
    std::atomic<bool> stop_{false};
    std::atomic<unsigned> answers_{0}, stored_{0}, other_{0};
    std::thread thread_;
};

class ParaImageStartTest : public FpgaManagerTest {
protected:
    // Port 0's area and the picture size as the FPGA holds them, as the live
    // image holds them and as the PC reads them.
    std::vector<std::vector<uint8_t>> geometry(OffsetSave& pc) {
        const uint8_t* img = fpga_manage::MCU_RAM_PARA_func[0];
        return {chip().ram(fpga_ram::PARA, kPort0At, unsigned(kPort0.size())),
                chip().ram(fpga_ram::PARA, kPictureAt, unsigned(kPicture.size())),
                std::vector<uint8_t>(img + kPort0At, img + kPort0At + kPort0.size()),
                std::vector<uint8_t>(img + kPictureAt, img + kPictureAt + kPicture.size()),
                pc.pcRead(kPort0At, unsigned(kPort0.size())),
                pc.pcRead(kPictureAt, unsigned(kPicture.size()))};
    }
    const std::vector<std::vector<uint8_t>> kStored = {kPort0, kPicture, kPort0, kPicture, kPort0, kPicture};

    // Passes until the FPGA is up again after `start` began its start, with
    // `whileDown` once it is down; true when it went through a power-on.
    bool restart(const std::function<void()>& start, const std::function<bool()>& whileDown = [] { return true; }) {
        const unsigned powerOns = chip().powerOns();
        start();
        if (passUntil([&] { return fpga->get_fpga_status() == 0; }, 3000) < 0) return false;
        if (!whileDown()) return false;
        if (passUntil([&] { return fpga->get_fpga_status() == 1; }, 3000) < 0) return false;
        return chip().powerOns() > powerOns;
    }
};

TEST_F(ParaImageStartTest, APcPollingTheImageThroughEachStartKeepsTheStoredGeometry) {
    constexpr int kLaunches = 3;
    {
        OffsetSave pc(*this);
        bringUp();
        ASSERT_EQ(pc.pcWrite(kPort0At, kPort0), 0);
        ASSERT_EQ(pc.pcWrite(kPictureAt, kPicture), 0);
        pc.save();
    }
    for (int launch = 0; launch < kLaunches; ++launch) {
        SCOPED_TRACE("launch " + std::to_string(launch + 1));
        fresh();
        OffsetSave pc(*this);
        ImagePoller poller(*this);   // from the first answer on
        const auto answeredZeros = [&] { return poller.answersZeros(); };
        ASSERT_TRUE(answeredZeros()) << "before the FPGA's start";
        bringUp();
        EXPECT_EQ(geometry(pc), kStored) << "after the FPGA's start";
        ASSERT_TRUE(restart([&] { chip().failHealthAt(pf::clock::nowUs()); }, answeredZeros)) << "a lost configuration";
        EXPECT_EQ(geometry(pc), kStored) << "after the FPGA lost its configuration";
        ASSERT_TRUE(restart([&] { fpga->reset_fpga_rst(0); }, answeredZeros)) << "a reset";
        EXPECT_EQ(geometry(pc), kStored) << "after a reset";
        EXPECT_TRUE(poller.answersStored());
        poller.stop();
        EXPECT_GT(poller.stored(), 0u) << "of " << poller.answers() << " answers, some after a start";
        EXPECT_LT(poller.stored(), poller.answers()) << "some before";
        EXPECT_EQ(poller.other(), 0u) << "of " << poller.answers() << " answers";
    }
    OffsetSave pc(*this);
    pc.save();
    pc.restart();
    EXPECT_EQ(geometry(pc), kStored) << "after a save and a restart";
}

// An FPGA update's reset comes from the PC's transport thread while the
// manager's passes end the resets before it: each reset holds the line for
// its own time, and once they stop the FPGA starts again and holds its image.
TEST_F(ParaImageStartTest, ResetsFromATransportThreadBesideTheManagersPasses) {
    constexpr int kPasses = 300;
    bringUp();
    const unsigned powerOns = chip().powerOns();
    std::atomic<bool> done{false};
    std::atomic<unsigned> resets{0};
    std::thread transport([&] {
        while (!done) {
            fpga->reset_fpga_rst(0);
            ++resets;
            std::this_thread::yield();
        }
    });
    EXPECT_TRUE(waitUntil([&] { return resets > 0; }, std::chrono::seconds(30), WaitEvents::Skip));
    pass(kPasses);
    done = true;
    transport.join();
    EXPECT_GT(resets.load(), 0u);
    ASSERT_GE(passUntil([&] { return fpga->get_fpga_status() == 1; }, 3000), 0) << "up after the resets";
    EXPECT_GT(chip().powerOns(), powerOns);
    EXPECT_TRUE(fpga->para_in_chip(0));
}

// A PC tool writes FPGA 0's configuration block, which the load stages in
// the same send image, from its transport's thread while the FPGA is reset
// and loads its image again and again: each write is answered, done or
// refused, and the FPGA comes back up holding its image.
TEST_F(ParaImageStartTest, ConfigBlockWritesBesideResetsAndLoads) {
    constexpr uint32_t kConfigBlock = 4u << 24;   // the configuration block's space
    constexpr int kRestarts = 3;
    bringUp();
    std::atomic<bool> done{false};
    std::atomic<unsigned> answered{0}, odd{0};
    std::thread transport([&] {
        OffsetSave pc(*this);
        const std::vector<uint8_t> block(64, 0x5A);
        while (!done) {
            const int status = pc.pcWrite(kConfigBlock, block);
            ++answered;
            if (status != 0 && status != 1) ++odd;
            std::this_thread::yield();
        }
    });
    EXPECT_TRUE(waitUntil([&] { return answered > 0; }, std::chrono::seconds(30), WaitEvents::Skip));
    int restarted = 0;
    for (int i = 0; i < kRestarts; ++i) restarted += restart([&] { fpga->reset_fpga_rst(0); });
    done = true;
    transport.join();
    EXPECT_EQ(restarted, kRestarts);
    EXPECT_GT(answered.load(), 0u);
    EXPECT_EQ(odd.load(), 0u) << "of " << answered.load() << " writes";
    EXPECT_TRUE(fpga->para_in_chip(0));
}


// Every kind of accessor of FPGA 0's parameter image, its readback copy, the
// staging buffers and the FPGA's RAMs, each on a thread of its own as the
// device runs them, while the manager's thread resets the FPGA and loads it
// again: a PC's pass-throughs to the cards with the interrupt service that
// takes their answers (the card-answer thread's and a poller's, as the
// manager's idle tasks poll), the network page's port places, the LED area
// and its tables, the offset commit, a PC's brightness command beside the
// scaler's brightness hand-off, the monitor measurement, a PC's reads,
// writes and saves of the image and reads of the other RAMs, the cards'
// counts the card operations read, and an FPGA update's reset. Under
// ThreadSanitizer no access races with another, and the FPGA comes back up
// holding its image.
TEST_F(ParaImageStartTest, EveryAccessorOfTheImageBesideResetsAndLoads) {
    bringUp();
    std::atomic<bool> done{false};
    std::atomic<unsigned> cardAnswers{0}, passed{0}, odd{0};
    std::vector<std::thread> threads;
    auto loop = [&](std::function<void(unsigned)> body) {
        threads.emplace_back([&done, body] {
            for (unsigned round = 0; !done; ++round) {
                body(round);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    };
    fpga_manage::set_pc_answer_entry(PASSBY_UDP, [&](const uint8_t*, unsigned, const PcAsker&) { ++cardAnswers; });
    // A PC reads 4 bytes of card 1's RAM on port 1 through the FPGA.
    std::vector<uint8_t> query = {0x01, 0x00, 0x10, 0xF0, 0x10, 0x33, 1, 1, 0, 0x61, 0, 0, 0, 0, 4, 0, 0, 0};
    query.push_back(Utils::BCC(query.data(), unsigned(query.size())));
    loop([&](unsigned) {
        std::vector<uint8_t> body = query;
        PcAsker pc;
        pc.code = PASSBY_UDP;
        fpga->watch_pc_answers();
        fpga->pc_pass_through(pc, unsigned(body.size()), body.data());
        ++passed;
    });
    loop([&](unsigned) {
        std::lock_guard lock(fpga->irq_mutex);
        fpga->reg_IRQ_Dealwith(0, 0);
    });
    std::atomic<unsigned> places{0};
    loop([&](unsigned round) { places += fpga->port_place(round % fpga_port::COUNT).w; });
    // A card operation's frame that wants an acknowledgement, and its look
    // for it (the interrupt service sets it, on whichever thread serves the
    // interrupt), beside the recovery page's look at the check result.
    uint8_t ackFrame[rcv::MAX_LEN];
    const int ackLen = fpga_manage::mapping_enable_cmd_create(0, ackFrame);
    std::atomic<unsigned> acks{0};
    loop([&](unsigned) {
        fpga->Send_to_port(ackFrame, unsigned(ackLen), 0, 0);
        if (g_send_para.takeAck()) ++acks;
        places += g_send_para.checkResult();
    });
    loop([&](unsigned round) {
        if (round % 2) fpga->set_fpga_lcd_wh(0);
        else fpga->send_net_para(0);
    });
    loop([&](unsigned round) {
        if (round % 2) {
            std::lock_guard lock(fpga->cmd_mutex);
            const uint8_t block[] = {fpga_cmd::MARK, fpga_cmd::CMD_BRIGHTNESS, 0, 0, 0, 0, 2, 0, 16, uint8_t(round)};
            std::memcpy(fpga->MCU_RAM_CMD, block, sizeof block);
        } else {
            fpga->write_to_register(fpga_reg::CMD_CTRL, fpga_reg::CMD_BLOCK, fpga_reg::CMD_BLOCK, 0);
            fpga->raise_handoff(fpga->set_bri_flag);
        }
    });
    loop([&](unsigned) {
        fpga->monitor_period[0] = 0;
        fpga->monitor_step[0] = fpga_manage::MONITOR_MEASURE;
        fpga->check_monitor_change(0);
        places += fpga->get_port_card_num(0);
    });
    loop([&](unsigned round) {
        thread_local OffsetSave pc(*this);
        switch (round % 4) {
        case 0: pc.pcRead(8, 64); break;
        case 1: {
            const int status = pc.pcWrite(8, {uint8_t(round), 0, 50, 0});
            if (status != 0 && status != 1) ++odd;
            break;
        }
        case 2: {
            const int status = pc.saveStatus();
            if (status != 0 && status != 1) ++odd;
            break;
        }
        default: {
            const int status = pc.pcWrite(2u << 24, {1, 2, 3, 4});   // the port RAMs' space
            if (status != 0 && status != 1) ++odd;
        }
        }
    });
    // An update from a PC's thread, once the manager's thread asks for it.
    std::atomic<bool> updateAsked{false};
    std::atomic<unsigned> updates{0};
    loop([&](unsigned) {
        if (!updateAsked.exchange(false)) return;
        thread_local message_deal md;
        std::vector<uint8_t> body = {0x00, 0x00, 0x10, 0xF0, 0x10, 0, 0, 1, 0, 0x84};
        body.resize(64);
        md.body_capacity = body.size();
        md.start_update(body.data(), frame_body::HEADER_SIZE);
        ++updates;
    });
    const bool restarted = restart([&] { fpga->reset_fpga_rst(0); }) &&
                           restart([&] { chip().failHealthAt(pf::clock::nowUs()); }) &&
                           restart([&] { updateAsked = true; });
    done = true;
    for (std::thread& t : threads) t.join();
    fpga_manage::set_pc_answer_entry(PASSBY_UDP, nullptr);
    EXPECT_TRUE(restarted);
    ASSERT_GE(passUntil([&] { return fpga->get_fpga_status() == 1; }, 3000), 0) << "up after the update";
    EXPECT_TRUE(fpga->para_in_chip(0));
    EXPECT_GT(passed.load(), 0u);
    EXPECT_GT(cardAnswers.load(), 0u) << "of " << passed.load() << " pass-throughs";
    EXPECT_GT(acks.load(), 0u);
    EXPECT_EQ(updates.load(), 1u);
    EXPECT_EQ(odd.load(), 0u) << "answers other than done or refused";
}

// FPGA 0's extend image (space 0 from 0x800) as PCs on two transports read
// it, each read stamping the brightness and the time into it, and write it,
// while the screen is blacked out and back: each PC reads back what it wrote.
TEST_F(ParaImageStartTest, PcsOnTwoTransportsAndTheScreenSwitchShareTheExtendImage) {
    bringUp();
    constexpr unsigned kExtend = 0x800, kRounds = 200, kPcByte = 60;
    std::atomic<unsigned> lost{0};
    std::vector<std::thread> threads;
    for (unsigned pcNo : {0u, 1u})
        threads.emplace_back([&, pcNo] {
            OffsetSave pc(*this);
            const unsigned mine = kExtend + kPcByte + pcNo;
            for (unsigned round = 0; round < kRounds; ++round) {
                pc.pcRead(kExtend, 64);
                EXPECT_EQ(pc.pcWrite(mine, {uint8_t(round)}), 0);
                if (pc.pcRead(mine, 1) != std::vector<uint8_t>{uint8_t(round)}) ++lost;
            }
        });
    threads.emplace_back([&] {
        for (unsigned round = 0; round < kRounds; ++round)
            fpga->write_to_register(fpga_reg::SCREEN_CTRL, fpga_reg::SCREEN_BLACK,
                                    round % 2 ? fpga_reg::SCREEN_BLACK : 0, 0);
    });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(lost.load(), 0u);
}

}  // namespace
