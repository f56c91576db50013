// The scaler manager: owns the scaler chip, applies every flagged change of
// the parameter image to it from its own thread, and follows input timing.
#pragma once

#include <pthread.h>
#include <cstdint>

class c331_manage {
public:
    static c331_manage* pInstance();
    static c331_manage* p_c331_manage;

    // ---- parameter change hand-off ----
    // A writer locks para_mutex, writes the parameter image, raises
    // para_change_flag and unlocks; the manager thread applies the change.
    pthread_mutex_t para_mutex = PTHREAD_MUTEX_INITIALIZER;
    volatile uint8_t para_change_flag = 0;

    // ---- video path: register access, start-up set, layout, inputs, windows ----

    // ---- picture: filters, quality, test patterns, serial flash, OSD ----

    // ---- manager thread and parameter diff ----

private:
    c331_manage();
};
