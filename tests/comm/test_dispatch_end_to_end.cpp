// ctest-labels: threads
// A PC on UDP, the real transport and scaler threads on the simulated board:
// a parameter written with group 0x60 reaches the scaler chip and the
// parameter file only after its commit; a single-parameter item and an
// FPGA register write reach their chips the same way.
#include <QCoreApplication>

#include <chrono>
#include <functional>

#include "comm/comm_fixture.h"
#include "comm/udpnetmanage.h"
#include "core/config_engine.h"
#include "core/syncupdate.h"
#include "ledout/fpga_manage.h"
#include "scaler/scaler_fixture.h"
#include "sim/fpga/fpga_chip.h"
#include "sim/scaler/scaler_chip.h"
#include "sources/varkosource.h"

using namespace commtest;

namespace {

constexpr uint16_t kFpgaSide = 0xF200;     // not the processor, not a card
constexpr uint8_t kPictureBank = 0x0C;   // output channel 0's picture registers
constexpr uint8_t kContrastReg = 0x28;
constexpr uint8_t kColorMatrixReg = 0x5B;
constexpr unsigned kFileContrast = RAM_CONTRAST - 0x2FE;   // byte of /data/ram_device_info

class EndToEnd : public ScalerTest {
protected:
    void SetUp() override {
        ScalerTest::SetUp();
        ASSERT_GE(useFreePortOffset(), 0);
        g_debugSwitch = 0;
        g_fpga_c331_start = 0;
        g_set_led_para = 0;
        delete ConfigEngine::p_config;
        ConfigEngine::p_config = nullptr;
        _itemMap.clear();
        ConfigEngine::pInstance();
        fpga = fpga_manage::pInstance();
        fpga->pad_s5p210_a = fpga_pad::HIGH;
        delete varkosource::p_varko_source;
        varkosource::p_varko_source = nullptr;
        varkosource::pInstance();
        QObject::connect(ram, &QevRamPara::sig_update_para, SyncUpdate::pInstance(), &SyncUpdate::para_sync);
        // The scaler manager with its own thread, as at start.
        delete c331_manage::p_c331_manage;
        c331_manage::p_c331_manage = nullptr;
        m = c331_manage::pInstance();
        ASSERT_TRUE(waitFor([] { return g_fpga_c331_start == 1; }));
        ASSERT_TRUE(waitFor([&] { return m->para_change_flag == 0; }));
        udp = new udpnetManage();
        udpnetManage::p_udpnetManage = udp;
        ASSERT_EQ(udp->initialize(), 0);
    }
    void TearDown() override {
        delete udp;
        udpnetManage::p_udpnetManage = nullptr;
        m->stop();
        ScalerTest::TearDown();
        delete varkosource::p_varko_source;
        varkosource::p_varko_source = nullptr;
        delete fpga_manage::p_fpga_manage;
        fpga_manage::p_fpga_manage = nullptr;
        delete SyncUpdate::p_SyncUpdate;
        SyncUpdate::p_SyncUpdate = nullptr;
    }

    // Runs the GUI thread's events until pred holds (at most 30 s).
    static bool waitFor(const std::function<bool()>& pred, int ms = 30000) {
        return waitUntil(pred, std::chrono::milliseconds(ms));
    }
    // Sends one request over UDP; the reply's data from offset 10.
    Bytes send(uint16_t dest, uint8_t group, const Bytes& data) {
        pc.send(frame(request(dest, frame_body::ADDR_PC, group, data)));
        const Bytes body = unframe(pc.receiveFrame(5000));
        return body.size() > 11 ? Bytes(body.begin() + 10, body.end() - 1) : Bytes();
    }
    // Writes to a scaler register since the log was cleared.
    size_t scalerWrites(uint8_t bank, uint8_t addr) const {
        size_t n = 0;
        for (const sim::ScalerAccess& a : chip->accesses()) n += a.write && a.bank == bank && a.addr == addr;
        return n;
    }
    uint8_t fileByte(unsigned at) const {
        const std::string f = readFile("/data/ram_device_info");
        return f.size() > at ? uint8_t(f[at]) : 0;
    }
    static bool traceHas(const std::string& prefix) {
        for (const std::string& l : pf::trace::captured())
            if (l.rfind(prefix, 0) == 0) return true;
        return false;
    }

    // A word of the image read under the writers' lock: the socket that
    // carries a write orders it for the program, not for the thread checker.
    uint16_t lockedWord(unsigned address) {
        c331_manage::pInstance()->para_mutex.lock();
        const uint16_t v = ram->word(address);
        c331_manage::pInstance()->para_mutex.unlock();
        return v;
    }

    fpga_manage* fpga = nullptr;
    udpnetManage* udp = nullptr;
    UdpPeer pc;
};

}  // namespace

TEST_F(EndToEnd, AParameterReachesTheChipAndTheFileOnlyWithItsCommit) {
    const uint16_t contrast = lockedWord(RAM_CONTRAST) == 40 ? 41 : 40;
    const uint32_t chipValue = contrast * 1023u / 100u;
    chip->clearLog();
    pf::trace::clear();
    EXPECT_EQ(send(frame_body::ADDR_PROCESSOR, 0x60, {0x82, 0x08, 0, 0, 2, 0, 0, 0, uint8_t(contrast), 0}), Bytes{0});
    EXPECT_EQ(lockedWord(RAM_CONTRAST), contrast);

    // Staged only: the scaler thread keeps running passes, none applies it.
    EXPECT_FALSE(waitFor([&] { return scalerWrites(kPictureBank, kContrastReg) > 0; }, 500));
    EXPECT_NE(fileByte(kFileContrast), contrast);
    EXPECT_FALSE(traceHas("/dev/spidev32766.0 w"));

    EXPECT_EQ(send(frame_body::ADDR_PROCESSOR, 0xA0, {11, 0x02, 0, 0x02}), Bytes{0});
    EXPECT_TRUE(waitFor([&] { return chip->value(kPictureBank, kContrastReg, 2) == chipValue; }));
    EXPECT_TRUE(traceHas("/dev/spidev32766.0 w"));
    EXPECT_TRUE(waitFor([&] { return fileByte(kFileContrast) == contrast; })) << "written by the GUI thread's sync";
}

TEST_F(EndToEnd, ASingleParameterItemAndAnFpgaRegisterReachTheirChips) {
    chip->clearLog();
    const uint16_t preset = lockedWord(RAM_COLOR_TEMP_PRESET) == 3 ? 1 : 3;
    EXPECT_EQ(send(frame_body::ADDR_PROCESSOR, 0xB0, {0x31, 0, 10, uint8_t(preset), 0}), (Bytes{0, 0x31}));
    EXPECT_TRUE(waitFor([&] { return scalerWrites(kPictureBank, kColorMatrixReg) > 0; }));
    EXPECT_TRUE(waitFor([&] { return fileByte(RAM_COLOR_TEMP_PRESET - 0x2FE) == preset; }));

    pf::trace::clear();
    EXPECT_EQ(send(kFpgaSide, 0xA0, {fpga_reg::SCREEN_CTRL, fpga_reg::SCREEN_BLACK, 0, fpga_reg::SCREEN_BLACK}),
              Bytes{0});
    EXPECT_EQ(board().fpga->reg(fpga_reg::SCREEN_CTRL) & fpga_reg::SCREEN_BLACK, fpga_reg::SCREEN_BLACK);
    EXPECT_TRUE(traceHas("/dev/spidev32766.1 w"));
}
