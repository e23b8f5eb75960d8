// The graphical-session check before the application object exists: a
// display counts only where an installed platform plugin Qt tries can use
// it, so that the program says what is missing where Qt would abort.
#include "app/startup/graphical_session.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "tests/support/param_name.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using ConnectGlobals::installedPlatforms;
using ConnectGlobals::missingDisplay;
using ConnectGlobals::platformPluginFolders;

// These are unset before each test and restored after it. This keeps the real session's display,
// platform choice and plugin paths out of missingDisplay and platformPluginFolders.
const char* const sessionVariables[] = {
    "DISPLAY",          "WAYLAND_DISPLAY",     "WAYLAND_SOCKET",
    "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP",
    "XDG_RUNTIME_DIR",  "QT_QPA_PLATFORM",     "QT_QPA_PLATFORM_PLUGIN_PATH",
    "QT_PLUGIN_PATH"};

// Clears the session's variables for one test and puts them back after.
class SessionEnvironment : public ::testing::Test {
protected:
    // The temporary folder stands in for XDG_RUNTIME_DIR, so a test cannot go on without it. Only
    // the variables that were set are saved, and then every listed variable is unset.
    void SetUp() override
    {
        ASSERT_TRUE(m_runtime.isValid());
        for (const char* name : sessionVariables) {
            if (const char* value = std::getenv(name))
                m_saved[name] = value;
            ::unsetenv(name);
        }
    }
    // A variable that was absent before is unset again, because rows may have set it. The others
    // get their saved value back, overwriting the row's.
    void TearDown() override
    {
        for (const char* name : sessionVariables) {
            const auto saved = m_saved.find(name);
            if (saved == m_saved.end())
                ::unsetenv(name);
            else
                ::setenv(name, saved->second.c_str(), 1);
        }
        // -1 means no compositor socket was opened.
        if (m_compositor >= 0)
            ::close(m_compositor);
    }

    // A listening socket where a compositor's would be, as "name" below
    // XDG_RUNTIME_DIR.
    void listenAsCompositor(const std::string& name)
    {
        // sun_path must hold the path plus its terminating null. The assertion ensures size() + 1
        // bytes fit, and memcpy copies that null as well.
        const std::string path = m_runtime.path().toStdString() + "/" + name;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        ASSERT_LT(path.size(), sizeof(address.sun_path));
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        // bind creates the socket file at the path. listen then lets a connection attempt from the
        // check succeed, as it would with a running compositor.
        m_compositor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(m_compositor, 0);
        ASSERT_EQ(
            ::bind(m_compositor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        ASSERT_EQ(::listen(m_compositor, 4), 0);
    }

    // It is removed with its contents when the fixture is destroyed, socket file included.
    QTemporaryDir m_runtime;
    // Holds only the variables that were set before the test, keyed by name.
    std::map<std::string, std::string> m_saved;
    int m_compositor = -1;
};

// A display number no X server serves on this machine.
std::string unservedDisplay()
{
    // Counts up from 4343 to the first number that has neither an X socket nor a lock file. For
    // example, it returns ":4343" when both /tmp/.X11-unix/X4343 and /tmp/.X4343-lock are absent.
    // It is evaluated when the rows are built.
    for (int number = 4343;; ++number) {
        if (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)) &&
            !QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
            return ":" + std::to_string(number);
    }
}

// The installed list is passed to missingDisplay directly, so rows choose the available plugins
// instead of the machine's own.
struct SessionRow {
    const char* label;
    std::vector<std::pair<const char*, std::string>> environment;
    std::vector<std::string> arguments;
    std::vector<std::string> installed;
    // Matches the WAYLAND_DISPLAY value "wayland-7" used by the Wayland rows.
    bool compositorListens; // on "wayland-7" below XDG_RUNTIME_DIR
    const char* reason;     // empty: a display Qt can use
};

class Session : public SessionEnvironment, public ::testing::WithParamInterface<SessionRow> {};

TEST_P(Session, CountsADisplayOnlyWhereAnInstalledPluginCanUseIt)
{
    const SessionRow& row = GetParam();
    ::setenv("XDG_RUNTIME_DIR", m_runtime.path().toLocal8Bit().constData(), 1);
    // The socket is made before the row's variables are set; rows with false name a display that
    // has no socket.
    if (row.compositorListens)
        listenAsCompositor("wayland-7");
    for (const auto& [name, value] : row.environment)
        ::setenv(name, value.c_str(), 1);
    // Builds argv as main receives it: the program name, then the row's arguments, then a null
    // pointer that argc does not count. The words vector must outlive argv, because argv points
    // into its strings.
    std::vector<std::string> words{"RavoSync"};
    words.insert(words.end(), row.arguments.begin(), row.arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    const std::string reason =
        missingDisplay(static_cast<int>(words.size()), argv.data(), row.installed);

    // An empty expected reason demands an empty result. Otherwise the expected text only has to
    // appear in the reason, which is printed on failure.
    if (std::string(row.reason).empty())
        EXPECT_EQ(reason, "");
    else
        EXPECT_NE(reason.find(row.reason), std::string::npos) << reason;
}

// qtbaseOnly lacks the Wayland plugins, and withWayland lacks minimal and vnc.
const std::vector<std::string> qtbaseOnly{"xcb", "offscreen", "minimal", "vnc"};
const std::vector<std::string> withWayland{"xcb", "offscreen", "wayland", "wayland-egl"};

// Among the rows: -platform offscreen wins over QT_QPA_PLATFORM=wayland. "wayland;offscreen"
// passes with qtbaseOnly because offscreen is installed. For "eglfs:/dev/fb1" the reason names
// only "eglfs". A GNOME Wayland session is still expected to need DISPLAY.
INSTANTIATE_TEST_SUITE_P(
    Table, Session,
    ::testing::Values(
        SessionRow{"wayland_session_without_the_wayland_plugin",
                   {{"WAYLAND_DISPLAY", "wayland-7"}, {"XDG_SESSION_TYPE", "wayland"}},
                   {},
                   qtbaseOnly,
                   true,
                   "Qt's platform plugin \"wayland\" for Wayland is not installed"},
        SessionRow{"wayland_display_named_by_qt_qpa_platform_without_the_plugin",
                   {{"WAYLAND_DISPLAY", "wayland-7"}, {"QT_QPA_PLATFORM", "wayland"}},
                   {},
                   qtbaseOnly,
                   true,
                   "\"wayland\" for Wayland is not installed (Debian package qtwayland5)"},
        SessionRow{"wayland_session_with_the_plugin",
                   {{"WAYLAND_DISPLAY", "wayland-7"}, {"XDG_SESSION_TYPE", "wayland"}},
                   {},
                   withWayland,
                   true,
                   ""},
        SessionRow{"wayland_session_whose_compositor_is_gone",
                   {{"WAYLAND_DISPLAY", "wayland-7"}, {"XDG_SESSION_TYPE", "wayland"}},
                   {},
                   withWayland,
                   false,
                   "the Wayland display \"wayland-7\" cannot be opened"},
        SessionRow{"wayland_display_outside_a_wayland_session",
                   {{"WAYLAND_DISPLAY", "wayland-7"}},
                   {},
                   withWayland,
                   true,
                   "Qt uses the Wayland display only with QT_QPA_PLATFORM=wayland"},
        SessionRow{"gnome_wayland_session_left_to_x",
                   {{"WAYLAND_DISPLAY", "wayland-7"},
                    {"XDG_SESSION_TYPE", "wayland"},
                    {"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}},
                   {},
                   withWayland,
                   true,
                   "no X display is named (DISPLAY is not set)"},
        SessionRow{"wayland_egl_asked_only_wayland_installed",
                   {{"WAYLAND_DISPLAY", "wayland-7"}, {"QT_QPA_PLATFORM", "wayland-egl"}},
                   {},
                   {"xcb", "wayland"},
                   true,
                   "\"wayland-egl\" for Wayland is not installed"},
        SessionRow{"first_platform_missing_second_brings_its_screen",
                   {{"WAYLAND_DISPLAY", "wayland-7"}, {"QT_QPA_PLATFORM", "wayland;offscreen"}},
                   {},
                   qtbaseOnly,
                   true,
                   ""},
        SessionRow{
            "offscreen_installed", {{"QT_QPA_PLATFORM", "offscreen"}}, {}, qtbaseOnly, false, ""},
        SessionRow{"platform_argument_over_the_environment",
                   {{"QT_QPA_PLATFORM", "wayland"}},
                   {"-platform", "offscreen"},
                   qtbaseOnly,
                   false,
                   ""},
        SessionRow{"asked_platform_not_installed",
                   {{"QT_QPA_PLATFORM", "eglfs:/dev/fb1"}},
                   {},
                   qtbaseOnly,
                   false,
                   "Qt's platform plugin \"eglfs\" is not installed"},
        SessionRow{"x_display_without_the_x_plugin",
                   {{"DISPLAY", unservedDisplay()}},
                   {},
                   {"offscreen"},
                   false,
                   "Qt's platform plugin \"xcb\" for X is not installed"},
        SessionRow{"x_display_nobody_serves",
                   {{"DISPLAY", unservedDisplay()}},
                   {},
                   qtbaseOnly,
                   false,
                   "\" cannot be opened"},
        SessionRow{"no_display_named",
                   {},
                   {},
                   withWayland,
                   false,
                   "no display is named (DISPLAY and WAYLAND_DISPLAY are not set)"}),
    [](const ::testing::TestParamInfo<SessionRow>& info) {
        // The row's label, passed through param_name, names each generated test.
        return zarvo::test::param_name(info.param.label);
    });

struct FolderRow {
    const char* label;
    std::vector<std::pair<const char*, const char*>> environment;
    std::vector<std::string> arguments;
    // The expected folders ahead of the two that every row ends with.
    std::vector<std::string> first; // before Qt's own folder and the program's
};

class PluginFolders : public SessionEnvironment, public ::testing::WithParamInterface<FolderRow> {};

TEST_P(PluginFolders, FollowQtsOrder)
{
    const FolderRow& row = GetParam();
    for (const auto& [name, value] : row.environment)
        ::setenv(name, value, 1);
    std::vector<std::string> words{"RavoSync"};
    words.insert(words.end(), row.arguments.begin(), row.arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    // The expected order is the row's folders, then Qt's plugins path plus /platforms, then the
    // application's folder plus /platforms. For example, "/opt/a::/opt/b" gives /opt/a/platforms
    // and /opt/b/platforms, with no folder for the empty entry. -platformpluginpath /opt/arg
    // replaces the environment's /opt/qpa.
    std::vector<std::string> expected = row.first;
    expected.push_back(QLibraryInfo::location(QLibraryInfo::PluginsPath).toStdString() +
                       "/platforms");
    expected.push_back(QCoreApplication::applicationDirPath().toStdString() + "/platforms");
    EXPECT_EQ(platformPluginFolders(static_cast<int>(words.size()), argv.data()), expected);
}

INSTANTIATE_TEST_SUITE_P(Table, PluginFolders,
                         ::testing::Values(FolderRow{"none_named", {}, {}, {}},
                                           FolderRow{"plugin_path_entries",
                                                     {{"QT_PLUGIN_PATH", "/opt/a::/opt/b"}},
                                                     {},
                                                     {"/opt/a/platforms", "/opt/b/platforms"}},
                                           FolderRow{"platform_plugin_path_first",
                                                     {{"QT_QPA_PLATFORM_PLUGIN_PATH", "/opt/qpa"},
                                                      {"QT_PLUGIN_PATH", "/opt/a"}},
                                                     {},
                                                     {"/opt/qpa", "/opt/a/platforms"}},
                                           FolderRow{"argument_over_the_environment",
                                                     {{"QT_QPA_PLATFORM_PLUGIN_PATH", "/opt/qpa"}},
                                                     {"-platformpluginpath", "/opt/arg"},
                                                     {"/opt/arg"}}),
                         [](const ::testing::TestParamInfo<FolderRow>& info) {
                             return zarvo::test::param_name(info.param.label);
                         });

// The names come from the plugins' metadata: a platform plugin under any
// file name counts, another kind of plugin or a library that is none does
// not.
TEST(InstalledPlatforms, ReadThePluginsOwnKeys)
{
    const QString qtPlugins = QLibraryInfo::location(QLibraryInfo::PluginsPath);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Qt's offscreen plugin is copied under an unrelated name; it must still count, because the
    // name comes from its metadata.
    ASSERT_TRUE(QFile::copy(qtPlugins + QStringLiteral("/platforms/libqoffscreen.so"),
                            folder.filePath(QStringLiteral("libsomething-else.so"))));
    const QStringList imageFormats =
        QDir(qtPlugins + QStringLiteral("/imageformats")).entryList({QStringLiteral("*.so")});
    // The test needs at least one installed image-format plugin to stand for a plugin of another
    // kind.
    ASSERT_FALSE(imageFormats.isEmpty());
    // A non-platform plugin under a Wayland-looking file name must not count.
    ASSERT_TRUE(QFile::copy(qtPlugins + QStringLiteral("/imageformats/") + imageFormats.first(),
                            folder.filePath(QStringLiteral("libqwayland-generic.so"))));
    // A file that is no library at all must be skipped as well.
    QFile junk(folder.filePath(QStringLiteral("libqwayland-egl.so")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a library");
    junk.close();

    // The missing folder adds nothing, so offscreen is the only name expected.
    EXPECT_EQ(installedPlatforms({folder.path().toStdString(), "/nonexistent/platforms"}),
              std::vector<std::string>{"offscreen"});
    // Qt's own platforms folder is expected to include xcb.
    const std::vector<std::string> own =
        installedPlatforms({qtPlugins.toStdString() + "/platforms"});
    EXPECT_NE(std::find(own.begin(), own.end(), "xcb"), own.end());
}

} // namespace
