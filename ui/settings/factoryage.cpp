#include "factoryage.h"

#include <QLabel>

#include "core/global.h"
#include "ui/frame/panel.h"
#include "ui/settings/advancedoption.h"

factoryage* g_factoryage = nullptr;

factoryage::factoryage(QWidget* parent)
    : StandInPage("factoryage", {"老化记录", "Aging log", "Журнал старения", "Nhật ký lão hóa"}, parent) {
    records_ = new QLabel(this);
    records_->setObjectName(QStringLiteral("label_records"));
    records_->setGeometry(10, 80, 300, 60);
    records_->setAlignment(Qt::AlignCenter);
    records_->setStyleSheet(QStringLiteral("color: rgb(255, 255, 255);font: 13px;"));
    update_agelog();
}

factoryage::~factoryage() { panel::release(g_factoryage, this); }

void factoryage::update_agelog() {
    const QString last = factoryage_log.isEmpty() ? QString() : factoryage_log.last();
    records_->setText(QStringLiteral("%1\n%2").arg(factoryage_log.size()).arg(last));
}

void factoryage::back() {
    panel::release(g_factoryage, this);
    returnTo(PAGE_ADVANCED_OPTION, g_advancedoption);
}
