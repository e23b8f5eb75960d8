// Every test and benchmark program takes folders of its own before anything
// else runs: HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_STATE_HOME,
// XDG_CACHE_HOME, XDG_RUNTIME_DIR and TMPDIR, each a fresh 0700 folder below
// one temporary folder that goes when the program ends. QSettings,
// QStandardPaths, the device library's backups and logs, QDir::tempPath()
// and every child the program starts then never reach the caller's folders,
// however the program is run: from ctest, by hand, under a debugger.
//
// The object is linked into each such program (ravo_test_program, in
// cmake/ProjectHelpers.cmake), so no entry point has to remember it; it is
// set up ahead of the program's other static objects and removed after
// them.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Set to the root while its folders are in use, for the program's children.
constexpr const char* marker = "RAVO_OWN_FOLDERS";

class own_folders {
public:
    own_folders()
    {
        // A test that starts its own program again (a death test, a run it
        // kills) keeps the folders its first process took: one test, one
        // set of folders, and no deeper paths for the sockets below them.
        const char* inherited = std::getenv(marker);
        const char* home = std::getenv("HOME");
        if (inherited && home && std::string(inherited) + "/home" == home)
            return;
        // Short names: socket paths below these folders must fit in 108 bytes.
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ro-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            fail("cannot make a folder " + pattern);
        root_ = pattern;
        owner_ = ::getpid();
        static const char* const folders[][2] = {{"HOME", "home"},
                                                 {"XDG_CONFIG_HOME", "config"},
                                                 {"XDG_DATA_HOME", "data"},
                                                 {"XDG_STATE_HOME", "state"},
                                                 {"XDG_CACHE_HOME", "cache"},
                                                 {"XDG_RUNTIME_DIR", "runtime"},
                                                 {"TMPDIR", "tmp"}};
        for (const auto& folder : folders) {
            const std::string path = root_ + "/" + folder[1];
            if (::mkdir(path.c_str(), 0700) != 0)
                fail("cannot make a folder " + path);
            ::setenv(folder[0], path.c_str(), 1);
        }
        ::setenv(marker, root_.c_str(), 1);
    }

    ~own_folders()
    {
        // A child forked by a test that ends with exit() runs this too; the
        // folders are the parent's.
        if (root_.empty() || ::getpid() != owner_)
            return;
        std::error_code ec;
        if (std::filesystem::remove_all(root_, ec) != static_cast<std::uintmax_t>(-1))
            return;
        // A test may leave a folder it made read-only behind.
        for (auto it = std::filesystem::recursive_directory_iterator(root_, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            if (it->is_directory(ec))
                ::chmod(it->path().c_str(), 0700);
        std::filesystem::remove_all(root_, ec);
    }

    own_folders(const own_folders&) = delete;
    own_folders& operator=(const own_folders&) = delete;

private:
    [[noreturn]] static void fail(const std::string& what)
    {
        std::fprintf(stderr, "own folders: %s: %s\n", what.c_str(), std::strerror(errno));
        std::_Exit(1);
    }

    std::string root_;
    pid_t owner_ = -1;
};

// The lowest priority a program may use: built before the program's other
// static objects, destroyed after them.
own_folders folders __attribute__((init_priority(101)));

} // namespace
