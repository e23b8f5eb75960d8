#include "connectlib/common/common.h"
#include "connectlib/common/private_temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ConnectLib {

namespace {

// The program's own folder below the user's data and state locations.
const QString programFolder = QStringLiteral("/ravosync");

// Sub-folders get the same 0700 treatment as the base, and the same policy
// when it fails: an empty path, so that nothing is written into a folder
// another user may control (a symlink planted there, say).
QString workingPath(const QString& parent, const QString& name)
{
    if (parent.isEmpty())
        return QString();
    const QString path = parent + name;
    if (!ensurePrivateDirectory(path))
        return QString();
    return path;
}

// base, with the missing folders on the way made 0700 (as the XDG standard
// asks of its base folders); empty when one cannot be made.
QString madeFolder(QString base)
{
    base = QDir::cleanPath(base);
    QStringList missing;
    for (QString dir = base; !QFileInfo(dir).isDir(); dir = QFileInfo(dir).path()) {
        if (dir == QLatin1String("/"))
            return QString();
        missing.prepend(dir);
    }
    for (const QString& dir : qAsConst(missing)) {
        if (::mkdir(QFile::encodeName(dir).constData(), 0700) != 0 && errno != EEXIST)
            return QString();
    }
    return base;
}

// An XDG base folder: the variable when it names an absolute path (the
// standard says to ignore any other value), else fallback below the home
// folder.
QString userBase(const char* variable, const QString& fallback)
{
    const QString base = qEnvironmentVariable(variable);
    if (QDir::isAbsolutePath(base))
        return madeFolder(base);
    const QString home = qEnvironmentVariable("HOME");
    if (!QDir::isAbsolutePath(home))
        return QString();
    return madeFolder(home + fallback);
}

// The user's home folder: HOME when it names a folder of this user, as every
// way of logging in sets it (and as tests set their own); else the account's
// home from the password database, say when sudo kept another user's HOME.
QString homeFolder()
{
    const QByteArray home = qgetenv("HOME");
    struct stat st {};
    if (home.startsWith('/') && ::stat(home.constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
        st.st_uid == ::geteuid())
        return QFile::decodeName(home);
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? std::size_t(size) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir || found->pw_dir[0] != '/')
        return QString();
    return QFile::decodeName(found->pw_dir);
}

} // namespace

QString Common::getTempFilesDataPath()
{
    return workingPath(privateTempBase(), QStringLiteral("/zarvo"));
}

QString Common::getFWUpdateDataPath()
{
    return workingPath(getTempFilesDataPath(), QStringLiteral("/fwupdate"));
}

// Kept across reboots (the temporary folder is emptied at boot), so a
// support request after one still has its log.
QString Common::getLogPath()
{
    const QString program =
        workingPath(userBase("XDG_STATE_HOME", QStringLiteral("/.local/state")), programFolder);
    return workingPath(program, QStringLiteral("/logs"));
}

QString Common::getSelfUpdateDataPath()
{
    return workingPath(getTempFilesDataPath(), QStringLiteral("/selfupdate"));
}

// With the user's data: a backup kept after a failed restore may be the only
// copy of what was on the device.
QString Common::getBackupDataPath()
{
    const QString location = getBackupDataLocation();
    return !location.isEmpty() && ensurePrivateDirectory(location) ? location : QString();
}

QString Common::getBackupDataLocation()
{
    const QString program =
        workingPath(userBase("XDG_DATA_HOME", QStringLiteral("/.local/share")), programFolder);
    return program.isEmpty() ? QString() : program + QStringLiteral("/backups");
}

QString Common::getUpdateRecordsPath()
{
    const QString program =
        workingPath(userBase("XDG_DATA_HOME", QStringLiteral("/.local/share")), programFolder);
    return workingPath(program, QStringLiteral("/updates"));
}

// One place per user whatever the environment of a start says: a start from
// a terminal without XDG_RUNTIME_DIR, or with another TMPDIR, must find the
// lock of the one from the desktop. Not in the temporary folder either,
// whose clean-ups may remove a lock that is still held.
QString Common::getInstancePath()
{
    const QString home = homeFolder();
    if (home.isEmpty())
        return QString();
    const QString program =
        workingPath(madeFolder(home + QStringLiteral("/.local/state")), programFolder);
    return workingPath(program, QStringLiteral("/instance"));
}

} // namespace ConnectLib
