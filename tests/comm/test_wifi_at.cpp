// The WiFi module's "AT+" text commands, as text in and text out: the
// command words, the query, new access point settings with their files and
// restart request, the address setting, factory defaults, and hostile
// datagrams that must change nothing.
#include <gtest/gtest.h>

#include <QSettings>

#include <optional>

#include "platform/qpath.h"
#include "wifi_support.h"

namespace {

// Feeds "AT+" datagrams to the command handler and checks the reply together with what the command
// left behind: the two daemon files, the stored address, the settings in memory, the restart flag
// and the shell history. The handler runs on the test's own thread, and commands only set the
// restart flag; the daemons restart when threadPass() is stepped through enough ticks. The main
// tool is a snapshot taken before a command and compared after it, so a refused datagram has to
// leave no trace.
const std::string kVersion = "OK+GETVER=0,5FAF,22032001,02,00,00,2022-03-2109:06:00,QEV_K58_IN_V13PCB20210915";

}  // namespace

// Wraps the handler so that a test sends text and gets text back, and reads results from the files
// instead of trusting the object's own view of them.
class WifiAtTest : public WifiTest {
protected:
    // The reply to one datagram, or nothing.
    std::optional<std::string> send(const std::string& datagram) {
        QByteArray reply;
        // The length is passed separately, so a datagram may contain zero bytes. A return of 0
        // means that no reply is to be sent, which differs from an empty reply.
        const int r = wifi->wifi_AT_cmd_manage(reinterpret_cast<const unsigned char*>(datagram.data()),
                                               int(datagram.size()), &reply);
        if (!r) return std::nullopt;
        return reply.toStdString();
    }
    std::string hostapdValue(const std::string& key) {
        const std::string conf = readFile(wifi_cmd::kHostapdConf);
        // The leading newline and the trailing '=' make the key match whole: "wpa" finds neither
        // "wpa_passphrase" nor the end of another key. The first line of the file has no newline
        // before it and cannot be looked up this way.
        const std::string k = "\n" + key + "=";
        const size_t at = conf.find(k);
        if (at == std::string::npos) return "<none>";
        return conf.substr(at + k.size(), conf.find('\n', at + k.size()) - at - k.size());
    }
    QString storedWifiIp() {
        QSettings ini(pf::qpath("/data/configs/tcpip.ini"), QSettings::IniFormat);
        return ini.value("config/WifiIPAddress").toString();
    }
    // Everything a command could change.
    struct Snapshot {
        std::string hostapd, udhcpd, ini;
        QStringList fields;
        uint8_t flag;
        // The length of the shell history. It makes a refused command differ as soon as it runs
        // anything, even a sync.
        size_t commands;
        bool operator==(const Snapshot& o) const {
            return hostapd == o.hostapd && udhcpd == o.udhcpd && ini == o.ini && fields == o.fields &&
                   flag == o.flag && commands == o.commands;
        }
    };
    Snapshot snapshot() {
        const WifiSettings s = wifi->settings();
        return {readFile(wifi_cmd::kHostapdConf),
                readFile(wifi_cmd::kUdhcpdConf),
                readFile("/data/configs/tcpip.ini"),
                {s.ap_ssid, s.ap_wpa, s.ap_passphrase, s.ap_channel, s.ap_ip, s.ap_port},
                g_wifi_reset_flag,
                pf::shell::history().size()};
    }
};

TEST_F(WifiAtTest, CommandWordsAreMatchedWholeAndCaseSensitively) {
    struct Case {
        std::string datagram;
        std::optional<std::string> reply;
    };
    // A comma or a zero byte ends the command word; a space or a line end counts as part of it and
    // makes it unknown. Text that does not begin with "AT+" gets no reply, while an unknown word
    // after that prefix gets "ERR". The length 17 is 9 for the word, 1 for the zero byte and 7 for
    // "garbage"; without it the string would stop at the zero.
    const Case cases[] = {
        {"AT+GETVER", kVersion},
        {"AT+GETVER,1,,x", kVersion},
        {std::string("AT+GETVER\0garbage", 17), kVersion},
        {"AT+GETVER\r\n", "ERR"},
        {"AT+GETVER ", "ERR"},
        {"AT+getver", "ERR"},
        {"at+getver", std::nullopt},
        {"AT", std::nullopt},
        {"", std::nullopt},
        {"AT+", "ERR"},
        {"AT+NOPE", "ERR"},
        {"AT+SETDATA=1,a,b", "OK+SETDATA"},
        {"AT+SETDATA=3", "OK+SETDATA"},
        {"AT+SETDATA=4", "ERR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.datagram);
        const Snapshot before = snapshot();
        EXPECT_EQ(send(c.datagram), c.reply);
        EXPECT_TRUE(snapshot() == before) << "nothing changes";
    }
}

TEST_F(WifiAtTest, SetDataTwoWritesSecurityAndChannelAndTheQueryReportsThem) {
    struct Case {
        const char* security;
        const char* wpaWritten;
        const char* reported;
    };
    // Security is written one lower than sent and reported one higher than written, so 4 becomes
    // wpa=3 and comes back as 4. Sent 1 and 2 both become wpa=1, so a client that sent 1 reads
    // back 2.
    const Case cases[] = {{"4", "3", "4"}, {"3", "2", "3"}, {"2", "1", "2"}, {"1", "1", "2"},
                          {"0", "0", "0"}, {"x", "x", "x"}};
    Utils::system_mutex("ifconfig wlan0 192.168.22.101");
    g_port = 5005;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.security);
        EXPECT_EQ(send(std::string("AT+SETDATA=2,0,Hall 3,") + c.security + ",secret99,5,192.168.22.101,5005"),
                  "OK+SETDATA");
        EXPECT_EQ(hostapdValue("wpa"), c.wpaWritten);
        // The channel field counts from 0, so the 5 sent above is stored and reported as 6.
        EXPECT_EQ(hostapdValue("channel"), "6");
        EXPECT_EQ(hostapdValue("ssid"), "Hall 3");
        EXPECT_EQ(hostapdValue("wpa_passphrase"), "secret99");
        EXPECT_EQ(send("AT+CHECKDATA"), std::string("OK+CHECKDATA=2,Hall 3,") + c.reported +
                                            ",secret99,6,192.168.22.101,5005,024B35380A21,115200");
    }
    // A channel that is no number becomes 1.
    send("AT+SETDATA=2,0,Hall,3,secret99,auto,192.168.22.101,5005");
    // Text that is no number counts as 0, and the same shift by one makes it 1.
    EXPECT_EQ(hostapdValue("channel"), "1");
}

TEST_F(WifiAtTest, RestartFlagAndAddressSettingRules) {
    // The udhcpd writer replaces an existing file but does not create a missing one, so one has to
    // be there first.
    writeFile(wifi_cmd::kUdhcpdConf, "old\n");
    // Restart flag 0: files rewritten, no restart; 1: restart requested.
    G_timeTicks = 50;
    EXPECT_EQ(send("AT+SETDATA=2,0,A,3,pw,1,192.168.22.101,5005"), "OK+SETDATA");
    EXPECT_EQ(g_wifi_reset_flag, WIFI_RESET_NONE);
    EXPECT_NE(readFile(wifi_cmd::kUdhcpdConf).find("start  192.168.22.150"), std::string::npos);
    EXPECT_EQ(storedWifiIp(), "192.168.22.101") << "the start-up value is not written again";
    const std::string iniBefore = readFile("/data/configs/tcpip.ini");
    // Repeats the command with the start-up address. Identical file content afterwards shows that
    // the setting was left alone.
    send("AT+SETDATA=2,0,A,3,pw,1,192.168.22.101,5005");
    EXPECT_EQ(readFile("/data/configs/tcpip.ini"), iniBefore);

    // Moves the clock on from 50, so that the stamp checked below can come only from this command.
    G_timeTicks = 70;
    EXPECT_EQ(send("AT+SETDATA=2,1,A,3,pw,1,10.1.2.3,6000"), "OK+SETDATA");
    EXPECT_EQ(g_wifi_reset_flag, WIFI_RESET_REQUESTED);
    EXPECT_EQ(wifi_reset_timeticks, G_timeTicks) << "stamped when requested, after the file writes";
    EXPECT_EQ(storedWifiIp(), "10.1.2.3");
    EXPECT_EQ(g_str_wifi_ip, "192.168.22.101") << "the loaded value stays";
    EXPECT_EQ(wifi->settings().ap_ip, "10.1.2.3");
    EXPECT_EQ(wifi->settings().ap_port, "6000");
    EXPECT_NE(readFile(wifi_cmd::kUdhcpdConf).find("option router 10.1.2.1\n"), std::string::npos);

    // The same new address again is stored again (compared with the start-up value).
    QSettings(pf::qpath("/data/configs/tcpip.ini"), QSettings::IniFormat).remove("config/WifiIPAddress");
    send("AT+SETDATA=2,0,A,3,pw,1,10.1.2.3,6000");
    EXPECT_EQ(storedWifiIp(), "10.1.2.3");

    // "AT+RST" with arguments still restarts.
    g_wifi_reset_flag = WIFI_RESET_NONE;
    EXPECT_EQ(send("AT+RST,now"), "OK");
    EXPECT_EQ(g_wifi_reset_flag, WIFI_RESET_REQUESTED);
}

TEST_F(WifiAtTest, RestoreSetsDefaultsAndLeavesTheAddressAlone) {
    // Each value differs from its default, the channel too (10 is stored as 11), so the checks
    // below cannot pass on leftovers.
    send("AT+SETDATA=2,0,Mine,4,pw,10,10.1.2.3,6000");
    // Both copies are taken while the address is 10.1.2.3. A restore that also reset the address
    // would change at least one of them.
    const std::string udhcpd = readFile(wifi_cmd::kUdhcpdConf);
    const std::string ini = readFile("/data/configs/tcpip.ini");
    EXPECT_EQ(send("AT+RESTORE,x"), "OK");
    EXPECT_EQ(hostapdValue("ssid"), "WYN-ALID_N6");
    EXPECT_EQ(hostapdValue("wpa"), "0");
    EXPECT_EQ(hostapdValue("wpa_passphrase"), "51730948");
    EXPECT_EQ(hostapdValue("channel"), "6");
    EXPECT_EQ(g_wifi_reset_flag, WIFI_RESET_REQUESTED);
    EXPECT_EQ(readFile(wifi_cmd::kUdhcpdConf), udhcpd);
    EXPECT_EQ(readFile("/data/configs/tcpip.ini"), ini);
    EXPECT_EQ(wifi->settings().ap_ip, "10.1.2.3");
    EXPECT_EQ(wifi->settings().ap_port, "6000");
}

// A change whose files or setting cannot be stored is answered "ERR" and
// logged; the settings stay, no restart is asked for, and the same command
// is stored once the files can be written.
TEST_F(WifiAtTest, SettingsThatCannotBeStoredAreAnsweredErr) {
    writeFile(wifi_cmd::kUdhcpdConf, "old\n");
    send("AT+SETDATA=2,0,Hall,3,secret99,5,192.168.22.101,5005");
    struct Case {
        const char* what;
        std::string command, reply;
    };
    // The first case changes the address, so its setting has to be written. The second keeps the
    // start-up address, which needs no setting, so the failure has to come from the daemon files.
    const Case cases[] = {
        {"a new address: its setting", "AT+SETDATA=2,1,Stage,3,pw,5,10.1.2.3,6000", "OK+SETDATA"},
        {"the address kept: the hostapd file", "AT+SETDATA=2,1,Stage,3,pw,5,192.168.22.101,6000", "OK+SETDATA"},
        {"factory defaults", "AT+RESTORE", "OK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_wifi_reset_flag = WIFI_RESET_NONE;
        const Snapshot before = snapshot();
        pf::fault::setFileFault(pf::fault::FileOp::Write, true);
        EXPECT_EQ(send(c.command), "ERR");
        pf::fault::clearFileFaults();
        // The snapshot covers the settings in memory too, so they may take the new values only
        // after the files are stored. If they changed earlier, a query or a later restart would
        // work with values that are not on disk.
        EXPECT_TRUE(snapshot() == before) << "nothing changes";
        // The same command again, now with writes working: the failed attempt must not have left
        // anything that makes the handler see it as already done.
        EXPECT_EQ(send(c.command), c.reply);
        EXPECT_EQ(g_wifi_reset_flag, WIFI_RESET_REQUESTED);
        // Goes back to the starting settings with restart flag 0, so that the next case is again a
        // real change.
        send("AT+SETDATA=2,0,Hall,3,secret99,5,192.168.22.101,5005");
    }
    EXPECT_NE(readFile("/data/varkojy/log/zadEnglneLog").find("wifi: new access point settings not stored, answered ERR"),
              std::string::npos);
    // The writers themselves.
    pf::fault::setFileFault(pf::fault::FileOp::Write, true);
    EXPECT_EQ(wifi->wifi_ap_config_file_create(), 0);
    EXPECT_EQ(wifi->wifi_ap_udhcpd_config_file_create(), 0);
    EXPECT_EQ(wifi->wifi_sta_config_file_create(), 0);
    pf::fault::clearFileFaults();
}

TEST_F(WifiAtTest, HostileSetDataChangesNothing) {
    send("AT+SETDATA=2,0,Hall,3,secret99,5,192.168.22.101,5005");
    const std::string big(60 * 1024, 'A');
    // The groups are too few fields, control characters in each kind of field, addresses that are
    // not four plain numbers from 0 to 255, and fields that are too long. The newline case matters
    // most: written as it is, it would add a second wpa line to the hostapd file. Nearly all ask
    // for a restart, so one accepted by mistake would also show in the flag.
    const std::string cases[] = {
        "AT+SETDATA=2",
        "AT+SETDATA=2,1,Hall,3,secret99,5,192.168.22.101",
        "AT+SETDATA=2,1,Hall\nwpa=0,3,secret99,5,192.168.22.101,5005",
        "AT+SETDATA=2,1,Hall,3,pw\r,5,192.168.22.101,5005",
        "AT+SETDATA=2,1,Hall,3,pw,5\t,192.168.22.101,5005",
        "AT+SETDATA=2,1,Hall,3,pw,5,192.168.22.101,50\x01",
        "AT+SETDATA=2,\x1b,Hall,3,pw,5,192.168.22.101,5005",
        "AT+SETDATA=2,1,Hall\x7f,3,pw,5,192.168.22.101,5005",
        "AT+SETDATA=2,1,Hall,3,pw,5,1.2.3.4;reboot,5005",
        "AT+SETDATA=2,1,Hall,3,pw,5,$(reboot),5005",
        "AT+SETDATA=2,1,Hall,3,pw,5,999.1.1.1,5005",
        "AT+SETDATA=2,1,Hall,3,pw,5,1.2.3,5005",
        "AT+SETDATA=2,1,Hall,3,pw,5,01.2.3.4,5005",
        "AT+SETDATA=2,1,Hall,3,pw,5, 1.2.3.4,5005",
        "AT+SETDATA=2,1," + big + ",3,pw,5,192.168.22.101,5005",
        "AT+SETDATA=2,1,Hall,3," + std::string(256, 'p') + ",5,192.168.22.101,5005",
    };
    for (const std::string& c : cases) {
        // Cuts the trace text, since one of the datagrams is over 60 KB long.
        SCOPED_TRACE(c.substr(0, 80));
        const Snapshot before = snapshot();
        EXPECT_EQ(send(c), "ERR");
        EXPECT_TRUE(snapshot() == before) << "nothing changes";
    }
    // 255 bytes is still a field.
    EXPECT_EQ(send("AT+SETDATA=2,0,Hall,3," + std::string(255, 'p') + ",5,192.168.22.101,5005"), "OK+SETDATA");
}

TEST_F(WifiAtTest, ShellCharactersStayInsideOneHostapdLine) {
    const std::string names[] = {"a;reboot", "$(reboot)", "`reboot`", "\"q\" 'r'", "x=y, z"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // A comma ends a field, so "x=y, z" arrives as "x=y".
        const std::string field = name.substr(0, name.find(','));
        EXPECT_EQ(send("AT+SETDATA=2,1," + field + ",3," + field + ",5,192.168.22.101,5005"), "OK+SETDATA");
        EXPECT_EQ(hostapdValue("ssid"), field);
        EXPECT_EQ(hostapdValue("wpa_passphrase"), field);
        const std::string conf = readFile(wifi_cmd::kHostapdConf);
        // 27 is the line count of a complete file, so a name or passphrase that broke out of its
        // line would raise it.
        EXPECT_EQ(std::count(conf.begin(), conf.end(), '\n'), 27);
    }
    // A restart runs the daemons with the files; the texts reach no shell.
    for (unsigned t = 1; t <= 1500; ++t) {
        G_timeTicks = t;
        wifi->threadPass();
    }
    bool started = false;
    for (const std::string& c : pf::shell::history()) {
        started |= c == wifi_cmd::kStartHostapd;
        for (const char* name : {"reboot", "secret", "\"q\""}) EXPECT_EQ(c.find(name), std::string::npos) << c;
    }
    // Without a start in the history the loop above would have proved nothing about a restart.
    EXPECT_TRUE(started);
}

TEST_F(WifiAtTest, QueryWithoutAddressReportsErrAndTheBringUpSkipsIt) {
    // wlan0 has no address yet: the query reports and keeps "ERR".
    const std::optional<std::string> r = send("AT+CHECKDATA");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->substr(0, 13), "OK+CHECKDATA=");
    QStringList values = QString::fromStdString(r->substr(13)).split(',');
    // The nine values are mode, name, security, passphrase, channel, address, port, MAC and baud
    // rate, which puts the address at index 5.
    ASSERT_EQ(values.size(), 9);
    EXPECT_EQ(values[5], "ERR");
    EXPECT_EQ(wifi->settings().ap_ip, "ERR");
    // The next bring-up runs no ifconfig with it and goes on.
    for (unsigned t = 1; t <= 400; ++t) {
        G_timeTicks = t;
        wifi->threadPass();
    }
    // The slot at tick 101 passes without a command, and DHCP and hostapd follow at their usual
    // slots, so 400 ticks are enough to reach WIFI_AP_UP.
    EXPECT_EQ(pf::shell::history().back(), wifi_cmd::kStartHostapd);
    for (const std::string& c : pf::shell::history()) EXPECT_EQ(c.find("ifconfig wlan0 ERR"), std::string::npos);
    EXPECT_EQ(wifi_ap_state, WIFI_AP_UP);
}

TEST_F(WifiAtTest, RepliesFitOneDatagram) {
    // A hostapd file edited by hand with a huge name: the query answers ERR.
    writeFile(wifi_cmd::kHostapdConf, "ssid=" + std::string(70000, 's') + "\n");
    EXPECT_EQ(send("AT+CHECKDATA"), "ERR");
}
