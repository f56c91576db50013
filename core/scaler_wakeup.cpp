#include "scaler_wakeup.h"

pf::Wakeup& scalerWakeup() {
    static pf::Wakeup w;
    return w;
}
