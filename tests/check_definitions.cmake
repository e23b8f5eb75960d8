# Fails when a compile definition of the build holds the checkout's or the
# build tree's absolute path, naming the definition: every object that
# expands such a definition differs from clone to clone, so a clone in
# another folder (as CI makes) cannot take it from the compiler cache. Name
# such files with ravo_tree_path_definitions (cmake/TreePaths.cmake).
# cmake -D COMMANDS=<compile_commands.json> -D SOURCE=<dir> -D BUILD=<dir>
#   -P check_definitions.cmake
file(STRINGS "${COMMANDS}" lines REGEX "\"command\": ")
set(found)
foreach(line IN LISTS lines)
  foreach(tree IN ITEMS "${SOURCE}" "${BUILD}")
    string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" tree_pattern "${tree}")
    string(REGEX MATCHALL "-D[A-Za-z_][A-Za-z0-9_]*=[^ ]*${tree_pattern}[^ ]*" definitions "${line}")
    foreach(definition IN LISTS definitions)
      list(APPEND found "${definition}")
    endforeach()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES found)
if(found)
  list(JOIN found "\n  " text)
  message(FATAL_ERROR "Compile definitions that hold the checkout's or the build tree's "
    "path (give them with ravo_tree_path_definitions):\n  ${text}")
endif()
message(STATUS "No compile definition holds ${SOURCE} or ${BUILD}.")
