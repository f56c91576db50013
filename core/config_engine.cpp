#include "config_engine.h"

#include <QRegularExpression>
#include <QFile>
#include <QSettings>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include "core/file_store.h"
#include "core/global.h"
#include "core/logMsg.h"
#include "core/qevrampara.h"
#include "core/utils.h"
#include "platform/pf.h"
#include "platform/qpath.h"
#include "platform/soc.h"

ConfigEngine* ConfigEngine::p_config = nullptr;
QMap<QString, ConfigItem::ConfigName> _itemMap;

namespace {

const char* const kTcpipIni = "/data/configs/tcpip.ini";
const char* const kLoadConfigIni = "/data/configs/led_load_config.ini";
const char* const kParamFile = "/data/ram_device_info";
const char* const kNormalAppPath = "/data/app/qevK58N -platform linuxfb";
const char* const kAppName = "qevK58N";
const QString kGroupPrefix = QStringLiteral("config/");

bool debugOn() { return g_debugSwitch == 254; }

// ---- the settings of tcpip.ini, in index order ----
// What a stored text must be to be used.
enum class Form { Text, Number, Port, Ipv4, Mac };

struct ItemDef {
    const char* key;
    ConfigItem::ConfigName name;
    const char* text;    // default of a text item
    int number;          // default of an integer item
    Form form;
};

const ItemDef kItems[] = {
    {"config/TcpPort", ConfigItem::TcpPort, nullptr, 5005, Form::Port},
    {"config/UdpPort", ConfigItem::UdpPort, nullptr, 5008, Form::Port},
    {"config/IPAddress", ConfigItem::IPAddress, "192.168.1.199", 0, Form::Ipv4},
    {"config/SubNetMask", ConfigItem::SubNetMask, "255.255.255.0", 0, Form::Ipv4},
    {"config/GateWay", ConfigItem::GateWay, "192.168.1.1", 0, Form::Ipv4},
    {"config/MAC", ConfigItem::MAC, "FF:FF:FF:FF:FF:FF", 0, Form::Mac},
    {"config/Barcode", ConfigItem::Barcode, " ", 0, Form::Text},
    {"config/WifiIPAddress", ConfigItem::WifiIPAddress, "192.168.22.101", 0, Form::Ipv4},
    {"config/EDIDCheck", ConfigItem::EDIDCheck, "Once", 0, Form::Text},
    {"config/SourceCheck", ConfigItem::SourceCheck, nullptr, 255, Form::Number},
    {"config/ImageLayoutPassword", ConfigItem::ImageLayoutPassword, "No", 0, Form::Text},
};
static_assert(sizeof kItems / sizeof kItems[0] == ConfigItem::ConfigNameCount, "one row per setting");

// An IPv4 address in dotted-decimal form, "a.b.c.d".
bool isIpv4(const QString& text) {
    in_addr a;
    return ::inet_pton(AF_INET, text.toLatin1().constData(), &a) == 1;
}

// Six two-digit hexadecimal bytes separated by colons.
bool isMac(const QString& text) {
    static const QRegularExpression kMac(QStringLiteral("^[0-9A-Fa-f]{2}(:[0-9A-Fa-f]{2}){5}$"));
    return kMac.match(text).hasMatch();
}

constexpr int MIN_PORT = 1;
constexpr int MAX_PORT = 65535;

// A stored text usable as the item's value: not empty and of the item's form
// (an integer item's text a decimal number, a port's one from 1 to 65535, an
// address a valid address).
bool usable(ConfigItem::ConfigName name, const QVariant& v, QVariant* out) {
    const QString text = v.toString();
    if (text.isEmpty()) return false;
    switch (kItems[name].form) {
    case Form::Number:
    case Form::Port: {
        // Always decimal, as the settings are written: a leading zero is no
        // octal prefix ("05005" is 5005), and "0x" is no number.
        bool ok = false;
        int n = text.trimmed().toInt(&ok, 10);
        // Port 0 would be one the kernel picks, one past 16 bits another.
        if (!ok || (kItems[name].form == Form::Port && (n < MIN_PORT || n > MAX_PORT))) return false;
        *out = n;
        return true;
    }
    case Form::Ipv4:
        if (!isIpv4(text)) return false;
        break;
    case Form::Mac:
        if (!isMac(text)) return false;
        break;
    case Form::Text:
        break;
    }
    *out = text;
    return true;
}

// ---- storing settings ----
using Settings = QList<QPair<QString, QVariant>>;

// The INI text QSettings makes of `text` once `edit` has run on it.
// QSettings reads and writes only files, so the text goes through a scratch
// file of the temporary folder. False when that fails (logged).
bool iniEdit(const QString& devicePath, const QByteArray& text, const std::function<void(QSettings&)>& edit,
             QByteArray* out) {
    QTemporaryFile scratch;
    bool ok = scratch.open() && scratch.write(text) == text.size();
    scratch.close();
    if (ok) {
        QSettings s(scratch.fileName(), QSettings::IniFormat);
        edit(s);
        s.sync();
        // A text that was no INI keeps its FormatError; it is written anew.
        ok = s.status() != QSettings::AccessError;
    }
    QFile f(scratch.fileName());
    ok = ok && f.open(QIODevice::ReadOnly);
    if (ok) *out = f.readAll();
    if (!ok) writeLogMsg(LOG_ERROR, ("cannot format the settings of " + devicePath).toStdString());
    return ok;
}

// What the file at `devicePath` holds (empty when missing); false when it
// is there but cannot be read.
bool readWhole(const QString& devicePath, QByteArray* text) {
    QFile f(pf::qpath(devicePath));
    if (!f.exists()) return true;
    if (!f.open(QIODevice::ReadOnly)) return false;
    *text = f.readAll();
    return f.error() == QFile::NoError;
}

// Replaces the INI file at `devicePath` by `text`, whole.
bool storeText(const QString& devicePath, const QByteArray& text) {
    std::lock_guard lock(Utils::_file_deal_mutex);
    return file_store::replace(devicePath.toStdString(), text.constData(), size_t(text.size()));
}

// Replaces the INI file at `devicePath` by `values`, so that it holds
// either all of them or what it held before. True when it holds them.
bool storeSettings(const QString& devicePath, const Settings& values) {
    QByteArray text;
    if (!iniEdit(devicePath, QByteArray(), [&](QSettings& s) {
            for (const auto& v : values) s.setValue(v.first, v.second);
        }, &text))
        return false;
    return storeText(devicePath, text);
}

// Edits the INI file at `devicePath` as QSettings would, but stores the
// result whole: it is written only when the text changes, and a cut leaves
// the old text or the new one. `readable` false: the file is there but could
// not be read, and `edit` starts from nothing.
bool editSettings(const QString& devicePath, const std::function<void(QSettings&, bool readable)>& edit) {
    QByteArray before;
    const bool readable = readWhole(devicePath, &before);
    if (!readable) before.clear();
    QByteArray after;
    if (!iniEdit(devicePath, before, [&](QSettings& s) { edit(s, readable); }, &after)) return false;
    if (readable && after == before) return true;
    return storeText(devicePath, after);
}

// ---- the default parameter file ----
struct DefaultList {
    unsigned char b[RAM_FILE_SIZE];
};

constexpr void put16(DefaultList& l, unsigned imageOffset, uint16_t v) {
    const unsigned j = imageOffset - RAM_PERSIST_START + RAM_FILE_DATA;
    l.b[j] = static_cast<unsigned char>(v & 0xFF);
    l.b[j + 1] = static_cast<unsigned char>(v >> 8);
}

constexpr void putRect(DefaultList& l, unsigned off, uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
    put16(l, off + RAM_RECT_X, x);
    put16(l, off + RAM_RECT_Y, y);
    put16(l, off + RAM_RECT_W, w);
    put16(l, off + RAM_RECT_H, h);
}

// A free crop-shaped record: key 0x0005 (not in use), 0, 0, width, 1080.
constexpr void putFreeCrop(DefaultList& l, unsigned off, uint16_t width) {
    put16(l, off + RAM_CROP_KEY, 0x0005);
    put16(l, off + RAM_CROP_X, 0);
    put16(l, off + RAM_CROP_Y, 0);
    put16(l, off + RAM_CROP_W, width);
    put16(l, off + RAM_CROP_H, 1080);
}

constexpr DefaultList buildDefaults() {
    DefaultList l{};
    l.b[0] = l.b[1] = RAM_FILE_MARKER;

    struct Word { uint16_t offset; uint16_t value; };
    constexpr Word words[] = {
        {RAM_RESERVED_0302, 100},
        {RAM_LED_WIDTH, 1920},
        {RAM_LED_HEIGHT, 1080},
        {RAM_OUT_REPORT + 0, 1},
        {RAM_OUT_REPORT + 2, 1},
        {RAM_OUT_REPORT + 4, 1920},
        {RAM_OUT_REPORT + 6, 1080},
        {RAM_BRIGHTNESS, 100},
        {RAM_CONTRAST, 50},
        {RAM_SHARPNESS, 10},
        {RAM_SATURATION, 50},
        {RAM_COLOR_TEMP_PRESET, 2},
        {RAM_COLOR_TEMP_R, 64},
        {RAM_COLOR_TEMP_G, 64},
        {RAM_COLOR_TEMP_B, 64},
        {RAM_RESERVED_08DE, 1},
    };
    for (const Word& w : words) put16(l, w.offset, w.value);

    // EDID timing: 1920x1080 at 60 Hz on sources 0-3, 3840x2160 at 60 Hz on 4-5.
    for (unsigned s = 0; s < RAM_SOURCE_COUNT; ++s) {
        const bool uhd = s >= SRC_HDMI3;
        put16(l, ramEdid(s) + RAM_TIMING_WIDTH, uhd ? 3840 : 1920);
        put16(l, ramEdid(s) + RAM_TIMING_HEIGHT, uhd ? 2160 : 1080);
        put16(l, ramEdid(s) + RAM_TIMING_HZ, 60);
    }

    putRect(l, RAM_OUT1_RECT, 0, 0, 4096, 2048);
    putRect(l, RAM_OUT2_RECT, 0, 0, 4096, 2048);

    for (unsigned e = 0; e < RAM_CROP_COUNT; ++e) putFreeCrop(l, ramCrop(e), 1920);
    constexpr unsigned kZeroWidthSpare = 0x82C;   // the one spare record with width 0
    for (unsigned e = 0; e < RAM_CROP_SPARE_COUNT; ++e) {
        const unsigned off = RAM_CROP_SPARE + RAM_CROP_ENTRY_SIZE * e;
        putFreeCrop(l, off, off == kZeroWidthSpare ? 0 : 1920);
    }

    for (unsigned k = 0; k < RAM_WIN_PRIORITY_COUNT; ++k) put16(l, RAM_WIN_PRIORITY + 2 * k, uint16_t(k));

    // Window 0 shows HDMI3; windows 1-5 are off with sources 5, 3, 2, 1, 0.
    constexpr uint16_t sources[RAM_WIN_COUNT] = {SRC_HDMI3, SRC_HDMI4, SRC_HDMI2, SRC_HDMI1, SRC_DVI, SRC_EXT};
    for (unsigned w = 0; w < RAM_WIN_COUNT; ++w) {
        put16(l, ramWin(w) + RAM_WIN_ENABLE, w == 0 ? 1 : 0);
        put16(l, ramWin(w) + RAM_WIN_SOURCE, sources[w]);
        put16(l, ramWin(w) + RAM_WIN_X, 0);
        put16(l, ramWin(w) + RAM_WIN_Y, 0);
        put16(l, ramWin(w) + RAM_WIN_W, 4096);
        put16(l, ramWin(w) + RAM_WIN_H, 2048);
    }
    return l;
}

constexpr DefaultList kDefaults = buildDefaults();

template <size_t... I>
constexpr std::array<unsigned char, RAM_FILE_SIZE> toArray(std::index_sequence<I...>) {
    return {{kDefaults.b[I]...}};
}

// ---- device identifier ----
constexpr uint32_t kIdControl = 0x400C;   // bit 8 cleared before the identifier is read
constexpr uint16_t kIdControlBit = 0x0100;
constexpr uint32_t kIdRegs[3] = {0x4058, 0x405C, 0x4060};   // words A, B, C

// Each digit of the identifier, from the nibbles of A, B and C.
enum Nib : uint8_t { A0, A1, A2, A3, B0, B1, B2, B3, C0, C1, C2, C3 };
enum DigitOp : uint8_t { NIB, DIV2, MOD2, DIV3, MOD3 };
struct Digit {
    DigitOp op;
    Nib n[3];
};

const Digit kDigits[32] = {
    {NIB, {A3}},           {NIB, {B3}},           {NIB, {C3}},           {NIB, {B1}},
    {NIB, {C1}},           {NIB, {C0}},           {NIB, {C2}},           {MOD2, {A3, B3}},
    {DIV2, {C3, B1}},      {NIB, {B0}},           {NIB, {B2}},           {DIV2, {C0, C1}},
    {DIV2, {A3, B3}},      {MOD2, {C0, C1}},      {MOD2, {C3, B1}},      {NIB, {A2}},
    {NIB, {A1}},           {MOD2, {C2, B0}},      {MOD2, {B2, A2}},      {MOD2, {A1, A0}},
    {DIV2, {A1, A0}},      {MOD3, {A3, B3, C3}},  {DIV3, {A3, B3, C3}},  {MOD3, {A3, B2, A2}},
    {DIV3, {A3, B2, A2}},  {MOD3, {B1, C2, A1}},  {DIV3, {B1, C2, A1}},  {MOD3, {C1, B0, A0}},
    {DIV3, {C1, B0, A0}},  {DIV2, {B2, A2}},      {DIV2, {C2, B0}},      {NIB, {A0}},
};

unsigned digitValue(const Digit& d, const unsigned nib[12]) {
    switch (d.op) {
    case NIB: return nib[d.n[0]];
    case DIV2: return (nib[d.n[0]] + nib[d.n[1]]) / 2;
    case MOD2: return (nib[d.n[0]] + nib[d.n[1]]) % 2;
    case DIV3: return (nib[d.n[0]] + nib[d.n[1]] + nib[d.n[2]]) / 3;
    case MOD3: return (nib[d.n[0]] + nib[d.n[1]] + nib[d.n[2]]) % 3;
    }
    return 0;
}

char hexDigit(unsigned v) { return v > 15 ? '0' : "0123456789abcdef"[v]; }

}  // namespace

const std::array<unsigned char, RAM_FILE_SIZE> ConfigEngine::default_para_ramlist =
    toArray(std::make_index_sequence<RAM_FILE_SIZE>());

// ---------------------------------------------------------------------------
// ConfigItem

ConfigItem::ConfigItem(const QString& key_, ConfigName name_, const QVariant& defaultValue_, uint8_t noSave_,
                       uint8_t isInteger_, const QString& file_, QSettings* settings)
    : key(key_), name(name_), defaultValue(defaultValue_), noSave(noSave_), isInteger(isInteger_), file(file_) {
    _itemMap.insert(key, name);
    if (settings && usable(name, settings->value(key), &value)) return;
    QString stored;
    {
        QSettings fresh(pf::qpath(file), QSettings::IniFormat);
        // As the file holds it, for the log (QSettings reads a value with
        // commas as a list, which is no text of any setting).
        const QVariant v = fresh.value(key);
        stored = v.type() == QVariant::StringList ? v.toStringList().join(QLatin1Char(',')) : v.toString();
        if (usable(name, fresh.value(key), &value)) {
            if (settings) settings->setValue(key, value);
            return;
        }
    }
    if (!stored.isEmpty())
        writeLogMsg(LOG_WARNING, (file + QStringLiteral(": ") + key + QStringLiteral(" \"") + stored +
                                  QStringLiteral("\" is not valid, the default \"") + defaultValue.toString() +
                                  QStringLiteral("\" is used"))
                                     .toStdString());
    if (!defaultValue.toString().isEmpty()) {
        value = defaultValue;
        if (!noSave && settings) settings->setValue(key, defaultValue);
        return;
    }
    value = QVariant();
}

// ---------------------------------------------------------------------------
// ConfigEngine

ConfigEngine::ConfigEngine() : QObject(nullptr) {
    const QString file = QString::fromLatin1(kTcpipIni);
    file_store::removeTemporariesBeside({kTcpipIni});   // of a store cut short
    Utils::system_mutex(QStringLiteral("chattr +S %1").arg(file));
    m_items.reserve(ConfigItem::ConfigNameCount);
    auto makeItems = [&](QSettings* settings) {
        for (const ItemDef& d : kItems) {
            const bool isInteger = d.form == Form::Number || d.form == Form::Port;
            QVariant def = isInteger ? QVariant(d.number) : QVariant(QString::fromUtf8(d.text));
            m_items.emplace_back(QString::fromLatin1(d.key), d.name, def, 0, isInteger ? 1 : 0, file, settings);
        }
    };
    // The items store their defaults into the settings; what they leave is
    // written out whole when it differs from what the file holds.
    editSettings(file, [&](QSettings& settings, bool readable) {
        makeItems(&settings);
        // A damaged file (keys of no setting, text that is no INI, a file
        // that cannot be read) is rewritten with the settings' values only.
        bool damaged = !readable || settings.status() != QSettings::NoError;
        for (const QString& k : settings.allKeys()) damaged = damaged || !_itemMap.contains(k);
        if (!damaged) return;
        writeLogMsg(LOG_WARNING, (file + QStringLiteral(" is damaged: rewritten with the settings' values only")).toStdString());
        settings.clear();
        for (const ConfigItem& item : m_items)
            if (!item.noSave && item.value.isValid()) settings.setValue(item.key, item.value);
    });
    // No scratch file for the settings: the items read the file alone.
    if (m_items.empty()) makeItems(nullptr);
}

ConfigEngine::~ConfigEngine() = default;

ConfigEngine* ConfigEngine::pInstance() {
    if (p_config) return p_config;
    p_config = new ConfigEngine();
    if (!derive_device_id()) return p_config;
    Utils::getIPAddress();
    ensure_parameter_file();
    check_app_path();
    factoryage_log.clear();
    factoryage_log_num = 0;
    return p_config;
}

QVariant ConfigEngine::read_config_variant(ConfigItem::ConfigName name) {
    std::lock_guard lock(values_mutex_);
    if (name < 0 || name >= ConfigItem::ConfigNameCount) return QVariant();
    return m_items[name].value;
}

bool ConfigEngine::write_config_variant(ConfigItem::ConfigName name, QVariant value) {
    return write_config_variants({{name, value}});
}

bool ConfigEngine::write_config_variants(const QList<Change>& changes) {
    // Only a writer changes the values, so under the store lock they are
    // read without the values lock.
    std::lock_guard store(store_mutex_);
    for (const Change& c : changes)
        if (c.first < 0 || c.first >= ConfigItem::ConfigNameCount) return false;
    // Every item as it will be, and the files the changes touch.
    std::vector<QVariant> next;
    for (const ConfigItem& item : m_items) next.push_back(item.value);
    QStringList files;
    for (const Change& c : changes) {
        const ConfigItem& item = m_items[c.first];
        next[c.first] = c.second;
        if (!item.noSave && !item.file.isEmpty() && !files.contains(item.file)) files.append(item.file);
    }
    // Each file is written whole from the values of its items. (Every item
    // lives in tcpip.ini, so a change is one replacement of one file.)
    for (const QString& file : files) {
        Settings values;
        for (const ConfigItem& item : m_items)
            if (item.file == file && !item.noSave && next[item.name].isValid())
                values.append({item.key, next[item.name]});
        if (!storeSettings(file, values)) {
            QStringList keys;
            for (const Change& c : changes) keys.append(m_items[c.first].key);
            writeLogMsg(LOG_ERROR, (file + QStringLiteral(": ") + keys.join(QStringLiteral(", ")) +
                                    QStringLiteral(" not stored, the file could not be written; the old values stay"))
                                       .toStdString());
            return false;
        }
    }
    std::lock_guard values(values_mutex_);
    for (const Change& c : changes) m_items[c.first].value = c.second;
    return true;
}

QString ConfigEngine::normalKey(QString key) {
    return key.startsWith(kGroupPrefix) ? key : kGroupPrefix + key;
}

ConfigItem::ConfigName ConfigEngine::strToItem(QString key) {
    return _itemMap.value(normalKey(key), ConfigItem::ConfigNameCount);
}

bool ConfigEngine::containsItemStr(QString key) { return _itemMap.contains(normalKey(key)); }

ConfigItem* ConfigEngine::getConfigItem(QString key) {
    ConfigItem::ConfigName name = strToItem(key);
    return name == ConfigItem::ConfigNameCount ? nullptr : &m_items[name];
}

// ---------------------------------------------------------------------------
// Start-up work

bool ConfigEngine::derive_device_id() {
    int fd = pf::open("/dev/mem", O_RDWR | O_SYNC);
    if (fd < 0) return false;
    void* base = pf::mmap(nullptr, pf::kSocWindowSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd,
                          static_cast<off_t>(pf::kSocWindowBase));
    if (base == MAP_FAILED || base == nullptr) {
        pf::close(fd);
        return false;
    }
    pf::Reg16 control(base, kIdControl);
    control = static_cast<uint16_t>(control.value() & ~kIdControlBit);
    const uint16_t a = pf::Reg16(base, kIdRegs[0]);
    const uint16_t b = pf::Reg16(base, kIdRegs[1]);
    const uint16_t c = pf::Reg16(base, kIdRegs[2]);
    pf::munmap(base, pf::kSocWindowSize);
    pf::close(fd);
    if (debugOn()) std::printf("\n mmap uuid161= %#x ,%#X ,%#x \n", a, b, c);

    unsigned nib[12];
    const uint16_t w[3] = {a, b, c};
    for (unsigned i = 0; i < 12; ++i) nib[i] = (w[i / 4] >> (4 * (i % 4))) & 0xF;
    for (unsigned d = 0; d < 32; ++d) {
        unsigned v = digitValue(kDigits[d], nib);
        g_pid[d] = hexDigit(v);
        if (debugOn()) std::printf(" %#x ", v);
    }
    if (debugOn()) {
        for (unsigned d = 0; d < 32; ++d) std::printf(" %#x ", static_cast<unsigned>(g_pid[d]));
        std::printf("\n");
    }
    return true;
}

void ConfigEngine::ensure_parameter_file() {
    std::lock_guard lock(Utils::_file_deal_mutex);
    file_store::removeTemporariesBeside({kParamFile});
    // A file that is there is never replaced by the defaults, even when it
    // cannot be opened for update: the load reads what it can, and the next
    // successful save rewrites it.
    struct stat st;
    if (::stat(pf::path(kParamFile).c_str(), &st) == 0 || errno != ENOENT) {
        if (FILE* f = pf::fopen(kParamFile, "rb+")) std::fclose(f);
        else
            writeLogMsg(LOG_ERROR, std::string("cannot open ") + kParamFile + " for update: " + std::strerror(errno) +
                                       "; it is kept");
        pf::msleep(100);
        return;
    }
    if (debugOn()) std::printf("\n ConfigEngine::pInstance error fopen 01!");
    file_store::replace(kParamFile, default_para_ramlist.data(), default_para_ramlist.size());
    Utils::system_mutex(QStringLiteral("sync"));
    pf::msleep(100);
}

bool ConfigEngine::store_app_path() {
    return editSettings(QString::fromLatin1(kLoadConfigIni), [](QSettings& ini, bool) {
        ini.beginGroup(QStringLiteral("app-1"));
        ini.setValue(QStringLiteral("app_path"), QString::fromLatin1(kNormalAppPath));
        ini.setValue(QStringLiteral("app_name"), QString::fromLatin1(kAppName));
        ini.endGroup();
    });
}

void ConfigEngine::check_app_path() {
    QSettings settings(pf::qpath(QString::fromLatin1(kLoadConfigIni)), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("app-1"));
    const QString path = settings.value(QStringLiteral("app_path")).toString();
    g_update_status = path == QLatin1String(kNormalAppPath) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Network settings into globals, and the Ethernet address

int Utils::getIPAddress() {
    ConfigEngine* cfg = ConfigEngine::pInstance();
    g_str_ip = cfg->read_config_variant(ConfigItem::IPAddress).toString();
    g_str_gateway = cfg->read_config_variant(ConfigItem::GateWay).toString();
    g_srt_mask = cfg->read_config_variant(ConfigItem::SubNetMask).toString();
    g_port = cfg->read_config_variant(ConfigItem::TcpPort).toUInt();
    g_int_tcp_port = g_port;
    g_str_barcode = cfg->read_config_variant(ConfigItem::Barcode).toString();
    g_str_wifi_ip = cfg->read_config_variant(ConfigItem::WifiIPAddress).toString();
    g_check_edid = cfg->read_config_variant(ConfigItem::EDIDCheck).toString();
    g_imagelayoutpassword = cfg->read_config_variant(ConfigItem::ImageLayoutPassword).toString();
    g_check_source = static_cast<uint8_t>(cfg->read_config_variant(ConfigItem::SourceCheck).toInt());
    return 0;
}

int Utils::initIPAddress() {
    if (system_mutex(QStringLiteral("ifconfig eth0 &>/dev/null")) != 0) return 255;
    getIPAddress();
    system_mutex(QStringLiteral("route del default wlan0"));
    system_mutex(QStringLiteral("ifconfig eth0 %1 netmask %2").arg(g_str_ip, g_srt_mask));
    system_mutex(QStringLiteral("route add -host %1 dev eth0").arg(g_str_gateway));
    system_mutex(QStringLiteral("route add default gw %1 metric 100").arg(g_str_gateway));
    system_mutex(QStringLiteral("route add -host 255.255.255.255 eth0"));
    system_mutex(QStringLiteral("route del 255.255.255.255 wlan1"));
    return 0;
}
