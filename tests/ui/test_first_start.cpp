// ctest-labels: threads
// A new device root's first start: the freshly installed board, the default
// settings and parameter file, and the source manager's thread brought up in
// the order main() does. Window 1's input in the default parameters is live
// on a new board, so the home screen shows it with its timing.
#include <QLabel>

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

    QString tileText(const char* kind) const {
        QLabel* l = g_lockwindow->findChild<QLabel*>(QStringLiteral("%1%2").arg(QLatin1String(kind)).arg(0));
        return l ? l->text() : QStringLiteral("(no tile)");
    }
};

TEST_F(FirstStartTest, HomeScreenShowsWindowOneLive) {
    ite6805_sys::print_enabled = false;
    // The fixture started the settings store and the parameter model on the
    // new root; the image is the device's default one.
    ASSERT_EQ(ram->word(ramWin(0) + RAM_WIN_ENABLE), 1);
    const uint16_t source = ram->word(ramWin(0) + RAM_WIN_SOURCE);
    ASSERT_EQ(source, SRC_HDMI3);

    QObject::connect(ram, &QevRamPara::sig_update_para, SyncUpdate::pInstance(), &SyncUpdate::para_sync);
    varkosource::pInstance();
    fpga_manage::pInstance();
    ASSERT_EQ(varkosource::p_varko_source->initialize(), 0);
    openPanel(true);
    EXPECT_EQ(tileText("tile_name"), QStringLiteral("HDMI3"));

    const QString live = QStringLiteral("1920x1080@60Hz");
    EXPECT_TRUE(waitUntil([&] { return tileText("tile_info") == live; }, std::chrono::seconds(60)))
        << "window 1 shows \"" << tileText("tile_info").toStdString() << "\"";
    EXPECT_EQ(tileText("tile_name"), QStringLiteral("HDMI3"));
}

}  // namespace
