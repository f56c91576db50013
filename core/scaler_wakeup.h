// The scaler manager's wake-up. Between passes that found nothing to do its
// thread sleeps on one wake-up (at most a tick); every writer of something
// such a pass checks wakes it, so that the change starts the next pass at
// once: the parameter image's change flag, the OSD update flags, the LED-size
// hand-over with the FPGA manager, and the source manager's timing records
// and port status words.
#pragma once

#include <atomic>

#include "platform/lock_rank.h"
#include "platform/wakeup.h"

pf::Wakeup& scalerWakeup();

// A flag handed to the scaler manager: it reads as its value, and setting it
// wakes the manager's thread.
template <class T>
class ScalerFlag {
public:
    constexpr ScalerFlag(T v = T()) : v_(v) {}
    ScalerFlag(const ScalerFlag&) = delete;
    ScalerFlag& operator=(const ScalerFlag&) = delete;

    T operator=(T v) {
        v_.store(v);
        scalerWakeup().notify();
        return v;
    }
    operator T() const { return v_.load(); }

private:
    std::atomic<T> v_;
};

// A lock held while writing data the scaler manager follows (the inputs'
// timing records, the ports' status words): on release the manager wakes.
class ScalerHandOffLock {
public:
    explicit ScalerHandOffLock(lock_rank::Mutex* m);
    ~ScalerHandOffLock();
    ScalerHandOffLock(const ScalerHandOffLock&) = delete;
    ScalerHandOffLock& operator=(const ScalerHandOffLock&) = delete;

private:
    lock_rank::Mutex* m_;
};
