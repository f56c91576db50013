// The WiFi module's text commands over real UDP on loopback: the module
// sends "AT+" datagrams to port 13769 and reads the replies at its own port.
// ctest-labels: threads
#include <gtest/gtest.h>

#include "comm/udpnetmanage.h"
#include "comm_fixture.h"
#include "wifi_support.h"

using namespace commtest;

namespace {

constexpr int REPLY_MS = 2000;
// Wait used where silence is expected; a reply that came later than this would escape that check
// and be read by the next one on the same socket.
constexpr int QUIET_MS = 50;
const std::string kVersion = "OK+GETVER=0,5FAF,22032001,02,00,00,2022-03-2109:06:00,QEV_K58_IN_V13PCB20210915";

class WifiUdpTest : public WifiTest {
protected:
    // p_wifi is set before the UDP object starts, so the manager is in place when the first
    // datagram can arrive.
    void SetUp() override {
        WifiTest::SetUp();
        ASSERT_GE(useFreePortOffset(), 0);
        K58_WIFI_CONFIG::p_wifi = wifi;
        udp = std::make_unique<udpnetManage>();
        ASSERT_EQ(udp->initialize(), 0);
    }
    // The UDP object has to stop and go first: WifiTest::TearDown() deletes the manager that
    // p_wifi still points to.
    void TearDown() override {
        udp->stop();
        udp.reset();
        WifiTest::TearDown();
    }

    struct Module : UdpPeer {
        Module() { devicePort = 13769; }
        void say(const std::string& s) { send(Bytes(s.begin(), s.end())); }
        // An empty string stands for no reply within the time, which is how the tests check for
        // silence.
        std::string hear(int ms = REPLY_MS) {
            const Bytes b = receive(ms);
            return std::string(b.begin(), b.end());
        }
    };

    std::unique_ptr<udpnetManage> udp;
};

}  // namespace

TEST_F(WifiUdpTest, VersionAndCommandWords) {
    Module m;
    struct Case {
        std::string datagram;
        std::string reply;   // empty: none
    };
    // A trailing line end makes a known word unknown (ERR), while lower case or a missing "AT+"
    // gets no answer at all. Extra arguments after GETVER are ignored.
    const Case cases[] = {
        {"AT+GETVER", kVersion},         {"AT+GETVER\r\n", "ERR"},      {"at+getver", ""},
        {"AT+GETVER,1,2", kVersion},     {"AT+SETDATA=1,x", "OK+SETDATA"}, {"AT+SETDATA=3", "OK+SETDATA"},
        {"AT+WHAT", "ERR"},              {"hello", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.datagram);
        m.say(c.datagram);
        EXPECT_EQ(m.hear(c.reply.empty() ? QUIET_MS : REPLY_MS), c.reply);
    }
}

TEST_F(WifiUdpTest, SettingsRestartAndQuery) {
    Module m;
    Utils::system_mutex("ifconfig wlan0 192.168.22.101");
    struct Case {
        const char* security;
        const char* reported;
    };
    // Security 1 is reported back as 2 and the other values come back unchanged. The field sent as
    // 5 is reported as 6 in each round.
    for (const Case& c : {Case{"0", "0"}, Case{"1", "2"}, Case{"2", "2"}, Case{"3", "3"}, Case{"4", "4"}}) {
        SCOPED_TRACE(c.security);
        m.say(std::string("AT+SETDATA=2,0,Stage,") + c.security + ",pass1234,5,192.168.22.101,5005");
        EXPECT_EQ(m.hear(), "OK+SETDATA");
        m.say("AT+CHECKDATA");
        EXPECT_EQ(m.hear(), std::string("OK+CHECKDATA=2,Stage,") + c.reported +
                                ",pass1234,6,192.168.22.101,5005,024B35380A21,115200");
    }
    // The rounds above sent 0 as the second SETDATA field, so none of them may have raised the
    // flag.
    EXPECT_EQ(g_wifi_reset_flag, WIFI_RESET_NONE) << "restart flag 0";
    m.say("AT+SETDATA=2,1,Stage,3,pass1234,5,10.1.2.3,5005");
    EXPECT_EQ(m.hear(), "OK+SETDATA");
    EXPECT_EQ(g_wifi_reset_flag, WIFI_RESET_REQUESTED) << "restart flag 1";
    EXPECT_EQ(ConfigEngine::pInstance()->read_config_variant(ConfigItem::WifiIPAddress).toString(), "10.1.2.3");

    // Lowered again so that the check after AT+RESTORE cannot pass on the flag left by the SETDATA
    // before it.
    g_wifi_reset_flag = WIFI_RESET_NONE;
    m.say("AT+RESTORE");
    EXPECT_EQ(m.hear(), "OK");
    EXPECT_EQ(g_wifi_reset_flag, WIFI_RESET_REQUESTED);
    m.say("AT+SETDATA=2,1,Stage,3,pass1234,5,1.2.3.4;reboot,5005");
    EXPECT_EQ(m.hear(), "ERR");
}

TEST_F(WifiUdpTest, TwoSendersAreAnsweredEachAtItsPortInOrder) {
    Module a, b;
    a.say("AT+GETVER");
    b.say("AT+RST");
    a.say("AT+NOPE");
    b.say("AT+SETDATA=1");
    EXPECT_EQ(a.hear(), kVersion);
    EXPECT_EQ(a.hear(), "ERR");
    EXPECT_EQ(b.hear(), "OK");
    EXPECT_EQ(b.hear(), "OK+SETDATA");
    // With the expected replies consumed, silence on both sockets shows that neither sender
    // received an answer meant for the other.
    EXPECT_EQ(a.hear(QUIET_MS), "");
    EXPECT_EQ(b.hear(QUIET_MS), "");
}
