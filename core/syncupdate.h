// The GUI thread's one receiver of every notification: refreshes the page on
// screen, serves the PC's user-mode store request, follows the PC's user-mode
// changes (code 2) and persists the parameter image when it changed.
#pragma once

#include <QObject>

#include <array>
#include <atomic>
#include <cstdint>

class QevRamPara;

class SyncUpdate : public QObject {
    Q_OBJECT
public:
    static SyncUpdate* pInstance();
    static SyncUpdate* p_SyncUpdate;
    // Connects the parameter model's notification to para_sync through
    // notify (GUI thread, once the pages exist).
    static void listen(QevRamPara* ram);
    // A notification: from the GUI thread para_sync runs at once; from any
    // other thread it is posted to the GUI thread, one post of each code at
    // a time: while one waits, a further notification of its code posts
    // nothing, and the one waiting refreshes the page and persists the image
    // as they stand when it runs (its mark is taken off before it runs). A
    // flood of notifications thus leaves one para_sync of each code waiting.
    void notify(int code);

public slots:
    // Connected (automatic connection) to QevRamPara::sig_update_para and
    // UsbServer::sig_usb_update; runs in the GUI thread, never under
    // c331_manage::para_mutex, which a user mode's store takes (the scaler
    // notifies under it from its own thread: posted).
    void para_sync(int code);

private slots:
    // A posted notification: takes its mark off, then runs para_sync. (Its
    // code comes as a queued call's argument, copied by Qt.)
    void deliver(int code);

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
    // A post of code c waits in the GUI thread's queue (every sync code is
    // below kPostedCodes; another, which no sender uses, is posted each time).
    static constexpr int kPostedCodes = 256;
    std::array<std::atomic<bool>, kPostedCodes> posted_{};
};
