// The WiFi manager: the access point on wlan0 (hostapd and a udhcpd DHCP
// server), the station on wlan1 (wpa_supplicant and udhcpc; provided, but
// nothing starts it), the writers of the daemons' configuration files, the
// reader of the current settings and interface values, and the handler of the
// WiFi module's "AT+" text commands.
//
// The program never talks to the WiFi chip: it writes files under /etc and
// runs shell commands. Its own thread brings the access point up one step per
// second and restarts it on request; whether it runs at all follows the
// parameter-image byte RAM_WIFI_OFF.
//
// Threads: the WiFi thread (bring-up, restart passes), the port-13769 receive
// thread (text commands), the dispatcher threads (reading the settings) and
// the GUI thread (restart requests). The settings are kept under one mutex
// and read as a copy (settings()); the restart request is an atomic that a
// restart pass only changes when no new request came in meanwhile.
#pragma once

#include <QByteArray>
#include "platform/lock_rank.h"
#include <QString>
#include <QStringList>
#include <pthread.h>

#include "platform/wakeup.h"

#include <atomic>
#include <cstdint>

// The settings of the access point and the station, as text.
struct WifiSettings {
    QString wifi_mode;       // work mode, "2" (access point) after a query
    QString ap_ssid;         // access point network name
    QString ap_passphrase;   // access point WPA passphrase
    QString ap_wpa;          // security: hostapd "wpa" value, or after a query the reported code
    QString ap_channel;      // radio channel as written to hostapd
    QString ap_ip;           // IPv4 address of wlan0
    QString ap_port;         // TCP command port reported for the access point
    QString ap_mac;          // MAC of wlan0, 12 hex digits
    QString sta_ip;          // IPv4 address of wlan1
    QString sta_gateway;     // default gateway of wlan1
    QString sta_port;        // "5005" after a query
    QString sta_mask;        // subnet mask of wlan1
    QString sta_mac;         // MAC of wlan1, 12 hex digits
    QString baud_rate;       // "115200" after a query
};

// Access point bring-up state.
enum WifiApState : uint8_t {
    WIFI_AP_NO_ADDRESS = 0,
    WIFI_AP_ADDRESS_SET = 1,
    WIFI_AP_DHCP_STARTED = 2,
    WIFI_AP_UP = 3,
};

// Restart request.
enum WifiResetFlag : uint8_t {
    WIFI_RESET_NONE = 0,
    WIFI_RESET_REQUESTED = 1,
    WIFI_RESET_STOPPED = 2,   // daemons killed; restarts on the next pass with WiFi on
};

// Station bring-up state.
enum WifiStaState : uint8_t {
    WIFI_STA_NOTHING = 0,
    WIFI_STA_SUPPLICANT = 1,
    WIFI_STA_DHCP = 2,
};

// Kinds of get_network_info.
enum NetInfoKind {
    NETINFO_AP_IP = 0,
    NETINFO_AP_ROUTE = 1,
    NETINFO_AP_MASK = 2,
    NETINFO_AP_MAC = 3,
    NETINFO_STA_IP = 4,
    NETINFO_STA_GATEWAY = 5,
    NETINFO_STA_MASK = 6,
    NETINFO_STA_MAC = 7,
};

// Program-wide state of the WiFi manager.
extern std::atomic<uint8_t> wifi_ap_state;          // WifiApState
extern std::atomic<uint8_t> g_wifi_reset_flag;      // WifiResetFlag
extern std::atomic<uint8_t> wifi_sta_state;         // WifiStaState
extern std::atomic<unsigned int> wifi_ap_timeticks;      // G_timeTicks at the last bring-up step
extern std::atomic<unsigned int> wifi_reset_timeticks;   // ... at the last restart pass or request

class K58_WIFI_CONFIG {
public:
    // Creates the manager and starts its thread on the first call.
    static K58_WIFI_CONFIG* pInstance();
    // The manager; null until pInstance ran. Port 13769's receive thread hands
    // datagrams to the text handler only while it is set.
    static std::atomic<K58_WIFI_CONFIG*> p_wifi;

    K58_WIFI_CONFIG() = default;
    ~K58_WIFI_CONFIG();   // stops the thread (tests); clears p_wifi when it is this one

    // Resets the machines, takes the address from g_str_wifi_ip and starts
    // the thread: 0, or 255 when the thread cannot be created.
    int initialize();
    static void* WiFi_Start_Thread(void* arg);
    // One pass of the thread's loop without its sleep: a bring-up step after
    // more than 100 ticks, a restart pass after more than 300.
    void threadPass();
    // Microseconds from now until the next pass has a step due (0 when one is
    // due now): the thread sleeps that long unless a restart is requested.
    unsigned untilNextStepUs() const;
    void stop();

    // One step of the access point bring-up (only while RAM_WIFI_OFF is 0).
    void wifi_ap_start_up();
    // One pass of the restart machine; returns 1.
    int wifi_reset();
    // Requests an access point restart (any thread).
    void set_wifi_reset_flag();
    // One step of the station bring-up.
    void wifi_sta_start_up();

    // Configuration writers; each returns 1, or 0 (logged) when the file
    // could not be written and holds what it held.
    int wifi_ap_config_file_create();           // /etc/rtl_hostapd_2G.conf from the settings
    int wifi_ap_udhcpd_config_file_create();    // /etc/udhcpd.conf from ap_ip, when it exists
    int wifi_sta_config_file_create();          // the fixed /etc/wpa_supplicant.conf

    // One interface value (NetInfoKind) read from the shell, or "ERR".
    QString get_network_info(int kind);
    // Refreshes the settings from the hostapd file, the interfaces and
    // constants; returns 1.
    int wifi_config_file_read();

    // Answers one datagram of the WiFi module. Returns 1 and sets `reply` to
    // the text to send back for an "AT+" datagram; 0 (no reply) otherwise.
    int wifi_AT_cmd_manage(const unsigned char* data, int length, QByteArray* reply);

    // A copy of the settings, taken under their lock.
    WifiSettings settings() const;
    // Replaces the settings (under their lock).
    void setSettings(const WifiSettings& s);

    pthread_t wifi_thread{};

private:
    mutable lock_rank::Mutex field_mutex{"the WiFi settings", lock_rank::Rank::Leaf};   // the settings below
    WifiSettings fields;
    std::atomic<bool> stop_{false};
    bool thread_started_ = false;
    pf::Wakeup wake_;   // a restart request or the stop ends the thread's sleep

    // Text command handlers, by the command word (fields: the whole datagram
    // split at ",", the word first).
    struct AtCommand {
        const char* word;
        const char* note;   // debug print
        QByteArray (K58_WIFI_CONFIG::*handler)(const QStringList& fields);
    };
    static const AtCommand kAtCommands[7];
    QByteArray atCheckData(const QStringList& f);
    QByteArray atSetDataNothing(const QStringList& f);
    QByteArray atSetAccessPoint(const QStringList& f);
    QByteArray atRestart(const QStringList& f);
    QByteArray atRestore(const QStringList& f);
    QByteArray atVersion(const QStringList& f);
    // The reply to a change that could not be stored: "ERR", the settings
    // as they were `before` it.
    QByteArray refuseUnstored(const WifiSettings& before, const char* what);
};

// File paths and shell commands of the access point.
namespace wifi_cmd {
constexpr const char* kHostapdConf = "/etc/rtl_hostapd_2G.conf";
constexpr const char* kUdhcpdConf = "/etc/udhcpd.conf";
constexpr const char* kWpaConf = "/etc/wpa_supplicant.conf";
constexpr const char* kStartDhcp = "udhcpd -fS /etc/udhcpd.conf &";
constexpr const char* kStartHostapd = "/usr/bin/hostapd /etc/rtl_hostapd_2G.conf -B";
constexpr const char* kKillHostapd = "kill -9 `pidof /usr/bin/hostapd /etc/rtl_hostapd_2G.conf`";
constexpr const char* kKillDhcp = "kill -9 `pidof /usr/sbin/udhcpd  /etc/udhcpd.conf`";
// True when `text` is a dotted-quad IPv4 address (four decimal parts 0..255
// without leading zeros).
bool isIPv4(const QString& text);
}  // namespace wifi_cmd
