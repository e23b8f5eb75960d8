#pragma once

#include <QString>
#include <QtGlobal>

namespace ConnectGlobals {

// The counts of a download's progress log line.
QString progressCounts(qint64 received, qint64 previous, qint64 total);

} // namespace ConnectGlobals
