// Qt-side helpers of the platform seam: a device path as a host QString,
// the device's local date and time as a QDateTime.
#pragma once

#include <QDateTime>
#include <QString>

#include "pf.h"

namespace pf {
inline QString qpath(const QString& devicePath) {
    return QString::fromStdString(path(devicePath.toStdString()));
}

inline QDateTime localDateTime() { return QDateTime::fromSecsSinceEpoch(wallTime()); }
}  // namespace pf
