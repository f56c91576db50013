// Reboots asked by PC commands, carried out by the front panel's 10 ms tick:
// register 161 bit 0 and a new TCP port reboot 300 ticks later, register 14
// bit 1 after 100 ms, register 14 bit 0 installs the received application
// first; the same TCP port only refreshes the page on screen.
#include <filesystem>

#include "comm/frame_body.h"
#include "comm/message_deal.h"
#include "platform/host.h"
#include "ui/panel_fixture.h"

namespace {

class RebootTest : public PanelTest {
protected:
    void SetUp() override {
        PanelTest::SetUp();
        openPanel();
        g_port = g_int_tcp_port = 5005;
        pf::shell::clearHistory();
    }
    // A processor command; returns the reply's status byte (-1: no reply).
    int ask(uint8_t group, std::vector<uint8_t> data) {
        std::vector<uint8_t> b(4096, 0xEE);
        const uint8_t head[10] = {0x00, 0xF1, 0x10, 0xF0, 0, 0, 0, 0, 0, group};
        std::memcpy(b.data(), head, sizeof head);
        std::memcpy(b.data() + 10, data.data(), data.size());
        dispatcher.body_capacity = b.size();
        return dispatcher.message_group_deal(b.data(), unsigned(10 + data.size()), 5) > 0 ? b[10] : -1;
    }
    int writeReg(uint8_t r, uint8_t bits) { return ask(0xA0, {r, bits, 0, bits}); }
    int setAddress(uint16_t port) {
        return ask(0xA4, {1, 0, 0, 0, 192, 168, 1, 50, 255, 255, 255, 0, 192, 168, 1, 1, uint8_t(port),
                          uint8_t(port >> 8)});
    }
    static size_t reboots() { return count(pf::shell::history(), "reboot"); }
    // Ticks until the first reboot; 0 when none came within `limit`.
    static unsigned ticksToReboot(unsigned limit) {
        for (unsigned t = 1; t <= limit; ++t) {
            ticks(1);
            if (reboots()) return t;
        }
        return 0;
    }
    message_deal dispatcher;
};

}  // namespace

TEST_F(RebootTest, RegisterAndNewPortRebootThreeSecondsLater) {
    EXPECT_EQ(writeReg(161, 0x01), 0);
    EXPECT_EQ(ticksToReboot(400), 300u);

    g_app_reset_flag = 0;
    pf::shell::clearHistory();
    EXPECT_EQ(setAddress(6000), 0);
    EXPECT_EQ(ticksToReboot(400), 300u);
    EXPECT_EQ(g_port, 6000u);
}

TEST_F(RebootTest, TheSamePortRefreshesThePageAndDoesNotReboot) {
    int refreshes = 0;
    QObject::connect(ram, &QevRamPara::sig_update_para, [&](int code) { refreshes += code == SYNC_PARA_CHANGED; });
    EXPECT_EQ(setAddress(5005), 0);
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(ticksToReboot(400), 0u);
    EXPECT_EQ(count(pf::shell::history(), "ifconfig eth0 192.168.1.50 netmask 255.255.255.0"), 1u);
}

TEST_F(RebootTest, RegisterFourteenRebootsAfterAHundredMilliseconds) {
    const uint64_t start = pf::clock::nowUs();
    EXPECT_EQ(writeReg(14, 0x02), 0);
    EXPECT_EQ(reboots(), 1u);
    EXPECT_GE(pf::clock::nowUs() - start, 100000u);
}

TEST_F(RebootTest, InstallingTheReceivedApplication) {
    writeFile("/data/app/qevK58N2", "new program");
    writeFile("/data/app/qevK58N", "old program");
    g_update_status = 0;
    g_update_flag = 1;
    EXPECT_EQ(writeReg(14, 0x01), 0);
    EXPECT_EQ(readFile("/data/app/qevK58N"), "new program");
    EXPECT_FALSE(exists("/data/app/qevK58N2"));
    EXPECT_NE(readFile("/data/configs/led_load_config.ini").find("app_name=qevK58N"), std::string::npos);
    ASSERT_NE(ticksToReboot(400), 0u);
    EXPECT_EQ(G_timeTicks - G_reboot_tickTicks, 300u) << "the install's own waits count too";

    // A second request while the reboot is pending does nothing; with the
    // normal command line in place the file is left alone.
    std::filesystem::remove(host("/data/configs/led_load_config.ini"));
    pf::shell::clearHistory();
    EXPECT_EQ(writeReg(14, 0x01), 0);
    EXPECT_TRUE(pf::shell::history().empty());
    g_app_reset_flag = 0;
    g_update_status = 1;
    EXPECT_EQ(writeReg(14, 0x01), 0);
    EXPECT_FALSE(exists("/data/configs/led_load_config.ini"));
}
