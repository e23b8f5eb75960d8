#include "tools/demo/demo_folders.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RavoSync::Demo {

const char* const processesFile = "demo-processes";

namespace {

// Field 22 of /proc/<pid>/stat, after the command's name in parentheses
// (which may hold spaces and parentheses itself); empty when the process is
// gone.
QByteArray startTime(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray text = stat.readAll();
    const int end = text.lastIndexOf(')');
    if (end < 0)
        return QByteArray();
    // After the name: state is field 3, the start time field 22.
    const QList<QByteArray> fields = text.mid(end + 1).simplified().split(' ');
    return fields.size() > 19 ? fields.at(19) : QByteArray();
}

bool ownedRealFolder(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::getuid();
}

// The recorded processes, or nothing when the file is not this user's own
// small regular file of well-formed lines.
QList<QPair<pid_t, QByteArray>> recordedProcesses(const QString& path)
{
    QList<QPair<pid_t, QByteArray>> processes;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return processes;
    struct stat info {};
    QFile file;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid() ||
        info.st_size > 4096 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return processes;
    }
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        const QList<QByteArray> words = line.split(' ');
        bool numeric = false;
        const int pid = words.first().toInt(&numeric);
        if (words.size() != 2 || !numeric || pid <= 0 || words.at(1).isEmpty())
            return {};
        processes.append({pid, words.at(1)});
    }
    return processes;
}

} // namespace

bool recordProcess(const QString& root, pid_t pid)
{
    const QByteArray started = startTime(pid);
    if (started.isEmpty())
        return false;
    QFile file(root + QLatin1Char('/') + QLatin1String(processesFile));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    const QByteArray line = QByteArray::number(pid) + ' ' + started + '\n';
    return file.write(line) == line.size() && file.flush();
}

QStringList removeStaleRoots(const QString& parent, const QString& prefix)
{
    QStringList removed;
    const QDir folder(parent);
    const QStringList names = folder.entryList({prefix + QStringLiteral("-*")},
                                               QDir::Dirs | QDir::NoSymLinks | QDir::Hidden);
    for (const QString& name : names) {
        const QString root = folder.filePath(name);
        if (!ownedRealFolder(root))
            continue;
        const auto processes =
            recordedProcesses(root + QLatin1Char('/') + QLatin1String(processesFile));
        if (processes.isEmpty())
            continue;
        bool running = false;
        for (const auto& [pid, started] : processes)
            running = running || startTime(pid) == started;
        // QDir removes the links it meets, not what they point to.
        if (!running && QDir(root).removeRecursively())
            removed.append(root);
    }
    return removed;
}

} // namespace RavoSync::Demo
