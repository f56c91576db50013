// ctest-labels: threads
// A PC writing and reading port 0's place from its transport's thread while
// the FPGA manager's thread commits output offsets the panel set-up keeps
// changing: the picture the FPGA is left with is the PC's last place plus
// the offset, as every other port.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/ram_layout.h"
#include "offset_support.h"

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

}  // namespace
