/*
 * Holds no state of its own: each query replays the shell's command history to find wlan0's
 * address and builds the text from that. installWifi registers answer() as the shell's responder,
 * so a pipeline string enters there, its first stage selects an ifconfig or route listing, and the
 * later stages filter the lines. Both listings derive the address and its mask the same way, so
 * they agree with each other for a given history.
 */
#include "wifi_module.h"

#include <arpa/inet.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/host.h"
#include "platform/pf.h"
#include "sim/board.h"

namespace sim {

namespace {

namespace fs = std::filesystem;

// The trailing space keeps a bare "ifconfig wlan0", which only queries, from counting as a command
// that changes the address.
constexpr const char* kSetWlan0 = "ifconfig wlan0 ";

std::string trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

// Empty input gives an empty vector, which answer() checks for. An empty piece in the middle is
// kept, but a trailing separator adds none: "a||b" gives three pieces, "a|" gives one.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    std::istringstream in(s);
    while (std::getline(in, cur, sep)) out.push_back(cur);
    return out;
}

// Host-order address, false when `text` is no dotted quad.
bool parseAddress(const std::string& text, uint32_t* addr) {
    in_addr a{};
    if (inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
    *addr = ntohl(a.s_addr);
    return true;
}

std::string dotted(uint32_t a) {
    char buf[20];
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
    return buf;
}

// The mask ifconfig gives an address set without one (its class).
uint32_t classMask(uint32_t a) {
    if ((a >> 31) == 0) return 0xFF000000u;
    if ((a >> 30) == 2) return 0xFFFF0000u;
    return 0xFFFFFF00u;
}

std::vector<std::string> ifconfigLines(const std::string& iface) {
    const bool ap = iface == "wlan0";
    std::vector<std::string> lines;
    lines.push_back(iface + "     Link encap:Ethernet  HWaddr " +
                    (ap ? WifiModule::kMacWlan0 : WifiModule::kMacWlan1) + "  ");
    uint32_t a = 0;
    // Without an address the "inet addr" line is left out, so a pipeline ending in "grep inet"
    // gives empty output.
    if (ap && parseAddress(WifiModule::wlan0Address(), &a)) {
        const uint32_t m = classMask(a);
        lines.push_back("          inet addr:" + dotted(a) + "  Bcast:" + dotted(a | ~m) + "  Mask:" + dotted(m));
    }
    lines.push_back("          UP BROADCAST RUNNING MULTICAST  MTU:1500  Metric:1");
    lines.push_back("          RX packets:0 errors:0 dropped:0 overruns:0 frame:0");
    lines.push_back("          TX packets:0 errors:0 dropped:0 overruns:0 carrier:0");
    return lines;
}

std::vector<std::string> routeLines() {
    std::vector<std::string> lines = {
        "Kernel IP routing table",
        "Destination     Gateway         Genmask         Flags Metric Ref    Use Iface",
    };
    uint32_t a = 0;
    // The only row is wlan0's own network, flagged U without a gateway, so a filter for "UG" or
    // "wlan1" finds nothing. With no address only the two heading lines remain.
    if (parseAddress(WifiModule::wlan0Address(), &a)) {
        const uint32_t m = classMask(a);
        char buf[128];
        std::snprintf(buf, sizeof buf, "%-15s 0.0.0.0         %-15s U     0      0        0 wlan0",
                      dotted(a & m).c_str(), dotted(m).c_str());
        lines.push_back(buf);
    }
    return lines;
}

void writeIfMissing(const std::string& devicePath, const std::string& text) {
    const fs::path p = pf::path(devicePath);
    // The error_code overloads report failures without throwing; if the directory cannot be made,
    // the stream fails to open and nothing is written.
    std::error_code ec;
    if (fs::exists(p, ec)) return;
    fs::create_directories(p.parent_path(), ec);
    std::ofstream(p, std::ios::binary) << text;
}

}  // namespace

std::string WifiModule::wlan0Address() {
    std::string addr;
    // Runs through the whole history without stopping early, so a later command overrides an
    // earlier one.
    for (const std::string& c : pf::shell::history()) {
        if (c.rfind(kSetWlan0, 0) == 0) {
            const std::string arg = trim(c.substr(std::string(kSetWlan0).size()));
            uint32_t a = 0;
            // An argument that is neither "down" nor a plain dotted quad leaves the address as it
            // was.
            if (arg == "down") addr.clear();
            else if (parseAddress(arg, &a)) addr = arg;
        } else if (c.find("kill") != std::string::npos && c.find("hostapd") != std::string::npos) {
            addr.clear();
        }
    }
    return addr;
}

std::string WifiModule::answer(const std::string& pipeline) {
    const std::vector<std::string> stages = split(pipeline, '|');
    if (stages.empty()) return "";
    const std::string first = trim(stages[0]);
    std::vector<std::string> lines;
    // Skips the nine characters of "ifconfig " to leave the interface name.
    if (first == "ifconfig wlan0" || first == "ifconfig wlan1") lines = ifconfigLines(first.substr(9));
    else if (first == "route -n") lines = routeLines();
    else return "";
    for (size_t i = 1; i < stages.size(); ++i) {
        const std::string stage = trim(stages[i]);
        // The rest of the stage is matched as a literal substring, and any stage other than grep
        // makes the whole answer empty.
        if (stage.rfind("grep ", 0) != 0) return "";
        const std::string pattern = trim(stage.substr(5));
        std::vector<std::string> kept;
        for (auto& l : lines)
            if (l.find(pattern) != std::string::npos) kept.push_back(l);
        // The next stage sees only the surviving lines, so chained greps must all match.
        lines.swap(kept);
    }
    std::string out;
    for (auto& l : lines) out += l + "\n";
    return out;
}

void WifiModule::writeDefaultFiles() {
    writeIfMissing("/etc/udhcpd.conf",
                   "#\nstart  192.168.22.150\nend  192.168.22.199\n#\ninterface wlan0\n#\n"
                   "option dns 192.168.22.1\noption router 192.168.22.1\noption subnet 255.255.255.0\n#\n"
                   "option domain local\noption lease 86400\n");
    writeIfMissing("/etc/rtl_hostapd_2G.conf",
                   "interface=wlan0\nssid=WYN-ALID_N6\nctrl_interface=/var/run/hostapd\nchannel=6\nhw_mode=g\n"
                   "driver=rtl871xdrv\nwpa=2\nwpa_passphrase=51730948\nwpa_key_mgmt=WPA-PSK\n"
                   "wpa_pairwise=CCMP\nieee80211n=1\nbeacon_int=100\nwme_enabled=1\nmax_num_sta=8\n");
}

void installWifi(Board&) {
    WifiModule::writeDefaultFiles();
    pf::shell::setResponder(&WifiModule::answer);
}

}  // namespace sim
