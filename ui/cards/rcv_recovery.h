// The receiving-card recovery page: Query checks the LED wall's receiving
// cards against the recovery package stored on the device, Recovery rewrites
// the card the check found. Both run in the FPGA manager thread; the page
// posts them in g_send_para, shows the progress ring while they run and
// draws the result the FPGA manager hands over (result_list, result_count,
// written in the GUI thread before the sync code that follows them).
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <cstdint>

#include "ledout/rcv_operations.h"

namespace Ui {
class rcv_recovery;
}
class QFrame;
class QLabel;
class QPushButton;

class rcv_recovery : public QDialog {
    Q_OBJECT
public:
    explicit rcv_recovery(QWidget* parent = nullptr);
    ~rcv_recovery() override;

    static constexpr int kSlots = 4;

    void language_changed();
    void menulist_init();
    // Redraws the result area.
    void rcv_self_recovery_file_list();
    void menulist_sel_left();
    void menulist_sel_right();
    // Starts Query or Recovery.
    void menulist_button_ok_page();
    // Leaves the page onto the Advanced Settings menu; nothing while the
    // ring is up. Also asked for by the command protocol.
    void menulist_back_page();
    void syncUpdate(int code);
    // The FPGA manager ended Query or Recovery on an error: the result area
    // shows what failed and why (below the result still listed) until the
    // next operation starts; redrawn by the sync code that follows.
    void operation_failed(uint8_t op, RcvFailure why);

    uint8_t ui_select = 0;          // 0 Query, 1 Recovery
    QStringList result_list;
    uint8_t result_count = 0;
    int8_t current_page = 0;
    uint8_t last_page = 0;
    uint8_t recovery_blocked = 0;
    uint8_t file_select = 0;

    QFrame* resultFrame() const { return frame_file_; }
    // Label of visible slot s (0 when the slot is empty).
    QLabel* slotLabel(int s) const { return s >= 0 && s < kSlots ? labels_[s] : nullptr; }
    QLabel* emptyLabel() const { return empty_; }
    QLabel* failureLabel() const { return failure_; }

signals:
    // Progress 0..100 of the running operation (emitted by the FPGA manager).
    void sig_qround_bar_update(int percent);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private slots:
    void qev_button_file_clicked();
    void qev_Button_previous_clicked();
    void qev_Button_next_clicked();

private:
    void focusButton(uint8_t index);
    bool start(uint8_t operation);

    Ui::rcv_recovery* ui;
    QPushButton* buttons_[2] = {};
    QFrame* frame_file_ = nullptr;
    QLabel* labels_[kSlots] = {};
    QString texts_[kSlots];
    QLabel* empty_ = nullptr;
    QLabel* failure_ = nullptr;
    uint8_t failed_op_ = 0;
    RcvFailure failed_why_ = RcvFailure::NONE;
};

// The open page (0 when none).
extern rcv_recovery* g_rcv_recovery;
