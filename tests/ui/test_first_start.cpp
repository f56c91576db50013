// ctest-labels: threads
// A new device root's first start: the freshly installed board, the default
// settings and parameter file, and the source manager's thread brought up in
// the order main() does. Window 1's input in the default parameters is live
// on a new board, so the home screen shows it with its timing.
#include <QLabel>

#include <string>

#include "ledout/fpga_manage.h"
#include "panel_fixture.h"
#include "sources/iTE6805_SYS.h"
#include "sources/varkosource.h"

namespace {

class FirstStartTest : public PanelTest {
protected:
    void TearDown() override {
        if (varkosource::p_varko_source) varkosource::p_varko_source->stop();
        delete varkosource::p_varko_source;
        varkosource::p_varko_source = nullptr;
        delete fpga_manage::p_fpga_manage;
        fpga_manage::p_fpga_manage = nullptr;
        PanelTest::TearDown();
    }

    // A text of window 1's tile on the home screen.
    std::string tileText(const char* kind) const {
        QLabel* l = g_lockwindow->findChild<QLabel*>(QStringLiteral("%1%2").arg(QLatin1String(kind)).arg(0));
        return l ? l->text().toStdString() : "(no tile)";
    }
};

TEST_F(FirstStartTest, HomeScreenShowsWindowOneLive) {
    ite6805_sys::print_enabled = false;
    // The fixture started the settings store and the parameter model on the
    // new root; the image is the device's default one.
    ASSERT_EQ(ram->word(ramWin(0) + RAM_WIN_ENABLE), 1);
    const uint16_t source = ram->word(ramWin(0) + RAM_WIN_SOURCE);
    ASSERT_EQ(source, SRC_HDMI3);

    varkosource::pInstance();
    fpga_manage::pInstance();
    ASSERT_EQ(varkosource::p_varko_source->initialize(), 0);
    // The receiver publishes the input's timing (virtual time: the seconds of
    // the bring-up pass at once).
    const auto published = [&] {
        ram->source_info_mutex.lock();
        const uint16_t w = ram->word(ramSourceInfo(source) + RAM_TIMING_WIDTH);
        ram->source_info_mutex.unlock();
        return w != 0;
    };
    const bool live = waitUntil(published, std::chrono::seconds(60), WaitEvents::Skip);
    // The panel reads the image without the receivers' lock: it is drawn
    // once the source thread has stopped.
    varkosource::p_varko_source->stop();
    EXPECT_TRUE(live) << "window 1's input never got a signal";

    openPanel(true);
    EXPECT_EQ(tileText("tile_name"), "HDMI3");
    EXPECT_EQ(tileText("tile_info"), "1920x1080@60Hz");
}

}  // namespace
