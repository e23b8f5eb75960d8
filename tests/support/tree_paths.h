#pragma once

#include <string>
#include <string_view>

namespace zarvo::test {

// The file a path definition names (ravo_tree_path_definitions in
// cmake/TreePaths.cmake): "source:PATH" is PATH in the checkout this program
// was built from, "build:PATH" PATH in its build tree; any other text (a
// library's plain name, a system program's path) comes back as it is.
//
// Both trees are found at run time from the program's own location: the
// nearest folder above it with a CMakeCache.txt is its build tree, and that
// cache names the checkout. No object file then holds a clone's own path,
// so a clone in another folder takes every compilation from the compiler
// cache. Throws std::runtime_error when the program lies in no build tree.
std::string tree_path(std::string_view definition);

} // namespace zarvo::test
