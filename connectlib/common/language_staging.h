#pragma once

#include "connectlib/export.h"
#include "connectlib/types/cp_state_flags.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

namespace ConnectLib {

// Language packages are staged for each device in a folder of its own,
// apart from the firmware folder every device shares, and the worker copies
// a device's language files only from its own folder (TCWorker's
// SLOT_copyFWData). Staging takes the firmware folder lock as the copy does
// (firmware_lock.h): no device receives files of another device's package,
// nor a package half unpacked.
class KTLIB_EXPORT LanguageStaging {
public:
    // "<private temporary folder>/langs/<device id in 16 hexadecimal
    // digits>", made on demand; empty when no private folder could be made.
    static QString folderOf(quint64 deviceId);

    // Unpacks package (a zip archive's bytes) into the device's staging
    // folder, emptied first, and removes below its "SYS" folder the files of
    // the languages not in langs (every language stays when langs is empty).
    // Waits for the firmware folder lock: never call it on the user
    // interface's thread. The lock is held while the files are written;
    // they are then made durable with one sync of the staged tree, after the
    // lock is let go. Refused before anything is written: a package
    // whose entries (with the package itself) are more than the disk's free
    // space, or whose files for the device are more than deviceFree when
    // that is known. OK, or the failure's flags with failure saying why.
    static CPStateFlags stage(quint64 deviceId, const QByteArray& package, const QStringList& langs,
                              std::optional<quint64> deviceFree, QString& failure);

    // Removes below path (a page's text, relative to the device's staging
    // folder) the files of the languages not in langs; links are removed as
    // links and never entered. Never waits for the lock: false (logged)
    // while a firmware operation runs, for a path that leaves the folder or
    // passes a link, or when a file could not be removed.
    static bool removeOtherLanguages(quint64 deviceId, const QString& path,
                                     const QStringList& langs);
};

} // namespace ConnectLib
