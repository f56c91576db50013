// From the main window, the keys give window 0 the live HDMI1 input and then
// a crop of it: the scaler's pass switches the window on its SPI device, the
// source manager writes the audio selector, and the sync persists the image.
#include <QCoreApplication>
#include <QLabel>

#include <thread>

#include "crop_fixture.h"
#include "scaler/c331_manage.h"
#include "sources/hdminfo.h"
#include "sources/varkosource.h"
#include "sim/scaler/scaler_chip.h"
#include "ledout/fpga_manage.h"

namespace {

using namespace panel;

class SourceEndToEndTest : public CropPageTest {
protected:
    void SetUp() override {
        CropPageTest::SetUp();
        delete c331_manage::p_c331_manage;
        m = c331_manage::construct();
        c331_manage::p_c331_manage = m;
        m->spi_fd = m->c331drv->initialize();
        m->hdminfo = src;
        delete varkosource::p_varko_source;
        varkosource::p_varko_source = nullptr;
        sources = varkosource::pInstance();
        sources->i2c_fd = Drv_I2C0::initialize();
        sources->audio_switch_req = 0;
        QObject::connect(ram, &QevRamPara::sig_update_para, SyncUpdate::pInstance(), &SyncUpdate::para_sync);
        // Window 0 on HDMI2 with its sound on, the audio window; HDMI1 live.
        for (unsigned w = 1; w < RAM_WIN_COUNT; ++w) ram->setWord(win(w) + RAM_WIN_ENABLE, 0);
        ram->setWord(win(0) + RAM_WIN_ENABLE, 1);
        ram->setWord(win(0) + RAM_WIN_SOURCE, SRC_HDMI2);
        ram->ram_para[win(0) + RAM_WIN_AUDIO_FLAGS] |= 0x80;
        ram->setWord(RAM_AUDIO_WIN, 0);
        liveHdmi1();
        // The manager's start-up, as after its good identifier reads, lays out
        // the windows of this image; a pass then applies and saves it.
        m->init_state = 5;
        m->threadStep();
        ASSERT_EQ(m->init_state, 6);
        applyPass();
    }
    void TearDown() override {
        delete varkosource::p_varko_source;
        varkosource::p_varko_source = nullptr;
        delete c331_manage::p_c331_manage;
        c331_manage::p_c331_manage = nullptr;
        CropPageTest::TearDown();
    }
    void liveHdmi1() {
        HdmiInfo& h = src[SRC_HDMI1];
        h = HdmiInfo{};
        h.Hact = 1920;
        h.Hsync = 44;
        h.Hback = 148;
        h.Htotal = 2200;
        h.Vact = 1080;
        h.Vsync = 5;
        h.Vback = 36;
        h.Vtotal = 1125;
        h.pfreq = 148.5f;
        h.stable = 1;
        board().scaler->setPortTiming(c331_manage::qevApi_inputCvtC331(SRC_HDMI1), 2200, 1125, 1000, 450000, 1920);
    }
    // The scaler's pass and the source manager's audio step, as their threads
    // run them; the pass's notification is delivered in between.
    void applyPass() {
        std::thread([this] { m->c331managerdeal(nullptr); }).join();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        sources->loopPass();
    }
    std::vector<std::string> linesOf(const std::vector<std::string>& lines, const std::string& device) const {
        std::vector<std::string> out;
        for (const auto& l : lines)
            if (l.rfind(device, 0) == 0) out.push_back(l);
        return out;
    }
    uint16_t persistedWord(unsigned offset) const {
        const std::string f = readFile("/data/ram_device_info");
        return le16(f, RAM_FILE_DATA + offset - RAM_PERSIST_START);
    }

    c331_manage* m = nullptr;
    varkosource* sources = nullptr;
    HdmiInfo src[6];
};

std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(SourceEndToEndTest, KeysGiveWindowZeroHdmi1AndThenACropOfIt) {
    openPanel();
    // Main menu: source switch; tab 1, the source row (on HDMI2), left to HDMI1, its whole input.
    size_t mark = trace().size();
    run(withTipTimeOut({key(KEY_RIGHT), key(KEY_OK), keys({KEY_OK, KEY_LEFT, KEY_OK}), key(KEY_OK)}) +
        std::vector<Step>{keys({KEY_BACK, KEY_BACK, KEY_BACK})});
    EXPECT_EQ(g_page_focus, PAGE_MAIN);
    EXPECT_EQ(ram->word(win(0) + RAM_WIN_SOURCE), SRC_HDMI1);
    applyPass();
    std::vector<std::string> all = trace();
    std::vector<std::string> lines(all.begin() + long(mark), all.end());
    EXPECT_FALSE(linesOf(lines, "/dev/spidev32766.0").empty());
    EXPECT_FALSE(linesOf(lines, "/dev/i2c-0 w").empty()) << "the audio selector follows window 0";
    EXPECT_EQ(persistedWord(win(0) + RAM_WIN_SOURCE), SRC_HDMI1);

    // Input intercept: a crop of HDMI1 typed larger than the input, then given to window 0.
    const auto field = [](const char* digits) {
        return std::vector<Step>{key(KEY_OK), typeOnKeypad(QString::fromLatin1(digits)), key(KEY_RIGHT)};
    };
    mark = trace().size();
    // The main menu's focus is still on the source switch entry.
    run(std::vector<Step>{key(KEY_OK), key(KEY_RIGHT), key(KEY_OK), check([] { ASSERT_NE(g_inputcut, nullptr); }),
                          keys({KEY_OK, KEY_OK})} +
        field("100") + field("100") + field("4000") + field("500") +
        withTipTimeOut({key(KEY_RIGHT), key(KEY_OK), check([] { EXPECT_FALSE(g_inputcut->editor()->isVisible()); }),
                        keys({KEY_BACK, KEY_BACK}), check([] { EXPECT_EQ(g_page_focus, PAGE_INPUT_CHOOSE); }),
                        keys({KEY_LEFT, KEY_OK, KEY_OK, KEY_RIGHT}), key(KEY_OK)}) +
        std::vector<Step>{keys({KEY_BACK, KEY_BACK, KEY_BACK})});
    const unsigned crop0 = entry(0);
    EXPECT_EQ(ram->word(crop0 + RAM_CROP_KEY), RAM_CROP_KEY_USED | SRC_HDMI1);
    EXPECT_EQ(ram->word(crop0 + RAM_CROP_X), 100);
    EXPECT_EQ(ram->word(crop0 + RAM_CROP_W), 4000);   // stored as typed
    EXPECT_EQ(ram->word(win(0) + RAM_WIN_SOURCE), RAM_WIN_SOURCE_CROP | 0);
    applyPass();
    all = trace();
    lines.assign(all.begin() + long(mark), all.end());
    EXPECT_FALSE(linesOf(lines, "/dev/spidev32766.0").empty());
    EXPECT_EQ(m->PM_INPUT_OFFSET_EN[0], 1u);
    // The scaler's clamp: wider than the input, the crop takes the input's whole width.
    const int port = c331_manage::qevApi_inputCvtC331(SRC_HDMI1);
    ASSERT_EQ(m->PI_ACT[port].hw, 1920);
    EXPECT_EQ(m->PM_INPUT_OFFSET[0][0], 0u);
    EXPECT_EQ(m->PM_INPUT_OFFSET[0][1], 0u);
    // Y 100, H 500 lies inside the 1080 lines: cut 100 above and 480 below.
    ASSERT_EQ(m->PI_ACT[port].vw, 1080);
    EXPECT_EQ(m->PM_INPUT_OFFSET[0][2], 100u);
    EXPECT_EQ(m->PM_INPUT_OFFSET[0][3], 480u);
    // What the chip got: window 0's input channel starts 100 lines down, full width.
    const int ich = m->win_ich[0][0];
    ASSERT_GE(ich, 0);
    ASSERT_LE(ich, 7);
    const uint8_t bank = static_cast<uint8_t>(0x10 + 0x10 * ich);
    const auto& chip = *board().scaler;
    EXPECT_EQ(chip.value(bank, 0x17, 2), static_cast<uint32_t>(m->PI_ACT[port].hst - 7));
    EXPECT_EQ(chip.value(bank, 0x19, 2), 1920u);
    EXPECT_EQ(chip.value(bank, 0x1B, 2), static_cast<uint32_t>(m->PI_ACT[port].vst + 100 + 1));
    EXPECT_EQ(m->IWIN[0].vst, 100);
    EXPECT_EQ(m->IWIN[0].vw, 500);
    EXPECT_EQ(persistedWord(win(0) + RAM_WIN_SOURCE), RAM_WIN_SOURCE_CROP | 0);
}

}  // namespace
