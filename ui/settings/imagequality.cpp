/*
 * Submenu that leads to two pages, picture quality and colour temperature. The constructor pairs
 * each button with a lambda that calls its slot, and each slot hands a page's global pointer and
 * page number to panel::openPage. The texts come from language_changed, which also refits the
 * rows.
 */
#include "imagequality.h"

#include <QPushButton>

#include "ui/frame/mode_key.h"
#include "ui/settings/temperature.h"
#include "ui/settings/quality.h"
#include "ui/frame/panel.h"
#include "ui_imagequality.h"

ImageQuality* g_imagequality = nullptr;

ImageQuality::ImageQuality(QWidget* parent) : SubMenu("ImageQuality", parent), ui(new Ui::ImageQuality) {
    ui->setupUi(this);
    setRows({{ui->Button_quality, [this] { on_Button_quality_clicked(); }},
             {ui->Button_temperature, [this] { on_Button_temperature_clicked(); }}});
    para_init();
    language_changed();
    menulist_init();
}

ImageQuality::~ImageQuality() {
    delete ui;
    // Called inside this destructor, so it still resolves to this class's override; from the base
    // destructor it would not.
    releaseGlobal();
}

void ImageQuality::releaseGlobal() { panel::release(g_imagequality, this); }

void ImageQuality::language_changed() {
    ui->label_title->setText(panel::text("图像效果", "Image quality", "Изображение", "Chất lượng hình ảnh"));
    ui->Button_quality->setText(panel::text("画质", "Quality", "Качество", "Chất lượng"));
    ui->Button_temperature->setText(panel::text("色温", "Temperature", "Оттенок", "Độ màu"));
    fitRowTexts();
}

// The picture quality page.
void ImageQuality::on_Button_quality_clicked() { panel::openPage(g_quality, PAGE_QUALITY); }
// The colour temperature page.
void ImageQuality::on_Button_temperature_clicked() { panel::openPage(g_temperature, PAGE_TEMPERATURE); }
