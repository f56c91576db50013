// The GUI thread's one receiver of every notification: refreshes the page on
// screen, serves the PC's user-mode store request, follows the PC's user-mode
// changes (code 2) and persists the parameter image when it changed.
#pragma once

#include <QObject>

class SyncUpdate : public QObject {
    Q_OBJECT
public:
    static SyncUpdate* pInstance();
    static SyncUpdate* p_SyncUpdate;

public slots:
    // Connected (automatic connection) to QevRamPara::sig_update_para and
    // UsbServer::sig_usb_update; runs in the GUI thread.
    void para_sync(int code);

private:
    SyncUpdate() : QObject(nullptr) {}
};
