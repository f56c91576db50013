/*
 * Drives two pages of combo rows edited in place: one picks the idle times for returning home and
 * locking, the other changes audio, switch effect, Wi-Fi and point-to-point settings in the shared
 * parameter RAM. ChoicePage holds the editing cycle: startEdit copies the shown entry into
 * selection, knob moves it, and finishEdit calls the page's applyRow, which works from selection
 * and ui_select. Turning the knob alone applies nothing. lcdshow writes two globals, while
 * othersetup writes the RAM under ParaWriteLock. Both constructors set rows_ before
 * language_changed, since fitRows walks it.
 */
#include "lcdshow.h"

#include <QComboBox>

#include "comm/k58_wifi_config.h"
#include "core/qevrampara.h"
#include "core/utils.h"
#include "ui/frame/option.h"
#include "ui/frame/panel.h"
#include "ui/settings/advancedoption.h"
#include "ui_lcdshow.h"
#include "ui_othersetup.h"

lcdshow* g_lcdshow = nullptr;
othersetup* g_othersetup = nullptr;

namespace {

QString boxStyle(RowLook look) {
    const char* border = look == RowLook::Editing ? "rgb(255,0,0)" : look == RowLook::Focused ? "rgb(255,171,84)" : "rgb(255,255,255)";
    return panel::comboStyle(QStringLiteral("\ncolor:rgb(255,255,255);\nborder:1px solid %1;\n").arg(QLatin1String(border)));
}

// ---- LCD display page ----

const PageText kLcdTexts[] = {
    {"label_LCDshow", {"液晶显示", "LCD display", "ЖК дисплей", "Màn hình LCD"}},
    {"label_backmainwindow", {"返回主界面时长", "To main interface", "Возврат к главному", "Quay lại màn hình chính"}},
    {"label_autolock", {"自动锁屏", "Auto-screen lock", "Автоблокировка", "Tự đọng khoá màn hình"}},
};
const char* const kNever[4] = {"从不", "Never", "Отключить", "Không bao giờ khoá"};
const char* const kFiveMinutes[4] = {"5分钟", "5min", "5 мин", "5 phút"};
const char* const kTenMinutes[4] = {"10分钟", "10min", "10 мин", "10 phút"};
// Shared by both boxes and both time tables. The entries must stay in the order of the times,
// because selection is the index into them.
constexpr int kLcdEntries = 3;
// Idle times in 10 ms ticks by entry; "Never" returns after 20 minutes and
// never locks.
const unsigned kBackTimes[kLcdEntries] = {3000, 6000, 120000};
// 30000 ticks of 10 ms are 300 s, the 5 minutes of the first entry; 60000 are the 10 minutes of
// the second.
const unsigned kLockTimes[kLcdEntries] = {30000, 60000, 0xFFFFFFFFu};
// The combo boxes from just right of the form's labels (which end at 130)
// to the frame's padding; the labels take the room up to them.
constexpr int kComboX = 140, kComboWidth = 150;
// Other settings: the boxes of the right column take the room up to the
// frame's padding ("Chuyển đổi ngay" needs 116 px at the form's 9 points),
// the window box the room up to them, and the volume caption ("âm thanh")
// the room up to the window box.
constexpr int kWindowBoxX = 76, kWindowBoxW = 100;
constexpr int kRightBoxX = 178, kRightBoxW = 118;

// ---- Other Settings page ----

const PageText kOtherTexts[] = {
    {"label_other", {"其它设置", "Other Settings", "Другие настройки", "Cài đặt khác"}},
    {"label_name_volume", {"音量", "Volume", "Звук", "âm thanh"}},
    {"label_name_switch", {"切换特效", "Switch mode", "Эффект", "Hiệu ứng"}},
    {"label_name_mode", {"投屏设备", "Projection", "Радиоприбор", "Cài đặt Thiết bị"}},
    {"label_wifi", {"WIFI状态", "Wifi state", "WiFi статус", "Trạng thái wifi"}},
    {"label_name_DBD", {"点对点", "DBD", "Пиксель к пикселю", "Điểm tới điểm"}},
};
const char* const kWindowName[4] = {"画面%1", "image%1", "Канал%1", "Hình ảnh%1"};
const char* const kOff[4] = {"关闭", "OFF", "Откл", "Đóng"};
const char* const kOn[4] = {"开启", "ON", "Вкл", "Mở"};
const char* const kSeamless[4] = {"无缝快切", "Seamless", "Быстро", "Chuyển đổi ngay"};
const char* const kFade[4] = {"淡入淡出", "Fade", "Плавно", "và ngoài"};
const char* const kClickOk[4] = {"点击切换", "Click OK", "Нажмите ОК", "Đồng ý"};

// The switch effect and point-to-point go to every record of the window
// area and every fade pair, the reserved ones included.
constexpr unsigned kWinRecords = 16;
// Bytes from one window's fade pair to the next; applySwitchMode writes the bytes at 0 and 2 of
// each.
constexpr unsigned kFadePairSize = 4;
constexpr uint8_t kFadeTime = 60;
constexpr uint8_t kAudioVolumeOn = 255;

const char kKillAccessPoint[] = "kill -9 `pidof /usr/bin/hostapd /etc/rtl_hostapd_2G.conf`";
const char kKillDhcp[] = "kill -9 `pidof /usr/sbin/udhcpd  /etc/udhcpd.conf`";

bool windowEnabled(const QevRamPara* ram, unsigned k) { return ram->word(ramWin(k) + RAM_WIN_ENABLE) != 0; }

// Window of the p-th enabled window (from 0); RAM_WIN_COUNT when none.
unsigned enabledWindow(const QevRamPara* ram, int p) {
    // p counts down on enabled windows only, because && skips p-- for disabled ones. With windows
    // 0, 2 and 3 enabled and p = 1, window 0 lowers p to 0, window 1 is skipped and window 2 is
    // returned.
    for (unsigned k = 0; k < RAM_WIN_COUNT; ++k)
        if (windowEnabled(ram, k) && p-- == 0) return k;
    return RAM_WIN_COUNT;
}

}  // namespace

// ---- ChoicePage ----

QComboBox* ChoicePage::combo(int row) const { return static_cast<QComboBox*>(rows_[size_t(row)]); }

int ChoicePage::entries(int row) const { return combo(row)->count(); }

void ChoicePage::styleRow(int row, RowLook look) { rows_[size_t(row)]->setStyleSheet(boxStyle(look)); }

void ChoicePage::prepareRows() {
    for (size_t row = 0; row < rows_.size(); ++row) styleRow(int(row), row == ui_select ? RowLook::Focused : RowLook::Rest);
    fitRows();
}

void ChoicePage::fitRows() {
    for (size_t row = 0; row < rows_.size(); ++row) panel::fitComboFont(combo(int(row)));
    panel::fitAsOne(rows_);
}

// Existing entries are renamed in place, so a language change keeps the box's current index;
// surplus entries are left as they are.
void ChoicePage::nameEntries(QComboBox* box, std::initializer_list<const char* const*> names) {
    int i = 0;
    for (const char* const* n : names) {
        const QString text = QString::fromUtf8(n[languageColumn()]);
        if (i < box->count())
            box->setItemText(i, text);
        else
            box->addItem(text);
        ++i;
    }
}

void ChoicePage::knob(int step) {
    if (!edit) {
        moveFocus(step);
        return;
    }
    // The sum is taken as int, so a step of -1 from entry 0 reaches wrapIndex as -1 and not as
    // 255; only the wrapped result is narrowed.
    selection = uint8_t(wrapIndex(selection + step, entries(ui_select)));
    combo(ui_select)->setCurrentIndex(selection);
}

void ChoicePage::startEdit() {
    edit = 1;
    // A box with nothing selected reports -1, which would become 255 in the uint8_t.
    const int shown = combo(ui_select)->currentIndex();
    selection = uint8_t(shown < 0 ? 0 : shown);
    styleRow(ui_select, RowLook::Editing);
}

// Editing ends before applyRow runs, and the new value is taken from selection, not from the box.
void ChoicePage::finishEdit() {
    edit = 0;
    styleRow(ui_select, RowLook::Focused);
    applyRow();
}

// ---- lcdshow ----

lcdshow::lcdshow(QWidget* parent) : ChoicePage("lcdshow", parent), ui(new Ui::lcdshow) {
    ui->setupUi(this);
    // The never entry of the other languages ("Không bao giờ khoá") is
    // wider than the form's boxes: they take the room up to the labels.
    ui->comboBox_back->setGeometry(kComboX, ui->comboBox_back->y(), kComboWidth, ui->comboBox_back->height());
    ui->comboBox_lock->setGeometry(kComboX, ui->comboBox_lock->y(), kComboWidth, ui->comboBox_lock->height());
    // The order matters: para_init fills the boxes, menulist_init puts them in rows_, and
    // language_changed and prepareRows then fit the fonts of the boxes in rows_ to those entries.
    para_init();
    menulist_init();
    setCaptions({ui->label_backmainwindow, ui->label_autolock});
    language_changed();
    prepareRows();
}

lcdshow::~lcdshow() {
    delete ui;
    panel::release(g_lcdshow, this);
}

void lcdshow::para_init() {
    ui->comboBox_back->addItems({QStringLiteral("30"), QStringLiteral("60"), textOf(kNever)});
    nameEntries(ui->comboBox_lock, {kFiveMinutes, kTenMinutes, kNever});
}

void lcdshow::menulist_init() {
    rows_ = {ui->comboBox_back, ui->comboBox_lock};
    ui_select = 0;
    edit = 0;
    selection = 0;
    styleRow(0, RowLook::Focused);
    ui->comboBox_back->setCurrentIndex(0);
}

void lcdshow::language_changed() {
    setTexts(kLcdTexts);
    ui->comboBox_back->setItemText(kLcdEntries - 1, textOf(kNever));
    nameEntries(ui->comboBox_lock, {kFiveMinutes, kTenMinutes, kNever});
    fitRows();
}

// Selection 2 gives 120000 ticks, which is 1200 s or 20 minutes. The modulo keeps the index inside
// the table.
void lcdshow::on_button_backtolock_clicked() { g_back_to_mainwindow_time = kBackTimes[selection % kLcdEntries]; }
void lcdshow::on_button_autolock_clicked() { g_auto_lock_time = kLockTimes[selection % kLcdEntries]; }

void lcdshow::applyRow() {
    if (ui_select == 0) on_button_backtolock_clicked();
    else on_button_autolock_clicked();
}

void lcdshow::okKey() {
    if (edit) finishEdit();
    else startEdit();
}

void lcdshow::slot_Button_back_clicked() {
    returnTo(g_lcdshow, PAGE_ADVANCED_OPTION, g_advancedoption);
}

void lcdshow::modeKey() {
    leaveForUserModes(g_lcdshow);
}

// ---- othersetup ----

othersetup::othersetup(QWidget* parent) : ChoicePage("othersetup", parent), ui(new Ui::othersetup) {
    ui->setupUi(this);
    ui->ImageVolume->setGeometry(kWindowBoxX, ui->ImageVolume->y(), kWindowBoxW, ui->ImageVolume->height());
    for (QComboBox* box : {ui->volume_state, ui->switch_state, ui->mode_state, ui->wifi_state, ui->dbd_state})
        box->setGeometry(kRightBoxX, box->y(), kRightBoxW, box->height());
    // menulist_init comes first because language_changed fits the boxes in rows_. para_init then
    // rebuilds the window list, and prepareRows goes last to fit the final entries.
    menulist_init();
    setCaptions({ui->label_name_volume, ui->label_name_switch, ui->label_name_mode, ui->label_wifi, ui->label_name_DBD});
    language_changed();
    para_init();
    prepareRows();
}

othersetup::~othersetup() {
    delete ui;
    panel::release(g_othersetup, this);
}

void othersetup::menulist_init() {
    // Must keep the order of enum Row: ui_select, the index into this list, is also the case value
    // in on_button_box_clicked and the index into entry_count.
    rows_ = {ui->ImageVolume, ui->volume_state, ui->switch_state, ui->mode_state, ui->wifi_state, ui->dbd_state};
    ui_select = 0;
    styleRow(0, RowLook::Focused);
}

void othersetup::language_changed() {
    setTexts(kOtherTexts);
    entryTexts();
    fitRows();
}

void othersetup::entryTexts() {
    // The item data holds the window number from 0, set in para_init; the text counts from 1, so
    // window 2 reads image3.
    for (int i = 0; i < ui->ImageVolume->count(); ++i)
        ui->ImageVolume->setItemText(i, textOf(kWindowName).arg(ui->ImageVolume->itemData(i).toInt() + 1));
    nameEntries(ui->volume_state, {kOff, kOn});
    nameEntries(ui->switch_state, {kSeamless, kFade});
    nameEntries(ui->mode_state, {kClickOk});
    // On comes first here, unlike in the audio and DBD boxes, so that index 1 means off and
    // matches RAM_WIFI_OFF.
    nameEntries(ui->wifi_state, {kOn, kOff});
    nameEntries(ui->dbd_state, {kOff, kOn});
}

void othersetup::para_init() {
    QevRamPara* ram = QevRamPara::pInstance();
    ui->ImageVolume->clear();
    {
        // A stored audio window that is out of range or disabled reads as 0;
        // the correction is handed on like any other write.
        const uint16_t win = ram->word(RAM_AUDIO_WIN);
        // The range test comes first, so windowEnabled is not asked about a window outside the
        // table.
        if (win >= RAM_WIN_COUNT || !windowEnabled(ram, win)) {
            ParaWriteLock lock;
            ram->setWord(RAM_AUDIO_WIN, 0);
        }
    }
    const unsigned audioWin = ram->word(RAM_AUDIO_WIN);
    int shown = 0;
    for (unsigned k = 0; k < RAM_WIN_COUNT; ++k) {
        if (!windowEnabled(ram, k)) continue;
        // The count before addItem is the index the new entry will get. With windows 0, 2 and 3
        // enabled and audio on window 2, shown becomes 1.
        if (k == audioWin) shown = ui->ImageVolume->count();
        ui->ImageVolume->addItem(QString(), k);
    }
    // entries() returns this number, so the knob wraps over the windows listed now and not over
    // the default 6.
    entry_count[ROW_AUDIO_WINDOW] = uint8_t(ui->ImageVolume->count());
    entryTexts();
    ui->ImageVolume->setCurrentIndex(ui->ImageVolume->count() ? shown : -1);

    const uint8_t audioFlags = ram->ram_para[ramWin(audioWin) + RAM_WIN_AUDIO_FLAGS];
    ui->volume_state->setCurrentIndex(audioFlags & RAM_WIN_AUDIO_ON ? 1 : 0);
    ui->switch_state->setCurrentIndex(ram->word(RAM_SWITCH_MODE) != 0 ? 1 : 0);
    ui->mode_state->setCurrentIndex(0);
    ui->wifi_state->setCurrentIndex(ram->ram_para[RAM_WIFI_OFF] != 0 ? 1 : 0);
    ui->dbd_state->setCurrentIndex(ram->word(RAM_DBD_MODE) != 0 ? 1 : 0);
}

void othersetup::syncUpdate() {
    if (languageChanged()) language_changed();
}

void othersetup::on_button_box_clicked() {
    switch (ui_select) {
        case ROW_AUDIO: applyAudio(selection); break;
        case ROW_SWITCH: applySwitchMode(selection); break;
        case ROW_WIFI: applyWifi(selection); break;
        case ROW_DBD: applyDbd(selection); break;
        default: break;   // the audio window and Projection apply nothing
    }
}

// Maps the box position back to a window number through the enabled windows, then writes only when
// the state really changes. Both directions store the window in RAM_AUDIO_WIN, from which
// para_init picks the entry to show. The volume goes to 0 or 255 along with the flag.
void othersetup::applyAudio(uint8_t on) {
    QevRamPara* ram = QevRamPara::pInstance();
    const int p = ui->ImageVolume->currentIndex();
    if (p < 0 || p >= int(RAM_WIN_COUNT)) return;
    const unsigned k = enabledWindow(ram, p);
    if (k >= RAM_WIN_COUNT) return;
    ParaWriteLock lock;
    unsigned char* rec = ram->ram_para + ramWin(k);
    const bool isOn = rec[RAM_WIN_AUDIO_FLAGS] & RAM_WIN_AUDIO_ON;
    if (isOn && !on) {
        ram->setWord(RAM_AUDIO_WIN, uint16_t(k));
        rec[RAM_WIN_AUDIO_VOLUME] = 0;
        rec[RAM_WIN_AUDIO_FLAGS] = 0;
    } else if (!isOn && on) {
        ram->setWord(RAM_AUDIO_WIN, uint16_t(k));
        rec[RAM_WIN_AUDIO_VOLUME] = kAudioVolumeOn;
        rec[RAM_WIN_AUDIO_FLAGS] = RAM_WIN_AUDIO_ON;
    }
}

// Choosing fade sets both fade times and the effect bit for each of the 16 records; choosing
// seamless clears only the bit and leaves the times. For k = 3 the times lie at offsets 12 and 14.
// The inner block ends the lock before ram_para_save is called.
void othersetup::applySwitchMode(uint8_t fade) {
    QevRamPara* ram = QevRamPara::pInstance();
    {
        ParaWriteLock lock;
        ram->ram_para[RAM_SWITCH_MODE] = fade ? 1 : 0;
        for (unsigned k = 0; k < kWinRecords; ++k) {
            unsigned char& flags = ram->ram_para[RAM_WIN_TABLE + RAM_WIN_ENTRY_SIZE * k + RAM_WIN_FLAGS];
            if (fade) {
                ram->ram_para[RAM_WIN_FADE_TIMES + kFadePairSize * k] = kFadeTime;
                ram->ram_para[RAM_WIN_FADE_TIMES + kFadePairSize * k + 2] = kFadeTime;
                flags |= RAM_WIN_FLAG_EFFECT;
            } else {
                flags &= uint8_t(~RAM_WIN_FLAG_EFFECT);
            }
        }
    }
    ram->ram_para_save();
}

// The argument is the entry index, so 1 means off. Switching off kills the access point and the
// DHCP server; switching on only sets a reset flag, and skips even that when p_wifi is null. The
// first lock is cancelled and gone before the commands run, and a second is taken after them.
void othersetup::applyWifi(uint8_t off) {
    QevRamPara* ram = QevRamPara::pInstance();
    {
        ParaWriteLock lock;
        lock.cancel();
        ram->ram_para[RAM_WIFI_OFF] = off ? 1 : 0;
    }
    if (off) {
        Utils::system_mutex(QString::fromLatin1(kKillAccessPoint));
        Utils::system_mutex(QString::fromLatin1(kKillDhcp));
    } else if (K58_WIFI_CONFIG* wifi = K58_WIFI_CONFIG::p_wifi) {
        wifi->set_wifi_reset_flag();
    }
    ParaWriteLock flag;
}

void othersetup::applyDbd(uint8_t on) {
    QevRamPara* ram = QevRamPara::pInstance();
    {
        ParaWriteLock lock;
        ram->ram_para[RAM_DBD_MODE] = on ? 1 : 0;
        // Goes to the byte right after the flags byte of each record, so the effect bit set by
        // applySwitchMode is untouched.
        for (unsigned k = 0; k < kWinRecords; ++k)
            ram->ram_para[RAM_WIN_TABLE + RAM_WIN_ENTRY_SIZE * k + RAM_WIN_FLAGS + 1] = on ? 1 : 0;
    }
    ram->ram_para_save();
}

void othersetup::okKey() {
    if (!edit) {
        startEdit();
        // Has to follow startEdit, which loads selection from the box; backKey uses this index to
        // undo.
        saved_index = selection;
    } else {
        finishEdit();
    }
}

// While editing, back cancels instead of leaving: the box returns to the entry shown before the
// edit and nothing is applied. selection keeps the abandoned value, which startEdit replaces. An
// index beyond the row's entries falls back to 0.
void othersetup::backKey() {
    if (!edit) {
        slot_Button_back_clicked();
        return;
    }
    edit = 0;
    combo(ui_select)->setCurrentIndex(saved_index < entry_count[ui_select] ? saved_index : 0);
    styleRow(ui_select, RowLook::Focused);
}

void othersetup::slot_Button_back_clicked() {
    returnTo(g_othersetup, PAGE_ADVANCED_OPTION, g_advancedoption, true);
}

void othersetup::modeKey() {
    leaveForUserModes(g_othersetup);
}
