/*
 * Passes progress and results of receiving-card operations from the working thread to the pages.
 * Each report first calls its observer, if set, directly in the calling thread, then queues a
 * lambda for the application's thread, where the page pointers are tested and used. Reports posted
 * by one thread therefore reach the pages in the order they were made.
 */
#include "rcv_report.h"

#include <QCoreApplication>
#include <QStringList>

#include "core/global.h"
#include "core/qevrampara.h"
#include "ui/cards/rcv_recovery.h"
#include "ui/cards/smartmapping.h"

namespace rcv_report {

std::function<void(uint8_t, int)> progressObserver;
std::function<void(const QString&)> resultObserver;
std::function<void(uint8_t, uint8_t, RcvFailure)> failureObserver;

namespace {
// Runs `fn` in the GUI thread, after the calls queued before it; the page
// pointers are looked at there, where the pages open and close.
template <typename Fn>
void inGuiThread(Fn fn) {
    // Without an application object nothing is queued, and only the observer hears of the report.
    if (QCoreApplication::instance()) QMetaObject::invokeMethod(QCoreApplication::instance(), fn, Qt::QueuedConnection);
}
}  // namespace

void progress(uint8_t page, int percent) {
    if (progressObserver) progressObserver(page, percent);
    // Captured by value, because the lambda runs after this function has returned.
    inGuiThread([page, percent] {
        if (page == PAGE_SMART_MAPPING && g_smartmapping) emit g_smartmapping->sig_qround_bar_update(percent);
        if (page == PAGE_RCV_RECOVERY && g_rcv_recovery) emit g_rcv_recovery->sig_qround_bar_update(percent);
    });
}

void cardFound(const QString& text) {
    if (resultObserver) resultObserver(text);
    inGuiThread([text] {
        if (g_rcv_recovery) {
            g_rcv_recovery->result_list = QStringList{text};
            g_rcv_recovery->result_count = 1;
        }
        // Sent even when the recovery page is closed, unlike SYNC_RCV_RESULT below.
        QevRamPara::pInstance()->test_signal(SYNC_PARA_CHANGED);
    });
}

void nothingFound() {
    if (resultObserver) resultObserver(QString());
    inGuiThread([] {
        // With no result shown there is nothing to clear, so no signal is sent either.
        if (!g_rcv_recovery || !g_rcv_recovery->result_count) return;
        g_rcv_recovery->result_list.clear();
        g_rcv_recovery->result_count = 0;
        QevRamPara::pInstance()->test_signal(SYNC_RCV_RESULT);
    });
}

void failed(uint8_t page, uint8_t op, RcvFailure why) {
    if (failureObserver) failureObserver(page, op, why);
    inGuiThread([page, op, why] {
        if (page == PAGE_SMART_MAPPING && g_smartmapping) g_smartmapping->operation_failed(op, why);
        // Only a failure on the open recovery page goes on to the signal.
        if (page != PAGE_RCV_RECOVERY || !g_rcv_recovery) return;
        g_rcv_recovery->operation_failed(op, why);
        QevRamPara::pInstance()->test_signal(SYNC_RCV_RESULT);
    });
}

}  // namespace rcv_report
