#include "test_chart.h"

#include "core/global.h"
#include "ui/frame/panel.h"
#include "ui/frame/option.h"

test_chart* g_test_chart = nullptr;

test_chart::test_chart(QWidget* parent) : StandInPage("test_chart", {"测试画面", "Test pattern", "Тестовый шаблон", "Mẫu kiểm tra"}, parent) {}

test_chart::~test_chart() { panel::release(g_test_chart, this); }

void test_chart::back() {
    panel::release(g_test_chart, this);
    returnTo(PAGE_OPTION, g_option);
}
