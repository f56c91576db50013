/*
 * Edits the colour preset and three gains. The two kinds of row take different paths: the gains
 * use the edit steps of PicturePage, while the preset is handled here through `preset`, the combo
 * box and `remembered_preset`. Turning the knob on the preset changes just the member and the box;
 * the image is written when OK or back ends the edit.
 */
#include "temperature.h"

#include <QComboBox>

#include "core/qevrampara.h"
#include "ui/frame/option.h"
#include "ui/frame/panel.h"
#include "ui/settings/imagequality.h"
#include "ui_temperature.h"

temperature* g_temperature = nullptr;

namespace {

// Rows: preset, red, green, blue.
const unsigned kFields[] = {0, RAM_COLOR_TEMP_R, RAM_COLOR_TEMP_G, RAM_COLOR_TEMP_B};
constexpr unsigned kRows = 4;

const PageText kTexts[] = {
    {"label_temperature", {"色温", "Temperature", "Температура Оттенок", "Độ màu"}},
    {"label_type", {"色温类型", "temperature type", "Выбор цвета", "Lựa chọn độ màu"}},
    {"label_name_red", {"红色", "Red", "Красный", "Màu đỏ"}},
    {"label_name_green", {"绿色", "Green", "Зеленый", "Màu xanh lá cây"}},
    {"label_name_blue", {"蓝色", "Blue", "Синий", "Màu xanh da trời"}},
};
// The order is the stored value: index 2, nature, is written to the image as 2. The same index
// picks the combo box item.
const char* const kPresetNames[temperature::kPresets][4] = {
    {"自定义", "custom", "Свой", "Tùy chỉnh"},
    {"偏暖", "warm", "Теплый", "Màu ấm"},
    {"自然", "nature", "Природный", "Tự nhiên"},
    {"偏冷", "cool", "Холодный", "Lạnh hơn"},
};

}  // namespace

temperature::temperature(QWidget* parent) : PicturePage("temperature", parent), ui(new Ui::temperature) {
    ui->setupUi(this);
    for (QLineEdit* f : {ui->lineEdit_name_red, ui->lineEdit_name_green, ui->lineEdit_name_blue})
        panel::setNumberRange(f, kMin, kMax);
    // para_init() goes first: it reads `preset`, which menulist_init() copies into
    // remembered_preset, and it adds the combo box items that language_changed() relabels.
    para_init();
    menulist_init();
    setCaptions({ui->label_type, ui->label_name_red, ui->label_name_green, ui->label_name_blue});
    language_changed();
}

temperature::~temperature() {
    delete ui;
    panel::release(g_temperature, this);
}

void temperature::para_init() {
    for (unsigned row = 1; row < kRows; ++row) showField(field(int(row)), kFields[row]);
    // addItem() appends, so para_init() may run once per page; language_changed() renames the
    // items in place and so keeps the selection.
    for (const auto& name : kPresetNames) ui->comboBox_type->addItem(textOf(name));
    const uint16_t stored = QevRamPara::pInstance()->word(RAM_COLOR_TEMP_PRESET);
    preset = stored < kPresets ? uint8_t(stored) : 0;   // above 3: custom
    showPreset();
}

void temperature::menulist_init() {
    rows_ = {ui->comboBox_type, ui->lineEdit_name_red, ui->lineEdit_name_green, ui->lineEdit_name_blue};
    ui_select = 0;
    edit = 0;
    styleRow(0, RowLook::Focused);
    styleRow(1, RowLook::Rest);
    remembered_preset = preset;
}

void temperature::language_changed() {
    setTexts(kTexts);
    for (int i = 0; i < ui->comboBox_type->count() && i < int(kPresets); ++i)
        ui->comboBox_type->setItemText(i, textOf(kPresetNames[i]));
    panel::fitComboFont(ui->comboBox_type);
}

void temperature::syncUpdate() {
    if (languageChanged()) language_changed();
}

QLineEdit* temperature::field(int row) const {
    QLineEdit* const fields[kRows] = {nullptr, ui->lineEdit_name_red, ui->lineEdit_name_green, ui->lineEdit_name_blue};
    return row >= 0 && row < int(kRows) ? fields[row] : nullptr;
}
unsigned temperature::offset(int row) const { return row >= 0 && row < int(kRows) ? kFields[row] : 0; }

void temperature::styleRow(int row, RowLook look) {
    rows_[size_t(row)]->setStyleSheet(row == kPresetRow ? comboStyle(look) : fieldStyle(look));
}

void temperature::showPreset() { ui->comboBox_type->setCurrentIndex(preset); }

void temperature::on_button_type_clicked() {
    ParaWriteLock lock;
    QevRamPara::pInstance()->ram_para[RAM_COLOR_TEMP_PRESET] = preset;
}

void temperature::knob(int step) {
    if (!edit) {
        moveFocus(step);
    } else if (ui_select == kPresetRow) {
        // Wraps both ways over the four presets: 3 + 1 gives 0, and 0 - 1 gives 3.
        preset = uint8_t(wrapIndex(preset + step, kPresets));
        showPreset();
    } else {
        editKnob(step);
    }
}

void temperature::okKey() {
    if (!edit) {
        edit = 1;
        if (ui_select == kPresetRow) {
            // Taken at the start of each edit, so back returns to the value before this edit, not
            // to the one the page opened with.
            remembered_preset = preset;
            styleRow(kPresetRow, RowLook::Editing);
        } else {
            get_sel_value();
        }
    } else if (ui_select == kPresetRow) {
        edit = 0;
        styleRow(kPresetRow, RowLook::Focused);
        on_button_type_clicked();
    } else {
        endEdit(OP_KEEP);
    }
}

void temperature::backKey() {
    if (!edit) {
        slot_Button_back_clicked();
    } else if (ui_select == kPresetRow) {
        edit = 0;
        // With warm (1) turned to cool (3), back makes `preset` 1 again. This has to come before
        // the write and showPreset(), which both read it.
        preset = remembered_preset;
        styleRow(kPresetRow, RowLook::Focused);
        on_button_type_clicked();
        showPreset();
    } else {
        endEdit(OP_RESTORE);
    }
}

void temperature::slot_Button_back_clicked() {
    // Leaving works without the menu too: returnTo() tests g_imagequality before it refreshes its
    // texts.
    returnTo(g_temperature, PAGE_IMAGE_QUALITY, g_imagequality);
}

void temperature::modeKey() {
    leaveForUserModes(g_temperature);
}
