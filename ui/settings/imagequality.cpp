#include "imagequality.h"

#include "core/global.h"
#include "ui/frame/panel.h"
#include "ui/frame/option.h"

ImageQuality* g_imagequality = nullptr;

ImageQuality::ImageQuality(QWidget* parent) : StandInPage("ImageQuality", {"画质设置", "Picture quality", "Качество изображения", "Chất lượng hình ảnh"}, parent) {}

ImageQuality::~ImageQuality() { panel::release(g_imagequality, this); }

void ImageQuality::back() {
    panel::release(g_imagequality, this);
    returnTo(PAGE_OPTION, g_option);
}
