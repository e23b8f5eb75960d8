#include "connectlib/common/common.h"

#include <QFileDevice>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace ConnectLib {

QString Common::writeFailure(const QFileDevice& file, int error)
{
    return file.fileName() + QStringLiteral(": ") +
           (error != 0 ? QString::fromLocal8Bit(std::strerror(error)) : file.errorString());
}

namespace {

// sync: the file is put on the disk before its size there is checked.
bool checkWritten(QFileDevice& file, qint64 size, QString& failure, bool sync)
{
    // Qt keeps small writes in its buffer until a flush, and a save file's
    // commit drops the error of its own flush: on a full disk the file would
    // be left short, or empty, and pass for written.
    errno = 0;
    if (!file.flush()) {
        failure = Common::writeFailure(file, errno);
        return false;
    }
    const int handle = file.handle();
    if (handle < 0) {
        failure = file.fileName() + QStringLiteral(": not open");
        return false;
    }
    // An error of the write-back (a failing disk, a full one that allocates
    // late) shows only here.
    struct stat st {};
    if ((sync && ::fsync(handle) != 0) || ::fstat(handle, &st) != 0) {
        failure = Common::writeFailure(file, errno);
        return false;
    }
    if (qint64(st.st_size) != size) {
        failure = file.fileName() + QStringLiteral(": %1 bytes on the disk of %2 written")
                                        .arg(qint64(st.st_size))
                                        .arg(size);
        return false;
    }
    return true;
}

} // namespace

bool Common::flushWritten(QFileDevice& file, qint64 size, QString& failure)
{
    return checkWritten(file, size, failure, false);
}

bool Common::commitWritten(QSaveFile& file, qint64 size, QString& failure)
{
    if (!checkWritten(file, size, failure, true)) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        failure = file.fileName() + QStringLiteral(": ") + file.errorString();
        return false;
    }
    return true;
}

bool Common::writeWhole(QSaveFile& file, const QByteArray& data, QString& failure)
{
    errno = 0;
    if (file.write(data) != qint64(data.size())) {
        failure = writeFailure(file, errno);
        file.cancelWriting();
        return false;
    }
    return commitWritten(file, data.size(), failure);
}

} // namespace ConnectLib
