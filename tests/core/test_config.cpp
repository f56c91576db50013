// The configuration store: INI defaults and repairs, the device identifier
// from the SoC registers, the parameter file's creation, the application-path
// check and the network settings.
#include <QSettings>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <random>
#include <thread>

#include "core/file_store.h"
#include "core/utils.h"
#include "param_support.h"
#include "platform/qpath.h"

namespace {

// Reads the key through a QSettings of its own, so the tests compare what the file holds and not
// what ConfigEngine keeps in memory. A missing key gives an empty string.
QString iniValue(const char* file, const char* key) {
    QSettings s(pf::qpath(QString::fromLatin1(file)), QSettings::IniFormat);
    return s.value(QString::fromLatin1(key)).toString();
}

}  // namespace

// No tcpip.ini exists at this point, so the values checked in the file, in the globals and in the
// store come from the defaults alone.
TEST_F(ParamTest, FirstStartWritesEverySettingWithItsDefault) {
    ConfigEngine* cfg = ConfigEngine::pInstance();
    const struct { const char* key; const char* value; } keys[] = {
        {"config/TcpPort", "5005"},
        {"config/UdpPort", "5008"},
        {"config/IPAddress", "192.168.1.199"},
        {"config/SubNetMask", "255.255.255.0"},
        {"config/GateWay", "192.168.1.1"},
        {"config/MAC", "FF:FF:FF:FF:FF:FF"},
        {"config/Barcode", " "},
        {"config/WifiIPAddress", "192.168.22.101"},
        {"config/EDIDCheck", "Once"},
        {"config/SourceCheck", "255"},
        {"config/ImageLayoutPassword", "No"},
    };
    for (auto& k : keys) EXPECT_EQ(iniValue("/data/configs/tcpip.ini", k.key), QString::fromUtf8(k.value)) << k.key;
    EXPECT_EQ(g_port, 5005u);
    EXPECT_EQ(g_int_tcp_port, 5005u);
    EXPECT_EQ(g_check_source, 255);
    EXPECT_EQ(g_str_ip, "192.168.1.199");
    EXPECT_EQ(g_srt_mask, "255.255.255.0");
    EXPECT_EQ(g_str_gateway, "192.168.1.1");
    EXPECT_EQ(g_str_barcode, " ");
    EXPECT_EQ(g_check_edid, "Once");
    EXPECT_EQ(g_imagelayoutpassword, "No");
    EXPECT_EQ(cfg->read_config_variant(ConfigItem::UdpPort).toInt(), 5008);
    EXPECT_EQ(count(pf::shell::history(), "chattr +S /data/configs/tcpip.ini"), 1u);
}

TEST_F(ParamTest, StoredSettingsWinAndBadOnesAreRepaired) {
    // Three kinds of entry are mixed: valid ones (TcpPort, GateWay, EDIDCheck), an empty one
    // (IPAddress) and one of the wrong type (SourceCheck). Only the last two may be replaced.
    writeFile("/data/configs/tcpip.ini",
              "[config]\nTcpPort=6000\nIPAddress=\nGateWay=10.0.0.1\nSourceCheck=abc\nEDIDCheck=Always\n");
    ConfigEngine::pInstance();
    EXPECT_EQ(g_port, 6000u);
    EXPECT_EQ(g_str_ip, "192.168.1.199");
    EXPECT_EQ(g_str_gateway, "10.0.0.1");
    EXPECT_EQ(g_check_source, 255);
    EXPECT_EQ(g_check_edid, "Always");
    // A repair goes back to the file as well as to the globals, while the valid port beside it
    // keeps its stored value.
    EXPECT_EQ(iniValue("/data/configs/tcpip.ini", "config/IPAddress"), "192.168.1.199");
    EXPECT_EQ(iniValue("/data/configs/tcpip.ini", "config/SourceCheck"), "255");
    EXPECT_EQ(iniValue("/data/configs/tcpip.ini", "config/TcpPort"), "6000");
}

TEST_F(ParamTest, SettingsThatDoNotParseGetTheirDefaultAndALogLine) {
    // The bad values are near misses: an address of five parts, a MAC of five bytes, a mask of
    // three parts and a word for the port. GateWay and WifiIPAddress are valid and must survive
    // next to them.
    writeFile("/data/configs/tcpip.ini", "[config]\nIPAddress=999.1.1.1.1\nMAC=00:11:22:33:44\nGateWay=10.0.0.1\n"
                                         "SubNetMask=255.255.0\nWifiIPAddress=192.168.22.7\nTcpPort=port\n");
    ConfigEngine::pInstance();
    EXPECT_EQ(g_str_ip, "192.168.1.199");
    EXPECT_EQ(g_srt_mask, "255.255.255.0");
    EXPECT_EQ(g_str_gateway, "10.0.0.1");
    EXPECT_EQ(g_str_wifi_ip, "192.168.22.7");
    EXPECT_EQ(g_port, 5005u);
    const struct { const char* key; const char* value; } stored[] = {
        {"config/IPAddress", "192.168.1.199"}, {"config/MAC", "FF:FF:FF:FF:FF:FF"},
        {"config/SubNetMask", "255.255.255.0"}, {"config/GateWay", "10.0.0.1"},
        {"config/WifiIPAddress", "192.168.22.7"}, {"config/TcpPort", "5005"},
    };
    for (auto& k : stored) EXPECT_EQ(iniValue("/data/configs/tcpip.ini", k.key), QString::fromUtf8(k.value)) << k.key;
    const std::string log = readFile("/data/varkojy/log/zadEnglneLog");
    for (const char* bad : {"config/IPAddress \"999.1.1.1.1\" is not valid", "config/MAC \"00:11:22:33:44\" is not valid",
                            "config/SubNetMask \"255.255.0\" is not valid", "config/TcpPort \"port\" is not valid"})
        EXPECT_NE(log.find(bad), std::string::npos) << bad;
    // Valid entries must leave no log line, so the log names just the settings that were replaced.
    EXPECT_EQ(log.find("config/GateWay"), std::string::npos);
    EXPECT_EQ(log.find("config/WifiIPAddress"), std::string::npos);
}

TEST_F(ParamTest, ATcpPortOutsideOneTo65535GetsTheDefaultAndALogLine) {
    // The rows sit on both edges of the range: 0 and 65536 are refused, 1 and 65535 are kept.
    const struct {
        const char* stored;
        unsigned port;
    } cases[] = {{"0", 5005}, {"99999999", 5005}, {"65536", 5005}, {"-1", 5005}, {"1", 1}, {"65535", 65535}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // Drops the ConfigEngine of the previous row; otherwise pInstance() would hand back that
        // object and the new file would not be read.
        resetModel();
        writeFile("/data/configs/tcpip.ini", std::string("[config]\nTcpPort=") + c.stored + "\n");
        // Emptied so that the search below sees only the lines of this row.
        writeFile("/data/varkojy/log/zadEnglneLog", "");
        ConfigEngine::pInstance();
        EXPECT_EQ(g_port, c.port);
        EXPECT_EQ(g_int_tcp_port, c.port);
        EXPECT_EQ(iniValue("/data/configs/tcpip.ini", "config/TcpPort"), QString::number(c.port));
        const bool logged = readFile("/data/varkojy/log/zadEnglneLog").find(
                                std::string("config/TcpPort \"") + c.stored + "\" is not valid, the default \"5005\" is used") !=
                            std::string::npos;
        // A result of 5005 doubles as the sign that the stored text was refused. This holds only
        // while no row stores a valid 5005 itself.
        EXPECT_EQ(logged, c.port == 5005);
    }
}

// The numbers of tcpip.ini are decimal, as the settings are written: a
// leading zero is no octal prefix. Per stored text: the value used, whether
// the start logs it as not valid, and what the next store writes back.
TEST_F(ParamTest, NumericSettingsAreReadAsDecimal) {
    // The value in use and the value written back are separate columns because they can differ:
    // SourceCheck 0319 is used as 63 (319 - 256), yet the file gets 319.
    struct Case {
        ConfigItem::ConfigName item;
        const char* key;
        const char* stored;   // as it stands in the file
        int used;
        bool logged;
        const char* written;
    };
    // "010" must give 10 and not the octal 8, and "065536" is still over the limit once its zero
    // is dropped. The quoted " 06001" keeps its leading blank through the INI reader, which trims
    // only unquoted values, so the number parsing has to accept the blank itself.
    const Case cases[] = {
        {ConfigItem::TcpPort, "TcpPort", "05005", 5005, false, "5005"},
        {ConfigItem::TcpPort, "TcpPort", "010", 10, false, "10"},
        {ConfigItem::TcpPort, "TcpPort", " 6000 ", 6000, false, "6000"},
        {ConfigItem::TcpPort, "TcpPort", "\" 06001\"", 6001, false, "6001"},
        {ConfigItem::TcpPort, "TcpPort", "+6002", 6002, false, "6002"},
        {ConfigItem::TcpPort, "TcpPort", "065535", 65535, false, "65535"},
        {ConfigItem::TcpPort, "TcpPort", "065536", 5005, true, "5005"},
        {ConfigItem::TcpPort, "TcpPort", "00", 5005, true, "5005"},
        {ConfigItem::TcpPort, "TcpPort", "0x138D", 5005, true, "5005"},
        {ConfigItem::TcpPort, "TcpPort", "60 00", 5005, true, "5005"},
        {ConfigItem::TcpPort, "TcpPort", "6000abc", 5005, true, "5005"},
        {ConfigItem::TcpPort, "TcpPort", "5,005", 5005, true, "5005"},
        {ConfigItem::TcpPort, "TcpPort", "5005.0", 5005, true, "5005"},
        {ConfigItem::UdpPort, "UdpPort", "05008", 5008, false, "5008"},
        {ConfigItem::UdpPort, "UdpPort", "011", 11, false, "11"},
        {ConfigItem::UdpPort, "UdpPort", "0", 5008, true, "5008"},
        {ConfigItem::UdpPort, "UdpPort", "70000", 5008, true, "5008"},
        {ConfigItem::UdpPort, "UdpPort", "udp", 5008, true, "5008"},
        {ConfigItem::SourceCheck, "SourceCheck", "0255", 255, false, "255"},
        {ConfigItem::SourceCheck, "SourceCheck", "077", 77, false, "77"},
        {ConfigItem::SourceCheck, "SourceCheck", " 63", 63, false, "63"},
        {ConfigItem::SourceCheck, "SourceCheck", "0319", 319 & 0xFF, false, "319"},   // the mask keeps 8 bits
        {ConfigItem::SourceCheck, "SourceCheck", "0x3F", 255, true, "255"},
        {ConfigItem::SourceCheck, "SourceCheck", "all", 255, true, "255"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.stored);
        resetModel();
        writeFile("/data/configs/tcpip.ini", std::string("[config]\n") + c.key + "=" + c.stored + "\n");
        writeFile("/data/varkojy/log/zadEnglneLog", "");
        ConfigEngine* cfg = ConfigEngine::pInstance();
        // TcpPort and SourceCheck are checked in the globals that the start loads from them.
        // UdpPort takes the default branch and is read from the store.
        switch (c.item) {
        case ConfigItem::TcpPort:
            EXPECT_EQ(g_port, unsigned(c.used)) << "the port listened on";
            EXPECT_EQ(g_int_tcp_port, unsigned(c.used));
            break;
        case ConfigItem::SourceCheck:
            EXPECT_EQ(g_check_source, c.used);
            break;
        default:
            EXPECT_EQ(cfg->read_config_variant(c.item).toInt(), c.used);
            break;
        }
        const std::string log = readFile("/data/varkojy/log/zadEnglneLog");
        // The search text ends with the opening quote of the logged value, so it matches the "is
        // not valid" line of this key and not just any mention of the key.
        EXPECT_EQ(log.find(std::string("config/") + c.key + " \"") != std::string::npos, c.logged) << log;
        // Another setting stored: the whole file is written from the values.
        ASSERT_TRUE(cfg->write_config_variant(ConfigItem::Barcode, QStringLiteral("B1")));
        // Storing Barcode rewrites the other settings too, from their parsed values. That is how
        // "05005" becomes "5005" in the file without the port ever being set.
        EXPECT_EQ(iniValue("/data/configs/tcpip.ini", (std::string("config/") + c.key).c_str()).toStdString(),
                  c.written);
        // Stands in for a restart: the store is dropped and built again from the file just
        // written.
        resetModel();
        ConfigEngine::pInstance();
        // The store returns the unmasked number, so the 0319 row reads back as 319 here although
        // g_check_source held 63.
        EXPECT_EQ(ConfigEngine::p_config->read_config_variant(c.item).toInt(), QString::fromLatin1(c.written).toInt())
            << "read again after the restart";
    }
}

TEST_F(ParamTest, ADamagedSettingsFileIsRewrittenWithValidValuesOnly) {
    // A fixed seed gives the same junk in each run, so a failure can be repeated.
    std::mt19937 random(26);
    std::string junk(4000, '\0');
    for (char& c : junk) c = static_cast<char>(random());
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"random bytes", junk},
        {"keys of no setting", "[config]\nIPAddress=10.0.0.9\nJunk=1\n[other]\nx=1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        resetModel();
        writeFile("/data/configs/tcpip.ini", c.second);
        ConfigEngine::pInstance();
        QSettings s(pf::qpath(QStringLiteral("/data/configs/tcpip.ini")), QSettings::IniFormat);
        EXPECT_EQ(s.status(), QSettings::NoError);
        // The key list has to match exactly: missing settings are added, and Junk and other/x must
        // be gone. The sort is case-sensitive, which puts IPAddress before ImageLayoutPassword.
        QStringList keys = s.allKeys();
        keys.sort();
        EXPECT_EQ(keys, QStringList({"config/Barcode", "config/EDIDCheck", "config/GateWay", "config/IPAddress",
                                     "config/ImageLayoutPassword", "config/MAC", "config/SourceCheck",
                                     "config/SubNetMask", "config/TcpPort", "config/UdpPort",
                                     "config/WifiIPAddress"}));
    }
    // The file still holds the result of the last row, so this shows that the valid address
    // survived the removal of the unknown keys around it.
    EXPECT_EQ(iniValue("/data/configs/tcpip.ini", "config/IPAddress"), "10.0.0.9");
}

TEST_F(ParamTest, SourceCheckIsTruncatedToEightBits) {
    writeFile("/data/configs/tcpip.ini", "[config]\nSourceCheck=319\n");
    ConfigEngine::pInstance();
    // 319 is 0x13F; its low eight bits are 0x3F, or 63.
    EXPECT_EQ(g_check_source, 319 & 0xFF);
}

TEST_F(ParamTest, WrittenSettingsReachTheFileAtOnce) {
    ConfigEngine* cfg = ConfigEngine::pInstance();
    cfg->write_config_variant(ConfigItem::IPAddress, QStringLiteral("10.1.2.3"));
    // Passed as a number and stored as decimal text, so 0x3F is found in the file as "63".
    cfg->write_config_variant(ConfigItem::SourceCheck, 0x3F);
    EXPECT_EQ(iniValue("/data/configs/tcpip.ini", "config/IPAddress"), "10.1.2.3");
    EXPECT_EQ(iniValue("/data/configs/tcpip.ini", "config/SourceCheck"), "63");
    EXPECT_EQ(cfg->read_config_variant(ConfigItem::IPAddress).toString(), "10.1.2.3");
    EXPECT_EQ(g_str_ip, "192.168.1.199");   // globals follow only a reload
    // This call reloads more than the address: g_check_source follows the store here too.
    Utils::getIPAddress();
    EXPECT_EQ(g_str_ip, "10.1.2.3");
    EXPECT_EQ(g_check_source, 0x3F);

    // An item is found with or without the "config/" prefix, but the case must match: "Gateway"
    // below is not "GateWay".
    EXPECT_EQ(cfg->strToItem("GateWay"), ConfigItem::GateWay);
    EXPECT_EQ(cfg->strToItem("config/GateWay"), ConfigItem::GateWay);
    EXPECT_TRUE(cfg->containsItemStr("MAC"));
    EXPECT_FALSE(cfg->containsItemStr("Gateway"));
    ASSERT_NE(cfg->getConfigItem("Barcode"), nullptr);
    EXPECT_EQ(cfg->getConfigItem("Barcode")->name, ConfigItem::Barcode);
    EXPECT_EQ(cfg->getConfigItem("nothing"), nullptr);
}

TEST_F(ParamTest, DeviceIdentifierFromTheSocRegisters) {
    struct Case {
        uint16_t a, b, c;
        const char* pid;
    };
    // Each row gives three 16-bit register values and the 32 hex digits expected from them. The
    // digits are followed by a terminator, so g_pid needs at least 33 bytes.
    const Case cases[] = {
        {0x0000, 0x0000, 0x0000, "00000000000000000000000000000000"},
        {0x000F, 0x0000, 0x0000, "0000000000000000000170000000500f"},
        {0x5A3C, 0x1E97, 0xB460, "51b96040a7e3300a3101725291518c5c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pid);
        resetModel();
        // Bit 8 starts out set together with the eight bits below it, so the test can tell
        // clearing that one bit (0x1FF to 0xFF) from overwriting the register.
        board().mem->setReg16(0x400C, 0x01FF);
        board().mem->setReg16(0x4058, c.a);
        board().mem->setReg16(0x405C, c.b);
        board().mem->setReg16(0x4060, c.c);
        // Cleared after the registers are set up, so the count below covers only the accesses made
        // by the start.
        pf::trace::clear();
        ConfigEngine::pInstance();
        EXPECT_EQ(std::string(g_pid, 32), c.pid);
        EXPECT_EQ(g_pid[32], '\0');
        EXPECT_EQ(board().mem->reg16(0x400C), 0x00FF);   // bit 8 cleared, the rest kept
        EXPECT_EQ(count(trace(), "/dev/mem w 400c ff"), 1u);
    }
}

TEST_F(ParamTest, UnreadableIdentifierEndsTheStartUpWork) {
    // With the memory device absent the identifier cannot be read, and the start stops there. The
    // settings are still available, since the store answers with its default port afterwards.
    board().mem->faults.absent = true;
    // A marker no default would produce: had the network globals been loaded, the port would be
    // 5005.
    g_port = 1;
    ConfigEngine* cfg = ConfigEngine::pInstance();
    EXPECT_EQ(std::string(g_pid), "");
    EXPECT_EQ(g_port, 1u);                                // network globals not loaded
    EXPECT_FALSE(exists("/data/ram_device_info"));         // nor the parameter file created
    EXPECT_EQ(cfg->read_config_variant(ConfigItem::TcpPort).toInt(), 5005);   // the settings are there
    // resetModel() does not touch g_port, so the marker is taken back by hand to keep it out of
    // later tests.
    g_port = 5005;
}

TEST_F(ParamTest, ApplicationPathCheck) {
    struct Case {
        const char* file;   // nullptr: no file
        uint8_t status;
    };
    // The status is 1 only if section app-1 holds the path with its "-platform linuxfb" arguments.
    // The third row has the full path, but under app-2.
    const Case cases[] = {
        {"[app-1]\napp_path=/data/app/qevK58N -platform linuxfb\napp_name=qevK58N\n", 1},
        {"[app-1]\napp_path=/data/app/qevK58N\n", 0},
        {"[app-2]\napp_path=/data/app/qevK58N -platform linuxfb\n", 0},
        {nullptr, 0},
    };
    for (const Case& c : cases) {
        resetModel();
        // Removes the file of the previous row, as the last row needs it to be missing.
        std::filesystem::remove(host("/data/configs/led_load_config.ini"));
        if (c.file) writeFile("/data/configs/led_load_config.ini", c.file);
        // 7 is neither of the expected results, so a match proves that the start itself set the
        // status. It has to follow resetModel(), which puts 0 there.
        g_update_status = 7;
        ConfigEngine::pInstance();
        EXPECT_EQ(g_update_status, c.status) << (c.file ? c.file : "(no file)");
    }
}

TEST_F(ParamTest, StartUpCreatesTheParameterFileOnlyWhenMissing) {
    // Leftovers in the log list and its counter, to show that creating the parameter file also
    // empties both.
    factoryage_log << QStringLiteral("old record");
    factoryage_log_num = 3;
    ConfigEngine::pInstance();
    EXPECT_EQ(readFile("/data/ram_device_info").size(), 4096u);
    EXPECT_TRUE(factoryage_log.isEmpty());
    EXPECT_EQ(factoryage_log_num, 0u);

    // Four bytes are far from the 4096 of a fresh file, yet the start leaves them alone: it looks
    // at whether the file exists, not at its size.
    writeFile("/data/ram_device_info", "keep");
    resetModel();
    ConfigEngine::pInstance();
    EXPECT_EQ(readFile("/data/ram_device_info"), "keep");
}

TEST_F(ParamTest, EthernetSettingsAreApplied) {
    ConfigEngine::pInstance();
    ConfigEngine::p_config->write_config_variant(ConfigItem::IPAddress, QStringLiteral("10.0.0.7"));
    // Drops the commands of the start, such as the chattr on tcpip.ini, so that the history holds
    // only what initIPAddress() runs.
    pf::shell::clearHistory();
    EXPECT_EQ(Utils::initIPAddress(), 0);
    const std::vector<std::string> expected = {
        "ifconfig eth0 &>/dev/null",
        "route del default wlan0",
        "ifconfig eth0 10.0.0.7 netmask 255.255.255.0",
        "route add -host 192.168.1.1 dev eth0",
        "route add default gw 192.168.1.1 metric 100",
        "route add -host 255.255.255.255 eth0",
        "route del 255.255.255.255 wlan1",
    };
    // The whole list is compared, so an added, missing or reordered command fails the test. The
    // address is the newly stored one, which means that initIPAddress() reloads the globals before
    // it uses them.
    EXPECT_EQ(pf::shell::history(), expected);
    EXPECT_EQ(g_str_ip, "10.0.0.7");
}

TEST_F(ParamTest, MissingConfigFolderStillStarts) {
    // Guards the premise: if the fixture ever created this folder, the test would pass without
    // testing anything.
    ASSERT_FALSE(exists("/data/configs"));
    ConfigEngine::pInstance();
    QevRamPara* p = QevRamPara::pInstance();
    // A default word of the parameter image, showing that the image loads as well as the settings.
    EXPECT_EQ(p->word(0x562), 1920);
    EXPECT_EQ(iniValue("/data/configs/tcpip.ini", "config/TcpPort"), "5005");
}

TEST_F(ParamTest, ASettingThatCannotBeStoredKeepsItsOldValue) {
    ConfigEngine* cfg = ConfigEngine::pInstance();
    const std::string before = readFile("/data/configs/tcpip.ini");

    pf::fault::setFileFault(pf::fault::FileOp::Write, true);
    // Two settings in one call form a single store: if it fails, both must keep their old values
    // in memory and in the file.
    const bool stored = cfg->write_config_variants({{ConfigItem::IPAddress, QStringLiteral("10.9.9.9")},
                                                    {ConfigItem::TcpPort, 6001}});
    pf::fault::clearFileFaults();
    EXPECT_FALSE(stored);
    EXPECT_EQ(cfg->read_config_variant(ConfigItem::IPAddress).toString(), "192.168.1.199");
    EXPECT_EQ(cfg->read_config_variant(ConfigItem::TcpPort).toInt(), 5005);
    EXPECT_EQ(readFile("/data/configs/tcpip.ini"), before);
    const std::string log = readFile("/data/varkojy/log/zadEnglneLog");
    EXPECT_NE(log.find("config/IPAddress, config/TcpPort not stored"), std::string::npos) << log;
    std::vector<std::string> left;
    pf::listDir("/data/configs", &left);
    // The listing must hold the settings file alone, so a failed store has to clean up after
    // itself.
    EXPECT_EQ(left, std::vector<std::string>{"tcpip.ini"}) << "no temporary stays behind";

    // Writable again: both reach the file together, the other settings stay.
    EXPECT_TRUE(cfg->write_config_variants({{ConfigItem::IPAddress, QStringLiteral("10.9.9.9")},
                                            {ConfigItem::TcpPort, 6001}}));
    EXPECT_EQ(iniValue("/data/configs/tcpip.ini", "config/IPAddress"), "10.9.9.9");
    EXPECT_EQ(iniValue("/data/configs/tcpip.ini", "config/TcpPort"), "6001");
    EXPECT_EQ(iniValue("/data/configs/tcpip.ini", "config/WifiIPAddress"), "192.168.22.101");
    EXPECT_EQ(cfg->read_config_variant(ConfigItem::TcpPort).toInt(), 6001);
}

// A setting is read while another thread's write waits for its file's sync
// (held here): the read answers at once, with the value the file held.
TEST_F(ParamTest, AReadDoesNotWaitForAWritesStore) {
    ConfigEngine* cfg = ConfigEngine::pInstance();
    std::mutex m;
    std::condition_variable cv;
    bool syncing = false, release = false;
    // The hook runs in the writing thread and blocks it at the sync. cv.wait() gives up m while it
    // sleeps, which lets the test thread see syncing and later set release. Other file operations
    // pass straight through.
    pf::fault::setFileHook([&](pf::fault::FileOp op) {
        if (op != pf::fault::FileOp::Fsync) return;
        std::unique_lock<std::mutex> lock(m);
        syncing = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
    });
    std::thread writer([&] { EXPECT_TRUE(cfg->write_config_variant(ConfigItem::IPAddress, QStringLiteral("10.4.4.4"))); });
    {
        // Waits until the writer is really inside its sync; a read made earlier would prove
        // nothing.
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return syncing; });
    }
    std::atomic<bool> read{false};
    QString during;
    // The read gets its own thread so that a blocking read shows up as a failed wait after five
    // seconds and does not hang the test.
    std::thread reader([&] {
        during = cfg->read_config_variant(ConfigItem::IPAddress).toString();
        read = true;
    });
    // EXPECT and not ASSERT: the test must go on to release the writer and join both threads,
    // because destroying a joinable std::thread ends the program.
    EXPECT_TRUE(waitUntil([&] { return read.load(); }, std::chrono::seconds(5))) << "the read waits for the store";
    {
        // Set under m, so the writer cannot miss the notification between checking release and
        // going to sleep.
        std::lock_guard<std::mutex> lock(m);
        release = true;
    }
    cv.notify_all();
    writer.join();
    reader.join();
    // The hook refers to local variables of this test, so it has to be removed before they go out
    // of scope, and after the writer has finished with it.
    pf::fault::setFileHook(nullptr);
    // Read only after the join, so there is no race on the string. The old address shows that the
    // new value is not visible until its store is complete.
    EXPECT_EQ(during, "192.168.1.199");
    EXPECT_EQ(cfg->read_config_variant(ConfigItem::IPAddress).toString(), "10.4.4.4");
}

TEST_F(ParamTest, AStoreCutShortLeavesNoTemporaryAfterTheRestart) {
    writeFile("/data/configs/tcpip.ini", "[config]\nTcpPort=6000\n");
    // Both temporary name forms are planted, each with a port of its own, so g_port would reveal
    // whether a leftover had been taken for the settings.
    writeFile("/data/configs/tcpip.ini.tmpAb12Cd", "[config]\nTcpPort=1\n");
    writeFile("/data/configs/.storeAb12Cd", "[config]\nTcpPort=2\n");
    ConfigEngine::pInstance();
    EXPECT_FALSE(exists("/data/configs/tcpip.ini.tmpAb12Cd"));
    EXPECT_FALSE(exists("/data/configs/.storeAb12Cd"));
    EXPECT_EQ(g_port, 6000u);

    // The other stores of the folder, swept at start.
    writeFile("/data/configs/cloud_barcode", "kept");
    writeFile("/data/configs/cloud_barcode.tmpQw3rTy", "half");
    writeFile("/data/configs/cloud_cafile.tmp9z8Y7x", "half");
    // cloud_cafile itself does not exist, yet its leftover must go too: the sweep works from the
    // given name and does not need the file.
    file_store::removeTemporariesBeside({"/data/configs/cloud_barcode", "/data/configs/cloud_cafile"});
    std::vector<std::string> names;
    pf::listDir("/data/configs", &names);
    // Sorted because the order in which listDir() returns the names is not part of the check.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"cloud_barcode", "tcpip.ini"}));
}
