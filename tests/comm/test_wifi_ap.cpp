// The WiFi access point: bring-up and restart machines on virtual ticks, the
// daemons' configuration writers, the interface values read from the shell,
// the query of the current settings, the station steps, and one run of the
// real thread.
// ctest-labels: threads
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "wifi_support.h"
#include "support/thread_stats.h"

namespace {

// Drives the access point's state machines and checks which shell commands come out and at which
// tick. Most tests step the fixture's object directly: they set G_timeTicks, the off byte or the
// reset flag, call a pass or a single step, and then read the simulated shell's history or the
// written files. The machines keep their state, flag and tick stamps in globals, so a test that
// replays several scenarios has to put these back itself. The last three tests drop the fixture's
// object and start the real thread through pInstance(), observing it through shell and clock
// callbacks or by counting its wakeups.
const std::string kIfconfig = "ifconfig wlan0 192.168.22.101";
const std::string kDhcp = wifi_cmd::kStartDhcp;
const std::string kHostapd = wifi_cmd::kStartHostapd;
const std::string kKillHostapd = wifi_cmd::kKillHostapd;
const std::string kKillDhcp = wifi_cmd::kKillDhcp;

using Timed = std::vector<std::pair<unsigned, std::string>>;

}  // namespace

// Adds a tick-by-tick driver to the WiFi fixture, so that an expected result can be written as a
// plain list of tick and command pairs.
class WifiApTest : public WifiTest {
protected:
    // Runs the thread's passes tick by tick up to `last`, doing the event of
    // a tick before its pass; returns every shell command with its tick.
    Timed run(unsigned last, const std::map<unsigned, std::function<void()>>& events = {}) {
        Timed out;
        for (unsigned t = 1; t <= last; ++t) {
            // The tick is set by assignment, so a run always starts again at 1 whatever the clock
            // showed before. Stamps kept from an earlier run would then lie ahead of the clock,
            // which is why a caller that repeats runs must zero them.
            G_timeTicks = t;
            auto e = events.find(t);
            if (e != events.end()) e->second();
            // Taken after the event and before the pass, so the list holds just what the pass
            // itself ran. A pass may run several commands, and they then share one tick, as the
            // two kills at 701 do.
            const size_t before = pf::shell::history().size();
            wifi->threadPass();
            for (auto& c : commandsSince(before)) out.emplace_back(t, c);
        }
        return out;
    }
};

TEST_F(WifiApTest, BringUpAndRestartFollowTheTicksAndTheOffByte) {
    // Both helpers return a closure that runs later, when its tick comes. The value is captured by
    // copy because the call to off() has long returned by then.
    auto off = [](uint8_t v) { return [v] { setWifiOff(v); }; };
    auto request = [this] { return [this] { wifi->set_wifi_reset_flag(); }; };
    struct Case {
        const char* name;
        uint8_t offAtStart;
        std::map<unsigned, std::function<void()>> events;
        unsigned last;
        Timed expected;
        uint8_t flagAtEnd;
    };
    // The expected ticks follow from two periods. Bring-up acts once more than 100 ticks have
    // passed, so its commands land on multiples of 101. The restart machine acts once more than
    // 300 have passed since its own stamp, which a request renews: a request at 400 kills at 701
    // and sets state 0 at 1002, and the next bring-up slot is 1010. In the fourth case the kill at
    // 702 is followed by turns at 1003, 1304 and 1605; the last is the first after switching on at
    // 1500, so ifconfig comes at 1616.
    const Case cases[] = {
        {"on at start-up: one step per slot, no file written first", 0, {}, 400,
         {{101, kIfconfig}, {202, kDhcp}, {303, kHostapd}}, WIFI_RESET_NONE},
        {"off at start-up: nothing runs, the first pass parks the flag", 1, {}, 700, {}, WIFI_RESET_STOPPED},
        {"restart while up: kill after 300 ticks, state 0 after 600, bring-up again", 0, {{400, request()}}, 1300,
         {{101, kIfconfig}, {202, kDhcp}, {303, kHostapd}, {701, kKillHostapd}, {701, kKillDhcp},
          {1010, kIfconfig}, {1111, kDhcp}, {1212, kHostapd}},
         WIFI_RESET_NONE},
        {"restart while off: kill, park; switching on restarts without a new request", 0,
         {{400, off(1)}, {401, request()}, {1500, off(0)}}, 1900,
         {{101, kIfconfig}, {202, kDhcp}, {303, kHostapd}, {702, kKillHostapd}, {702, kKillDhcp},
          {1616, kIfconfig}, {1717, kDhcp}, {1818, kHostapd}},
         WIFI_RESET_NONE},
        {"off byte 2: no bring-up, and the restart machine never kills", 2, {{400, request()}}, 1300, {},
         WIFI_RESET_NONE},
        {"switched off while up: the next pass kills and parks", 0, {{350, off(1)}}, 1000,
         {{101, kIfconfig}, {202, kDhcp}, {303, kHostapd}, {602, kKillHostapd}, {602, kKillDhcp}},
         WIFI_RESET_STOPPED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same object serves all the cases, so the history and the four globals the machines
        // run on are reset here. A flag left at WIFI_RESET_STOPPED by one case would otherwise
        // change the next one's bring-up.
        pf::shell::clearHistory();
        wifi_ap_state = WIFI_AP_NO_ADDRESS;
        g_wifi_reset_flag = WIFI_RESET_NONE;
        wifi_ap_timeticks = 0;
        wifi_reset_timeticks = 0;
        setWifiOff(c.offAtStart);
        // Compared again after the run: neither bring-up nor a restart may rewrite the hostapd
        // file, which changes only when settings are stored.
        const std::string hostapdBefore = readFile(wifi_cmd::kHostapdConf);
        EXPECT_EQ(run(c.last, c.events), c.expected);
        EXPECT_EQ(g_wifi_reset_flag, c.flagAtEnd);
        EXPECT_EQ(readFile(wifi_cmd::kHostapdConf), hostapdBefore);
    }
}

// Covers the window inside wifi_reset() between running the kill commands and storing the final
// flag. wifi_reset() is called directly and the clock stands still between the two calls, so the
// 300-tick wait is not part of that method.
TEST_F(WifiApTest, RequestDuringARestartPassIsKeptForTheNextPass) {
    run(400);   // up
    setWifiOff(1);
    // The switch-off pass kills the daemons; a request arrives while it runs.
    pf::shell::setStatus([this](const std::string& cmd) {
        // Runs while the pass is still inside its kill command, which places the request exactly
        // in the window without needing a second thread.
        if (cmd == kKillHostapd) wifi->set_wifi_reset_flag();
        return 0;
    });
    wifi->wifi_reset();
    EXPECT_EQ(g_wifi_reset_flag, WIFI_RESET_REQUESTED) << "the pass must not overwrite the new request";
    // The callback has to go before the second pass. That pass serves the kept request by killing
    // again, and the callback would raise yet another request, so the flag would not reach
    // WIFI_RESET_STOPPED.
    pf::shell::setStatus(nullptr);
    wifi->wifi_reset();
    EXPECT_EQ(g_wifi_reset_flag, WIFI_RESET_STOPPED);
}

TEST_F(WifiApTest, HostapdFileHasTheTwentySevenLinesWhole) {
    WifiSettings s = wifi->settings();
    // Quotes, a semicolon, shell substitutions and a two-byte UTF-8 letter must reach the file
    // byte for byte, with no quoting or escaping added.
    s.ap_ssid = QString::fromUtf8("Hall \"A\"; $(x) `y` \xC3\xA9");
    s.ap_channel = "6";
    // The writer puts this value into the file as it is. The shift between the numbers clients use
    // and hostapd's own is made elsewhere, when a command is read or a query is answered.
    s.ap_wpa = "2";
    s.ap_passphrase = "pa ss=word";
    wifi->setSettings(s);
    const size_t before = pf::shell::history().size();
    EXPECT_EQ(wifi->wifi_ap_config_file_create(), 1);
    // Compared as one string, so a changed order, a missing final newline or an extra line fails
    // as well as a wrong value. Only ssid, channel, wpa and wpa_passphrase come from the settings
    // changed above.
    EXPECT_EQ(readFile(wifi_cmd::kHostapdConf),
              "interface=wlan0\n"
              "ssid=Hall \"A\"; $(x) `y` \xC3\xA9\n"
              "ctrl_interface=/var/run/hostapd\n"
              "channel=6\n"
              "hw_mode=g\n"
              "driver=rtl871xdrv\n"
              "wpa=2\n"
              "wpa_passphrase=pa ss=word\n"
              "wpa_key_mgmt=WPA-PSK\n"
              "wpa_pairwise=CCMP\n"
              "ieee80211n=1\n"
              "ht_capab=[SHORT-GI-20][SHORT-GI-40][HT40+]\n"
              "eap_server=1\n"
              "wps_state=2\n"
              "uuid=5b1f7c2e-93a4-4d60-8e27-c1f0a9d3b846\n"
              "device_name=RTL8192CU\n"
              "manufacturer=Realtek\n"
              "model_name=RTW_SOFTAP\n"
              "model_number=WLAN_CU\n"
              "serial_number=12345\n"
              "device_type=6-0050F204-1\n"
              "os_version=01020300\n"
              "config_methods=label display push_button keypad\n"
              "beacon_int=100\n"
              "wme_enabled=1\n"
              "max_num_sta=8\n"
              "wpa_group_rekey=86400\n");
    // One sync is the only command, which also shows that the name and passphrase are written by
    // file calls and not through a shell.
    EXPECT_EQ(commandsSince(before), std::vector<std::string>{"sync"});
    // No temporary file may be left beside the real one once the writer has reported success.
    EXPECT_FALSE(exists(std::string(wifi_cmd::kHostapdConf) + ".tmp"));
}

TEST_F(WifiApTest, UdhcpdPoolFollowsTheAddressAndReplacesTheFileWhole) {
    auto conf = [](const std::string& net) {
        return "#\nstart  " + net + ".150\nend  " + net + ".199\n#\ninterface wlan0\n#\noption dns " + net +
               ".1\noption router " + net + ".1\noption subnet 255.255.255.0\n#\noption domain local\n"
               "option lease 86400\n";
    };
    struct Case {
        const char* ip;
        std::string expected;
    };
    const Case cases[] = {{"192.168.22.101", conf("192.168.22")}, {"10.1.2.3", conf("10.1.2")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ip);
        // The old file is about 4000 bytes, far longer than the new text. A writer that overwrote
        // it in place without cutting it off would leave a tail of '#' and fail the comparison.
        writeFile(wifi_cmd::kUdhcpdConf, std::string(4000, '#') + "\nold line\n");
        WifiSettings s = wifi->settings();
        s.ap_ip = c.ip;
        wifi->setSettings(s);
        EXPECT_EQ(wifi->wifi_ap_udhcpd_config_file_create(), 1);
        EXPECT_EQ(readFile(wifi_cmd::kUdhcpdConf), c.expected);
    }

    // An address of fewer than three parts ("ERR" after a failed query)
    // leaves the file alone; a missing file stays missing.
    WifiSettings s = wifi->settings();
    s.ap_ip = "ERR";
    wifi->setSettings(s);
    writeFile(wifi_cmd::kUdhcpdConf, "kept\n");
    wifi->wifi_ap_udhcpd_config_file_create();
    EXPECT_EQ(readFile(wifi_cmd::kUdhcpdConf), "kept\n");
    s.ap_ip = "10.1.2.3";
    wifi->setSettings(s);
    // The address is valid again at this point, so the missing file is the one reason left for not
    // writing.
    std::remove(host(wifi_cmd::kUdhcpdConf).c_str());
    wifi->wifi_ap_udhcpd_config_file_create();
    EXPECT_FALSE(exists(wifi_cmd::kUdhcpdConf));
}

TEST_F(WifiApTest, NetworkInfoParsesTheLastUsableLine) {
    struct Case {
        const char* name;
        int kind;
        std::string output;
        const char* expected;
    };
    const Case cases[] = {
        {"no address", NETINFO_AP_IP, "", "ERR"},
        {"address", NETINFO_AP_IP, "          inet addr:10.1.2.3  Bcast:10.255.255.255  Mask:255.0.0.0\n", "10.1.2.3"},
        {"mask keeps the line end", NETINFO_AP_MASK,
         "          inet addr:10.1.2.3  Bcast:10.255.255.255  Mask:255.0.0.0\n", "255.0.0.0\n"},
        {"several lines: the last counts", NETINFO_STA_IP,
         "inet addr:1.1.1.1  Mask:x\ninet addr:2.2.2.2  Mask:y\n", "2.2.2.2"},
        {"too few fields keep the value so far", NETINFO_AP_IP, "inet addr:3.3.3.3 M\ninet\n", "3.3.3.3"},
        {"too few fields only: ERR", NETINFO_AP_MASK, "inet addr:3.3.3.3\n", "ERR"},
        {"MAC joined", NETINFO_STA_MAC, "wlan1     Link encap:Ethernet  HWaddr 00:11:22:AA:BB:CC  \n",
         "001122AABBCC"},
        {"MAC with too few octets", NETINFO_AP_MAC, "wlan0     Link encap:Ethernet  HWaddr 00:11:22  \n", "ERR"},
        {"gateway column", NETINFO_STA_GATEWAY,
         "0.0.0.0         192.168.1.1     0.0.0.0         UG    0      0        0 wlan1\n", "192.168.1.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Answers whatever command is run with the same text, so these cases test the parsing and
        // not which command a kind uses.
        pf::shell::setResponder([&c](const std::string&) { return c.output; });
        EXPECT_EQ(wifi->get_network_info(c.kind).toStdString(), c.expected);
    }
    const size_t before = pf::shell::history().size();
    EXPECT_EQ(wifi->get_network_info(8), "ERR");
    EXPECT_EQ(wifi->get_network_info(-1), "ERR");
    EXPECT_TRUE(commandsSince(before).empty()) << "an unknown kind runs nothing";
}

TEST_F(WifiApTest, QueryReadsTheHostapdFileAndTheLiveInterfaces) {
    struct Case {
        const char* wpaLine;
        const char* reported;
    };
    // A numeric wpa value above 0 is reported one higher than it stands in the file: 2 gives "3".
    // 0 stays "0", text that is no number passes through unchanged, and a missing line gives an
    // empty value.
    const Case cases[] = {{"wpa=2\n", "3"}, {"wpa=1\n", "2"}, {"wpa=3\n", "4"}, {"wpa=0\n", "0"},
                          {"wpa=x\n", "x"}, {"", ""}};
    // Gives the simulated wlan0 its address. The query reads the address from the interface and
    // not from the stored settings, so without this ap_ip would be "ERR".
    Utils::system_mutex(QString::fromStdString(kIfconfig));
    g_port = 5005;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wpaLine);
        // The name contains ';', '=' and quotes and the passphrase a space, so a value must run
        // from the first '=' to the end of the line.
        writeFile(wifi_cmd::kHostapdConf,
                  std::string("interface=wlan0\nssid=a;b=c \"q\"\nchannel=11\n") + c.wpaLine + "wpa_passphrase=p w\n");
        EXPECT_EQ(wifi->wifi_config_file_read(), 1);
        const WifiSettings s = wifi->settings();
        EXPECT_EQ(s.ap_wpa, c.reported);
        EXPECT_EQ(s.ap_ssid, "a;b=c \"q\"");
        EXPECT_EQ(s.ap_passphrase, "p w");
        EXPECT_EQ(s.ap_channel, "11");
        EXPECT_EQ(s.wifi_mode, "2");
        EXPECT_EQ(s.ap_ip, "192.168.22.101");
        EXPECT_EQ(s.ap_mac, "024B35380A21");
        EXPECT_EQ(s.ap_port, "5005");
        // No station step has run, so wlan1 has no address, mask or gateway, while its MAC is
        // there regardless.
        EXPECT_EQ(s.sta_ip, "ERR");
        EXPECT_EQ(s.sta_gateway, "ERR");
        EXPECT_EQ(s.sta_mask, "ERR");
        EXPECT_EQ(s.sta_mac, "024B35380A22");
        EXPECT_EQ(s.sta_port, "5005");
        EXPECT_EQ(s.baud_rate, "115200");
    }
    // Switching the access point off takes wlan0's address away.
    Utils::system_mutex(QString::fromStdString(kKillHostapd));
    wifi->wifi_config_file_read();
    EXPECT_EQ(wifi->settings().ap_ip, "ERR");
}

TEST_F(WifiApTest, StationStepsAndFixedSupplicantFile) {
    // Four calls give two commands: the first starts the supplicant, the second the DHCP client.
    // The other two run nothing and the state stays at WIFI_STA_DHCP, so calling it repeatedly is
    // harmless.
    for (int i = 0; i < 4; ++i) wifi->wifi_sta_start_up();
    EXPECT_EQ(pf::shell::history(),
              (std::vector<std::string>{"/usr/bin/wpa_supplicant -Dwext -i wlan1 -c /etc/wpa_supplicant.conf -B",
                                        "udhcpc -i wlan1"}));
    EXPECT_EQ(wifi_sta_state, WIFI_STA_DHCP);
    writeFile(wifi_cmd::kWpaConf, std::string(3000, 'x'));
    EXPECT_EQ(wifi->wifi_sta_config_file_create(), 1);
    EXPECT_EQ(readFile(wifi_cmd::kWpaConf),
              "ctrl_interface=/var/run/wpa_supplicant\nctrl_interface_group=0\nupdate_config=1\nnetwork={\n"
              "\tssid=\"hpky-hbgs\"\n\tscan_ssid=1\n\tpsk=\"602947318\"\n}\n");
}

TEST_F(WifiApTest, BoardSuppliesDefaultFilesAndKeepsExistingOnes) {
    EXPECT_NE(readFile(wifi_cmd::kUdhcpdConf).find("start  192.168.22.150"), std::string::npos);
    EXPECT_NE(readFile(wifi_cmd::kHostapdConf).find("interface=wlan0\n"), std::string::npos);
    writeFile(wifi_cmd::kHostapdConf, "mine\n");
    // A second install stands for a later start on the same root: it may fill in missing files but
    // must not replace one that already has content.
    sim::Board::install();
    EXPECT_EQ(readFile(wifi_cmd::kHostapdConf), "mine\n");
}

TEST_F(WifiApTest, RealThreadBringsTheAccessPointUpOneStepASecond) {
    // The fixture's object goes first so that pInstance() builds a new one with its own thread,
    // and the pointer is cleared so that nothing later uses the deleted object.
    delete wifi;
    wifi = nullptr;
    G_timeTicks = 0;
    std::mutex m;
    std::vector<unsigned> at;   // tick of each command, taken as it runs
    pf::shell::setStatus([&](const std::string&) {
        // The callback runs on the WiFi thread while the test thread waits, so the vector needs
        // the lock.
        std::lock_guard<std::mutex> lock(m);
        at.push_back(G_timeTicks);
        return 0;
    });
    K58_WIFI_CONFIG* w = K58_WIFI_CONFIG::pInstance();
    EXPECT_EQ(K58_WIFI_CONFIG::p_wifi.load(), w);
    EXPECT_EQ(w->settings().ap_ip, g_str_wifi_ip);
    // The thread's own sleeps move virtual time on.
    waitUntil([] { return G_timeTicks >= 700; }, std::chrono::seconds(60), WaitEvents::Skip);
    // Deleted before the results are read: the vector is used without its lock below, which relies
    // on the thread having ended with its object. Waiting to tick 700, well past the last step at
    // 303, lets a surplus command show up.
    delete w;
    pf::shell::setStatus(nullptr);
    EXPECT_EQ(K58_WIFI_CONFIG::p_wifi.load(), nullptr);
    EXPECT_EQ(pf::shell::history(), (std::vector<std::string>{kIfconfig, kDhcp, kHostapd}));
    ASSERT_EQ(at.size(), 3u);
    EXPECT_EQ(at, (std::vector<unsigned>{101, 202, 303}));
}

// The real thread on a fresh root, the clock moved only by its own waits:
// each command comes at the tick its machine gives it, through a restart
// request, a switch-off and a switch-on made at chosen ticks.
TEST_F(WifiApTest, RealThreadRunsEachCommandAtItsTick) {
    delete wifi;
    wifi = nullptr;
    G_timeTicks = 0;
    std::mutex m;
    Timed at;   // each command with the tick it ran at
    pf::shell::setStatus([&](const std::string& cmd) {
        std::lock_guard<std::mutex> lock(m);
        at.emplace_back(G_timeTicks.load(), cmd);
        return 0;
    });
    // Events land on their exact tick, however far one wait moves the clock.
    const std::map<unsigned, std::function<void()>> events = {
        {400, [] { K58_WIFI_CONFIG::p_wifi.load()->set_wifi_reset_flag(); }},
        {1300, [] { setWifiOff(1); }},
        {2000, [] { setWifiOff(0); }},
    };
    pf::clock::setTickListener([&](unsigned n) {
        // Counts one tick at a time because a single wait may move the clock by many. A wait of 50
        // from tick 380 still passes through 400 and fires that event there.
        for (unsigned i = 0; i < n; ++i) {
            const unsigned t = ++G_timeTicks;
            auto e = events.find(t);
            if (e != events.end()) e->second();
        }
    });
    K58_WIFI_CONFIG* w = K58_WIFI_CONFIG::pInstance();
    waitUntil([] { return G_timeTicks >= 3000; }, std::chrono::seconds(60), WaitEvents::Skip);
    delete w;
    // The listener refers to the local event table, so the plain one is put back before this
    // function returns.
    pf::clock::setTickListener([](unsigned n) { G_timeTicks += n; });
    pf::shell::setStatus(nullptr);
    std::lock_guard<std::mutex> lock(m);
    // After the restart asked for at 400, the restart machine takes its turns every 301 ticks:
    // 701, 1002, 1303. The switch-off at 1300 is therefore seen at 1303. The switch-on at 2000 is
    // seen at 2206, after turns at 1604 and 1905, and the next multiple of 101 is 2222.
    EXPECT_EQ(at, (Timed{{101, kIfconfig}, {202, kDhcp}, {303, kHostapd}, {701, kKillHostapd}, {701, kKillDhcp},
                         {1010, kIfconfig}, {1111, kDhcp}, {1212, kHostapd}, {1303, kKillHostapd}, {1303, kKillDhcp},
                         {2222, kIfconfig}, {2323, kDhcp}, {2424, kHostapd}}));
}

// Real time with the ticks standing still: no step comes due, and the thread
// sleeps through (it looks again once the next step would be due, about a
// second on).
TEST_F(WifiApTest, RealThreadSleepsUntilItsStepIsDue) {
    delete wifi;
    wifi = nullptr;
    pf::clock::setVirtual(false);
    G_timeTicks = 0;
    K58_WIFI_CONFIG* w = K58_WIFI_CONFIG::pInstance();
    // Lets the thread start and take its name before the first count; a negative count would mean
    // that no thread of that name was found.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const long before = threadSwitches("wifi");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long wakeups = threadSwitches("wifi") - before;
    delete w;
    // Virtual time comes back before the first ASSERT, which would otherwise leave the function
    // with the real clock still on.
    pf::clock::setVirtual(true);
    ASSERT_GE(before, 0) << "the thread names itself by its role";
    // A few switches are allowed for the one expected look and for scheduling noise. A loop
    // polling every 10 ms would show about 100 in this second.
    EXPECT_LE(wakeups, 5);
    EXPECT_TRUE(pf::shell::history().empty());
}
