#pragma once

#include "connectlib/export.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace ConnectLib {

class SessionGuard;

// Update files that may lie incomplete on a device. A device may take a
// half-written update file for an update, so none may stay: a firmware
// update or install notes its update files before it touches the device and
// forgets each once it is complete or removed again.
// A file whose removal could not run (the link was lost, the program ended)
// stays noted, and the device's next registration removes it before the
// device is announced.
//
// The record is one file per device below Common::getUpdateRecordsPath(),
// one device path a line. Only the four update files are ever noted or
// acted on: a line naming anything else is ignored and dropped when the
// record is next written. Callable from any thread.
class KTLIB_EXPORT UpdateLeftovers {
public:
    // "/BTUPDAT.BIN", "/TCHUPDAT.BIN", "/SYSUPDAT.IMG" or "/update.zip",
    // exactly.
    static bool isUpdateFile(const QString& devicePath);
    // The device's record file; empty when no private folder could be made.
    static QString recordOf(quint64 deviceId);

    // Adds update files to the device's record, before the device is
    // touched. True once the record is on the disk; false (logged)
    // otherwise, and when a path is no update file.
    static bool note(quint64 deviceId, const QStringList& devicePaths);
    // Takes paths out of the record; the record file goes when nothing
    // stays. False (logged) when it could not be written or removed.
    static bool forget(quint64 deviceId, const QStringList& devicePaths);
    // The update files the record names, in its order.
    static QStringList recorded(quint64 deviceId);

    // Removes the recorded files from the device through guard (a missing
    // one counts as removed), logs one line naming those removed and
    // forgets them. Never throws; a file that could not be removed stays
    // recorded. Returns what stays recorded.
    static QStringList sweep(SessionGuard& guard, quint64 deviceId);
};

} // namespace ConnectLib
