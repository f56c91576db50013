// Qt-side helper of the platform seam: a device path as a host QString.
#pragma once

#include <QString>

#include "pf.h"

namespace pf {
inline QString qpath(const QString& devicePath) {
    return QString::fromStdString(path(devicePath.toStdString()));
}
}  // namespace pf
