// The device's local date and time, read in one place by whoever records or
// stamps it (the FPGA's clock bytes, for one).
#pragma once

#include <QDateTime>

namespace pf {
inline QDateTime deviceLocalTime() { return QDateTime::currentDateTime(); }
}  // namespace pf
