// ctest-labels: threads
// link-wrap: _ZN2pf6usleepEj
// A parameter save from one peer's transport thread while a PC reads and
// writes FPGA 0's parameter image from its own: the PC's accesses are
// answered while the save's flash erase is under way (on a real part tens
// to hundreds of milliseconds), and the save puts back no older place over
// a write that came in meanwhile.
//
// The PC's accesses are made at exactly that moment: the saving thread
// waits for the erase to end by status reads with pf::usleep between them,
// and the linker sends that call here first, where the saving thread stays
// until the PC's side is done (or a bound has passed).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "offset_support.h"
#include "sim/fpga/fpga_flash.h"

extern "C" void __real__ZN2pf6usleepEj(unsigned us);
extern "C" void __wrap__ZN2pf6usleepEj(unsigned us);

namespace {

constexpr uint8_t kSectorErase = 0x20;
// How long either side waits for the other: far longer than the PC's
// accesses take, so that only a PC held by the save reaches it.
constexpr auto kBound = std::chrono::seconds(10);

// The save's thread inside its erase of the record's sector, and the PC's
// side done with its accesses.
struct InsideTheErase {
    std::mutex m;
    std::condition_variable cv;
    bool reached = false;
    bool pcDone = false;
    bool pcLate = false;   // the bound passed before the PC's side was done
};
InsideTheErase g_erase;
sim::FpgaFlash* g_flash = nullptr;
thread_local bool t_saving = false;

bool erasingTheRecord() {
    if (!g_flash->busy()) return false;
    for (const sim::FpgaFlash::Op& op : g_flash->ops())
        if (op.command == kSectorErase && op.addr == fpga_flash_rec::PARA_MARKER) return true;
    return false;
}

}  // namespace

void __wrap__ZN2pf6usleepEj(unsigned us) {
    if (t_saving && g_flash && erasingTheRecord()) {
        std::unique_lock<std::mutex> lock(g_erase.m);
        if (!g_erase.reached) {
            g_erase.reached = true;
            g_erase.cv.notify_all();
            g_erase.pcLate = !g_erase.cv.wait_for(lock, kBound, [] { return g_erase.pcDone; });
        }
    }
    __real__ZN2pf6usleepEj(us);
}

namespace {

class ParaSaveThreadsTest : public FpgaManagerTest {
protected:
    void TearDown() override {
        g_flash = nullptr;
        g_erase.reached = g_erase.pcDone = g_erase.pcLate = false;
        FpgaManagerTest::TearDown();
    }
    // Port 0's x and y in the flash record (the image from its second byte).
    std::vector<uint16_t> recordPort0() {
        const std::vector<uint8_t> r = board().fpgaFlash->contents(fpga_flash_rec::PARA_IMAGE + kPort0X, 4);
        return {uint16_t(r[0] | r[1] << 8), uint16_t(r[2] | r[3] << 8)};
    }
    static constexpr unsigned kPort0X = 8;
};

TEST_F(ParaSaveThreadsTest, APcReadsAndWritesTheImageWhileAnotherPeersSaveErasesTheFlash) {
    const std::vector<uint16_t> taken = {100, 50}, later = {200, 100};
    OffsetSave pc(*this), peer(*this);
    bringUp();
    pc.pcWritePort0(taken[0], taken[1]);
    g_flash = board().fpgaFlash.get();
    g_flash->clearOps();

    int saved = -1;
    std::thread peerThread([&] {
        t_saving = true;
        saved = peer.saveStatus();
    });
    bool reached;
    {
        std::unique_lock<std::mutex> lock(g_erase.m);
        reached = g_erase.cv.wait_for(lock, kBound, [] { return g_erase.reached; });
    }
    std::vector<uint16_t> read, readBack;
    bool erasing = false;
    if (reached) {
        read = pc.pcReadPort0();
        pc.pcWritePort0(later[0], later[1]);
        readBack = pc.pcReadPort0();
        erasing = g_flash->busy();
    }
    {
        std::lock_guard<std::mutex> lock(g_erase.m);
        g_erase.pcDone = true;
    }
    g_erase.cv.notify_all();
    peerThread.join();

    ASSERT_TRUE(reached) << "the save erased the record's sector";
    EXPECT_FALSE(g_erase.pcLate) << "the PC's read and write waited for the save";
    EXPECT_TRUE(erasing) << "the PC was answered while the flash erased";
    EXPECT_EQ(read, taken);
    EXPECT_EQ(readBack, later);
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(recordPort0(), taken) << "the save stores the place it took";
    EXPECT_EQ(pc.pcReadPort0(), later) << "the save put back no older place over the PC's write";

    pc.save();
    EXPECT_EQ(recordPort0(), later);
    pc.restart();
    EXPECT_EQ(pc.pcReadPort0(), later) << "after a save and a restart";
}

}  // namespace
