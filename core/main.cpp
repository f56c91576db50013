// The program's entry: brings the managers up in their order, then the front
// panel, the 10 ms tick and the notification connections, and runs the Qt
// event loop until the device reboots.
#include <QApplication>
#include <QTimer>

#include "comm/k58_wifi_config.h"
#include "comm/message_deal.h"
#include "comm/networkmanage.h"
#include "comm/uart_inout.h"
#include "comm/uart_inout_4G.h"
#include "comm/usbserver.h"
#include "comm/udpnetmanage.h"
#include "core/config_engine.h"
#include "core/file_store.h"
#include "core/global.h"
#include "core/qevrampara.h"
#include "core/startup.h"
#include "core/syncupdate.h"
#include "ledout/fpga_manage.h"
#include "platform/pf.h"
#include "scaler/c331_manage.h"
#include "sources/varkosource.h"
#include "ui/frame/lcd_touch.h"
#include "ui/frame/lockwindow.h"
#include "ui/frame/mainwindow.h"
#include "ui/frame/numberkeyboard.h"

#ifndef VP_DEVICE_MAIN
#define VP_DEVICE_MAIN main
#endif

namespace {
// What stores cut short by a restart left beside the files they replace;
// before any transport or manager can start a store. (The parameter file,
// the user modes and tcpip.ini are swept by their own loaders too.)
void removeStaleTemporaries() {
    message_deal::remove_store_temporaries();
    file_store::removeTemporariesBeside({"/data/configs/tcpip.ini", "/data/configs/led_load_config.ini",
                                         "/data/configs/cloud_barcode", "/data/configs/cloud_cafile",
                                         wifi_cmd::kHostapdConf, wifi_cmd::kUdhcpdConf, wifi_cmd::kWpaConf});
}
}  // namespace

int VP_DEVICE_MAIN(int argc, char** argv) {
    pf::sleep(2);

    removeStaleTemporaries();
    startup::begin();

    udpnetManage::pInstance();

    ConfigEngine::pInstance();
    // The TCP command port opens as soon as the configuration names it, so
    // that a PC meets the device on either port at the same moment; its
    // frames wait for the image and follow the same start-up table.
    networkManage::pInstance();
    QevRamPara* ram = QevRamPara::pInstance();
    // Commands on what is loaded now are answered from here on; what needs a
    // manager gets no answer until the managers exist.
    startup::markImageLoaded();

    varkosource::pInstance();
    fpga_manage::pInstance();
    varkosource::p_varko_source->initialize();

    c331_manage::pInstance();
    // The commands' managers exist: every command is served from now on.
    startup::markReady();

    lcd_touch::pInstance();
    Jy_uart_inout::pInstance();
    Jy_uart_inout_4G::pInstance();
    K58_WIFI_CONFIG::pInstance();

    QApplication app(argc, argv);

    g_mainwindow = new MainWindow();
    g_lockwindow = new LockWindow();
    g_mainwindow->show();
    g_lockwindow->show();
    g_page_focus = PAGE_HOME;
    g_numberkeyboard->setGeometry(g_mainwindow->x() + 160, g_mainwindow->y(), 160, 240);

    g_timer = new QTimer();
    QObject::connect(g_timer, &QTimer::timeout, g_mainwindow, &MainWindow::slot_update_timer_ticks);
    g_timer->start(10);

    SyncUpdate::listen(ram);
    QObject::connect(UsbServer::pInstance(), &UsbServer::sig_usb_update, SyncUpdate::pInstance(),
                     &SyncUpdate::para_sync);

    return app.exec();
}
