// Every file the device keeps, stored by its own writer and cut at each of
// the store's file operations: a child process runs the store and is killed
// just before its n-th write, fsync or rename. The file then holds its old
// content whole up to the rename and the new content from it on, and the next
// start reads the old or the new state, never a default, a half or a mix.
// Each file starts in the form the previous version stored it, which loads.
#include <QSettings>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "comm/k58_wifi_config.h"
#include "comm/message_deal.h"
#include "comm/message_deal_4g.h"
#include "core/alias.h"
#include "core/file_store.h"
#include "core/md5.h"
#include "param_support.h"
#include "platform/qpath.h"
#include "support/cut_points.h"

namespace {

// The part before the last slash: "/data/configs/alias.json" gives "/data/configs". A path without
// a slash comes back whole.
std::string folderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// A set, because cutEverywhere() looks names up in an earlier listing to tell what a cut store
// added to the folder.
std::set<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    pf::listDir(folder.c_str(), &names);
    return std::set<std::string>(names.begin(), names.end());
}

using Bytes = std::vector<uint8_t>;

}  // namespace

// Declared ahead because the two types need each other: the fixture takes a StoredFile, and its
// callbacks take the fixture. It stays outside the unnamed namespaces so that this and the later
// definition are one type.
struct StoredFile;

// Fixture and toolbox in one. The callbacks in storedFiles() are plain lambdas, not members, so
// whatever they call on the fixture has to be public.
class StoredFilesTest : public ParamTest {
protected:
    void cutEverywhere(const StoredFile& f);
    void TearDown() override {
        // Before the base's TearDown, so the WiFi object and the model go while the base fixture
        // is still set up.
        drop();
        ParamTest::TearDown();
    }

public:
    void writeFileAt(const std::string& devicePath, const std::string& content) const { writeFile(devicePath, content); }
    std::string contentOf(const std::string& devicePath) const { return readFile(devicePath); }

    // The program's state gone, as after a kill.
    void drop() {
        // Runs several times per test, from lay(), restart() and TearDown(), so the pointer is
        // cleared at once: a second delete then meets null and does nothing.
        delete wifi;
        wifi = nullptr;
        resetModel();
        // Properties left in memory could otherwise pass for ones read from the file. The sizeof
        // covers the whole buffer only while g_4G_property is an array.
        std::memset(g_4G_property, 0, sizeof g_4G_property);
    }

    // The configuration and the parameter image loaded, as a start does.
    static void loadModel() {
        ConfigEngine::pInstance();
        QevRamPara::pInstance();
    }

    // A request of `group` through the dispatcher; its answer bytes from 10.
    Bytes ask(uint8_t group, const Bytes& data) {
        // The dispatcher answers in the request's own buffer, so it gets the full capacity and not
        // just the request's size. The copies below check no bounds: 10 header bytes plus data
        // must fit in 8192.
        Bytes b(kCapacity, 0);
        const uint8_t head[10] = {0x00, 0xF1, 0x10, 0xF0, 0, 0, 0, 0, 0, group};
        std::copy(head, head + 10, b.begin());
        std::copy(data.begin(), data.end(), b.begin() + 10);
        dispatcher.body_capacity = kCapacity;
        const int n = dispatcher.message_group_deal(b.data(), unsigned(10 + data.size()), 0);
        // A result of zero or less becomes an empty answer. transfer() and cloud() drop the
        // answer, so a refused command shows up later, in the file comparison.
        return n > 0 ? Bytes(b.begin() + 10, b.begin() + 10 + n) : Bytes();
    }

    // A file of `tag` sent by the PC (group 0xC0): start, one block, end.
    void transfer(const std::string& tag, const std::string& content) {
        const auto n = uint32_t(content.size());
        // Low byte first: the 9 bytes of {"osd":2} are sent as 09 00 00 00.
        auto le32 = [](uint32_t v) { return Bytes{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; };
        auto cat = [](Bytes a, const Bytes& b) {
            a.insert(a.end(), b.begin(), b.end());
            return a;
        };
        Bytes start = {1, 0, 0};
        start.insert(start.end(), tag.begin(), tag.end());
        // The tag field is four bytes after the three leading ones: "ALIS" fills it exactly, a
        // shorter tag is padded with spaces, a longer one would be cut.
        start.resize(7, ' ');
        start.push_back(0);
        ask(kFileGroup, cat(start, le32(n)));
        // The whole content goes as one block at offset 0. With 13 bytes in front of it and the
        // 10-byte header, content may be at most 8169 bytes.
        ask(kFileGroup, cat(cat(cat(Bytes{2, 0, 0, 0, 0}, le32(0)), le32(n)), Bytes(content.begin(), content.end())));
        // The end message carries the 16 raw digest bytes of the content, not their hex text.
        MD5 digest(reinterpret_cast<const unsigned char*>(content.data()), content.size());
        ask(kFileGroup, cat(Bytes{3, 0, 0, 0, 0}, Bytes(digest.digest(), digest.digest() + 16)));
    }

    // A 4G text command (group 0xC4) with its data behind the text.
    void cloud(uint8_t code, const std::string& text, const std::string& data = "") {
        // Text and data follow each other without a separator, so the text must bring its own line
        // end and, for a file block, the length of the data.
        Bytes d = {code};
        d.insert(d.end(), text.begin(), text.end());
        d.insert(d.end(), data.begin(), data.end());
        ask(kCloudGroup, d);
    }

    // Each call starts from a new object, so settings changed through an earlier one are gone. The
    // fixture owns the result: the pointer is good until the next call or drop().
    K58_WIFI_CONFIG* wifiWith(void (*change)(WifiSettings&)) {
        delete wifi;
        wifi = new K58_WIFI_CONFIG();
        WifiSettings s = wifi->settings();
        change(s);
        wifi->setSettings(s);
        return wifi;
    }

    std::string startLine(const std::string& devicePath, const std::string& key) const {
        const std::string text = readFile(devicePath);
        const size_t at = text.find(key);
        // Without a line end after the key, find() gives npos and the count becomes large enough
        // to take the rest of the text.
        return at == std::string::npos ? "(none)" : text.substr(at, text.find('\n', at) - at);
    }

private:
    static constexpr size_t kCapacity = 8192;
    static constexpr uint8_t kFileGroup = 0xC0;
    static constexpr uint8_t kCloudGroup = 0xC4;
    message_deal dispatcher;

public:
    // Null until wifiWith() is called, so an entry whose store uses it must create it in its
    // start.
    K58_WIFI_CONFIG* wifi = nullptr;
};

using T = StoredFilesTest;

// A file the device keeps, and its writer.
struct StoredFile {
    const char* what;
    std::string path;
    std::string before;                   // as the previous version stored it
    // Runs before the store and again after each cut, ahead of read. It must leave the file at
    // `path` byte for byte as `before`, since a cut ahead of the rename is checked against that.
    std::function<void(T&)> start;        // what a start loads before the store
    // Runs in the child process, so what it changes in memory is lost to the test; only its files
    // count. It must replace a file exactly once.
    std::function<void(T&)> store;        // the writer, storing the new state
    std::function<std::string(T&)> read;  // what a start takes from the file
    // The two may be equal, as for the repaired settings, where the address has to survive the
    // repair. The file's bytes must differ all the same.
    std::string oldState, newState;
};

namespace {

constexpr unsigned kModeWord = 0x880;   // a word of the user-mode block

// The default image with one word changed, low byte first: 11 is stored as 0B 00.
std::string parameterFile(uint16_t word884) {
    std::string f(ConfigEngine::default_para_ramlist.begin(), ConfigEngine::default_para_ramlist.end());
    const size_t at = 0x884 - RAM_PERSIST_START + RAM_FILE_DATA;
    f[at] = char(word884);
    f[at + 1] = char(word884 >> 8);
    return f;
}

// Both marker bytes say the slot is saved; apart from them and the one word the record is zero.
std::string modeRecord(uint16_t word) {
    std::string r(RAM_USER_MODE_RECORD_SIZE, '\0');
    r[0] = r[1] = char(RAM_USER_MODE_SAVED);
    r[ramModeRecord(kModeWord)] = char(word);
    r[ramModeRecord(kModeWord) + 1] = char(word >> 8);
    return r;
}

// The port decides whether a start rewrites the file: with 5005 it stays as laid, with 0 creating
// the ConfigEngine stores it anew.
std::string settingsFile(const char* address, const char* tcpPort) {
    return std::string("[config]\nBarcode=\" \"\nEDIDCheck=Once\nGateWay=192.168.1.1\nIPAddress=") + address +
           "\nImageLayoutPassword=No\nMAC=FF:FF:FF:FF:FF:FF\nSourceCheck=255\nSubNetMask=255.255.255.0\nTcpPort=" +
           tcpPort + "\nUdpPort=5008\nWifiIPAddress=192.168.22.101\n";
}

std::string aliasFile(const std::string& sourceName) {
    return "{\"namelist\":{\"source\":[{\"id\":0,\"valid\":\"on\",\"name\":\"" + sourceName + "\"}]}}\n";
}

std::string sourceAlias(T&) {
    ALIAS_PARA a;
    // "(none)" is also an expected result: it is the new state once the sample has replaced the
    // names.
    return get_json_alias_para(&a, "source", 0) ? a.name : "(none)";
}

// The length goes high byte first here, unlike in the parameter file: "serverport:8080\r\n" has 17
// bytes and gets the header AA 00 11.
std::string propertyFile(const std::string& text) {
    return std::string{char(0xAA), char(text.size() >> 8), char(text.size())} + text;
}

const std::string kCertificate(3000, 'c');
// Gives three blocks, at offsets 0, 1000 and 2000, each of which fits the request buffer along
// with its command text.
constexpr size_t kCertificateBlock = 1000;

std::vector<StoredFile> storedFiles() {
    return {
        {"parameter file, saved image", "/data/ram_device_info", parameterFile(11),
         [](T&) { T::loadModel(); },
         [](T&) {
             QevRamPara::p_qevrampara_config->setWord(0x884, 22);
             unsigned char image[RAM_IMAGE_SIZE];
             QevRamPara::p_qevrampara_config->save_image(image);
         },
         [](T&) { return std::to_string(QevRamPara::p_qevrampara_config->word(0x884)); }, "11", "22"},
        {"user mode 3", "/data/modes/custom_mode3", modeRecord(0x1111),
         [](T&) { T::loadModel(); },
         [](T&) {
             QevRamPara::p_qevrampara_config->setWord(kModeWord, 0x2222);
             // Slots count from 0 and files from 1, so slot 2 is custom_mode3.
             QevRamPara::p_qevrampara_config->mode_file_write(2, 1);
         },
         [](T&) {
             // Taken from the slot's record and not from the working image, which the store's
             // setWord() addresses. 0x1111 reads as 4369, 0x2222 as 8738.
             return std::to_string(QevRamPara::get16(QevRamPara::p_qevrampara_config->RAM_USER_MODE_SLOT[2],
                                                     ramModeRecord(kModeWord)));
         },
         "4369", "8738"},
        {"OSD copy of user mode 3", "/data/modes/MO03.json", "{\"osd\":\"old\"}",
         [](T& t) {
             T::loadModel();
             // The source of the copy lies in another folder than the copy, so writing it does not
             // disturb the listing of /data/modes.
             t.writeFileAt("/data/configs/omenu.json", "{\"osd\":\"new\"}");
         },
         [](T&) { QevRamPara::p_qevrampara_config->mode_osd_copy(2); },
         [](T& t) { return t.contentOf("/data/modes/MO03.json"); }, "{\"osd\":\"old\"}", "{\"osd\":\"new\"}"},
        {"settings, an address stored", "/data/configs/tcpip.ini", settingsFile("10.0.0.1", "5005"),
         [](T&) { T::loadModel(); },
         [](T&) { ConfigEngine::p_config->write_config_variant(ConfigItem::IPAddress, QStringLiteral("10.0.0.2")); },
         [](T&) { return ConfigEngine::p_config->read_config_variant(ConfigItem::IPAddress).toString().toStdString(); },
         "10.0.0.1", "10.0.0.2"},
        {"settings, repaired at start", "/data/configs/tcpip.ini", settingsFile("10.0.0.1", "0"),
         [](T&) { ConfigEngine::ensure_parameter_file(); },
         [](T&) { ConfigEngine::pInstance(); },
         [](T&) {
             // The start of this entry leaves the ConfigEngine out, because creating it is the
             // store under test; the read therefore has to create it.
             ConfigEngine::pInstance();
             return ConfigEngine::p_config->read_config_variant(ConfigItem::IPAddress).toString().toStdString();
         },
         "10.0.0.1", "10.0.0.1"},
        {"application path", "/data/configs/led_load_config.ini",
         "[app-1]\napp_name=other\napp_path=/data/app/other\n\n[app-2]\napp_path=/data/app/tool\n",
         [](T&) {},
         [](T&) { ConfigEngine::store_app_path(); },
         [](T&) {
             ConfigEngine::check_app_path();
             QSettings ini(pf::qpath(QStringLiteral("/data/configs/led_load_config.ini")), QSettings::IniFormat);
             // Two facts in one state: the check's result goes from 0 to 1 with the stored path,
             // while the other section's path must come through unchanged.
             return std::to_string(g_update_status) + " " + ini.value("app-2/app_path").toString().toStdString();
         },
         "0 /data/app/tool", "1 /data/app/tool"},
        {"names, the sample", "/data/configs/alias.json", aliasFile("Hall"), [](T&) {}, [](T&) { Json_create(); },
         sourceAlias, "Hall", "(none)"},
        {"names, sent by the PC", "/data/configs/alias.json", aliasFile("Hall"), [](T&) { T::loadModel(); },
         [](T& t) { t.transfer("ALIS", aliasFile("Stage")); }, sourceAlias, "Hall", "Stage"},
        {"OSD, sent by the PC", "/data/configs/omenu.json", "{\"osd\":1}", [](T&) { T::loadModel(); },
         [](T& t) { t.transfer("OSDS", "{\"osd\":2}"); },
         [](T& t) { return t.contentOf("/data/configs/omenu.json"); }, "{\"osd\":1}", "{\"osd\":2}"},
        {"cloud properties", "/data/configs/cloud_barcode", propertyFile("serverport:8080\r\n"), [](T&) {},
         [](T& t) { t.cloud(1, "setproperty serverport:9090\r\n"); },
         [](T&) {
             unsigned char p[G_4G_PROPERTY_SIZE];
             message_deal_4g::get_4G_property(p);
             // The shift binds tighter than the |, so this joins low and high byte: 9090 is 0x82 |
             // 0x23 << 8.
             return std::to_string(p[cloud_prop::SERVER_PORT] | p[cloud_prop::SERVER_PORT + 1] << 8);
         },
         "8080", "9090"},
        {"cloud CA file", "/data/configs/cloud_cafile", "old certificate", [](T&) {},
         [](T& t) {
             const std::string n = std::to_string(kCertificate.size());
             t.cloud(3, "sendfile filename:a.cert\rfilelen:" + n + "\roverwrite:1\r\n");
             for (size_t at = 0; at < kCertificate.size(); at += kCertificateBlock) {
                 const std::string block = kCertificate.substr(at, kCertificateBlock);
                 // The file id is written out because cloud() keeps no answer to take it from.
                 t.cloud(4, "sendfiledata fileid:101\roffset:" + std::to_string(at) + "\rextlength:" +
                                std::to_string(block.size()) + "\r\n",
                         block);
             }
             t.cloud(5, "sendfileend fileid:101\rfilelen:" + n + "\r\n");
         },
         [](T& t) { return t.contentOf("/data/configs/cloud_cafile"); }, "old certificate", kCertificate},
        {"access point", wifi_cmd::kHostapdConf, "interface=wlan0\nssid=Old\nchannel=6\n",
         [](T& t) {
             T::loadModel();
             t.wifiWith([](WifiSettings& s) { s.ap_ssid = "New"; });
         },
         [](T& t) { t.wifi->wifi_ap_config_file_create(); },
         [](T& t) {
             // A fresh object is essential: the start has put "New" into the current one, which
             // would hide what the file holds.
             K58_WIFI_CONFIG* w = t.wifiWith([](WifiSettings&) {});
             w->wifi_config_file_read();
             return w->settings().ap_ssid.toStdString();
         },
         "Old", "New"},
        {"DHCP server", wifi_cmd::kUdhcpdConf, "start  192.168.9.150\nend  192.168.9.199\n",
         [](T& t) {
             T::loadModel();
             t.wifiWith([](WifiSettings& s) { s.ap_ip = "192.168.33.1"; });
         },
         [](T& t) { t.wifi->wifi_ap_udhcpd_config_file_create(); },
         [](T& t) { return t.startLine(wifi_cmd::kUdhcpdConf, "start"); }, "start  192.168.9.150",
         "start  192.168.33.150"},
        {"WiFi station", wifi_cmd::kWpaConf, "ctrl_interface=/var/run/old\n",
         [](T& t) { t.wifiWith([](WifiSettings&) {}); },
         [](T& t) { t.wifi->wifi_sta_config_file_create(); },
         [](T& t) { return t.startLine(wifi_cmd::kWpaConf, "ctrl_interface"); }, "ctrl_interface=/var/run/old",
         "ctrl_interface=/var/run/wpa_supplicant"},
    };
}

}  // namespace

// The old content up to the rename, the new one from it on; never a half.
void StoredFilesTest::cutEverywhere(const StoredFile& f) {
    const std::string folder = folderOf(f.path);
    // The state as the store finds it: the file as stored before.
    auto lay = [&] {
        // State first, then the file, then the start, so that the start loads this file and
        // nothing from the round before.
        drop();
        writeFile(f.path, f.before);
        f.start(*this);
    };
    // What the next start takes: what the cut left besides the file is a
    // store's temporary, which the start removes; then the file is read.
    auto restart = [&](const std::set<std::string>& namesBefore) {
        // Names already there after lay() are no concern; anything new beside them has to be a
        // temporary.
        for (const std::string& n : namesIn(folder)) {
            if (!namesBefore.count(n)) {
                EXPECT_TRUE(file_store::isTemporary(n)) << n << " left in " << folder;
            }
        }
        drop();
        // Cleared before the start loads anything, and checked, so the read below sees the folder
        // without leftovers.
        file_store::removeTemporariesBeside({f.path});
        for (const std::string& n : namesIn(folder)) {
            EXPECT_FALSE(file_store::isTemporary(n)) << n;
        }
        f.start(*this);
        return f.read(*this);
    };

    lay();
    ASSERT_EQ(f.read(*this), f.oldState) << "the file as stored before loads";

    // Laid again because reading can itself change the file: for the repaired settings the read
    // performs the repair.
    lay();
    std::set<std::string> names = namesIn(folder);
    // The uncut run supplies the list of operations to cut at and the finished content to compare
    // with.
    const cuts::Cut whole = cuts::cutAt(cuts::kNoCut, [&] { f.store(*this); });
    ASSERT_FALSE(whole.killed);
    ASSERT_EQ(whole.renames(), 1u) << "not one replacement of the file: a cut may leave it short or mixed";
    const std::string after = readFile(f.path);
    // Equal contents would make the comparisons after each cut pass whatever the store did.
    ASSERT_NE(after, f.before);
    EXPECT_EQ(restart(names), f.newState);

    // If a store did write, fsync, rename, cuts 0 to 2 would each leave the old file, as a cut
    // before the rename counts no rename. The uncut run above covers the finished store.
    for (size_t at = 0; at < whole.done.size(); ++at) {
        SCOPED_TRACE("cut before file operation " + std::to_string(at));
        lay();
        names = namesIn(folder);
        const cuts::Cut cut = cuts::cutAt(at, [&] { f.store(*this); });
        ASSERT_TRUE(cut.killed);
        // Compared before restart(), whose start and read may rewrite the file.
        EXPECT_EQ(readFile(f.path), cut.renames() ? after : f.before);
        EXPECT_EQ(restart(names), cut.renames() ? f.newState : f.oldState);
    }
}

TEST_F(StoredFilesTest, ACutAtAnyPointOfAStoreLeavesTheOldOrTheNewFileWhole) {
    for (const StoredFile& f : storedFiles()) {
        // A failed ASSERT leaves cutEverywhere() but not this loop, so the remaining files are
        // still tried; the trace tells which one failed.
        SCOPED_TRACE(f.what);
        cutEverywhere(f);
    }
}
