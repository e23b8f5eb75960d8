/*
 * Carries out a worker's file requests (reading, writing, merging, creating folders and removing
 * entries) either in a local folder below m_rootPath or on the device. Each slot starts from a
 * failure or an empty flag set, does its work, logs the flags with Common::logStateFlags and emits
 * one signal that carries the request's TCData. Local paths go through localFile, which keeps them
 * inside the root. Device work runs as a lambda through runDeviceCall, with a catch family picked
 * for the operation. putLocalFile and removePath are shared helpers: the firmware upload uses the
 * first, and every removal slot uses the second.
 */
#include "connectlib/worker/tc_worker.h"

#include "connectlib/common/clock.h"
#include "connectlib/common/common.h"
#include "connectlib/logging/log_prefix.h"
#include "connectlib/logging/logger.h"
#include "connectlib/worker/byte_array_streams.h"
#include "connectlib/worker/file_catch_families.h"
#include "connectlib/worker/local_root_path.h"
#include "connectlib/worker/session_guard.h"
#include "connectlib/worker/worker_frame.h"
#include "connectlib/worker/write_rate_text.h"

#include <QFile>
#include <QSaveFile>

#include <fstream>
#include <istream>
#include <ostream>
#include <stdexcept>

namespace ConnectLib {

namespace {

// A local request keeps these flags when it is refused, cannot open its file or fails its write;
// the offline upload also returns them when it cannot reopen its source.
constexpr CPStateFlags fileFailure = GENERAL_ERROR | FILE_OPERATION_FAILED;

void logText(const QString& text)
{
    Logger::instance()->logPrint(appendLogPrefix(text));
}

// Device paths are sent as UTF-8 bytes; only SLOT_writeOfflineFileToTC encodes its destination
// another way.
std::string utf8(const QString& text)
{
    return text.toUtf8().toStdString();
}

// The local file a request names below a local worker's root, or empty,
// with a log line, when the request would leave the root.
QString localFile(const QString& rootPath, const QString& request)
{
    const QString path = confinedLocalPath(rootPath, request);
    if (path.isEmpty())
        logText(QStringLiteral("Refused a path outside the local folder: ") + request);
    return path;
}

// A binary stream over a local file, named in the local 8-bit encoding.
std::ifstream openBinary(const QString& path)
{
    return std::ifstream(QFile::encodeName(path).toStdString(), std::ios::in | std::ios::binary);
}

} // namespace

void TCWorker::SLOT_readFile(ConnectLib::TCData data, QString file)
{
    QByteArray content;
    CPStateFlags flags;
    if (m_local) {
        // Every early branch reports fileFailure; only a complete readAll sets OK.
        flags = fileFailure;
        QFile local(localFile(m_rootPath, file));
        // The QFile was built from localFile's result, so an empty name means the request was
        // refused.
        if (local.fileName().isEmpty()) {
            // Refused and logged.
        } else if (local.open(QIODevice::ReadOnly)) {
            content = local.readAll();
            flags = OK;
        } else {
            // The log shows the request joined to the root, not the confined path that failed to
            // open.
            logText(QStringLiteral("Unable to open file for read: ") + m_rootPath + file);
        }
    } else {
        runDeviceCall(*m_guard, fileOperationFamily(FileOperation::Read), flags,
                      [&](zarvo::session& session) {
                          // Straight into the array the signal carries.
                          QByteArray bytes;
                          ByteArraySink sink(bytes);
                          std::ostream stream(&sink);
                          session.read(utf8(file), stream);
                          // content is assigned only after session.read returns, so a read that
                          // throws emits an empty array rather than a partial one.
                          content = std::move(bytes);
                          return CPStateFlags(OK);
                      });
    }
    Common::logStateFlags(flags);
    emit SIGNAL_fileRead(data, content, flags);
}

void TCWorker::SLOT_writeFile(ConnectLib::TCData data, QString file, QByteArray fileData)
{
    qlonglong bytesWritten = 0;
    CPStateFlags flags;
    if (m_local) {
        flags = fileFailure;
        const QString path = localFile(m_rootPath, file);
        // Written beside the file and put in its place only when whole: a
        // write the disk cannot hold keeps the earlier copy.
        QSaveFile local(path);
        if (path.isEmpty()) {
            // Refused and logged.
        } else if (!local.open(QIODevice::WriteOnly)) {
            logText(QStringLiteral("Unable to open file for write : ") + file);
        } else {
            QString failure;
            if (Common::writeWhole(local, fileData, failure)) {
                // The count is set only once the whole write succeeds; on any failure it stays 0.
                bytesWritten = fileData.size();
                flags = OK;
            } else {
                logText(QStringLiteral("Write failed for file: ") + file);
                logText(failure);
            }
        }
    } else {
        runDeviceCall(*m_guard, fileOperationFamily(FileOperation::Transfer), flags,
                      [&](zarvo::session& session) {
                          ByteArraySource source(fileData);
                          std::istream stream(&source);
                          session.write(utf8(file), stream);
                          // This count is also set only after session.write returns, so a thrown
                          // write reports 0 bytes.
                          bytesWritten = fileData.size();
                          return CPStateFlags(OK);
                      });
    }
    Common::logStateFlags(flags);
    emit SIGNAL_fileWrote(data, bytesWritten, flags);
}

void TCWorker::SLOT_mergeFile(ConnectLib::TCData data, QString file, QByteArray fileData)
{
    // A local worker never merges, so it emits these flags unchanged.
    CPStateFlags flags = NOT_IMPLEMENTED | FILE_OPERATION_FAILED;
    if (!m_local) {
        runDeviceCall(*m_guard, fileOperationFamily(FileOperation::Transfer), flags,
                      [&](zarvo::session& session) {
                          ByteArraySource source(fileData);
                          std::istream stream(&source);
                          session.merge(utf8(file), stream);
                          return CPStateFlags(OK);
                      });
    }
    Common::logStateFlags(flags);
    emit SIGNAL_fileMerged(data, flags);
}

// The content argument is ignored; the bytes sent are read from srcPath on disk.
void TCWorker::SLOT_writeOfflineFileToTC(ConnectLib::TCData data, QString srcPath, QString dstPath,
                                         QByteArray /*content*/)
{
    qlonglong bytesWritten = 0;
    CPStateFlags flags = fileFailure;
    QFile source(srcPath);
    if (m_local) {
        // A local folder has no device to write to; nothing is touched.
    } else if (!source.open(QIODevice::ReadOnly)) {
        logText(QStringLiteral("Unable to open file for read: ") + srcPath);
    } else {
        // The device library reads the file itself; its size is the count.
        const qint64 size = source.size();
        source.close();
        runDeviceCall(*m_guard, fileOperationFamily(FileOperation::Transfer), flags,
                      [&](zarvo::session& session) {
                          std::ifstream stream = openBinary(srcPath);
                          if (!stream.is_open()) {
                              logText(QStringLiteral("Failed to open input file '") + srcPath +
                                      QStringLiteral("'."));
                              return fileFailure;
                          }
                          // secsTo counts whole seconds, so a write that takes under one second
                          // gives 0.
                          const QDateTime start = Clock::now();
                          // This destination is encoded with toLocal8Bit, while every other device
                          // path here goes through utf8.
                          session.write(dstPath.toLocal8Bit().toStdString(), stream);
                          const qint64 seconds = start.secsTo(Clock::now());
                          logText(writeRateText(size, seconds));
                          bytesWritten = size;
                          return CPStateFlags(OK);
                      });
    }
    Common::logStateFlags(flags);
    emit SIGNAL_fileWrote(data, bytesWritten, flags);
}

void TCWorker::SLOT_createDirectory(ConnectLib::TCData data, QString path)
{
    CPStateFlags flags;
    // The collapse runs in a single pass: "/a//b" becomes "/a/b", but "a///b" becomes "a//b".
    path.replace(QStringLiteral("//"), QStringLiteral("/"));
    // For a local worker, flags stay empty and are emitted as they are, with neither OK nor a
    // failure bit.
    if (!m_local) {
        runDeviceCall(*m_guard, fileOperationFamily(FileOperation::CreateDirectory), flags,
                      [&](zarvo::session& session) {
                          // A false return from create is reported as an existing folder, with
                          // FILE_OPERATION_FAILED but without GENERAL_ERROR.
                          if (session.create(utf8(path)))
                              return CPStateFlags(OK);
                          logText(QStringLiteral("Directory already exists!"));
                          return DIRECTORY_EXISTS | FILE_OPERATION_FAILED;
                      });
    }
    Common::logStateFlags(flags);
    emit SIGNAL_directoryCreated(data, flags);
}

// Reports failure by throwing, not by returning flags, so its callers catch and map the error
// themselves. The session lock is held only for this single write.
void TCWorker::putLocalFile(QString localPath, QString devicePath)
{
    if (m_local)
        throw std::runtime_error("No device to write to");
    std::ifstream stream = openBinary(localPath);
    // Both the QFile probe and the stream must open; the probe's QFile is a temporary and closes
    // at once.
    if (!QFile(localPath).open(QIODevice::ReadOnly) || !stream.is_open()) {
        logText(QStringLiteral("Unable to open file for read: ") + localPath);
        throw std::runtime_error("Unable to open file for read");
    }
    SessionPointer session = m_guard->getSessionPointer();
    zarvo::session_lock lock(*session, 0);
    session->write(utf8(devicePath), stream);
}

ConnectLib::CPStateFlags TCWorker::removePath(QString path)
{
    // A local worker gets GENERAL_ERROR; on the device path, runDeviceCall and the lambda decide
    // the result.
    CPStateFlags flags = GENERAL_ERROR;
    if (m_local)
        return flags;
    runDeviceCall(*m_guard, removalFamily(), flags, [&](zarvo::session& session) {
        // A false return from remove is logged and gives GENERAL_ERROR alone; the slots add
        // FILE_OPERATION_FAILED themselves.
        if (session.remove(utf8(path)))
            return CPStateFlags(OK);
        logText(QStringLiteral("Failed remove: ") + path);
        return CPStateFlags(GENERAL_ERROR);
    });
    return flags;
}

namespace {

// A single removal fails as a file operation unless it removed the entry.
CPStateFlags asFileOperation(CPStateFlags flags)
{
    // For example, GENERAL_ERROR becomes GENERAL_ERROR | FILE_OPERATION_FAILED, while OK passes
    // through unchanged. A local worker's GENERAL_ERROR gains the bit too.
    return flags == OK ? flags : flags | FILE_OPERATION_FAILED;
}

} // namespace

void TCWorker::SLOT_removeFile(ConnectLib::TCData data, QString path)
{
    const CPStateFlags flags = asFileOperation(removePath(path));
    Common::logStateFlags(flags);
    emit SIGNAL_fileRemoved(data, flags);
}

void TCWorker::SLOT_removeDirectory(ConnectLib::TCData data, QString path)
{
    const CPStateFlags flags = asFileOperation(removePath(path));
    Common::logStateFlags(flags);
    emit SIGNAL_directoryRemoved(data, flags);
}

void TCWorker::SLOT_removeEntry(ConnectLib::TCData data, QString path)
{
    CPStateFlags flags = removePath(path);
    // A cancelled removal is reported as the cancel alone.
    if (flags != CANCELLED)
        flags = asFileOperation(flags);
    Common::logStateFlags(flags);
    emit SIGNAL_entryRemoved(data, flags);
}

void TCWorker::SLOT_removeEntries(ConnectLib::TCData data, QStringList entries)
{
    // An empty list emits an empty flag set, with neither OK nor a failure bit.
    CPStateFlags flags;
    // Each entry takes the guard on its own, so a cancel or a disconnection
    // can come in between; every entry is still attempted.
    for (const QString& entry : qAsConst(entries))
        flags |= removePath(entry);
    Common::logStateFlags(flags);
    emit SIGNAL_entriesRemoved(data, flags);
}

} // namespace ConnectLib
