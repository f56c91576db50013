#include "imagelayout.h"

#include "core/global.h"
#include "ui/frame/panel.h"
#include "ui/frame/option.h"

ImageLayout* g_imagelayout = nullptr;

ImageLayout::ImageLayout(QWidget* parent) : StandInPage("ImageLayout", {"画面布局", "Screen layout", "Макет экрана", "Bố cục màn hình"}, parent) {}

ImageLayout::~ImageLayout() { panel::release(g_imagelayout, this); }

void ImageLayout::back() {
    panel::release(g_imagelayout, this);
    returnTo(PAGE_OPTION, g_option);
}
