/*
 * Tells whether Qt will find a screen by working out the platform plugins Qt would try and in what
 * order, the folders it would search and the plugins installed there, then connecting to each
 * named X or Wayland display. missingDisplay answers empty as soon as one tried plugin can start.
 * Otherwise it answers with each distinct reason the others cannot, joined by "; ". The
 * two-argument form scans the folders itself; the three-argument form takes the installed list
 * from its caller.
 */
#include "app/startup/graphical_session.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibrary>
#include <QLibraryInfo>
#include <QPluginLoader>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace ConnectGlobals {

namespace {

std::string environmentValue(const char* name)
{
    // An unset variable and an empty one both read as empty.
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// The value after "-name" or "--name" among the arguments, as Qt reads them.
std::string argumentValue(int argc, char** argv, const char* name)
{
    const std::string single = std::string("-") + name;
    const std::string twice = std::string("--") + name;
    // The bound i + 1 < argc leaves room for a value, so a trailing "-platform" with nothing after
    // it counts as absent; only the first match is taken.
    for (int i = 1; i + 1 < argc; ++i) {
        if (argv[i] == single || argv[i] == twice)
            return argv[i + 1];
    }
    return std::string();
}

std::string lower(std::string text)
{
    // Each char passes through unsigned char because std::tolower is undefined for negative values
    // other than EOF.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The platform plugins Qt tries in turn: "-platform", else QT_QPA_PLATFORM
// (a list separated by ';', each name possibly followed by ":options"),
// else the X one, with the Wayland one first in a Wayland session (but for
// GNOME's, which Qt leaves to the X one).
std::vector<std::string> platformNames(int argc, char** argv)
{
    std::string asked = argumentValue(argc, argv, "platform");
    if (asked.empty())
        asked = environmentValue("QT_QPA_PLATFORM");
    if (asked.empty()) {
        // Both desktop variables are joined and lowercased, so any mention of gnome in either one,
        // such as "ubuntu:GNOME", keeps the Wayland plugin out of the list.
        const std::string desktops = lower(environmentValue("XDG_CURRENT_DESKTOP") + ";" +
                                           environmentValue("XDG_SESSION_DESKTOP"));
        if (environmentValue("XDG_SESSION_TYPE") == "wayland" &&
            desktops.find("gnome") == std::string::npos)
            return {"wayland", "xcb"};
        return {"xcb"};
    }
    std::vector<std::string> names;
    std::istringstream list(asked);
    // For example, "wayland-egl:foo=1;;XCB" gives "wayland-egl" and "xcb"; the options are cut off
    // and the empty entry is dropped.
    for (std::string entry; std::getline(list, entry, ';');) {
        if (!entry.empty())
            names.push_back(lower(entry.substr(0, entry.find(':'))));
    }
    return names;
}

bool isWayland(const std::string& name)
{
    // An rfind at position 0 is a prefix test, so "wayland", "wayland-egl" and similar names all
    // count.
    return name.rfind("wayland", 0) == 0;
}

bool contains(const std::vector<std::string>& list, const std::string& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

bool xDisplayOpens(const std::string& name)
{
    // The connection is freed whether or not it opened; only its error state decides the answer.
    xcb_connection_t* connection = xcb_connect(name.c_str(), nullptr);
    const bool opens = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return opens;
}

// The compositor's socket, as Qt's Wayland plugin connects to it: the name
// below XDG_RUNTIME_DIR, or a path of its own.
bool waylandDisplayOpens(const std::string& name)
{
    // A set WAYLAND_SOCKET is taken as a display without any connection attempt.
    if (!environmentValue("WAYLAND_SOCKET").empty())
        return true;
    const std::string runtime = environmentValue("XDG_RUNTIME_DIR");
    // Requires a non-empty name, since front() is read; missingDisplay calls this only with a set
    // WAYLAND_DISPLAY.
    if (name.front() != '/' && runtime.empty())
        return false;
    const std::string path = name.front() == '/' ? name : runtime + "/" + name;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must fit together with its terminating zero, so a sun_path of N bytes takes at most
    // N-1 characters. A longer path reads as no display rather than being truncated.
    if (path.size() >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // Only the result of connect matters; the socket is closed straight after.
    const bool opens =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return opens;
}

} // namespace

std::string missingDisplay(int argc, char** argv)
{
    return missingDisplay(argc, argv, installedPlatforms(platformPluginFolders(argc, argv)));
}

std::string missingDisplay(int argc, char** argv, const std::vector<std::string>& installed)
{
    // A -display argument wins over DISPLAY.
    std::string display = argumentValue(argc, argv, "display");
    if (display.empty())
        display = environmentValue("DISPLAY");
    const std::string wayland = environmentValue("WAYLAND_DISPLAY");
    const std::vector<std::string> names = platformNames(argc, argv);
    std::vector<std::string> reasons;
    // note keeps reasons in first-seen order and drops repeats, so two Wayland plugin names that
    // share one missing display give one reason.
    const auto note = [&reasons](const std::string& reason) {
        if (!contains(reasons, reason))
            reasons.push_back(reason);
    };
    // Names are tried in order, and the first that would start ends the search with an empty
    // answer; a failing name only adds its reason. For example, with names {wayland, xcb},
    // WAYLAND_DISPLAY unset and DISPLAY ":0" opening with xcb installed, the Wayland reason is
    // noted and then xcb returns empty.
    for (const std::string& name : names) {
        const bool present = contains(installed, name);
        if (name == "xcb") {
            if (present && !display.empty() && xDisplayOpens(display))
                return std::string();
            if (display.empty())
                note("no X display is named (DISPLAY is not set)");
            else if (!present)
                note("Qt's platform plugin \"xcb\" for X is not installed");
            else
                note("the display \"" + display + "\" cannot be opened");
        } else if (isWayland(name)) {
            // A Wayland display named for a plugin that is not there is
            // what ended in Qt's abort.
            if (present && !wayland.empty() && waylandDisplayOpens(wayland))
                return std::string();
            if (wayland.empty())
                note("no Wayland display is named (WAYLAND_DISPLAY is not set)");
            else if (!present)
                note("Qt's platform plugin \"" + name +
                     "\" for Wayland is not installed (Debian package qtwayland5)");
            else
                note("the Wayland display \"" + wayland + "\" cannot be opened");
        } else if (present) {
            // offscreen, minimal, vnc and the like bring their own screen.
            return std::string();
        } else {
            note("Qt's platform plugin \"" + name + "\" is not installed");
        }
    }
    // When every name needs a display and neither variable is set, the per-plugin reasons give way
    // to this single message.
    const bool displaysOnly = std::all_of(names.begin(), names.end(), [](const std::string& name) {
        return name == "xcb" || isWayland(name);
    });
    if (display.empty() && wayland.empty() && displaysOnly)
        return "no display is named (DISPLAY and WAYLAND_DISPLAY are not set)";
    // A set WAYLAND_DISPLAY that no tried name would use gets its own hint, for example in a GNOME
    // session where only xcb is tried and it fails.
    if (!wayland.empty() && std::none_of(names.begin(), names.end(), isWayland))
        note("Qt uses the Wayland display only with QT_QPA_PLATFORM=wayland or "
             "XDG_SESSION_TYPE=wayland");
    std::string text;
    for (const std::string& reason : reasons)
        text += (text.empty() ? "" : "; ") + reason;
    return text;
}

std::vector<std::string> platformPluginFolders(int argc, char** argv)
{
    std::vector<std::string> folders;
    // Search order: an explicit platform plugin path (the argument, else
    // QT_QPA_PLATFORM_PLUGIN_PATH), then each QT_PLUGIN_PATH entry's platforms folder, then Qt's
    // built-in plugins path, then the program's own folder.
    std::string direct = argumentValue(argc, argv, "platformpluginpath");
    if (direct.empty())
        direct = environmentValue("QT_QPA_PLATFORM_PLUGIN_PATH");
    if (!direct.empty())
        folders.push_back(direct);
    std::istringstream list(environmentValue("QT_PLUGIN_PATH"));
    // QT_PLUGIN_PATH is split on ':'; for example, "/a::/b" adds "/a/platforms" and
    // "/b/platforms".
    for (std::string entry; std::getline(list, entry, ':');) {
        if (!entry.empty())
            folders.push_back(entry + "/platforms");
    }
    folders.push_back(QLibraryInfo::location(QLibraryInfo::PluginsPath).toStdString() +
                      "/platforms");
    // Qt adds the program's folder once the application object exists,
    // which is before it picks its platform.
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    // When /proc/self/exe cannot be resolved, the program's folder is left out.
    if (!program.isEmpty())
        folders.push_back(QFileInfo(program).absolutePath().toStdString() + "/platforms");
    return folders;
}

std::vector<std::string> installedPlatforms(const std::vector<std::string>& folders)
{
    std::vector<std::string> names;
    for (const std::string& folder : folders) {
        const QDir dir(QString::fromStdString(folder));
        // A missing or unreadable folder lists no files and is passed over without error.
        for (const QString& file : dir.entryList(QDir::Files)) {
            if (!QLibrary::isLibrary(file))
                continue;
            // Only metadata is read. The startsWith test accepts any version suffix of the
            // platform-integration interface, and files naming another interface are skipped.
            const QJsonObject meta = QPluginLoader(dir.filePath(file)).metaData();
            if (!meta.value(QLatin1String("IID"))
                     .toString()
                     .startsWith(QLatin1String(
                         "org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface")))
                continue;
            const QJsonArray keys = meta.value(QLatin1String("MetaData"))
                                        .toObject()
                                        .value(QLatin1String("Keys"))
                                        .toArray();
            // A plugin may declare several keys; each is lowercased to match platformNames and
            // kept once, in folder-then-file order.
            for (const QJsonValue& key : keys) {
                const std::string name = lower(key.toString().toStdString());
                if (!name.empty() && !contains(names, name))
                    names.push_back(name);
            }
        }
    }
    return names;
}

} // namespace ConnectGlobals
