// ctest-labels: threads
// The source manager on the simulated video bus: EEPROM check, default and
// custom EDIDs, user EDID writes, the 0xD0 set-up, audio selector, hot-plug
// and SDI reset commands, the poll mask, and the thread on virtual time.
#include <QMutexLocker>
#include <QSettings>

#include <chrono>
#include <functional>
#include <thread>
#include <utility>

#include "core/utils.h"
#include "platform/qpath.h"
#include "sim/video/ite6805_model.h"
#include "source_support.h"
#include "sources/sii9022.h"

namespace {

constexpr uint32_t PAD_EDID_WP = fpga_pad::EDID_WP;

class VarkoSourceTest : public SourceTest {
protected:
    // Every EEPROM holds its input's default EDID.
    void fillValidEeproms() {
        for (int i = 0; i < 6; ++i) bus().eeprom[i]->fill(defaultEdid(i));
    }
    std::vector<uint8_t> defaultEdid(int i) {
        const uint8_t* e = i < 4 ? src->varko_default_edid_6602[i] : src->varko_default_edid_6805[i - 4];
        return std::vector<uint8_t>(e, e + EDID_SIZE);
    }
    std::vector<int> rewrittenInputs() {
        std::vector<int> out;
        for (int i = 0; i < 6; ++i)
            if (!bus().eeprom[i]->pageWrites().empty()) out.push_back(i);
        return out;
    }
    std::string settingsValue(const char* key) {
        QSettings s(pf::qpath(QStringLiteral("/data/configs/tcpip.ini")), QSettings::IniFormat);
        return s.value(QString::fromLatin1(key)).toString().toStdString();
    }
    std::string logFile() { return readFile("/data/varkojy/log/zadEnglneLog"); }
    bool shellRan(const std::string& cmd) {
        for (auto& c : pf::shell::history())
            if (c == cmd) return true;
        return false;
    }
    // Runs the start-up state machine from state 4 until it leaves it.
    void runEdidCheckState() {
        src->source_init_state = 4;
        src->startupStep();
    }
};

// ---- EEPROM check ----------------------------------------------------------------

struct EepromCase {
    const char* name;
    int damaged;        // input whose EEPROM is damaged, -1 none
    int damagedByte;    // byte changed (0..7 breaks the header, else the checksum)
    std::vector<int> rewritten;
};

class EepromCheck : public VarkoSourceTest, public ::testing::WithParamInterface<EepromCase> {};

TEST_P(EepromCheck, RewritesInputFourAndEveryBadEeprom) {
    const EepromCase& c = GetParam();
    g_check_edid = QStringLiteral("Once");
    fillValidEeproms();
    if (c.damaged >= 0) bus().eeprom[c.damaged]->regs[c.damagedByte] ^= 0x5A;
    pf::trace::clear();
    runEdidCheckState();

    EXPECT_EQ(src->source_init_state, 5);
    EXPECT_EQ(rewrittenInputs(), c.rewritten);
    for (int i : c.rewritten) {
        SCOPED_TRACE(i);
        auto writes = bus().eeprom[i]->pageWrites();
        ASSERT_EQ(writes.size(), 32u);   // 32 pages of 8 bytes from register 0
        for (size_t p = 0; p < writes.size(); ++p) {
            EXPECT_EQ(writes[p].addr, p * 8);
            EXPECT_EQ(writes[p].bytes.size(), 8u);
            EXPECT_FALSE(writes[p].protectedWrite);
        }
        EXPECT_EQ(std::vector<uint8_t>(writes[0].bytes), std::vector<uint8_t>({0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0}));
        EXPECT_EQ(bus().eeprom[i]->regs, defaultEdid(i));
    }
    // The write line goes low before the first page and high again after.
    auto lines = trace();
    size_t low = lines.size(), firstPage = lines.size(), high = lines.size();
    for (size_t k = 0; k < lines.size(); ++k) {
        if (low == lines.size() && lines[k] == "/dev/mem w 207948 0") low = k;
        if (firstPage == lines.size() && lines[k].rfind("/dev/i2c-0 w 50 00 00 ff ff ff ff ff ff 00", 0) == 0)
            firstPage = k;
        if (firstPage != lines.size() && lines[k] == "/dev/mem w 207948 10") high = k;
    }
    EXPECT_LT(low, firstPage);
    EXPECT_LT(firstPage, high);
    // The EEPROM multiplexer selected input 4 with mask 0x20 and answered.
    auto muxes = bus().eepromMux->history();
    EXPECT_NE(std::find(muxes.begin(), muxes.end(), 0x20), muxes.end());
    EXPECT_TRUE(varkosource::inputStatusBit(RAM_REG_INPUT_STATUS_1, 6));
    // Every EEPROM reads back good, and the check is not repeated.
    EXPECT_EQ(reg(RAM_REG_INPUT_STATUS_0) & 0x80, 0x80);
    EXPECT_EQ(reg(RAM_REG_INPUT_STATUS_1) & 0x1F, 0x1F);
    EXPECT_EQ(settingsValue("config/EDIDCheck"), "Never");
    EXPECT_TRUE(shellRan("sync"));
    // The loop raises the write line again (after input 5 it is still low).
    src->poll_mask = 0;
    src->loopPass();
    EXPECT_EQ(pad(PAD_EDID_WP), 0x10);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EepromCheck,
    ::testing::Values(EepromCase{"allValid", -1, 0, {4}}, EepromCase{"badHeader0", 0, 0, {0, 4}},
                      EepromCase{"badHeader2", 2, 3, {2, 4}}, EepromCase{"badChecksum1", 1, 20, {1, 4}},
                      EepromCase{"badChecksum5", 5, 127, {4, 5}}, EepromCase{"badInput4", 4, 1, {4}}),
    [](const ::testing::TestParamInfo<EepromCase>& i) { return std::string(i.param.name); });

TEST_F(VarkoSourceTest, BlankEepromsAreWrittenWithTheDefaults) {
    g_check_edid = QStringLiteral("Once");   // the board's EEPROMs start blank (all 0xFF)
    runEdidCheckState();
    EXPECT_EQ(src->source_init_state, 5);
    EXPECT_EQ(rewrittenInputs(), std::vector<int>({0, 1, 2, 3, 4, 5}));
    for (int i = 0; i < 6; ++i) EXPECT_EQ(bus().eeprom[i]->regs, defaultEdid(i)) << i;
}

TEST_F(VarkoSourceTest, AnEepromThatDoesNotTakeTheWriteRestartsTheBringUpOnce) {
    g_check_edid = QStringLiteral("Once");
    fillValidEeproms();
    bus().eeprom[3]->regs[0] = 0x12;
    bus().eeprom[3]->readOnly = true;
    runEdidCheckState();
    EXPECT_EQ(src->source_init_state, 0);
    EXPECT_EQ(src->rx_reset_req[0], 1);
    EXPECT_EQ(src->rx_reset_req[4], 1);
    EXPECT_FALSE(varkosource::inputStatusBit(RAM_REG_INPUT_STATUS_1, 2));   // input 3's good bit
    EXPECT_NE(settingsValue("config/EDIDCheck"), "Never");                  // not done yet
    // The bring-up runs again: both reset lines pulse, the check skips input 3
    // and ends.
    for (auto& e : bus().eeprom) e->clearLog();
    pf::trace::clear();
    for (int i = 0; i < 20000 && src->source_init_state != 5; ++i) src->startupStep();
    EXPECT_EQ(src->source_init_state, 5);
    EXPECT_EQ(rewrittenInputs(), std::vector<int>({4}));
    EXPECT_EQ(traceWith("/dev/mem w 207940 0").size(), 1u);   // IT6602 reset line
    EXPECT_EQ(traceWith("/dev/mem w 207944 0").size(), 1u);   // iTE6805 reset line
    EXPECT_EQ(settingsValue("config/EDIDCheck"), "Never");
}

TEST_F(VarkoSourceTest, NeverTouchesNoEepromAndCountsThemGood) {
    g_check_edid = QStringLiteral("Never");
    reg(RAM_REG_INPUT_STATUS_0) = 0;
    reg(RAM_REG_INPUT_STATUS_1) = 0;
    pf::trace::clear();
    runEdidCheckState();
    EXPECT_EQ(src->source_init_state, 5);
    EXPECT_TRUE(traceWith("/dev/i2c-0").empty());
    EXPECT_EQ(reg(RAM_REG_INPUT_STATUS_0), 0x80);
    EXPECT_EQ(reg(RAM_REG_INPUT_STATUS_1), 0x5F);

    // Any other value: no check and no status change.
    reg(RAM_REG_INPUT_STATUS_1) = 0;
    g_check_edid = QStringLiteral("Sometimes");
    runEdidCheckState();
    EXPECT_EQ(src->source_init_state, 5);
    EXPECT_EQ(reg(RAM_REG_INPUT_STATUS_1), 0);
    EXPECT_TRUE(traceWith("/dev/i2c-0").empty());
}

// ---- EDIDs ------------------------------------------------------------------------------

std::string mfgId(const uint8_t* e) {
    uint16_t id = uint16_t(e[8] << 8 | e[9]);
    return {char('@' + ((id >> 10) & 0x1F)), char('@' + ((id >> 5) & 0x1F)), char('@' + (id & 0x1F))};
}

// Text of the display descriptor with `tag`, up to the line feed.
std::string descriptorText(const uint8_t* e, uint8_t tag) {
    for (int d = 54; d <= 108; d += 18) {
        if (e[d] == 0 && e[d + 1] == 0 && e[d + 3] == tag) {
            std::string s(reinterpret_cast<const char*>(e + d + 5), 13);
            return s.substr(0, s.find('\n'));
        }
    }
    return "";
}

TEST_F(VarkoSourceTest, DefaultEdidsAreValidAndDescribeTheirInput) {
    struct Case {
        int input;
        const char* mfg;
        uint8_t revision;
        const char* name;
        const char* serial;
        unsigned clock10k, hact, hblank, vact, vblank;
    };
    const Case cases[] = {
        {0, "VRK", 4, "QEV-EXT", "", 14850, 1920, 280, 1080, 45},
        {1, "VRK", 4, "QEV-DVI", "", 14850, 1920, 280, 1080, 45},
        {2, "VRK", 4, "QEV-HD1", "", 14850, 1920, 280, 1080, 45},
        {3, "VRK", 4, "QEV-HD2", "", 14850, 1920, 280, 1080, 45},
        {4, "LTM", 3, "LONTIUM", "", 59400, 3840, 560, 2160, 90},
        {5, "QEV", 3, "QEV_K58HD4", "QEV_K58HDMI20", 59400, 3840, 560, 2160, 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        std::vector<uint8_t> e = defaultEdid(c.input);
        EXPECT_EQ(std::vector<uint8_t>(e.begin(), e.begin() + 8), std::vector<uint8_t>({0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0}));
        EXPECT_EQ(varkosource::CalcSum4LCD(0, e.data(), 128), 0);
        EXPECT_EQ(varkosource::CalcSum4LCD(0, e.data() + 128, 128), 0);
        EXPECT_EQ(e[126], 1);        // one extension
        EXPECT_EQ(e[128], 0x02);     // CEA-861
        EXPECT_EQ(mfgId(e.data()), c.mfg);
        EXPECT_EQ(e[10] | e[11] << 8, 0x0001);
        EXPECT_EQ(e[18], 1);
        EXPECT_EQ(e[19], c.revision);
        EXPECT_EQ(descriptorText(e.data(), 0xFC), c.name);
        EXPECT_EQ(descriptorText(e.data(), 0xFF), c.serial);
        const uint8_t* d = e.data() + 54;
        EXPECT_EQ(unsigned(d[0] | d[1] << 8), c.clock10k);
        EXPECT_EQ(unsigned(d[2] | (d[4] >> 4) << 8), c.hact);
        EXPECT_EQ(unsigned(d[3] | (d[4] & 0x0F) << 8), c.hblank);
        EXPECT_EQ(unsigned(d[5] | (d[7] >> 4) << 8), c.vact);
        EXPECT_EQ(unsigned(d[6] | (d[7] & 0x0F) << 8), c.vblank);
    }
    // The first 6602 EDID's front porches and syncs.
    const uint8_t* d = src->varko_default_edid_6602[0] + 54;
    EXPECT_EQ(d[8], 88);
    EXPECT_EQ(d[9], 44);
    EXPECT_EQ(d[10], 4 << 4 | 5);
    // Its second timing is 2560x1600 at 268.5 MHz.
    d += 18;
    EXPECT_EQ(d[0] | d[1] << 8, 26850);
    EXPECT_EQ(d[2] | (d[4] >> 4) << 8, 2560);
    EXPECT_EQ(d[5] | (d[7] >> 4) << 8, 1600);
}

TEST_F(VarkoSourceTest, CustomEdidPatchesBothTimingsAndTheChecksum) {
    struct Case {
        int w, h, rate, input;
        uint16_t clock;
        uint8_t hblankLow, nibbles;   // byte 3 and byte 4 of the descriptor
    };
    const Case cases[] = {
        {3840, 2160, 60, 4, 59400, 0x30, 0xF2},   // H blank 560
        {1920, 1080, 60, 0, 14252, 0xA0, 0x70},   // H total 2080, V total 1142
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        src->Set_Custom_HDMI_EDID(c.w, c.h, c.rate, c.input);
        std::vector<uint8_t> e = defaultEdid(c.input);
        for (int off : {54, 72}) {
            EXPECT_EQ(e[off] | e[off + 1] << 8, c.clock);
            EXPECT_EQ(e[off + 2], c.w & 0xFF);
            EXPECT_EQ(e[off + 3], c.hblankLow);
            EXPECT_EQ(e[off + 4], c.nibbles);
            EXPECT_EQ(e[off + 5], c.h & 0xFF);
            EXPECT_EQ(e[off + 7] >> 4, c.h >> 8);
            EXPECT_EQ(e[off + 11], 0);
        }
        EXPECT_EQ(varkosource::CalcSum4LCD(0, e.data(), 128), 0);
    }
    const uint8_t* v = src->varko_default_edid_6602[0] + 54;
    EXPECT_EQ(v[6], 62);                 // V blank 3 + 10 + 49
    EXPECT_EQ(v[8], 48);                 // H front porch
    EXPECT_EQ(v[9], 32);                 // H sync
    EXPECT_EQ(v[10], 3 << 4 | 10);       // V front porch, V sync
}

TEST_F(VarkoSourceTest, CustomEdidThatDoesNotFitLeavesTheTableAndWarns) {
    const int cases[][3] = {
        {4096, 2160, 30},    // width beyond 12 bits
        {1920, 4096, 30},    // height beyond 12 bits
        {3840, 2160, 120},   // clock 1188 MHz beyond 16 bits of 10 kHz
        {2147483647, 2147483647, 2147483647},
        {0, 1080, 60},
        {1920, -1080, 60},
        {1920, 1080, 0},
    };
    const std::vector<uint8_t> before = defaultEdid(4);
    for (auto& c : cases) {
        src->Set_Custom_HDMI_EDID(c[0], c[1], c[2], 4);
        EXPECT_EQ(defaultEdid(4), before) << c[0] << "x" << c[1] << "@" << c[2];
    }
    std::string log = logFile();
    EXPECT_NE(log.find("[WARNING ]"), std::string::npos);
    EXPECT_NE(log.find("custom EDID 3840x2160@120 of input 4 does not fit the EDID: left unchanged"), std::string::npos);
    src->Set_Custom_HDMI_EDID(1920, 1080, 60, 7);   // no such input: nothing
}

TEST_F(VarkoSourceTest, UserEdidIsWrittenAndTheReceiverRestarted) {
    releaseResets();
    src->poll_mask = 0;
    QevRamPara::pInstance()->setWord(ramEdid(4) + RAM_TIMING_WIDTH, 1920);
    QevRamPara::pInstance()->setWord(ramEdid(4) + RAM_TIMING_HEIGHT, 1080);
    QevRamPara::pInstance()->setWord(ramEdid(4) + RAM_TIMING_HZ, 60);
    src->edid_write_req[4] = 1;
    src->loopPass();
    EXPECT_EQ(src->edid_written[4], 1);
    std::vector<uint8_t> e = defaultEdid(4);
    EXPECT_EQ(e[54] | e[55] << 8, 60 * 2480 * 1170 / 10000);
    EXPECT_EQ(bus().eeprom[4]->regs, e);
    EXPECT_EQ(pad(PAD_EDID_WP), 0x10);
    // The read-back takes the whole EEPROM in one read.
    auto reads = traceWith("/dev/i2c-0 r 50");
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(reads.back().size(), std::string("/dev/i2c-0 r 50").size() + 256 * 3);
    // The request stays until the input is polled, which restarts its receiver.
    EXPECT_EQ(src->edid_write_req[4], 1);
    src->poll_mask = 0x20;
    src->sourcecheck(nullptr);
    EXPECT_EQ(src->edid_write_req[4], 0);

    // An IT6602 input goes back to identification.
    src->poll_mask = 0x04;
    ASSERT_TRUE(pollUntil([&] { return src->it6602_init_step[2] == 2; }));
    src->edid_write_req[2] = 1;
    src->edid_written[2] = 0;
    src->loopPass();   // writes, then polls input 2: restart
    EXPECT_EQ(src->edid_write_req[2], 0);
    EXPECT_EQ(src->it6602_init_step[2], 1);   // identified again in the same pass
}

TEST_F(VarkoSourceTest, AFailedUserEdidWriteIsLoggedAndStillMarkedWritten) {
    releaseResets();
    src->poll_mask = 0;
    bus().eepromMux->nak = true;
    src->edid_write_req[2] = 1;
    src->loopPass();
    EXPECT_EQ(src->edid_written[2], 1);
    std::string log = logFile();
    EXPECT_NE(log.find("[ERROR   ] # VIROVIR # user EDID of input 2 was not written"), std::string::npos) << log;
}

// ---- loop: set-up device, audio, commands -----------------------------------------------------

TEST_F(VarkoSourceTest, SetupDeviceTakesTwoPassesAndThenReleasesTheFpga) {
    releaseResets();
    src->poll_mask = 0;
    bus().setup->nak = true;
    src->loopPass();
    EXPECT_EQ(src->s5p210_state[0], 0);   // first write refused: start over next pass
    EXPECT_EQ(pad(fpga_pad::S5P210_A), 0);
    bus().setup->nak = false;
    src->loopPass();
    EXPECT_EQ(src->s5p210_state[0], 1);
    auto writes = bus().setup->writes();
    ASSERT_EQ(writes.size(), 63u);
    EXPECT_EQ(writes[3], std::make_pair(uint8_t(3), uint8_t(0x32)));
    EXPECT_EQ(writes[62], std::make_pair(uint8_t(0x3E), uint8_t(0x05)));
    EXPECT_FALSE(varkosource::inputStatusBit(RAM_REG_INPUT_STATUS_1, 7));
    src->loopPass();
    EXPECT_EQ(src->s5p210_state[0], 2);
    EXPECT_EQ(src->s5p210_done[0], 1);
    EXPECT_EQ(pad(fpga_pad::S5P210_A), 0x10);
    EXPECT_TRUE(varkosource::inputStatusBit(RAM_REG_INPUT_STATUS_1, 7));
    bus().setup->clearLog();
    src->loopPass();
    EXPECT_TRUE(bus().setup->writes().empty());
    EXPECT_TRUE(varkosource::inputStatusBit(RAM_REG_INPUT_STATUS_1, 5));   // mux 0x80 answered
}

TEST_F(VarkoSourceTest, AudioSelectorFollowsTheAudioWindowsSource) {
    struct Case {
        uint16_t audioWin;
        bool audioOn;
        uint16_t sourceWord;
        uint16_t cropKey;   // of crop entry 39
        uint8_t code;
    };
    const Case cases[] = {
        {0, true, 0, 0, 0x80},      {0, true, 1, 0, 0x40},         {0, true, 2, 0, 0x20},
        {0, true, 3, 0, 0x10},      {0, true, 4, 0, 0x04},         {0, true, 5, 0, 0x08},
        {0, true, 6, 0, 0},         {0, false, 2, 0, 0},           {5, true, 3, 0, 0x10},
        {6, true, 2, 0, 0},         {0xFFFF, true, 2, 0, 0},       // no such window
        {0, true, 0x8027, 0x8005, 0x08},                            // crop entry 39 of source 5
        {0, true, 0x8028, 0x8005, 0},                               // crop index 40: no such entry
        {0, true, 0x80FF, 0x8005, 0},
    };
    releaseResets();
    src->poll_mask = 0;
    QevRamPara* q = QevRamPara::pInstance();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.audioWin) + " " + std::to_string(c.sourceWord));
        q->setWord(RAM_AUDIO_WIN, c.audioWin);
        const unsigned w = ramWin(c.audioWin < 6 ? c.audioWin : 0);
        q->ram_para[w + RAM_WIN_AUDIO_FLAGS] = c.audioOn ? 0x80 : 0;
        q->setWord(w + RAM_WIN_SOURCE, c.sourceWord);
        q->setWord(ramCrop(39) + RAM_CROP_KEY, c.cropKey);
        bus().audio->regs[0] = 0xAA;
        src->audio_switch_req = 1;
        src->loopPass();
        EXPECT_EQ(bus().audio->regs[0], c.code);
        EXPECT_EQ(src->audio_switch_req, 0);
    }
    // Not acknowledged: retried on the next pass.
    bus().audio->nak = true;
    src->audio_switch_req = 1;
    src->loopPass();
    EXPECT_EQ(src->audio_switch_req, 1);
    bus().audio->nak = false;
    src->loopPass();
    EXPECT_EQ(src->audio_switch_req, 0);
}

// The scaler manager asks again while the selector is being written (it
// changed the audio window meanwhile): the new request must not be lost.
TEST_F(VarkoSourceTest, AudioRequestArrivingDuringTheSelectorWriteIsKept) {
    struct Selector : sim::RegisterTarget {
        std::function<void()> duringWrite;
        Selector() : sim::RegisterTarget(1) {}
        void onWrite(uint8_t reg, uint8_t value) override {
            RegisterTarget::onWrite(reg, value);
            if (duringWrite) std::exchange(duringWrite, nullptr)();
        }
    };
    releaseResets();
    src->poll_mask = 0;
    QevRamPara* q = QevRamPara::pInstance();
    q->setWord(RAM_AUDIO_WIN, 0);
    for (unsigned w : {0u, 1u}) q->ram_para[ramWin(w) + RAM_WIN_AUDIO_FLAGS] = 0x80;
    q->setWord(ramWin(0) + RAM_WIN_SOURCE, 2);
    q->setWord(ramWin(1) + RAM_WIN_SOURCE, 5);
    auto selector = std::make_shared<Selector>();
    bus().detachTarget(video_i2c::AUDIO >> 1);
    bus().attachTarget(video_i2c::AUDIO >> 1, selector);
    selector->duringWrite = [&] {
        q->setWord(RAM_AUDIO_WIN, 1);
        src->audio_switch_req = 1;
    };
    src->audio_switch_req = 1;
    src->loopPass();
    EXPECT_EQ(selector->regs[0], 0x20);       // window 0's source 2, as it stood
    EXPECT_EQ(src->audio_switch_req, 1);      // the second request is still pending
    src->loopPass();
    EXPECT_EQ(selector->regs[0], 0x08);       // window 1's source 5
    EXPECT_EQ(src->audio_switch_req, 0);
}

TEST_F(VarkoSourceTest, HotPlugCommandBytesDriveTheResetLineOnce) {
    releaseResets();
    src->poll_mask = 0;
    struct Case {
        uint8_t cmd;
        uint16_t pad;
    };
    const Case cases[] = {{0x03, 0x10}, {0x01, 0}, {0x02, 0x10}, {0x05, 0}, {0x0F, 0x10}, {0x04, 0}, {0x0C, 0x10}};
    for (const Case& c : cases) {
        reg(RAM_REG_HPD_CMD_B) = c.cmd;
        src->loopPass();
        EXPECT_EQ(pad(fpga_pad::ITE6805_RESET), c.pad) << "B " << int(c.cmd);
        EXPECT_EQ(reg(RAM_REG_HPD_CMD_B), 0);
    }
    // The same command in register 0 is carried out by the first polled input.
    src->poll_mask = 0x02;
    for (const Case& c : cases) {
        reg(RAM_REG_HPD_CMD) = c.cmd;
        src->sourcecheck(nullptr);
        EXPECT_EQ(pad(fpga_pad::ITE6805_RESET), c.pad) << "A " << int(c.cmd);
        EXPECT_EQ(reg(RAM_REG_HPD_CMD), 0);
    }
    // The hot-plug bits reach the iTE6805 device they name, and only it.
    src->poll_mask = 0;
    auto dev0 = sim::ite6805Model(0), dev1 = sim::ite6805Model(1);
    ASSERT_TRUE(dev0 && dev1);
    dev0->clearLog();
    dev1->clearLog();
    chip(0).clearLog();
    reg(RAM_REG_HPD_CMD_B) = 0x30;   // device 1 low, then high
    src->loopPass();
    EXPECT_FALSE(dev1->writes().empty());
    EXPECT_TRUE(dev0->writes().empty());
    EXPECT_TRUE(chip(0).writes().empty());
    // Without a polled input it waits.
    reg(RAM_REG_HPD_CMD) = 0x01;
    src->sourcecheck(nullptr);
    EXPECT_EQ(reg(RAM_REG_HPD_CMD), 0x01);
}

TEST_F(VarkoSourceTest, SdiResetRequestGivesOneLowPulseOfMoreThanFifteenTicks) {
    releaseResets();
    src->poll_mask = 0;
    bus().detachTarget(0x4C);   // no transmitter: its own reset pulse stays out of the way
    src->loopPass();   // the SDI path's own start-up releases the line first
    ASSERT_EQ(pad(fpga_pad::GS2971_RESET), 1);
    src->sdi_reset_req = 1;
    // The pulse's length in ticks, from the tick of the pass that pulled the
    // line low to that of the pass that released it (the passes' own pauses
    // move the clock too).
    int falls = 0;
    unsigned fellAt = 0, roseAt = 0;
    uint16_t last = 1;
    for (int i = 0; i < 40; ++i) {
        src->loopPass();
        uint16_t now = pad(fpga_pad::GS2971_RESET);
        if (last == 1 && now == 0) {
            ++falls;
            fellAt = G_timeTicks;
        }
        if (last == 0 && now == 1) roseAt = G_timeTicks;
        last = now;
        G_timeTicks += 1;
    }
    EXPECT_EQ(falls, 1);
    EXPECT_GE(roseAt - fellAt, 16u);
    EXPECT_EQ(pad(fpga_pad::GS2971_RESET), 1);
    EXPECT_EQ(src->sdi_reset_req, 0);
    EXPECT_EQ(src->sdi_reset_step, 0);
}

TEST_F(VarkoSourceTest, PollMaskSelectsTheInputsPolled) {
    releaseResets();
    struct Case {
        uint8_t mask;
        std::vector<uint8_t> channels;
    };
    const Case cases[] = {{0x20, {0x20}}, {0x10, {0x10}}, {0x3F, {0x01, 0x02, 0x04, 0x08, 0x20, 0x10}}, {0, {}}};
    for (const Case& c : cases) {
        src->poll_mask = c.mask;
        bus().rxMux->clearHistory();
        src->sourcecheck(nullptr);
        EXPECT_EQ(bus().rxMux->history(), c.channels) << int(c.mask);
    }
    EXPECT_TRUE(varkosource::inputStatusBit(RAM_REG_INPUT_STATUS_1, 5));
    bus().rxMux->nak = true;
    src->poll_mask = 0x01;
    src->sourcecheck(nullptr);
    EXPECT_FALSE(varkosource::inputStatusBit(RAM_REG_INPUT_STATUS_1, 5));
}

TEST_F(VarkoSourceTest, TheSdiTransmitterIsAbandonedAfterTenFailedTests) {
    releaseResets();
    bus().detachTarget(0x4C);   // no transmitter on the bus
    src->poll_mask = 0;
    for (int i = 0; i < 30; ++i) src->sourcecheck(nullptr);
    EXPECT_EQ(src->p_it66121->test_fail_count, 10);
    EXPECT_EQ(src->sdi_enable_step, 1);
    EXPECT_FALSE(varkosource::inputStatusBit(RAM_REG_INPUT_STATUS_0, 1));
    pf::trace::clear();
    src->sourcecheck(nullptr);
    EXPECT_TRUE(traceWith("/dev/i2c-0 w 4c").empty());
}

// ---- the thread ----------------------------------------------------------------------

TEST_F(VarkoSourceTest, ThreadBringsTheInputsUpOnVirtualTime) {
    delete varkosource::p_varko_source;
    src = varkosource::pInstance();
    g_check_edid = QStringLiteral("Once");
    g_check_source = 0x04;   // HDMI1
    const unsigned start = G_timeTicks;
    ASSERT_EQ(src->initialize(), 0);
    auto done = [&] {
        QevRamPara* q = QevRamPara::pInstance();
        q->source_info_mutex.lock();
        uint16_t w = q->word(ramSourceInfo(2));
        q->source_info_mutex.unlock();
        return src->s5p210_state[0] == 2 && w == 1920;
    };
    // Each of the start-up's sleeps yields: a loaded machine stretches its
    // seconds of virtual time (0.3 s alone, 7 s with four test programs a core).
    waitUntil(done, std::chrono::seconds(60), WaitEvents::Skip);
    src->stop();
    ASSERT_TRUE(done());
    EXPECT_EQ(src->poll_mask, 0x04);
    EXPECT_GT(G_timeTicks - start, 600u);   // the seconds of the start-up passed in virtual time
    EXPECT_EQ(settingsValue("config/EDIDCheck"), "Never");
    EXPECT_EQ(bus().eeprom[4]->regs, defaultEdid(4));
    std::lock_guard lock(Utils::_source_hdminfo_mutex);
    EXPECT_EQ(src->hdminfo[2].Hact, 1920);
    EXPECT_EQ(src->hdminfo[2].stable, 1);
}

}  // namespace

// The monitor-output transmitter check: present or not, its status bit follows.
TEST_F(VarkoSourceTest, MonitorTransmitterCheckSetsItsStatusBit) {
    SiI9022 tx(src->i2c_fd);
    unsigned char& status = QevRamPara::pInstance()->RAM_REG_BLOCK[RAM_REG_INPUT_STATUS_2];
    status = 0x06;
    EXPECT_EQ(tx.check_9022(1), 0);   // nothing answers at 0x76
    EXPECT_EQ(status, 0x02);
    auto chip = std::make_shared<sim::RegisterTarget>();
    bus().attachTarget(SiI9022::ADDR >> 1, chip);
    EXPECT_EQ(tx.check_9022(1), 1);
    EXPECT_EQ(status, 0x06);
    EXPECT_EQ(tx.check_9022(0), 1);
    EXPECT_EQ(tx.check_9022(2), 0);   // no such transmitter
    EXPECT_EQ(status, 0x06);
}
