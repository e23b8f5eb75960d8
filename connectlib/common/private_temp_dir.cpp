/*
 * Makes a folder private to the current user and finds the per-user temporary base.
 * makePrivateDirectory runs mkdir, then lstat, then chmod when needed, and each call can be failed
 * by a test hook. privateTempBase serializes callers with one mutex, tries
 * "<temp>/ravosync-<euid>" and otherwise falls back to a mkdtemp folder that is kept for the rest
 * of the process.
 */
#include "connectlib/common/private_temp_dir.h"

#include <QDebug>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace ConnectLib {

bool ensurePrivateDirectory(const QString& path)
{
    bool made = false;
    QString failure;
    return makePrivateDirectory(path, made, failure);
}

bool makePrivateDirectory(const QString& path, bool& made, QString& failure,
                          const std::function<int(PrivateFolderCall)>& before)
{
    made = false;
    if (path.isEmpty()) {
        failure = QStringLiteral("no folder named");
        return false;
    }
    const QByteArray native = QFile::encodeName(path);
    // False, with errno set, when the call fails or a test fails it.
    const auto run = [&before](PrivateFolderCall call, const auto& body) {
        // A nonzero answer from before skips the real call and leaves that value in errno, so
        // errnoText reports it as the call's failure.
        const int fault = before ? before(call) : 0;
        if (fault != 0) {
            errno = fault;
            return false;
        }
        return body() == 0;
    };
    const auto failed = [&](const QString& what) {
        failure = path + QStringLiteral(": ") + what;
        return false;
    };
    const auto errnoText = [] { return QString::fromLocal8Bit(std::strerror(errno)); };

    // EEXIST is not a failure: an existing path goes on to the lstat checks, with made left false.
    if (run(PrivateFolderCall::Make, [&] { return ::mkdir(native.constData(), 0700); }))
        made = true;
    else if (errno != EEXIST)
        return failed(QStringLiteral("cannot be made: ") + errnoText());

    // lstat, so a symlink planted at the path is seen as such.
    struct stat st {};
    if (!run(PrivateFolderCall::Status, [&] { return ::lstat(native.constData(), &st); }))
        return failed(QStringLiteral("cannot be looked at: ") + errnoText());
    if (!S_ISDIR(st.st_mode))
        return failed(QStringLiteral("is no folder"));
    if (st.st_uid != ::geteuid())
        return failed(QStringLiteral("belongs to another user (uid ") + QString::number(st.st_uid) +
                      QLatin1Char(')'));
    // chmod runs only when a group or other bit is set; the mask keeps the owner and special bits,
    // so 0755 becomes 0700.
    if ((st.st_mode & 077) != 0 && !run(PrivateFolderCall::SetMode, [&] {
            return ::chmod(native.constData(), st.st_mode & 07700);
        }))
        return failed(QStringLiteral("its mode cannot be made private: ") + errnoText());
    return true;
}

QString privateTempBase()
{
    // These statics are shared by every caller; the mutex guards fallback and announced.
    static std::mutex mutex;
    static QString fallback;
    static bool announced = false;
    std::lock_guard<std::mutex> lock(mutex);

    const QString tempRoot = QDir::tempPath();
    // Qt answers an empty path for a TMPDIR that does not exist; the base
    // would then land in the root folder.
    if (tempRoot.isEmpty() || !QDir::isAbsolutePath(tempRoot))
        return QString();
    const QString base = tempRoot + QStringLiteral("/ravosync-") + QString::number(::geteuid());
    if (ensurePrivateDirectory(base))
        return base;
    // A fallback from an earlier call is reused only while it still passes the same checks;
    // otherwise a new one replaces it.
    if (!fallback.isEmpty() && ensurePrivateDirectory(fallback))
        return fallback;

    QByteArray pattern = QFile::encodeName(base + QStringLiteral("-XXXXXX"));
    // On failure fallback becomes empty, so the next call tries mkdtemp again.
    fallback = ::mkdtemp(pattern.data()) ? QFile::decodeName(pattern) : QString();
    if (!announced) {
        announced = true;
        qDebug().noquote() << "Temporary base" << base << "is not a private folder; using"
                           << (fallback.isEmpty() ? QStringLiteral("none") : fallback);
    }
    return fallback;
}

} // namespace ConnectLib
