#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace RavoSync::Demo {

// The file in a demonstration's private root that names the processes of
// its run, one "<pid> <start time>" line each. A root holding it is a
// demonstration's; once none of those processes runs any more (the driver
// was killed, say), the next demonstration removes the root.
extern const char* const processesFile;

// Adds pid, with its start time (which tells it from a later process given
// the same number), to root's processes file. False when that cannot be
// written or the process is gone.
bool recordProcess(const QString& root, pid_t pid);

// Removes the folders "<prefix>-*" directly in parent that are earlier
// demonstrations' of this user whose recorded processes have all ended:
// real folders (no symbolic link), owned by this user, with a processes
// file of their own naming at least one process. Symbolic links inside are
// removed, never followed. The folders removed.
QStringList removeStaleRoots(const QString& parent, const QString& prefix);

} // namespace RavoSync::Demo
