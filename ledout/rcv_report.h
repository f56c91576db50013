// How the long receiving-card operations of the FPGA manager report to the
// receiving-card pages: progress to the page's progress signal and the
// recovery result to the recovery page's list, each handed to the GUI
// thread as a queued call that acts only while the page is open.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

#include "rcv_operations.h"

namespace rcv_report {

// Progress 0..100 of an operation of page PAGE_SMART_MAPPING or
// PAGE_RCV_RECOVERY; any thread.
void progress(uint8_t page, int percent);

// A check found a card that needs recovery: the recovery page's list
// becomes `text` with its result pending; then SYNC_PARA_CHANGED.
void cardFound(const QString& text);

// A recovery found nothing left to recover: the recovery page's pending
// result is cleared (SYNC_RCV_RESULT) when one is shown.
void nothingFound();

// Operation `op` of page PAGE_SMART_MAPPING or PAGE_RCV_RECOVERY ended on an
// error: after its last progress the page shows why (the recovery page in its
// result area, then SYNC_RCV_RESULT; the smart-mapping page as a tip).
void failed(uint8_t page, uint8_t op, RcvFailure why);

// Observers for tests, called in the reporting thread.
extern std::function<void(uint8_t page, int percent)> progressObserver;
extern std::function<void(const QString& text)> resultObserver;   // "" for nothing found
extern std::function<void(uint8_t page, uint8_t op, RcvFailure why)> failureObserver;

}  // namespace rcv_report
