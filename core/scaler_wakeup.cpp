#include "scaler_wakeup.h"

#include <QMutex>

pf::Wakeup& scalerWakeup() {
    static pf::Wakeup w;
    return w;
}

ScalerHandOffLock::ScalerHandOffLock(QMutex* m) : m_(m) { m_->lock(); }

ScalerHandOffLock::~ScalerHandOffLock() {
    m_->unlock();
    scalerWakeup().notify();
}
