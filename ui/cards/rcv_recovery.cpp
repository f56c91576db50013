#include "rcv_recovery.h"

#include <QCoreApplication>
#include <QLabel>

#include "core/global.h"
#include "core/qevrampara.h"
#include "ui/frame/QRoundProgressBar.h"
#include "ui/frame/panel.h"
#include "ui/settings/advancedoption.h"

rcv_recovery* g_rcv_recovery = nullptr;

rcv_recovery::rcv_recovery(QWidget* parent)
    : StandInPage("rcv_recovery", {"接收卡恢复", "Rcv recovery", "Восстановление карт", "Khôi phục thẻ nhận"}, parent),
      results_(new QLabel(this)) {
    results_->setObjectName(QStringLiteral("label_results"));
    results_->setGeometry(20, 80, 280, 120);
    results_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    results_->setStyleSheet(QStringLiteral("color: rgb(255, 255, 255);"));
}

rcv_recovery::~rcv_recovery() { panel::release(g_rcv_recovery, this); }

void rcv_recovery::menulist_back_page() {
    if (g_qround_bar) return;
    closePage();
    panel::release(g_rcv_recovery, this);
    if (g_advancedoption) g_advancedoption->language_changed();
    g_page_focus = PAGE_ADVANCED_OPTION;
}

void rcv_recovery::back() { menulist_back_page(); }

void rcv_recovery::syncUpdate(int) {
    if (QevRamPara::pInstance()->QevLanguageChanged()) language_changed();
    results_->setText(result_list.mid(0, result_count).join(QLatin1Char('\n')));
}

void rcv_recovery::post_result(const QStringList& list, uint8_t count) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), [list, count] {
        if (!g_rcv_recovery) return;
        g_rcv_recovery->result_list = list;
        g_rcv_recovery->result_count = count;
    }, Qt::QueuedConnection);
}
