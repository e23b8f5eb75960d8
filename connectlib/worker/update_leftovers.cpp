#include "connectlib/worker/update_leftovers.h"

#include "connectlib/common/common.h"
#include "connectlib/logging/log_prefix.h"
#include "connectlib/logging/logger.h"
#include "connectlib/worker/session_guard.h"
#include "devicelib/core/session.h"
#include "devicelib/core/session_lock.h"
#include "devicelib/errors/errors.h"

#include <QFile>
#include <QSaveFile>

#include <mutex>

namespace ConnectLib {

namespace {

// A record names at most four paths; anything longer was not written by us.
constexpr qint64 recordLimit = 4096;

// The record's reads and writes: a device's worker and its next
// registration may meet.
std::mutex& recordMutex()
{
    static std::mutex mutex;
    return mutex;
}

void logText(const QString& text)
{
    Logger::instance()->logPrint(appendLogPrefix(text));
}

// The record's lines as written, and how many named no update file.
QStringList readRecord(const QString& file, int* ignored = nullptr)
{
    QStringList paths;
    QFile record(file);
    if (!record.open(QIODevice::ReadOnly))
        return paths;
    const QList<QByteArray> lines = record.read(recordLimit).split('\n');
    for (const QByteArray& line : lines) {
        if (line.isEmpty())
            continue;
        const QString path = QString::fromUtf8(line);
        if (UpdateLeftovers::isUpdateFile(path) && !paths.contains(path))
            paths.append(path);
        else if (ignored)
            ++*ignored;
    }
    return paths;
}

// The record holding paths, or no record for none.
bool writeRecord(const QString& file, const QStringList& paths)
{
    if (paths.isEmpty()) {
        if (!QFile::exists(file) || QFile::remove(file))
            return true;
        logText(QStringLiteral("Could not remove the update record ") + file);
        return false;
    }
    QSaveFile record(file);
    QString failure;
    if (!record.open(QIODevice::WriteOnly)) {
        logText(QStringLiteral("Could not write the update record ") + file + QStringLiteral(": ") +
                record.errorString());
        return false;
    }
    if (!Common::writeWhole(record, (paths.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8(),
                            failure)) {
        logText(QStringLiteral("Could not write the update record: ") + failure);
        return false;
    }
    return true;
}

} // namespace

bool UpdateLeftovers::isUpdateFile(const QString& devicePath)
{
    static const QStringList names = {
        QStringLiteral("/BTUPDAT.BIN"), QStringLiteral("/TCHUPDAT.BIN"),
        QStringLiteral("/SYSUPDAT.IMG"), QStringLiteral("/update.zip")};
    return names.contains(devicePath);
}

QString UpdateLeftovers::recordOf(quint64 deviceId)
{
    const QString folder = Common::getUpdateRecordsPath();
    if (folder.isEmpty())
        return QString();
    return folder + QLatin1Char('/') +
           QStringLiteral("%1").arg(deviceId, 16, 16, QLatin1Char('0')).toUpper();
}

bool UpdateLeftovers::note(quint64 deviceId, const QStringList& devicePaths)
{
    const QString file = recordOf(deviceId);
    for (const QString& path : devicePaths) {
        if (file.isEmpty() || !isUpdateFile(path)) {
            logText(QStringLiteral("No update record for ") + path);
            return false;
        }
    }
    std::lock_guard<std::mutex> lock(recordMutex());
    QStringList paths = readRecord(file);
    for (const QString& path : devicePaths) {
        if (!paths.contains(path))
            paths.append(path);
    }
    return writeRecord(file, paths);
}

bool UpdateLeftovers::forget(quint64 deviceId, const QStringList& devicePaths)
{
    const QString file = recordOf(deviceId);
    if (file.isEmpty())
        return false;
    std::lock_guard<std::mutex> lock(recordMutex());
    if (!QFile::exists(file))
        return true;
    QStringList paths = readRecord(file);
    for (const QString& path : devicePaths)
        paths.removeAll(path);
    return writeRecord(file, paths);
}

QStringList UpdateLeftovers::recorded(quint64 deviceId)
{
    const QString file = recordOf(deviceId);
    if (file.isEmpty())
        return QStringList();
    std::lock_guard<std::mutex> lock(recordMutex());
    return readRecord(file);
}

QStringList UpdateLeftovers::sweep(SessionGuard& guard, quint64 deviceId)
{
    const QString file = recordOf(deviceId);
    if (file.isEmpty() || !QFile::exists(file))
        return QStringList();
    int ignored = 0;
    QStringList paths;
    {
        std::lock_guard<std::mutex> lock(recordMutex());
        paths = readRecord(file, &ignored);
    }
    if (ignored > 0)
        logText(QStringLiteral("Ignored %1 entries of the update record %2 that name no update "
                               "file.")
                    .arg(ignored)
                    .arg(file));
    QStringList gone;
    QStringList removed;
    for (const QString& path : qAsConst(paths)) {
        try {
            SessionPointer session = guard.getSessionPointer();
            zarvo::session_lock lock(*session, 0);
            session->remove(path.toUtf8().toStdString());
            removed.append(path);
            gone.append(path);
        } catch (const zarvo::no_such_file_or_directory&) {
            gone.append(path);
        } catch (const zarvo::exception& error) {
            logText(QStringLiteral("Could not remove the update file ") + path +
                    QStringLiteral(" an interrupted update left: ") +
                    QString::fromUtf8(error.std_base().what()));
        } catch (const std::exception& error) {
            logText(QStringLiteral("Could not remove the update file ") + path +
                    QStringLiteral(" an interrupted update left: ") +
                    QString::fromUtf8(error.what()));
        }
    }
    if (!removed.isEmpty())
        logText(QStringLiteral("Removed the update files an interrupted update left on the "
                               "device: ") +
                removed.join(QStringLiteral(", ")));
    // The rewrite drops the ignored lines too.
    forget(deviceId, gone);
    return recorded(deviceId);
}

} // namespace ConnectLib
