// The settings pages with the scaler manager's pass behind them: what the
// keys write reaches the chip, and the parameter file follows.
#include <QCoreApplication>

#include <cstring>
#include <thread>

#include "scaler/c331_manage.h"
#include "scaler/scaler_fixture.h"
#include "settings_pages_fixture.h"
#include "sim/board.h"
#include "sim/scaler/scaler_chip.h"
#include "sim/video/video_bus.h"
#include "sources/drv_i2c.h"
#include "sources/hdminfo.h"
#include "sources/varkosource.h"
#include "ui/settings/factory.h"
#include "ui/settings/lcdshow.h"
#include "ui/settings/quality.h"
#include "ui/settings/test_chart.h"

using namespace panel;

namespace {

class EndToEndTest : public SettingsPagesTest {
protected:
    void SetUp() override {
        SettingsPagesTest::SetUp();
        m = freshScalerManager(src);
        QObject::connect(ram, &QevRamPara::sig_update_para, SyncUpdate::pInstance(), &SyncUpdate::para_sync);
        openPanel();
    }
    void TearDown() override {
        SettingsPagesTest::TearDown();
        delete c331_manage::p_c331_manage;
        c331_manage::p_c331_manage = nullptr;
    }
    // One scaler pass, on a thread of its own as the manager's, and its
    // notification delivered; the operations it chose.
    std::vector<std::string> pass() {
        const auto ops = passOperations([this] { std::thread([this] { m->c331managerdeal(nullptr); }).join(); });
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        return ops;
    }
    uint8_t fileByte(unsigned imageOffset) const {
        return uint8_t(readFile("/data/ram_device_info").at(RAM_FILE_DATA + imageOffset - RAM_PERSIST_START));
    }

    c331_manage* m = nullptr;
    HdmiInfo src[6];
};

TEST_F(EndToEndTest, ContrastStepReachesTheChip) {
    open(g_quality, PAGE_QUALITY);
    keys({KEY_RIGHT, KEY_RIGHT, KEY_OK, KEY_RIGHT});
    board().scaler->clearLog();
    EXPECT_EQ(pass(), std::vector<std::string>{"contrast"});
    EXPECT_FALSE(board().scaler->accesses().empty());
    EXPECT_EQ(fileByte(RAM_CONTRAST), 51);
    key(KEY_RIGHT);   // the scaler took the previous step: this one goes through
    EXPECT_EQ(word(RAM_CONTRAST), 52);
}

TEST_F(EndToEndTest, PatternOnThenBackClearsGeneratorAndFile) {
    openMenus();
    open(g_test_chart, PAGE_TEST_CHART);
    keys({KEY_RIGHT, KEY_RIGHT, KEY_OK});
    pass();
    EXPECT_TRUE(m->qevApi_IsPatternGen());
    EXPECT_EQ(fileByte(RAM_TEST_PATTERN), 3);
    key(KEY_BACK);
    pass();
    EXPECT_FALSE(m->qevApi_IsPatternGen());
    EXPECT_EQ(fileByte(RAM_TEST_PATTERN), 0);
}

TEST_F(EndToEndTest, FadeSavedAtOnceStillReachesTheScaler) {
    othersetup* page = open(g_othersetup, PAGE_OTHER_SETUP);
    keys({KEY_RIGHT, KEY_RIGHT, KEY_OK, KEY_RIGHT, KEY_OK});
    ASSERT_EQ(byte(RAM_SWITCH_MODE), 1);
    // The immediate save has already made the saved copy equal to the image.
    EXPECT_EQ(ram->RAM_SAVED_IMAGE[ramWin(0) + RAM_WIN_FLAGS], byte(ramWin(0) + RAM_WIN_FLAGS));
    EXPECT_EQ(fileByte(RAM_SWITCH_MODE), 1);
    const std::vector<std::string> ops = pass();
    for (unsigned w = 0; w < RAM_WIN_COUNT; ++w)
        EXPECT_NE(std::find(ops.begin(), ops.end(), "output bits win:" + std::to_string(w)), ops.end()) << w;
    EXPECT_EQ(m->PM_FADE_IN[0], 60u);
    EXPECT_EQ(g_othersetup, page);
}

TEST_F(EndToEndTest, KeepIpRewritesTheSixEdidEeproms) {
    varkosource* sources = varkosource::pInstance();
    fpga_manage* fpga = fpga_manage::pInstance();
    sources->i2c_fd = Drv_I2C0::initialize();
    sources->poll_mask = 0;   // no receiver polling: only the EEPROM writes
    fpga->pad_rx_reset = 0x10;
    fpga->pad_ite6805_reset = 0x10;
    sources->source_init_state = 5;
    open(g_factory, PAGE_FACTORY);
    keys({KEY_RIGHT, KEY_OK});   // "Keep IP"
    sources->loopPass();
    for (int i = 0; i < 6; ++i) {
        EXPECT_FALSE(board().video->eeprom[i]->pageWrites().empty()) << i;
        EXPECT_EQ(sources->edid_written[i], 1) << i;
    }
    delete varkosource::p_varko_source;
    varkosource::p_varko_source = nullptr;
    delete fpga_manage::p_fpga_manage;
    fpga_manage::p_fpga_manage = nullptr;
}

}  // namespace
