#pragma once

#include "connectlib/export.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>

namespace ConnectLib {

class SessionGuard;

// Update files that may lie incomplete on a device. A device may take a
// half-written update file for an update, so none may stay: a firmware
// update or install notes its update files before it touches the device,
// marks each written once the device has taken all of it, and forgets them
// once the run is done or they are removed again.
// A file whose removal could not run (the link was lost, the program ended)
// stays noted, and the device's next registration removes it before the
// device is announced; a file marked written is complete and stays.
//
// A device id is only what a link claims: a network host may greet with the
// id of the user's USB device. So a noted file is forgotten on a removal (or
// a "no such file") only when the answer came over the kind of link the
// update ran over, or over USB, which is the user's own; any other answer
// leaves it noted, logged.
//
// The record is one file per device below Common::getUpdateRecordsPath(),
// one update file a line: "PATH LINK MEANT WRITTEN" (LINK the transport's
// name, "-" for none known; MEANT and WRITTEN byte counts). A line of the
// path alone, as earlier versions wrote, names a partial file that any link
// settles. Only the four update files are ever noted or acted on: a line
// naming anything else, or not of this form, is ignored and dropped when the
// record is next written. Callable from any thread.
class KTLIB_EXPORT UpdateLeftovers {
public:
    struct Entry {
        QString path;
        // The transport the update ran over ("HID", "TCP"); empty when
        // unknown.
        QString link;
        // The file's size, and what the device took of it; meant -1 when
        // unknown (never complete).
        qint64 meant = -1;
        qint64 written = 0;
        bool complete() const { return meant >= 0 && written == meant; }
    };

    // "/BTUPDAT.BIN", "/TCHUPDAT.BIN", "/SYSUPDAT.IMG" or "/update.zip",
    // exactly.
    static bool isUpdateFile(const QString& devicePath);
    // The device's record file; empty when no private folder could be made.
    static QString recordOf(quint64 deviceId);
    // Whether an answer over link may forget a file noted over noted.
    static bool settles(const QString& noted, const QString& link);
    // The transport of the current link of the guard's session ("HID",
    // "TCP"); empty when it has none.
    static QString linkOf(SessionGuard& guard);

    // Adds update files to the device's record (a path already there takes
    // the new entry), before the device is touched. True once the record is
    // on the disk; false (logged) otherwise, and when a path is no update
    // file.
    static bool note(quint64 deviceId, const QList<Entry>& entries);
    // The same for files of no known link or size.
    static bool note(quint64 deviceId, const QStringList& devicePaths);
    // Marks a noted file as holding written bytes on the device. False
    // (logged) when the record could not be written.
    static bool markWritten(quint64 deviceId, const QString& devicePath, qint64 written);
    // Takes paths out of the record; the record file goes when nothing
    // stays. False (logged) when it could not be read, written or removed.
    static bool forget(quint64 deviceId, const QStringList& devicePaths);
    // The update files the record names, in its order.
    static QStringList recorded(quint64 deviceId);
    static QList<Entry> entries(quint64 deviceId);

    // Removes noted paths from the device through guard, one at a time, and
    // forgets those the answering link settles (removed, or no such file).
    // Logs one line naming those removed, after removedText, and each
    // failure with failureText. Never throws. Returns the paths that stay
    // noted.
    static QStringList removeNoted(SessionGuard& guard, quint64 deviceId,
                                   const QStringList& devicePaths, const QString& removedText,
                                   const QString& failureText);
    // The registration's sweep: forgets the complete files and removes the
    // partial ones (removeNoted), each as the answering link settles. Never
    // throws. Returns what stays recorded.
    static QStringList sweep(SessionGuard& guard, quint64 deviceId);

    // The record's file calls by name ("read", "open", "write", "sync",
    // "rename", "unlink", "sync folder"), each asked first: true fails the
    // call as a failing disk would. None by default; for tests.
    using CallCut = std::function<bool(const char* call)>;
    static void setCallCut(CallCut cut);
};

} // namespace ConnectLib
