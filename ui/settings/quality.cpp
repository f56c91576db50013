/*
 * Shows four picture values from the parameter image and lets the knob edit them in place.
 * para_init() fills the fields, menulist_init() sets up the rows, and the key handlers then branch
 * on `edit`: when off, keys move the focus, open a row or leave; when on, they go to the edit
 * steps of PicturePage, which reach a row's widget and image field through field() and offset().
 * The Reset row has neither and acts at once on OK.
 */
#include "quality.h"

#include <cstring>

#include "core/config_engine.h"
#include "core/qevrampara.h"
#include "ui/frame/option.h"
#include "ui/frame/panel.h"
#include "ui/settings/imagequality.h"
#include "ui_quality.h"

quality* g_quality = nullptr;

namespace {

// Rows in screen order: Brightness, Sharpness, Contrast, Saturation.
const unsigned kFields[quality::kValueRows] = {RAM_BRIGHTNESS, RAM_SHARPNESS, RAM_CONTRAST, RAM_SATURATION};
// Offsets 0x880..0x88F: the block also holds the colour preset at 0x888, so Reset on this page
// puts that back too.
constexpr unsigned kPictureBlock = RAM_BRIGHTNESS;
constexpr unsigned kPictureBlockSize = 16;

const PageText kTexts[] = {
    {"label_quality", {"图像效果", "Image quality", "Изображение", "Chất lượng hình ảnh"}},
    {"label_bright", {"亮度", "Brightness", "Яркость", "Độ cao"}},
    {"label_Sharpness", {"锐度", "Sharpness", "Резкость", "Độ sắc nét"}},
    {"label_Contrast", {"对比度", "Contrast", "Контраст", "Độ tương phản"}},
    {"label_Saturation", {"饱和度", "Saturation", "Насыщенность", "Độ bão hòa"}},
    {"label_reset", {"画质复位", "Reset", "Сбросить", "Đặt lại chất lượng hình ảnh"}},
    {"lineEdit_Reset", {"点击OK应用", "Press Ok", "Нажмите ОК", "Đồng ý"}},
};

}  // namespace

quality::quality(QWidget* parent) : PicturePage("quality", parent), ui(new Ui::quality) {
    ui->setupUi(this);
    for (int row = 0; row < kValueRows; ++row) panel::setNumberRange(field(row), kMin, kMax);
    // The order matters: menulist_init() reads the brightness text that para_init() wrote, and
    // setCaptions() needs the `rows_` that menulist_init() filled.
    para_init();
    menulist_init();
    setCaptions({ui->label_bright, ui->label_Sharpness, ui->label_Contrast, ui->label_Saturation, ui->label_reset});
    language_changed();
}

quality::~quality() {
    delete ui;
    panel::release(g_quality, this);
}

void quality::para_init() {
    for (uint8_t row = 0; row < kValueRows; ++row) showField(field(row), kFields[row]);
}

void quality::menulist_init() {
    rows_ = {ui->lineEdit_bright, ui->lineEdit_Sharpness, ui->lineEdit_Contrast, ui->lineEdit_Saturation,
             ui->lineEdit_Reset};
    ui_select = 0;
    edit = 0;
    styleRow(0, RowLook::Focused);
    saved_value = ui->lineEdit_bright->text().toInt();
}

void quality::language_changed() { setTexts(kTexts); }

void quality::syncUpdate() {
    if (languageChanged()) language_changed();
}

QLineEdit* quality::field(int row) const {
    QLineEdit* const fields[kValueRows] = {ui->lineEdit_bright, ui->lineEdit_Sharpness, ui->lineEdit_Contrast,
                                           ui->lineEdit_Saturation};
    return row >= 0 && row < kValueRows ? fields[row] : nullptr;
}
unsigned quality::offset(int row) const { return row < kValueRows ? kFields[row] : 0; }

void quality::styleRow(int row, RowLook look) { rows_[size_t(row)]->setStyleSheet(fieldStyle(look)); }

void quality::on_Button_reset_clicked() {
    {
        // The inner block ends the lock right after the copy, before para_init() reads the image
        // again.
        ParaWriteLock lock;
        // The default list has RAM_FILE_DATA bytes ahead of its data, and its first data byte
        // stands for image offset RAM_PERSIST_START, so the block's image offset is rebased before
        // it is used there.
        std::memcpy(QevRamPara::pInstance()->ram_para + kPictureBlock,
                    ConfigEngine::default_para_ramlist.data() + RAM_FILE_DATA + (kPictureBlock - RAM_PERSIST_START),
                    kPictureBlockSize);
    }
    para_init();
}

void quality::knob(int step) {
    if (edit) editKnob(step);
    else moveFocus(step);
}

void quality::okKey() {
    if (edit) {
        endEdit(OP_KEEP);
    } else if (ui_select == kResetRow) {
        on_Button_reset_clicked();
    } else {
        // Reset is handled above, so ui_select is 0..3 here and get_sel_value() has a field to
        // read.
        edit = 1;
        get_sel_value();
    }
}

void quality::backKey() {
    if (edit) endEdit(OP_RESTORE);
    else slot_Button_back_clicked();
}

void quality::slot_Button_back_clicked() {
    returnTo(g_quality, PAGE_IMAGE_QUALITY, g_imagequality);
}

void quality::modeKey() {
    leaveForUserModes(g_quality);
}
