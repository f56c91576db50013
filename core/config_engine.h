// The configuration store: the INI settings of /data/configs/tcpip.ini, one
// ConfigItem per key, and the start-up work that must precede the parameter
// model (device identifier, network globals, creation of a missing parameter
// file, the application-path check of /data/configs/led_load_config.ini).
#pragma once

#include <QMap>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QVariant>

#include <array>
#include <cstdint>
#include <vector>

#include "core/ram_layout.h"
#include "platform/lock_rank.h"

class QSettings;

class ConfigItem {
public:
    // Index of a setting in ConfigEngine.
    enum ConfigName {
        TcpPort = 0,
        UdpPort = 1,
        IPAddress = 2,
        SubNetMask = 3,
        GateWay = 4,
        MAC = 5,
        Barcode = 6,
        WifiIPAddress = 7,
        EDIDCheck = 8,
        SourceCheck = 9,
        ImageLayoutPassword = 10,
        ConfigNameCount = 11,
    };

    // Reads the key from `settings` (or afresh from `file`), falling back to
    // the default, which is stored into `settings` unless noSave is set.
    ConfigItem(const QString& key, ConfigName name, const QVariant& defaultValue, uint8_t noSave,
               uint8_t isInteger, const QString& file, QSettings* settings);

    QString key;            // with the group prefix "config/"
    ConfigName name;
    QVariant defaultValue;
    uint8_t noSave;
    uint8_t isInteger;
    QString file;           // device path of the INI file
    QVariant value;         // current value
};

// Key ("config/TcpPort") -> index, filled as items are constructed.
extern QMap<QString, ConfigItem::ConfigName> _itemMap;

class ConfigEngine : public QObject {
    Q_OBJECT
public:
    // The first call constructs the engine and does the start-up work.
    static ConfigEngine* pInstance();
    static ConfigEngine* p_config;
    ~ConfigEngine() override;

    QVariant read_config_variant(ConfigItem::ConfigName name);
    // Stores value in the item's INI file and then makes it current: true
    // when the file holds it. When the file cannot be written the failure is
    // logged, the file keeps what it held and the item keeps its value.
    bool write_config_variant(ConfigItem::ConfigName name, QVariant value);
    // Several items stored at once, in one replacement of their file: all of
    // them or none become current.
    using Change = QPair<ConfigItem::ConfigName, QVariant>;
    bool write_config_variants(const QList<Change>& changes);

    // Look-ups by key, with or without the "config/" prefix.
    ConfigItem::ConfigName strToItem(QString key);   // ConfigNameCount when unknown
    bool containsItemStr(QString key);
    ConfigItem* getConfigItem(QString key);           // nullptr when unknown

    // The default parameter file, 4096 bytes: 0xAA 0xAA, then byte j (from 2)
    // is the default of image offset 0x2FE + j; bytes 3330.. are zero.
    static const std::array<unsigned char, RAM_FILE_SIZE> default_para_ramlist;

    // Derives g_pid from the SoC's unique-identifier registers; false when
    // /dev/mem cannot be opened or mapped (g_pid is left empty then).
    static bool derive_device_id();
    // Creates /data/ram_device_info from the default list when it is missing.
    static void ensure_parameter_file();
    // Reads app_path of /data/configs/led_load_config.ini into g_update_status.
    static void check_app_path();
    // Names the installed application in /data/configs/led_load_config.ini
    // (group "app-1": "app_path" and "app_name"), keeping the file's other
    // keys; the file is replaced whole. True when it holds them.
    static bool store_app_path();

private:
    ConfigEngine();
    static QString normalKey(QString key);

    std::vector<ConfigItem> m_items;
    // A write holds the store lock across its file's store, one write at a
    // time; the values change under the values lock once the file holds
    // them, so a read never waits for a store.
    lock_rank::Mutex store_mutex_{"ConfigEngine's store", lock_rank::Rank::ConfigStore, lock_rank::Across::SlowWork};
    lock_rank::Mutex values_mutex_{"ConfigEngine's values", lock_rank::Rank::Leaf};
};
