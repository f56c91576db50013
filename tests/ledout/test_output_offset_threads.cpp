// ctest-labels: threads
// A PC writing and reading port 0's place from its transport's thread while
// the FPGA manager's thread commits output offsets the panel set-up keeps
// changing, or while another peer saves the parameters again and again from
// its own transport's thread: the picture the FPGA is left with is the PC's
// last place plus the offset, as every other port.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/ram_layout.h"
#include "offset_support.h"
#include "sim/fpga/fpga_flash.h"

namespace {

TEST_F(FpgaManagerTest, PcWritesBesideOffsetCommits) {
    constexpr int kCommits = 60;     // at least, and until the PC has written kWrites times
    constexpr uint16_t kWrites = 200;
    OffsetSave panel(*this), pc(*this);
    bringUp();
    std::atomic<bool> done{false}, pcStopped{false};
    std::atomic<uint16_t> last{0};
    std::thread pcThread([&] {
        for (uint16_t i = 1; !done; ++i) {
            pc.pcWritePort0(uint16_t(100 + i % 500), uint16_t(50 + i % 300));
            last = i;
            const std::vector<uint16_t> read = pc.pcReadPort0();
            if (read != std::vector<uint16_t>{uint16_t(100 + i % 500), uint16_t(50 + i % 300)}) {
                ADD_FAILURE() << "write " << i << " read back as " << read[0] << "," << read[1];
                break;
            }
        }
        pcStopped = true;
    });
    for (int k = 0; (k < kCommits || last < kWrites) && !pcStopped; ++k)
        panel.setOffset(uint16_t(10 + k % 7), uint16_t(5 + k % 3));
    done = true;
    pcThread.join();

    const uint16_t i = last;
    ASSERT_GE(i, kWrites) << "the PC wrote while the offsets were committed";
    EXPECT_EQ(panel.pcReadPort0(), (std::vector<uint16_t>{uint16_t(100 + i % 500), uint16_t(50 + i % 300)}));
    const std::vector<uint16_t> shown = panel.areas();
    EXPECT_EQ(shown, panel.withOffset(panel.pcAreas())) << "the PC's last place and every other port carry the offset";
    EXPECT_EQ(panel.imageAreas(), shown);
}

// Each place the PC writes reads back as written while the saves run (a
// save's read-back used to put its older record back over a write that
// came in meanwhile), and the last one is what the next offset commit
// moves, and what the next save keeps.
TEST_F(FpgaManagerTest, PcWritesBesideAnotherPeersSaves) {
    constexpr unsigned kWrites = 200;
    constexpr uint8_t kSectorErase = 0x20;
    OffsetSave panel(*this), pc(*this), peer(*this);
    bringUp();
    panel.setOffset(10, 5);
    std::atomic<bool> done{false}, pcAwaitsASave{false};
    std::atomic<unsigned> saves{0}, refused{0}, pcTurns{0};
    // The peer moves port 1 and saves, again and again: a save that finds
    // its record in the flash already writes nothing, so each of its saves
    // erases. It saves again once the PC has had its turn, as a peer whose
    // next save comes a round trip later: with sleeps on the test's clock a
    // save is a busy loop over the bus, and back-to-back saves could keep
    // the PC's write off the bus for good on a loaded machine.
    const unsigned port1X = fpga_manage::port_area(1).x;
    std::thread peerThread([&] {
        for (uint8_t x = 0; !done; ++x) {
            const unsigned seen = pcTurns;
            EXPECT_EQ(peer.pcWrite(port1X, {x, 0}), 0);
            (peer.saveStatus() == 0 ? saves : refused)++;
            for (int k = 0; k < 1000 && !done && !pcAwaitsASave && pcTurns == seen; ++k)
                std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    });
    // Half the writes go out once a save has erased the record's sector,
    // between the record it took and its read-back.
    sim::FpgaFlash& flash = *board().fpgaFlash;
    const auto aSaveErased = [&] {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < limit) {
            for (const sim::FpgaFlash::Op& op : flash.ops())
                if (op.command == kSectorErase && op.addr == fpga_flash_rec::PARA_MARKER) return true;
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        return false;
    };
    unsigned older = 0, inASave = 0;
    std::vector<uint16_t> last;
    for (unsigned i = 0; i < kWrites; ++i) {
        last = {uint16_t(200 + i % 500), uint16_t(100 + i % 300)};
        flash.clearOps();
        if (i % 2) {
            pcAwaitsASave = true;
            if (aSaveErased()) ++inASave;
            pcAwaitsASave = false;
        }
        pc.pcWritePort0(last[0], last[1]);
        if (pc.pcReadPort0() != last) ++older;
        ++pcTurns;
    }
    done = true;
    peerThread.join();
    EXPECT_EQ(inASave, kWrites / 2) << "writes sent inside a save";
    EXPECT_GT(saves.load(), 0u);
    EXPECT_EQ(refused.load(), 0u);
    EXPECT_EQ(older, 0u) << "of " << kWrites << " places, read back as an older one";

    panel.setOffset(12, 7);   // the next offset commit
    EXPECT_EQ(pc.pcReadPort0(), last);
    const std::vector<uint16_t> shown = panel.areas();
    EXPECT_EQ(shown[2], uint16_t(last[0] + 12)) << "port 0 as the FPGA shows it";
    EXPECT_EQ(shown[3], uint16_t(last[1] + 7));
    EXPECT_EQ(shown, panel.withOffset(panel.pcAreas()));
    panel.save();
    panel.restart();
    EXPECT_EQ(pc.pcReadPort0(), last) << "after a save and a restart";
}

}  // namespace
