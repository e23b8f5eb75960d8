#pragma once

#include <string>
#include <vector>

namespace ConnectGlobals {

// Why the program could not show its windows, judged from its arguments and
// environment before the application object exists: Qt ends the process
// with an abort when no platform plugin it tries finds a display, or when
// the plugin it is told to use is not installed. Empty when one of the
// platforms Qt tries is installed and has its display (an X display that
// opens, or a Wayland one named), or needs none (offscreen, for example).
std::string missingDisplay(int argc, char** argv);

// The same, with the platform names the installed plugins offer given.
std::string missingDisplay(int argc, char** argv, const std::vector<std::string>& installed);

// The folders Qt loads its platform plugins from, in its order: the one
// "-platformpluginpath" or QT_QPA_PLATFORM_PLUGIN_PATH names, then
// "platforms" below each QT_PLUGIN_PATH entry, below Qt's own plugin folder
// and below the program's folder.
std::vector<std::string> platformPluginFolders(int argc, char** argv);

// The platform names ("xcb", "wayland", "offscreen" ...), in lower case,
// of the platform plugins in those folders, read from the plugins' own
// metadata without loading them.
std::vector<std::string> installedPlatforms(const std::vector<std::string>& folders);

} // namespace ConnectGlobals
