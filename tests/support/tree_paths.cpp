/*
 * Resolves "build:" and "source:" path definitions against the build and source trees, found once
 * from the running executable's location through /proc/self/exe and then cached. find_trees walks
 * upward from the executable's folder to the first CMakeCache.txt and takes the source folder from
 * its CMAKE_HOME_DIRECTORY entry.
 */
#include "tests/support/tree_paths.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace zarvo::test {

namespace {

namespace fs = std::filesystem;

struct trees {
    fs::path build;
    fs::path source;
};

trees find_trees()
{
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        throw std::runtime_error("cannot read /proc/self/exe: " + ec.message());
    // The first folder holding a cache decides: a cache without the key throws instead of the
    // search continuing upward.
    for (fs::path dir = self.parent_path(); !dir.empty(); dir = dir.parent_path()) {
        std::ifstream cache(dir / "CMakeCache.txt");
        if (cache) {
            const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
            for (std::string line; std::getline(cache, line);)
                if (line.compare(0, key.size(), key) == 0)
                    return {dir, line.substr(key.size())};
            throw std::runtime_error((dir / "CMakeCache.txt").string() +
                                     " names no source folder (CMAKE_HOME_DIRECTORY)");
        }
        // The root's parent_path is the root itself, so without this break the loop would never
        // end there.
        if (dir == dir.root_path())
            break;
    }
    throw std::runtime_error(self.string() +
                             " lies in no build tree (no CMakeCache.txt in a folder above it)");
}

const trees& found_trees()
{
    // Initialized once, even with several threads. If find_trees throws, the static stays
    // uninitialized and the next call searches again.
    static const trees found = find_trees();
    return found;
}

bool take_prefix(std::string_view& text, std::string_view prefix)
{
    if (text.substr(0, prefix.size()) != prefix)
        return false;
    text.remove_prefix(prefix.size());
    return true;
}

} // namespace

std::string tree_path(std::string_view definition)
{
    if (take_prefix(definition, "build:"))
        return (found_trees().build / definition).string();
    if (take_prefix(definition, "source:"))
        return (found_trees().source / definition).string();
    return std::string(definition);
}

} // namespace zarvo::test
