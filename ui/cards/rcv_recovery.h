// The receiving-card recovery page as the Advanced Settings menu and the FPGA
// manager see it: opened from the Advanced Settings menu, it keeps the
// results the recovery machine hands over (result_list, result_count), shows
// them on each refresh, and is left by back unless an operation runs (the
// progress ring is up). The page's own query and recovery keys are not here
// yet.
#pragma once

#include <QStringList>

#include <cstdint>

#include "ui/frame/standin_page.h"

class QLabel;

class rcv_recovery : public StandInPage {
    Q_OBJECT
public:
    explicit rcv_recovery(QWidget* parent = nullptr);
    ~rcv_recovery() override;

    // Leaves the page onto the Advanced Settings menu; nothing while
    // g_qround_bar is set. GUI thread.
    void menulist_back_page();
    // Redraws the results.
    void syncUpdate(int code);

    // Any thread: hands the page a new result list and count, queued into the
    // GUI thread in the order of the calls (so before a sync code sent after
    // it); dropped when no recovery page is open by then.
    static void post_result(const QStringList& list, uint8_t count);

    QStringList result_list;
    uint8_t result_count = 0;

    QLabel* resultLabel() const { return results_; }

signals:
    // Progress 0..100 of the running operation (emitted by the FPGA manager).
    void sig_qround_bar_update(int percent);

protected:
    void back() override;

private:
    QLabel* results_;
};

// The open page (0 when none).
extern rcv_recovery* g_rcv_recovery;
