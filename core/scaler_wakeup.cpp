/*
 * One shared wake-up, created on first use; the hand-off lock notifies it after unlocking.
 */
#include "scaler_wakeup.h"

pf::Wakeup& scalerWakeup() {
    static pf::Wakeup w;
    return w;
}

ScalerHandOffLock::ScalerHandOffLock(lock_rank::Mutex* m) : m_(m) { m_->lock(); }

ScalerHandOffLock::~ScalerHandOffLock() {
    m_->unlock();
    scalerWakeup().notify();
}
