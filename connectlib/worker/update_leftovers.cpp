/*
 * Keeps, per device, a record file on local disk of the update files being written to that device,
 * one line per file with its path, the link it was written over, the meant size and the written
 * size. The note, markWritten and forget calls each read the whole record under recordMutex,
 * change it and rewrite it with writeRecord, which replaces the file in one step or deletes it
 * when no entries remain. sweep, given a session, forgets complete entries whose link settles with
 * the current one and passes the partial ones to removeNoted. removeNoted removes each file on the
 * device and forgets only those whose answer came over a link that settles. setCallCut installs a
 * hook that makes named file calls fail with EIO.
 */
#include "connectlib/worker/update_leftovers.h"

#include "connectlib/common/common.h"
#include "connectlib/logging/log_prefix.h"
#include "connectlib/logging/logger.h"
#include "connectlib/worker/session_guard.h"
#include "devicelib/core/session.h"
#include "devicelib/core/session_lock.h"
#include "devicelib/errors/errors.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace ConnectLib {

namespace {

// A record names at most four files; anything longer was not written by us.
constexpr qint64 recordLimit = 4096;

// The record's reads and writes: a device's worker and its next
// registration may meet.
std::mutex& recordMutex()
{
    // A function-local static, so every caller in the process shares one mutex, built on first
    // use.
    static std::mutex mutex;
    return mutex;
}

std::mutex& cutMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Empty until setCallCut stores a hook, and read and replaced only while cutMutex is held.
UpdateLeftovers::CallCut& callCut()
{
    static UpdateLeftovers::CallCut cut;
    return cut;
}

// Whether the named file call is to fail; errno then says why.
bool cut(const char* call)
{
    // The hook runs with cutMutex held, so setCallCut cannot swap it mid-call, and a hook that
    // calls setCallCut would deadlock.
    std::lock_guard<std::mutex> lock(cutMutex());
    if (!callCut() || !callCut()(call))
        return false;
    // Set so that errnoText reports the cut the same way as a real failure of the call.
    errno = EIO;
    return true;
}

void logText(const QString& text)
{
    Logger::instance()->logPrint(appendLogPrefix(text));
}

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

QString lineOf(const UpdateLeftovers::Entry& entry)
{
    // Example: Entry{"/update.zip", "", -5, 300} becomes "/update.zip - -1 300". An empty link is
    // written as "-" so the line keeps four fields, and any negative meant size is written as -1.
    return QStringLiteral("%1 %2 %3 %4")
        .arg(entry.path, entry.link.isEmpty() ? QStringLiteral("-") : entry.link,
             QString::number(entry.meant < 0 ? -1 : entry.meant), QString::number(entry.written));
}

// An entry from one line: the path alone, or all four fields.
bool parseLine(const QString& line, UpdateLeftovers::Entry& entry)
{
    // Example: "/update.zip USB 1000 400" gives link USB, meant 1000 and written 400, while
    // "/update.zip" alone gives no link, meant -1 and written 0.
    const QStringList fields = line.split(QLatin1Char(' '));
    if (!UpdateLeftovers::isUpdateFile(fields.front()))
        return false;
    entry = UpdateLeftovers::Entry{fields.front(), QString(), -1, 0};
    if (fields.size() == 1)
        return true;
    // A doubled space leaves an empty field, so such a line is rejected.
    if (fields.size() != 4 || fields.at(1).isEmpty())
        return false;
    bool meantRead = false;
    bool writtenRead = false;
    entry.link = fields.at(1) == QLatin1String("-") ? QString() : fields.at(1);
    entry.meant = fields.at(2).toLongLong(&meantRead);
    entry.written = fields.at(3).toLongLong(&writtenRead);
    // On a false return the entry may already be filled, but readRecord then drops it and counts
    // the line.
    return meantRead && writtenRead && entry.meant >= -1 && entry.written >= 0;
}

struct Record {
    QList<UpdateLeftovers::Entry> entries;
    // Lines that named no update file or were not of the record's form.
    int ignored = 0;
    // False when the file is there but could not be read: then nothing is
    // known and nothing may be written over it.
    bool read = true;

    int indexOf(const QString& path) const
    {
        for (int i = 0; i < entries.size(); ++i) {
            if (entries.at(i).path == path)
                return i;
        }
        return -1;
    }
};

// A missing file gives an empty record with read still true, so callers see no entries rather than
// a failure.
Record readRecord(const QString& file)
{
    Record record;
    QFile input(file);
    if (!input.exists())
        return record;
    QByteArray text;
    if (cut("read") || !input.open(QIODevice::ReadOnly)) {
        logText(QStringLiteral("Could not read the update record ") + file);
        record.read = false;
        return record;
    }
    // At most recordLimit bytes are read. A line cut at the limit usually fails to parse and
    // counts as ignored.
    text = input.read(recordLimit);
    for (const QByteArray& bytes : text.split('\n')) {
        if (bytes.isEmpty())
            continue;
        UpdateLeftovers::Entry entry;
        // Only the first line for a path is kept, and later duplicates count as ignored.
        if (parseLine(QString::fromUtf8(bytes), entry) && record.indexOf(entry.path) < 0)
            record.entries.append(entry);
        else
            ++record.ignored;
    }
    return record;
}

// Makes a rename or removal in the record's folder durable.
bool syncFolder(const QString& file)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(file).absolutePath());
    if (cut("sync folder"))
        return false;
    // O_DIRECTORY makes the open fail when the path is not a directory.
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

bool writeAll(int fd, const QByteArray& bytes)
{
    qint64 done = 0;
    // write may take fewer bytes than asked, so the loop resumes at the offset reached. EINTR is
    // retried, and a zero return counts as failure so the loop cannot spin.
    while (done < bytes.size()) {
        if (cut("write"))
            return false;
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// The record holding entries, or no record for none: written aside, synced,
// renamed over the record, and the folder synced, so that a cut anywhere
// leaves the old record or the new one whole.
bool writeRecord(const QString& file, const QList<UpdateLeftovers::Entry>& entries)
{
    const QByteArray path = QFile::encodeName(file);
    // With no entries the record is deleted instead of written empty, and an already absent record
    // counts as success.
    if (entries.isEmpty()) {
        if (!QFile::exists(file))
            return true;
        if (cut("unlink") || ::unlink(path.constData()) != 0) {
            logText(QStringLiteral("Could not remove the update record ") + file +
                    QStringLiteral(": ") + errnoText());
            return false;
        }
        if (!syncFolder(file)) {
            logText(QStringLiteral("Could not sync the update records folder: ") + errnoText());
            return false;
        }
        return true;
    }
    QByteArray text;
    for (const UpdateLeftovers::Entry& entry : entries)
        text += lineOf(entry).toUtf8() + '\n';
    // The aside file sits in the record's own folder, so the rename stays on one filesystem.
    // O_TRUNC drops anything a failed earlier attempt left, and O_NOFOLLOW makes the open fail if
    // the aside path is a symbolic link.
    const QByteArray aside = path + ".new";
    const int fd = cut("open")
                       ? -1
                       : ::open(aside.constData(),
                                O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        logText(QStringLiteral("Could not write the update record ") + file + QStringLiteral(": ") +
                errnoText());
        return false;
    }
    bool written = writeAll(fd, text);
    written = written && !cut("sync") && ::fsync(fd) == 0;
    // errno is captured before close, which may change it.
    const QString failure = errnoText();
    ::close(fd);
    if (!written || cut("rename") || ::rename(aside.constData(), path.constData()) != 0) {
        // When the write succeeded, the failure came from the rename and the current errno
        // describes it. Otherwise the captured text is used.
        logText(QStringLiteral("Could not write the update record ") + file + QStringLiteral(": ") +
                (written ? errnoText() : failure));
        ::unlink(aside.constData());
        return false;
    }
    // A false return here comes after the rename, so the new record is already in place.
    if (!syncFolder(file)) {
        logText(QStringLiteral("Could not sync the update records folder: ") + errnoText());
        return false;
    }
    return true;
}

// The transport of the session's current link; empty when it has none.
QString currentLink(SessionPointer& session)
{
    // Any exception from the session counts as no link.
    try {
        zarvo::core::connection* current = session->current_connection();
        return current ? QString::fromStdString(session->transport(current)) : QString();
    } catch (const std::exception&) {
        return QString();
    }
}

enum class Removal { removed, absent, failed };

// One removal through the guard's session, and the link that answered:
// empty when the current link changed under the call, so that no answer is
// taken from a link that did not give it.
Removal removeOne(SessionGuard& guard, const QString& path, const QString& failureText,
                  QString& answeredBy)
{
    answeredBy.clear();
    QString failure;
    try {
        SessionPointer session = guard.getSessionPointer();
        // The lock is held across both link reads and the removal, so the before and after
        // comparison brackets the same call.
        zarvo::session_lock lock(*session, 0);
        const QString before = currentLink(session);
        Removal result = Removal::removed;
        try {
            // A USB link answers "no such file" with false.
            if (!session->remove(path.toUtf8().toStdString()))
                result = Removal::absent;
        } catch (const zarvo::no_such_file_or_directory&) {
            result = Removal::absent;
        }
        // Only an unchanged link is reported as the one that answered.
        if (currentLink(session) == before)
            answeredBy = before;
        return result;
    } catch (const zarvo::exception& error) {
        failure = QString::fromUtf8(error.std_base().what());
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    // The failure is logged here, and the caller keeps the path noted.
    logText(QStringLiteral("Could not remove the update file ") + path + failureText +
            QStringLiteral(": ") + failure);
    return Removal::failed;
}

} // namespace

bool UpdateLeftovers::isUpdateFile(const QString& devicePath)
{
    // Exact, case-sensitive match of the whole device path, leading slash included.
    static const QStringList names = {
        QStringLiteral("/BTUPDAT.BIN"), QStringLiteral("/TCHUPDAT.BIN"),
        QStringLiteral("/SYSUPDAT.IMG"), QStringLiteral("/update.zip")};
    return names.contains(devicePath);
}

QString UpdateLeftovers::recordOf(quint64 deviceId)
{
    // The record is named by the device id in 16 zero-padded uppercase hex digits, so 255 gives
    // 00000000000000FF. With no folder configured the name is empty, and every caller then fails
    // or finds nothing.
    const QString folder = Common::getUpdateRecordsPath();
    if (folder.isEmpty())
        return QString();
    return folder + QLatin1Char('/') +
           QStringLiteral("%1").arg(deviceId, 16, 16, QLatin1Char('0')).toUpper();
}

bool UpdateLeftovers::settles(const QString& noted, const QString& link)
{
    // Example: noted USB answered over HID settles, and noted USB answered over BT does not. An
    // entry noted with no link settles with any named link.
    if (link.isEmpty())
        return false;
    return noted.isEmpty() || noted == link || link == QLatin1String("HID");
}

QString UpdateLeftovers::linkOf(SessionGuard& guard)
{
    SessionPointer session = guard.getSessionPointer();
    return session ? currentLink(session) : QString();
}

bool UpdateLeftovers::note(quint64 deviceId, const QList<Entry>& entries)
{
    const QString file = recordOf(deviceId);
    for (const Entry& entry : entries) {
        // Checked before locking, and one bad entry rejects the whole batch. A link with a space,
        // or a bare "-", would not read back the same through lineOf and parseLine.
        if (file.isEmpty() || !isUpdateFile(entry.path) || entry.link.contains(QLatin1Char(' ')) ||
            entry.link == QLatin1String("-")) {
            logText(QStringLiteral("No update record for ") + entry.path);
            return false;
        }
    }
    std::lock_guard<std::mutex> lock(recordMutex());
    Record record = readRecord(file);
    // An unreadable record is left untouched rather than overwritten with only the new entries.
    if (!record.read)
        return false;
    // An entry already noted is replaced whole, its written count included.
    for (const Entry& entry : entries) {
        const int at = record.indexOf(entry.path);
        if (at < 0)
            record.entries.append(entry);
        else
            record.entries[at] = entry;
    }
    return writeRecord(file, record.entries);
}

bool UpdateLeftovers::note(quint64 deviceId, const QStringList& devicePaths)
{
    QList<Entry> entries;
    for (const QString& path : devicePaths)
        entries.append(Entry{path, QString(), -1, 0});
    return note(deviceId, entries);
}

bool UpdateLeftovers::markWritten(quint64 deviceId, const QString& devicePath, qint64 written)
{
    const QString file = recordOf(deviceId);
    if (file.isEmpty())
        return false;
    std::lock_guard<std::mutex> lock(recordMutex());
    Record record = readRecord(file);
    const int at = record.indexOf(devicePath);
    // A path that is not noted gives false and writes nothing.
    if (!record.read || at < 0)
        return false;
    record.entries[at].written = written;
    return writeRecord(file, record.entries);
}

bool UpdateLeftovers::forget(quint64 deviceId, const QStringList& devicePaths)
{
    const QString file = recordOf(deviceId);
    if (file.isEmpty())
        return false;
    std::lock_guard<std::mutex> lock(recordMutex());
    // With no record there is nothing to forget, so true is returned without reading.
    if (!QFile::exists(file))
        return true;
    Record record = readRecord(file);
    if (!record.read)
        return false;
    for (const QString& path : devicePaths) {
        const int at = record.indexOf(path);
        if (at >= 0)
            record.entries.removeAt(at);
    }
    // The rewrite also drops any lines readRecord ignored, and removing the last entry deletes the
    // file.
    return writeRecord(file, record.entries);
}

QList<UpdateLeftovers::Entry> UpdateLeftovers::entries(quint64 deviceId)
{
    const QString file = recordOf(deviceId);
    if (file.isEmpty())
        return {};
    std::lock_guard<std::mutex> lock(recordMutex());
    return readRecord(file).entries;
}

QStringList UpdateLeftovers::recorded(quint64 deviceId)
{
    QStringList paths;
    for (const Entry& entry : entries(deviceId))
        paths.append(entry.path);
    return paths;
}

QStringList UpdateLeftovers::removeNoted(SessionGuard& guard, quint64 deviceId,
                                         const QStringList& devicePaths, const QString& removedText,
                                         const QString& failureText)
{
    // The record is read once before any removal, and each path's noted link is looked up there.
    const QList<Entry> noted = entries(deviceId);
    QStringList removed;
    QStringList settled;
    QStringList absent;
    QStringList unsettled;
    for (const QString& path : devicePaths) {
        QString link;
        const Removal result = removeOne(guard, path, failureText, link);
        if (result == Removal::removed)
            removed.append(path);
        // A failed removal joins no list, so its path is neither forgotten nor settled and comes
        // back in the returned list.
        if (result == Removal::failed)
            continue;
        QString notedLink;
        for (const Entry& entry : noted) {
            if (entry.path == path)
                notedLink = entry.link;
        }
        // A file the device no longer holds is still forgotten when the answer settles, and is
        // logged as such.
        if (settles(notedLink, link)) {
            settled.append(path);
            if (result == Removal::absent)
                absent.append(path);
        } else
            unsettled.append(path + QStringLiteral(" (noted over ") +
                             (notedLink.isEmpty() ? QStringLiteral("-") : notedLink) +
                             QStringLiteral(", answered over ") +
                             (link.isEmpty() ? QStringLiteral("a link that changed") : link) +
                             QLatin1Char(')'));
    }
    if (!removed.isEmpty())
        logText(removedText + removed.join(QStringLiteral(", ")));
    // Forgotten without a removal: said, so that a record never goes unseen.
    if (!absent.isEmpty())
        logText(QStringLiteral("Forgot noted update files the device does not hold: ") +
                absent.join(QStringLiteral(", ")));
    if (!unsettled.isEmpty())
        logText(QStringLiteral("Update files kept noted: the answer came over another kind of "
                               "link than the update's: ") +
                unsettled.join(QStringLiteral(", ")));
    // forget's result is ignored. Example: for A, B and C, A removed over USB with USB noted
    // settles, B fails, and C answered over BT with USB noted stays unsettled, so B and C are
    // returned.
    forget(deviceId, settled);
    QStringList staying;
    for (const QString& path : devicePaths) {
        if (!settled.contains(path))
            staying.append(path);
    }
    return staying;
}

QStringList UpdateLeftovers::sweep(SessionGuard& guard, quint64 deviceId)
{
    const QString file = recordOf(deviceId);
    if (file.isEmpty() || !QFile::exists(file))
        return QStringList();
    Record record;
    {
        // The lock covers only the read, so other record calls are not held up by device removals.
        // forget and removeNoted take it again themselves.
        std::lock_guard<std::mutex> lock(recordMutex());
        record = readRecord(file);
    }
    if (!record.read)
        return QStringList();
    if (record.ignored > 0)
        logText(QStringLiteral("Ignored %1 entries of the update record %2 that name no update "
                               "file.")
                    .arg(record.ignored)
                    .arg(file));
    // The link is read once for the whole sweep. A complete entry that does not settle with it is
    // neither forgotten nor removed, so it stays recorded.
    const QString link = linkOf(guard);
    QStringList partial;
    QStringList complete;
    for (const Entry& entry : qAsConst(record.entries)) {
        if (!entry.complete())
            partial.append(entry.path);
        else if (settles(entry.link, link))
            complete.append(entry.path);
    }
    if (!complete.isEmpty())
        logText(QStringLiteral("Kept the complete update files on the device, forgetting their "
                               "record: ") +
                complete.join(QStringLiteral(", ")));
    // The rewrite drops the ignored lines too.
    forget(deviceId, complete);
    removeNoted(guard, deviceId, partial,
                QStringLiteral("Removed the update files an interrupted update left on the "
                               "device: "),
                QStringLiteral(" an interrupted update left"));
    // The record is read again, so the result lists what is still noted after the forgets and
    // removals.
    return recorded(deviceId);
}

void UpdateLeftovers::setCallCut(CallCut cut)
{
    // Storing an empty CallCut turns cutting off again.
    std::lock_guard<std::mutex> lock(cutMutex());
    callCut() = std::move(cut);
}

} // namespace ConnectLib
