/*
 * Runs a WiFi access point by writing configuration files for hostapd and udhcpd and running shell
 * commands, and answers the comma-separated AT text commands that read or change its settings. One
 * thread drives two small state machines kept in global atomics: the bring-up takes one step at a
 * time, and the restart stops the daemons and later sends the bring-up back to its first step. A
 * command that changes the settings writes the files first and raises the restart flag last, so
 * the thread restarts from finished files. The settings live in one struct that is copied in and
 * out under field_mutex, so no lock is held across a shell command.
 */
#include "k58_wifi_config.h"

#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/config_engine.h"
#include "core/file_store.h"
#include "core/global.h"
#include "core/logMsg.h"
#include "core/qevrampara.h"
#include "core/ram_layout.h"
#include "core/utils.h"
#include "platform/pf.h"

std::atomic<K58_WIFI_CONFIG*> K58_WIFI_CONFIG::p_wifi{nullptr};

// The last bring-up step done: no address, address set, DHCP started, up. wifi_ap_start_up moves
// it forward; wifi_reset puts it back to the start.
std::atomic<uint8_t> wifi_ap_state{0};
// Goes from requested to stopped once a restart pass has dealt with the running daemons, and from
// stopped to none once the access point may come up again.
std::atomic<uint8_t> g_wifi_reset_flag{0};
// Doubles as the index of the next kStaSteps command to run.
std::atomic<uint8_t> wifi_sta_state{0};
std::atomic<unsigned int> wifi_ap_timeticks{0};
// Stamp of the last restart pass. A request renews it too, which is what delays the restart.
std::atomic<unsigned int> wifi_reset_timeticks{0};

namespace {

void dbg(const char* text) {
    if (g_debugSwitch == 254) std::printf("%s", text);
}

// Thread timing, in 10 ms ticks.
constexpr unsigned kApStepTicks = 100;    // a bring-up step after more than this
constexpr unsigned kResetPassTicks = 300; // a restart pass after more than this
constexpr unsigned kTickUs = 10000;

constexpr const char* kErr = "ERR";

// ---- hostapd file ----
constexpr const char* kWpsUuid = "5b1f7c2e-93a4-4d60-8e27-c1f0a9d3b846";
constexpr unsigned kWriterSettleUs = 100000;

// Which setting follows a line's prefix (none: the prefix is the whole line).
enum class ApField { None, Ssid, Channel, Wpa, Passphrase, Uuid };
struct ApLine {
    const char* prefix;
    ApField field;
};
// The order here is the order of lines in the written file. A row with a field has its value
// appended straight after the prefix, without quoting.
constexpr ApLine kHostapdLines[] = {
    {"interface=wlan0", ApField::None},
    {"ssid=", ApField::Ssid},
    {"ctrl_interface=/var/run/hostapd", ApField::None},
    {"channel=", ApField::Channel},
    {"hw_mode=g", ApField::None},
    {"driver=rtl871xdrv", ApField::None},
    {"wpa=", ApField::Wpa},
    {"wpa_passphrase=", ApField::Passphrase},
    {"wpa_key_mgmt=WPA-PSK", ApField::None},
    {"wpa_pairwise=CCMP", ApField::None},
    {"ieee80211n=1", ApField::None},
    {"ht_capab=[SHORT-GI-20][SHORT-GI-40][HT40+]", ApField::None},
    {"eap_server=1", ApField::None},
    {"wps_state=2", ApField::None},
    {"uuid=", ApField::Uuid},
    {"device_name=RTL8192CU", ApField::None},
    {"manufacturer=Realtek", ApField::None},
    {"model_name=RTW_SOFTAP", ApField::None},
    {"model_number=WLAN_CU", ApField::None},
    {"serial_number=12345", ApField::None},
    {"device_type=6-0050F204-1", ApField::None},
    {"os_version=01020300", ApField::None},
    {"config_methods=label display push_button keypad", ApField::None},
    {"beacon_int=100", ApField::None},
    {"wme_enabled=1", ApField::None},
    {"max_num_sta=8", ApField::None},
    {"wpa_group_rekey=86400", ApField::None},
};

// ---- station file (fixed network) ----
constexpr const char* kWpaSupplicantText =
    "ctrl_interface=/var/run/wpa_supplicant\n"
    "ctrl_interface_group=0\n"
    "update_config=1\n"
    "network={\n"
    "\tssid=\"hpky-hbgs\"\n"
    "\tscan_ssid=1\n"
    "\tpsk=\"602947318\"\n"
    "}\n";

// ---- station bring-up ----
constexpr const char* kStaSteps[] = {
    "/usr/bin/wpa_supplicant -Dwext -i wlan1 -c /etc/wpa_supplicant.conf -B",
    "udhcpc -i wlan1",
};

// ---- interface values ----
enum class NetRule { Address, Column10, Mask, Mac };
struct NetQuery {
    const char* pipeline;
    NetRule rule;
};
// Indexed by the NETINFO_ kinds, so the rows must stay in the order of those constants.
constexpr NetQuery kNetQueries[] = {
    {"ifconfig wlan0 | grep inet", NetRule::Address},     // NETINFO_AP_IP
    {"route -n | grep wlan0 |grep U", NetRule::Column10},  // NETINFO_AP_ROUTE
    {"ifconfig wlan0 | grep inet", NetRule::Mask},        // NETINFO_AP_MASK
    {"ifconfig wlan0 | grep HWaddr", NetRule::Mac},       // NETINFO_AP_MAC
    {"ifconfig wlan1 | grep inet", NetRule::Address},     // NETINFO_STA_IP
    {"route -n | grep wlan1 |grep UG", NetRule::Column10}, // NETINFO_STA_GATEWAY
    {"ifconfig wlan1 | grep inet", NetRule::Mask},        // NETINFO_STA_MASK
    {"ifconfig wlan1 | grep HWaddr", NetRule::Mac},       // NETINFO_STA_MAC
};
constexpr int kNetLineBytes = 1000;   // one read: up to 999 bytes and a terminator
constexpr int kMacParts = 6;

// Part n (from 1) of `text` split at `sep` with empty parts kept; false when
// there are fewer parts.
bool part(const QString& text, QChar sep, int n, QString* out) {
    const QStringList parts = text.split(sep, Qt::KeepEmptyParts);
    if (parts.size() < n) return false;
    *out = parts[n - 1];
    return true;
}

// The value one output line gives under `rule`; false when the line has too
// few parts for it.
bool parseNetLine(NetRule rule, const QString& line, QString* value) {
    QString p;
    switch (rule) {
    case NetRule::Address:
        return part(line, ':', 2, &p) && part(p, ' ', 1, value);
    case NetRule::Column10:
        return part(line, ' ', 10, value);
    case NetRule::Mask:
        return part(line, ':', 4, value);
    case NetRule::Mac: {
        // In "wlan0     Link encap:Ethernet  HWaddr 00:11:22:33:44:55" the runs of spaces add five
        // empty parts, which makes the address part 10. Its octets are joined without colons:
        // "001122334455".
        if (!part(line, ' ', 10, &p)) return false;
        const QStringList octets = p.split(':', Qt::KeepEmptyParts);
        if (octets.size() < kMacParts) return false;
        *value = octets.mid(0, kMacParts).join(QString());
        return true;
    }
    }
    return false;
}

// ---- text commands ----
constexpr const char* kAtPrefix = "AT+";
constexpr int kAtPrefixLen = 3;
constexpr const char* kVersionReply =
    "OK+GETVER=0,5FAF,22032001,02,00,00,2022-03-2109:06:00,QEV_K58_IN_V13PCB20210915";
constexpr const char* kCheckDataReply = "OK+CHECKDATA=";
constexpr const char* kSetDataReply = "OK+SETDATA";
constexpr const char* kOkReply = "OK";
constexpr const char* kRestartOn = "1";

// Fields of "AT+SETDATA=2" (from 1, field 1 being the command word).
enum SetDataField {
    SD_RESTART = 2,
    SD_SSID = 3,
    SD_SECURITY = 4,
    SD_PASSPHRASE = 5,
    SD_CHANNEL = 6,
    SD_ADDRESS = 7,
    SD_PORT = 8,
    SD_FIELD_COUNT = 8,
};
constexpr int kMaxFieldBytes = 255;
// A reply travels in one datagram.
constexpr int kMaxReplyBytes = 65507;

// Access point defaults of "AT+RESTORE".
constexpr const char* kRestoreSsid = "WYN-ALID_N6";
constexpr const char* kRestoreWpa = "0";
constexpr const char* kRestorePassphrase = "51730948";
constexpr const char* kRestoreChannel = "6";

// Query constants.
constexpr const char* kModeAccessPoint = "2";
constexpr const char* kStaPort = "5005";
constexpr const char* kBaudRate = "115200";

// Tests for the Unicode control category, which takes in line feed, carriage return, tab and NUL.
// A line feed inside a value would otherwise start a new line in a configuration file.
bool hasControl(const QString& s) {
    for (QChar c : s)
        if (c.category() == QChar::Other_Control) return true;
    return false;
}

// RAM_WIFI_OFF as the other threads may be writing it; without a parameter
// image the access point counts as switched off.
uint8_t wifiOffByte() {
    QevRamPara* ram = QevRamPara::p_qevrampara_config;
    if (!ram) return 1;
    return __atomic_load_n(&ram->ram_para[RAM_WIFI_OFF], __ATOMIC_RELAXED);
}

// Key=value lines of a daemon file (the last assignment of a key counts).
QString fileValue(const QByteArray& content, const QByteArray& key) {
    // The key must match as a whole, so "wpa" does not pick up "wpa_passphrase". The line is cut
    // at its first equals sign only: "ssid=a=b" gives "a=b". A key that is not there gives an
    // empty string, as does a file that could not be read.
    QString value;
    for (const QByteArray& raw : content.split('\n')) {
        QByteArray line = raw;
        if (line.endsWith('\r')) line.chop(1);
        const int eq = line.indexOf('=');
        if (eq < 0 || line.left(eq).trimmed() != key) continue;
        value = QString::fromUtf8(line.mid(eq + 1));
    }
    return value;
}

}  // namespace

// ---------------------------------------------------------------------------
// Life cycle

K58_WIFI_CONFIG* K58_WIFI_CONFIG::pInstance() {
    K58_WIFI_CONFIG* w = p_wifi;
    if (w) return w;
    w = new K58_WIFI_CONFIG();
    // Stored before initialize() starts the thread, so code running on that thread already finds
    // the instance.
    p_wifi = w;
    w->initialize();
    return w;
}

K58_WIFI_CONFIG::~K58_WIFI_CONFIG() {
    // The thread uses this object, so it is joined before anything is torn down. The slot is then
    // cleared only if it still points here; the exchange works on a copy of `this` because it
    // overwrites its expected value when it fails.
    stop();
    K58_WIFI_CONFIG* self = this;
    p_wifi.compare_exchange_strong(self, nullptr);
}

// Puts both machines at their start and stamps them with the current tick, so the first bring-up
// step comes a full interval later. All of this must be done before the thread is created, since
// the thread reads it at once. Returns 0, or 255 when the thread could not be created;
// thread_started_ is then not set, so stop() has nothing to join.
int K58_WIFI_CONFIG::initialize() {
    wifi_ap_state = WIFI_AP_NO_ADDRESS;
    wifi_sta_state = WIFI_STA_NOTHING;
    wifi_ap_timeticks = G_timeTicks.load();
    wifi_reset_timeticks = G_timeTicks.load();
    g_wifi_reset_flag = WIFI_RESET_NONE;
    {
        std::lock_guard lock(field_mutex);
        fields.ap_ip = g_str_wifi_ip;
    }
    stop_ = false;
    if (pthread_create(&wifi_thread, nullptr, WiFi_Start_Thread, this) != 0) {
        dbg("create wifi thread failed");
        writeLogMsg(LOG_ERROR, "create wifi thread failed");
        return 255;
    }
    thread_started_ = true;
    return 0;
}

void* K58_WIFI_CONFIG::WiFi_Start_Thread(void* arg) {
    auto* self = static_cast<K58_WIFI_CONFIG*>(arg);
    pf::nameThread("wifi");
    // A wake-up before its time does no harm: threadPass checks the elapsed ticks itself, and the
    // wait is worked out anew after each pass.
    while (!self->stop_) {
        self->threadPass();
        self->wake_.wait(self->untilNextStepUs());
    }
    return nullptr;
}

unsigned K58_WIFI_CONFIG::untilNextStepUs() const {
    // Ticks until more than `limit` will have passed since `stamp`.
    auto ticksLeft = [](unsigned stamp, unsigned limit) {
        const unsigned span = Utils::getTimeSpace(stamp);
        // The extra tick matches the strict comparison in threadPass. A stamp 40 ticks old with a
        // limit of 100 gives 61 ticks, a wait of 610000 microseconds; without the extra tick the
        // thread would wake at a span of exactly 100 and find nothing to do.
        return span > limit ? 0u : limit + 1 - span;
    };
    const unsigned ticks =
        std::min(ticksLeft(wifi_ap_timeticks, kApStepTicks), ticksLeft(wifi_reset_timeticks, kResetPassTicks));
    return ticks * kTickUs;
}

// Each stamp is renewed after its step has run, so the interval counts from the end of a step and
// a slow shell command pushes the next one back.
void K58_WIFI_CONFIG::threadPass() {
    if (Utils::getTimeSpace(wifi_ap_timeticks) > kApStepTicks) {
        wifi_ap_start_up();
        wifi_ap_timeticks = G_timeTicks.load();
    }
    if (Utils::getTimeSpace(wifi_reset_timeticks) > kResetPassTicks) {
        wifi_reset();
        wifi_reset_timeticks = G_timeTicks.load();
    }
}

// The flag is set before the wake-up, so the woken thread sees it and leaves its loop. The join
// waits for a shell command that is still running. A second call finds thread_started_ false and
// returns; the WiFi thread itself must not call this, as it would join itself.
void K58_WIFI_CONFIG::stop() {
    stop_ = true;
    wake_.notify();
    if (thread_started_) {
        pthread_join(wifi_thread, nullptr);
        thread_started_ = false;
    }
}

WifiSettings K58_WIFI_CONFIG::settings() const {
    std::lock_guard lock(field_mutex);
    return fields;
}

void K58_WIFI_CONFIG::setSettings(const WifiSettings& s) {
    std::lock_guard lock(field_mutex);
    fields = s;
}

// ---------------------------------------------------------------------------
// Access point and station machines

void K58_WIFI_CONFIG::wifi_ap_start_up() {
    // The bring-up needs this byte to be exactly 0, whereas wifi_reset takes only 1 as switched
    // off.
    if (wifiOffByte() != 0) return;
    switch (wifi_ap_state.load()) {
    case WIFI_AP_NO_ADDRESS: {
        // The address goes into a shell command: only a plain IPv4 text does.
        const QString ip = settings().ap_ip;
        if (wifi_cmd::isIPv4(ip))
            Utils::system_mutex(QStringLiteral("ifconfig wlan0 %1").arg(ip));
        else
            writeLogMsg(LOG_WARNING, "wifi: no IPv4 address to set on wlan0: " + ip.left(kMaxFieldBytes).toStdString());
        // Moves on even when there was no valid address, so DHCP and hostapd still get their turn
        // and the warning comes once per bring-up, not on each pass.
        wifi_ap_state = WIFI_AP_ADDRESS_SET;
        break;
    }
    case WIFI_AP_ADDRESS_SET:
        Utils::system_mutex(QString::fromLatin1(wifi_cmd::kStartDhcp));
        wifi_ap_state = WIFI_AP_DHCP_STARTED;
        break;
    case WIFI_AP_DHCP_STARTED:
        Utils::system_mutex(QString::fromLatin1(wifi_cmd::kStartHostapd));
        wifi_ap_state = WIFI_AP_UP;
        break;
    default:
        break;
    }
}

// A restart takes two passes. The first stops the daemons and marks the flag as stopped; a later
// one, with the access point switched on, clears the flag and sends the bring-up back to its first
// step. With the byte at 0, a request at tick 0 stops the daemons near tick 301, the pass near
// tick 602 clears the flag, and the bring-up steps follow about 101 ticks apart. Switching the
// access point off enters at the same first half and stays there until it is switched on.
int K58_WIFI_CONFIG::wifi_reset() {
    const bool off = wifiOffByte() == 1;
    uint8_t flag = g_wifi_reset_flag.load();
    if (flag == WIFI_RESET_REQUESTED || (flag == WIFI_RESET_NONE && off)) {
        if (wifi_ap_state == WIFI_AP_UP) {
            Utils::system_mutex(QString::fromLatin1(wifi_cmd::kKillHostapd));
            Utils::system_mutex(QString::fromLatin1(wifi_cmd::kKillDhcp));
        }
        // A request made during this pass stays for the next one.
        g_wifi_reset_flag.compare_exchange_strong(flag, WIFI_RESET_STOPPED);
    } else if (flag == WIFI_RESET_STOPPED && !off) {
        // If a new request has replaced the stopped mark meanwhile, the exchange fails and the
        // state is left alone; the next pass then handles that request.
        if (g_wifi_reset_flag.compare_exchange_strong(flag, WIFI_RESET_NONE)) wifi_ap_state = WIFI_AP_NO_ADDRESS;
    }
    return 1;
}

void K58_WIFI_CONFIG::set_wifi_reset_flag() {
    // Renewing the stamp puts the restart a full interval, about three seconds, after the request,
    // and another request within that time starts the wait again. The stamp goes before the flag,
    // so a pass that sees the flag does not measure from an old stamp.
    wifi_reset_timeticks = G_timeTicks.load();
    g_wifi_reset_flag = WIFI_RESET_REQUESTED;
    wake_.notify();
}

void K58_WIFI_CONFIG::wifi_sta_start_up() {
    const uint8_t state = wifi_sta_state;
    // The first call starts wpa_supplicant, the second udhcpc; from state 2 on, a call does
    // nothing.
    if (state >= sizeof kStaSteps / sizeof kStaSteps[0]) return;
    Utils::system_mutex(QString::fromLatin1(kStaSteps[state]));
    wifi_sta_state = static_cast<uint8_t>(state + 1);
}

// ---------------------------------------------------------------------------
// Configuration writers

int K58_WIFI_CONFIG::wifi_ap_config_file_create() {
    // Works on a snapshot, so a change made during the write cannot mix old and new values in one
    // file. The values go in as they stand; keeping line breaks out is up to whoever sets them.
    // Returns 1 when the file was stored, 0 when not.
    const WifiSettings s = settings();
    QByteArray text;
    for (const ApLine& l : kHostapdLines) {
        text += l.prefix;
        switch (l.field) {
        case ApField::Ssid: text += s.ap_ssid.toUtf8(); break;
        case ApField::Channel: text += s.ap_channel.toUtf8(); break;
        case ApField::Wpa: text += s.ap_wpa.toUtf8(); break;
        case ApField::Passphrase: text += s.ap_passphrase.toUtf8(); break;
        case ApField::Uuid: text += kWpsUuid; break;
        case ApField::None: break;
        }
        text += '\n';
    }
    {
        // Held for the replacement only, not for the sync and the pause after it.
        std::lock_guard lock(Utils::_file_deal_mutex);
        if (!file_store::replace(wifi_cmd::kHostapdConf, text.constData(), size_t(text.size()))) return 0;
    }
    pf::system("sync");
    // Runs on the caller's thread, so an AT command that stores this file answers at least 0.1 s
    // later.
    pf::usleep(kWriterSettleUs);
    return 1;
}

int K58_WIFI_CONFIG::wifi_ap_udhcpd_config_file_create() {
    const QStringList parts = settings().ap_ip.split('.', Qt::KeepEmptyParts);
    if (parts.size() < 3) {
        writeLogMsg(LOG_WARNING, "wifi: udhcpd.conf kept, the access point address has too few parts");
        return 1;
    }
    // The platform supplies the file; a missing one stays missing.
    if (!QFile::exists(QString::fromStdString(pf::path(wifi_cmd::kUdhcpdConf)))) return 1;
    const QString net = parts.mid(0, 3).join('.') + '.';
    const QString text = QStringLiteral("#\n") +
                         "start  " + net + "150\n" +
                         "end  " + net + "199\n" +
                         "#\n"
                         "interface wlan0\n"
                         "#\n" +
                         "option dns " + net + "1\n" +
                         "option router " + net + "1\n" +
                         "option subnet 255.255.255.0\n"
                         "#\n"
                         "option domain local\n"
                         "option lease 86400\n";
    const QByteArray bytes = text.toUtf8();
    if (!file_store::replace(wifi_cmd::kUdhcpdConf, bytes.constData(), size_t(bytes.size()))) return 0;
    pf::system("sync");
    return 1;
}

int K58_WIFI_CONFIG::wifi_sta_config_file_create() {
    if (!file_store::replace(wifi_cmd::kWpaConf, kWpaSupplicantText, std::strlen(kWpaSupplicantText))) return 0;
    dbg("\n wifi_sta_config create OK!!");
    return 1;
}

// ---------------------------------------------------------------------------
// Reading the current settings

QString K58_WIFI_CONFIG::get_network_info(int kind) {
    // Starts as "ERR", which stays the result for an unknown kind, a pipeline that does not start
    // or output with no line that fits. When several lines fit, the last one counts.
    QString result = QString::fromLatin1(kErr);
    if (kind < 0 || kind >= int(sizeof kNetQueries / sizeof kNetQueries[0])) return result;
    const NetQuery& q = kNetQueries[kind];
    FILE* f = pf::popen(q.pipeline, "r");
    if (!f) {
        dbg("popen failed !!");
        return result;
    }
    char line[kNetLineBytes];
    while (std::fgets(line, sizeof line, f)) {
        QString value;
        if (parseNetLine(q.rule, QString::fromLatin1(line), &value)) result = value;
    }
    // Only a failing pclose discards a value already read. A grep that matched nothing ends with a
    // non-zero status, not -1, and "ERR" stands anyway.
    if (pf::pclose(f) == -1) {
        dbg("pclose failed !!");
        return QString::fromLatin1(kErr);
    }
    return result;
}

// Starts from the current settings, so fields not set below keep their values. Six shell pipelines
// run one after another before the result is stored in one piece, so the caller waits for them
// all.
int K58_WIFI_CONFIG::wifi_config_file_read() {
    WifiSettings s = settings();
    s.wifi_mode = QString::fromLatin1(kModeAccessPoint);

    QByteArray conf;
    {
        QFile f(QString::fromStdString(pf::path(wifi_cmd::kHostapdConf)));
        if (f.open(QIODevice::ReadOnly)) conf = f.readAll();
    }
    s.ap_ssid = fileValue(conf, "ssid");
    const QString wpa = fileValue(conf, "wpa");
    // Turns the file's value into the commands' numbering: 1, 2 and 3 become 2, 3 and 4, while
    // anything else, such as 0, passes unchanged. atSetAccessPoint does the reverse.
    s.ap_wpa = (wpa == "1" || wpa == "2" || wpa == "3") ? QString::number(wpa.toInt() + 1) : wpa;
    s.ap_passphrase = fileValue(conf, "wpa_passphrase");
    s.ap_channel = fileValue(conf, "channel");

    s.ap_ip = get_network_info(NETINFO_AP_IP);
    s.ap_port = QString::number(g_port);
    s.ap_mac = get_network_info(NETINFO_AP_MAC);

    s.sta_ip = get_network_info(NETINFO_STA_IP);
    s.sta_gateway = get_network_info(NETINFO_STA_GATEWAY);
    s.sta_mask = get_network_info(NETINFO_STA_MASK);
    s.sta_port = QString::fromLatin1(kStaPort);
    s.sta_mac = get_network_info(NETINFO_STA_MAC);

    s.baud_rate = QString::fromLatin1(kBaudRate);
    setSettings(s);
    return 1;
}

// ---------------------------------------------------------------------------
// Text commands of the WiFi module

int K58_WIFI_CONFIG::wifi_AT_cmd_manage(const unsigned char* data, int length, QByteArray* reply) {
    // Returns 0 and leaves `reply` alone when the data does not start with the prefix, so the
    // caller can tell it is no text command. Anything with the prefix returns 1, with "ERR" as the
    // reply to an unknown word.
    if (!data || length < kAtPrefixLen || std::memcmp(data, kAtPrefix, kAtPrefixLen) != 0) {
        dbg("NOT AT CMD !!");
        return 0;
    }
    dbg("AT CMD!!");
    // The data need not be terminated: the text ends at the first NUL or at `length`, whichever
    // comes first.
    const void* nul = std::memchr(data, 0, size_t(length));
    const int textLen = nul ? int(static_cast<const unsigned char*>(nul) - data) : length;
    const QStringList f = QString::fromUtf8(reinterpret_cast<const char*>(data), textLen).split(',', Qt::KeepEmptyParts);
    const QString& word = f[0];

    QByteArray out = kErr;
    const AtCommand* cmd = nullptr;
    // The whole first field must match, so "AT+SETDATA=2" includes its digit, and a line end
    // straight after "AT+RST" makes the word unknown.
    for (const AtCommand& c : kAtCommands)
        if (word == QLatin1String(c.word)) cmd = &c;
    if (cmd) {
        if (cmd->note) dbg(cmd->note);
        out = (this->*cmd->handler)(f);
    } else {
        dbg("wifi CMD error!!");
    }
    // An oversized reply is replaced as a whole, not cut, so the other side does not get a partial
    // list.
    if (out.size() > kMaxReplyBytes) out = kErr;
    if (reply) *reply = out;
    return 1;
}

// A null note means no debug line. The words all differ, so the order of rows has no effect on the
// lookup.
const K58_WIFI_CONFIG::AtCommand K58_WIFI_CONFIG::kAtCommands[7] = {
    {"AT+CHECKDATA", "wifi query CMD!!", &K58_WIFI_CONFIG::atCheckData},
    {"AT+SETDATA=1", "wifi sta set CMD!!", &K58_WIFI_CONFIG::atSetDataNothing},
    {"AT+SETDATA=2", nullptr, &K58_WIFI_CONFIG::atSetAccessPoint},
    {"AT+SETDATA=3", "wifi ap+sta set CMD!!", &K58_WIFI_CONFIG::atSetDataNothing},
    {"AT+RST", "wifi reset CMD!!", &K58_WIFI_CONFIG::atRestart},
    {"AT+RESTORE", "wifi restore CMD!!", &K58_WIFI_CONFIG::atRestore},
    {"AT+GETVER", "wifi get version CMD!!", &K58_WIFI_CONFIG::atVersion},
};

// Reads the files and interfaces again before answering, so the reply shows what is in force there
// and not only what was last set.
QByteArray K58_WIFI_CONFIG::atCheckData(const QStringList&) {
    wifi_config_file_read();
    const WifiSettings s = settings();
    const QStringList values = {s.wifi_mode, s.ap_ssid,  s.ap_wpa, s.ap_passphrase, s.ap_channel,
                                s.ap_ip,     s.ap_port,  s.ap_mac, s.baud_rate};
    return kCheckDataReply + values.join(',').toUtf8();
}

QByteArray K58_WIFI_CONFIG::atSetAccessPoint(const QStringList& f) {
    // Every field ends up in a configuration line or a shell command: refuse
    // what would add lines, run too long or is no address, before any change.
    if (f.size() < SD_FIELD_COUNT) return kErr;
    // The limit counts UTF-8 bytes, the form the files hold: 85 characters of three bytes each
    // just fit into 255.
    for (const QString& field : f)
        if (hasControl(field) || field.toUtf8().size() > kMaxFieldBytes) return kErr;
    const QString& ip = f[SD_ADDRESS - 1];
    if (!wifi_cmd::isIPv4(ip)) return kErr;

    // Kept from before the change so that refuseUnstored can put it back.
    const WifiSettings before = settings();
    {
        // The fields must be set before the files are written, because the writers read them
        // through settings(). The lock ends with this block, as settings() takes it again.
        std::lock_guard lock(field_mutex);
        fields.ap_ssid = f[SD_SSID - 1];
        const QString& security = f[SD_SECURITY - 1];
        const int code = security.toInt();
        fields.ap_wpa = (code >= 2 && code <= 4) ? QString::number(code - 1) : security;
        fields.ap_passphrase = f[SD_PASSPHRASE - 1];
        // One more than the number sent: "5" is stored as "6", and text that is no number reads as
        // 0 and gives "1". The sum is made in 64 bits, so the largest int does not overflow.
        fields.ap_channel = QString::number(qint64(f[SD_CHANNEL - 1].toInt()) + 1);
        fields.ap_ip = ip;
        fields.ap_port = f[SD_PORT - 1];
    }
    if (ip != g_str_wifi_ip) dbg("\n  ip compare error !");
    // Stored in this order, up to the first store that fails.
    const bool stored = (ip == g_str_wifi_ip ||
                         ConfigEngine::pInstance()->write_config_variant(ConfigItem::WifiIPAddress, ip)) &&
                        wifi_ap_config_file_create() == 1 && wifi_ap_udhcpd_config_file_create() == 1;
    if (!stored) return refuseUnstored(before, "new access point settings");
    // Without this the files hold the new values while the running hostapd keeps the old ones
    // until it is next started.
    if (f[SD_RESTART - 1] == kRestartOn) set_wifi_reset_flag();
    return kSetDataReply;
}

// A configuration that could not be stored: the settings stay as they were
// (a restart brings up the access point the files describe), no restart
// follows, and the module hears "ERR".
QByteArray K58_WIFI_CONFIG::refuseUnstored(const WifiSettings& before, const char* what) {
    setSettings(before);
    writeLogMsg(LOG_ERROR, std::string("wifi: ") + what + " not stored, answered ERR");
    return kErr;
}

// Serves both SETDATA=1 and SETDATA=3: the command is acknowledged and no setting changes.
QByteArray K58_WIFI_CONFIG::atSetDataNothing(const QStringList&) { return kSetDataReply; }

QByteArray K58_WIFI_CONFIG::atRestart(const QStringList&) {
    // Only raises the flag, so the reply is returned before the daemons are stopped.
    set_wifi_reset_flag();
    return kOkReply;
}

QByteArray K58_WIFI_CONFIG::atVersion(const QStringList&) { return kVersionReply; }

// Resets the name, security, passphrase and channel only. The address and port stay, so neither
// udhcpd's file nor the stored address is written again. Unlike SETDATA=2, a restart follows
// whenever the file was stored.
QByteArray K58_WIFI_CONFIG::atRestore(const QStringList&) {
    const WifiSettings before = settings();
    {
        std::lock_guard lock(field_mutex);
        fields.ap_ssid = kRestoreSsid;
        fields.ap_wpa = kRestoreWpa;
        fields.ap_passphrase = kRestorePassphrase;
        fields.ap_channel = kRestoreChannel;
    }
    if (wifi_ap_config_file_create() != 1) return refuseUnstored(before, "restored access point settings");
    set_wifi_reset_flag();
    return kOkReply;
}

// ---------------------------------------------------------------------------

bool wifi_cmd::isIPv4(const QString& text) {
    const QStringList parts = text.split('.', Qt::KeepEmptyParts);
    if (parts.size() != 4) return false;
    for (const QString& p : parts) {
        if (p.isEmpty() || p.size() > 3 || (p.size() > 1 && p[0] == '0')) return false;
        for (QChar c : p)
            if (c < '0' || c > '9') return false;
        // At most three digits are left by now, so the conversion cannot fail or overflow.
        if (p.toInt() > 255) return false;
    }
    return true;
}
