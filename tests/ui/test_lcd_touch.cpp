// The knob's device is opened once at start; on the host it is absent
// unless a test attaches one.
#include <gtest/gtest.h>

#include "platform/host.h"
#include "support/sim_fixture.h"
#include "core/global.h"
#include "ui/frame/lcd_touch.h"

namespace {

class Knob : public pf::Device {
public:
    int opens = 0;
    int onOpen(int) override {
        ++opens;
        return 0;
    }
};

class LcdTouchTest : public SimTest {
protected:
    void TearDown() override {
        delete lcd_touch::p_lcd_touch;
        lcd_touch::p_lcd_touch = nullptr;
        ecll_fd = -1;
        SimTest::TearDown();
    }
};

TEST_F(LcdTouchTest, AbsentDeviceIsIgnored) {
    pf::detach("/dev/ec11");
    lcd_touch* t = lcd_touch::pInstance();
    ASSERT_NE(t, nullptr);
    EXPECT_LT(ecll_fd, 0);
    EXPECT_EQ(t->lcd_touch_detect(), -1);
    EXPECT_EQ(t->initialize(), 0);
    EXPECT_EQ(lcd_touch::lcdmanageThread(nullptr), nullptr);
}

TEST_F(LcdTouchTest, OpenedOnceAtStart) {
    auto knob = std::make_shared<Knob>();
    pf::attach("/dev/ec11", knob);
    lcd_touch* t = lcd_touch::pInstance();
    EXPECT_EQ(lcd_touch::pInstance(), t);
    EXPECT_GE(ecll_fd, 0);
    EXPECT_EQ(knob->opens, 1);
    // Nothing detects a touch: the untouched time counts up to its limit.
    g_untouched_time = 100000;
    EXPECT_EQ(t->auto_timeout_back(), -1);
    EXPECT_EQ(g_untouched_time, 100001u);
    EXPECT_EQ(t->auto_timeout_back(), -1);
    EXPECT_EQ(g_untouched_time, 100001u);
}

}  // namespace
