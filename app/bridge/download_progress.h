#pragma once

#include <QString>
#include <QtGlobal>

class JsObject;

namespace ConnectGlobals {

// The counts of a download's progress log line.
QString progressCounts(qint64 received, qint64 previous, qint64 total);

// The progress page's bar for a download, moved by whole percents: nothing
// else may run inside a reply's signal, so the page is only told when the
// percent changes (lastPercent). An unknown total shows the running bar.
void showDownloadPercent(JsObject& bridge, int& lastPercent, qint64 received, qint64 total);

} // namespace ConnectGlobals
