// The WiFi module as the shell shows it. The program only writes the
// daemons' files and runs commands, so the module's state follows from the
// commands recorded so far: wlan0 carries the address of the last
// "ifconfig wlan0 <address>" until the access point is switched off (a kill
// of hostapd or "ifconfig wlan0 down"); wlan1 has no address. The popen
// pipelines the program reads ("ifconfig wlan0 | grep inet",
// "route -n | grep wlan1 |grep UG", ...) are answered in the old ifconfig
// and route formats.
#pragma once

#include <string>

namespace sim {

class WifiModule {
public:
    static constexpr const char* kMacWlan0 = "02:4B:35:38:0A:21";
    static constexpr const char* kMacWlan1 = "02:4B:35:38:0A:22";

    // wlan0's address as the recorded commands leave it; empty when none.
    static std::string wlan0Address();
    // Output of a pipeline about the WiFi interfaces ("" for others).
    static std::string answer(const std::string& pipeline);
    // The daemons' files as the platform image supplies them, written only
    // where missing: /etc/udhcpd.conf and /etc/rtl_hostapd_2G.conf.
    static void writeDefaultFiles();
};

}  // namespace sim
