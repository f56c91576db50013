// The GUI thread's one receiver of every notification: refreshes the page on
// screen, serves the PC's user-mode store request, follows the PC's user-mode
// changes (code 2) and persists the parameter image when it changed.
#pragma once

#include <QObject>

#include <cstdint>

class QevRamPara;

class SyncUpdate : public QObject {
    Q_OBJECT
public:
    static SyncUpdate* pInstance();
    static SyncUpdate* p_SyncUpdate;
    // Connects the parameter model's notification to para_sync (GUI thread,
    // once the pages exist).
    static void listen(QevRamPara* ram);

public slots:
    // Connected (automatic connection) to QevRamPara::sig_update_para and
    // UsbServer::sig_usb_update; runs in the GUI thread.
    void para_sync(int code);

private:
    SyncUpdate();
    // The panel draws the language the image holds: one the pages open have
    // not all been drawn in (set before the panel listened, taken by the
    // page on screen alone, set by the factory page for itself, or set back
    // by the PC while that page's change waited for its notification)
    // reaches every page open at once, the ones under the page on screen
    // too (the keypad leaves half of the page under it in view, and a page
    // closing shows the one under it as it stands).
    void followLanguage(QevRamPara* ram);
    uint8_t drawn_language_;   // the language every page open was last drawn in
};
