/*
 * Lets the user pick the panel language and reset the parameter image, and shows which fonts are
 * present. The knob moves between four rows, or, while edit is set, through the languages; OK
 * starts and ends that choice or runs the reset of the focused row. A new language goes to
 * g_language and the parameter image, then the page's texts are redrawn. The three resets share
 * reset(), which copies the default list over the image under the write lock and then triggers the
 * work that depends on the changed values.
 */
#include "factory.h"

#include <QComboBox>
#include <QLabel>

#include "core/config_engine.h"
#include "core/qevrampara.h"
#include "core/utils.h"
#include "ledout/fpga_manage.h"
#include "platform/pf.h"
#include "scaler/c331_manage.h"
#include "sources/varkosource.h"
#include "ui/frame/panel.h"
#include "ui/settings/advancedoption.h"
#include "ui_factory.h"

factory* g_factory = nullptr;

namespace {

// Each entry pairs a widget's name in the form with its text in Chinese, English, Russian and
// Vietnamese, so renaming a widget in the form means renaming it here too.
const PageText kTexts[] = {
    {"label_factory", {"工厂设置", "Factory setup", "Системные настройки", "Khôi phục cài đăt gốc"}},
    {"label_lang", {"语言", "language", "Язык", "Ngôn ngữ"}},
    {"label_rst", {"工厂复位", "Factory reset", "Сброс настроек", "Khôi phục cài đặt gốc"}},
    {"label_ip", {"保持IP不变", "Keep IP", "Сохранить IP", "Giữ nguyên IP"}},
    {"label_edid", {"IP和EDID保持不变", "Keep IP,EDIP", "Сохранить IP и EDID", "IP và EDID vẫn giữ nguyên"}},
    {"label_all", {"全部恢复出厂设置", "Reset ALL", "Сбросить все", "Khôi phục cài đặt gốc tất cả"}},
    {"Button_rst1", {"点击OK应用", "Press Ok", "Нажмите ОК", "Đồng ý"}},
    {"Button_rst2", {"点击OK应用", "Press Ok", "Нажмите ОК", "Đồng ý"}},
    {"Button_rst3", {"点击OK应用", "Press Ok", "Нажмите ОК", "Đồng ý"}},
};

const char kDefaultIp[] = "192.168.1.199";
const char kDefaultMask[] = "255.255.255.0";
const char kDefaultGateway[] = "192.168.1.1";
constexpr unsigned kSyncPauseUs = 100;

// The EDID area that "Keep IP,EDIP" keeps: image 0x380..0x55F.
constexpr unsigned kEdidAreaStart = RAM_EDID_TABLE;
constexpr unsigned kEdidAreaEnd = 0x560;

// Font presence bits of c331_manage::font_flags: 32 px and 64 px, per font.
constexpr uint32_t kFont32Chinese = 0x1, kFont32English = 0x2, kFont64Chinese = 0x4, kFont64English = 0x8;
constexpr int kFontLineWidth = 135, kFontLineEnX = 155;

// The three looks differ only in border colour: white at rest, orange in focus, red while a
// language is being chosen.
const QString kBoxRest = panel::comboStyle(QStringLiteral("color:rgb(255,255,255);border:1px solid rgb(255,255,255);"));
const QString kBoxFocused = panel::comboStyle(QStringLiteral("color:rgb(255,255,255);border:1px solid rgb(255,171,84);"));
const QString kBoxEditing = panel::comboStyle(QStringLiteral("color:rgb(255,255,255);border:1px solid rgb(255,0,0);"));
const QString kButtonRest = QStringLiteral("color:rgb(255,255,255);border:1px solid rgb(255, 255, 255);");
const QString kButtonFocused = QStringLiteral("color:rgb(255,255,255);border:1px solid rgb(255,171,84);");

// The size fills %1 and the colour %2, the reverse of the parameter order. All three go into one
// arg() call, so a percent sign in the text is not taken for a placeholder.
QString piece(const char* colour, const char* size, const QString& text) {
    return QStringLiteral("<font style = 'font-size:%1' color = #%2 >%3</font>")
        .arg(QLatin1String(size), QLatin1String(colour), text);
}
QString white(const QString& t) { return piece("ffffff", "12px", t); }
// Green marks a font that is present, red one that is missing.
QString marker(bool present, const QString& t) { return piece(present ? "00ff00" : "ff0000", "13px", t); }

// One font line: prefix, the 32 marker, "|", the 64 marker, "|", the 128
// marker (which follows the 64 bit).
QString fontLine(const QString& prefix, bool has32, bool has64) {
    const bool chinese = g_language == LANG_CHINESE;
    const QString m32 = chinese ? QString::fromUtf8("32宽") : QStringLiteral("32");
    const QString m64 = chinese ? QString::fromUtf8("64宽") : QStringLiteral("64");
    const QString m128 = chinese ? QString::fromUtf8("128宽") : QStringLiteral("128");
    return white(prefix) + marker(has32, m32) + white(QStringLiteral("|")) + marker(has64, m64) +
           white(QStringLiteral("|")) + marker(has64, m128);
}

// Without an FPGA manager the answer is false, so callers need no null check of their own.
bool fpgaUp() {
    fpga_manage* f = fpga_manage::p_fpga_manage;
    return f && f->reg(fpga_reg::FPGA_STATE, 0) == fpga_reg::STATE_UP;
}

}  // namespace

factory::factory(QWidget* parent) : SettingsPage("factory", parent), ui(new Ui::factory) {
    ui->setupUi(this);
    // The Chinese font lines need 133 px: both take 5 px of the gap between
    // them.
    ui->FontCN->setGeometry(ui->FontCN->x(), ui->FontCN->y(), kFontLineWidth, ui->FontCN->height());
    ui->FontEN->setGeometry(kFontLineEnX, ui->FontEN->y(), kFontLineWidth, ui->FontEN->height());
    para_init();
    menulist_init();
    // The font lines report the fonts present: they stand apart from the
    // form's captions above them.
    panel::standApart(ui->FontCN);
    panel::standApart(ui->FontEN);
    setCaptions({ui->label_lang, ui->label_ip, ui->label_edid, ui->label_all});
    language_changed();
    panel::fitComboFont(ui->Box_lang_2);
}

factory::~factory() {
    delete ui;
    panel::release(g_factory, this);
}

// The order of rows_ is what okKey() relies on: index 0 is the language box and 1 to 3 are the
// resets. rows_ has to be filled before styleRow(), which indexes it.
void factory::menulist_init() {
    rows_ = {ui->Box_lang_2, ui->Button_rst1, ui->Button_rst2, ui->Button_rst3};
    ui_select = 0;
    edit = 0;
    language_index = uint8_t(languageColumn());
    styleRow(kLanguageRow, RowLook::Focused);
    ui->Box_lang_2->setCurrentIndex(language_index);
}

void factory::language_changed() {
    setTexts(kTexts);
    fontLines();
    // The language row shows the language the panel is in, unless the user
    // is choosing one.
    if (!edit) {
        language_index = uint8_t(languageColumn());
        ui->Box_lang_2->setCurrentIndex(language_index);
    }
}

// Each font has its own 32 and 64 bit in the flags: a value of 0x6, for example, shows 32 green
// for English only, and 64 and 128 green for Chinese only.
void factory::fontLines() {
    const uint32_t flags = c331_manage::pInstance()->font_flags;
    const bool chinese = g_language == LANG_CHINESE;
    ui->FontCN->setText(fontLine(chinese ? QString::fromUtf8("中文:") : QStringLiteral("CN:"), flags & kFont32Chinese,
                                 flags & kFont64Chinese));
    ui->FontEN->setText(fontLine(chinese ? QString::fromUtf8("英文:") : QStringLiteral("EN:"), flags & kFont32English,
                                 flags & kFont64English));
}

void factory::syncUpdate() {
    if (languageChanged()) language_changed();
}

void factory::styleRow(int row, RowLook look) {
    if (row == kLanguageRow) {
        rows_[0]->setStyleSheet(look == RowLook::Editing ? kBoxEditing : look == RowLook::Focused ? kBoxFocused : kBoxRest);
    } else {
        // Buttons have no editing look: whatever is not Rest is drawn as focused.
        rows_[size_t(row)]->setStyleSheet(look == RowLook::Rest ? kButtonRest : kButtonFocused);
    }
}

void factory::on_Button_lang_clicked() {
    // Stores a language only while one is being chosen, which is why okKey() calls this before it
    // clears edit. Choosing the stored language again changes nothing.
    if (!edit) return;
    QevRamPara* ram = QevRamPara::pInstance();
    if (language_index == ram->QevLanguage()) return;
    g_language = language_index;
    {
        // The lock covers only the store and is released before the page is redrawn.
        ParaWriteLock lock;
        ram->QevSetLanguage(g_language);
    }
    language_changed();
}

void factory::on_Button_reset1_clicked() { reset(Reset::KeepIp); }
void factory::on_Button_reset2_clicked() { reset(Reset::KeepIpEdid); }
void factory::on_Button_reset3_clicked() { reset(Reset::All); }

void factory::reset(Reset kind) {
    // The network first, outside the image lock: any of the three settings
    // off its default brings all three back.
    if (kind == Reset::All && (g_str_ip != QLatin1String(kDefaultIp) || g_srt_mask != QLatin1String(kDefaultMask) ||
                               g_str_gateway != QLatin1String(kDefaultGateway))) {
        ConfigEngine* config = ConfigEngine::pInstance();
        // One store of the three: a cut never leaves a mix of old and default.
        config->write_config_variants({{ConfigItem::IPAddress, QString::fromLatin1(kDefaultIp)},
                                       {ConfigItem::SubNetMask, QString::fromLatin1(kDefaultMask)},
                                       {ConfigItem::GateWay, QString::fromLatin1(kDefaultGateway)}});
        // The stored settings are flushed and given a short pause before the address is set up
        // from them.
        pf::system("sync");
        pf::usleep(kSyncPauseUs);
        Utils::initIPAddress();
    }
    QevRamPara* ram = QevRamPara::pInstance();
    // Held to the end of the function, so the copy, the window bytes and the EDID requests below
    // all fall under one lock.
    ParaWriteLock lock;
    // Past the first RAM_FILE_DATA bytes, the list holds the image from RAM_PERSIST_START on.
    // Image offset RAM_PERSIST_START therefore reads defaults[0], and the bytes below that offset
    // are not reset.
    const unsigned char* defaults = ConfigEngine::default_para_ramlist.data() + RAM_FILE_DATA;
    for (unsigned off = RAM_PERSIST_START; off < RAM_IMAGE_SIZE; ++off) {
        // Skips 0x560 - 0x380 = 0x1E0, that is 480 bytes. The end is exclusive: 0x55F is kept and
        // 0x560 is reset.
        if (kind == Reset::KeepIpEdid && off >= kEdidAreaStart && off < kEdidAreaEnd) continue;
        ram->ram_para[off] = defaults[off - RAM_PERSIST_START];
    }
    const unsigned sizeFields[] = {RAM_LED_WIDTH, RAM_LED_HEIGHT, RAM_SPLICE_MODE};
    bool sizeChanged = false;
    // Compared after the copy, so word() gives the default and savedWord() the value to hold it
    // against. One differing field out of the three is enough.
    for (unsigned off : sizeFields) sizeChanged |= ram->word(off) != ram->savedWord(off);
    if (sizeChanged) {
        if (fpgaUp()) fpga_manage::post_led_size();
        // Has to follow the copy, which would otherwise put the default bytes back. Both bytes are
        // cleared whether or not the FPGA is up.
        ram->ram_para[RAM_AUDIO_WIN] = 0;
        ram->ram_para[RAM_AUDIO_WIN + 1] = 0;
    }
    // The other two resets have overwritten the EDID area, so a write is requested for every entry
    // of edid_write_req. With the area kept there is nothing new to write.
    if (kind != Reset::KeepIpEdid)
        if (varkosource* src = varkosource::p_varko_source)
            for (auto& req : src->edid_write_req) req = 1;
}

void factory::knob(int step) {
    if (!edit) {
        moveFocus(step);
        return;
    }
    // Turning changes only the index and the box; the language itself waits for OK. The sum is an
    // int, so a step of -1 from index 0 reaches wrapIndex() as -1, not 255.
    language_index = uint8_t(wrapIndex(language_index + step, kLanguages));
    ui->Box_lang_2->setCurrentIndex(language_index);
}

void factory::okKey() {
    // The second OK on the language row: store first, then leave the choice. Since edit is still
    // set during the store, language_changed() does not touch the box.
    if (edit) {
        on_Button_lang_clicked();
        edit = 0;
        styleRow(kLanguageRow, RowLook::Focused);
        return;
    }
    switch (ui_select) {
        case kLanguageRow:
            edit = 1;
            styleRow(kLanguageRow, RowLook::Editing);
            break;
        case 1: on_Button_reset1_clicked(); break;
        case 2: on_Button_reset2_clicked(); break;
        default: on_Button_reset3_clicked(); break;
    }
}

void factory::slot_Button_back_clicked() {
    returnTo(g_factory, PAGE_ADVANCED_OPTION, g_advancedoption);
}

void factory::modeKey() {
    leaveForUserModes(g_factory);
}
