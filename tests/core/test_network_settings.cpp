// Applying the Ethernet settings: nothing but the probe runs on a board
// without eth0; with eth0 the address and routes follow the settings.
#include "param_support.h"

#include "core/utils.h"

using NetworkSettings = ParamTest;

TEST_F(NetworkSettings, NoEth0RunsNoRouteCommand) {
    ConfigEngine::pInstance();
    pf::shell::clearHistory();
    pf::shell::setStatus([](const std::string& cmd) { return cmd.rfind("ifconfig eth0 &>", 0) == 0 ? 1 : 0; });
    EXPECT_EQ(Utils::initIPAddress(), 255);
    auto h = pf::shell::history();
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0], "ifconfig eth0 &>/dev/null");
}

TEST_F(NetworkSettings, Eth0GetsTheStoredAddressAndRoutes) {
    ConfigEngine::pInstance();
    pf::shell::clearHistory();
    EXPECT_EQ(Utils::initIPAddress(), 0);
    std::vector<std::string> expected = {
        "ifconfig eth0 &>/dev/null",
        "route del default wlan0",
        "ifconfig eth0 192.168.1.199 netmask 255.255.255.0",
        "route add -host 192.168.1.1 dev eth0",
        "route add default gw 192.168.1.1 metric 100",
        "route add -host 255.255.255.255 eth0",
        "route del 255.255.255.255 wlan1",
    };
    EXPECT_EQ(pf::shell::history(), expected);
}
