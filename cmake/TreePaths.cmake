include_guard(GLOBAL)

# ravo_tree_path_definitions(target NAME value [NAME value ...])
#
# Private compile definitions that name files of the checkout or of the build
# tree. A clone's absolute path in a definition makes every object that
# expands it differ from clone to clone, so CI's fresh clone in another
# folder would compile them all again: each value is defined relative to its
# tree instead, "source:PATH" or "build:PATH", and the code reads it with
# zarvo::test::tree_path() (tests/support/tree_paths.h), which finds both
# trees from the program's own location.
#
# A value is an absolute path below the build or the source folder, or
# $<TARGET_FILE:target>; several of them with "|" between make one
# definition of as many paths, in that order. System paths (an interpreter,
# a daemon) are the same in every clone and stay plain definitions.
function(ravo_tree_path_definitions target)
  set(definitions)
  set(arguments ${ARGN})
  while(arguments)
    list(POP_FRONT arguments name value)
    string(REPLACE "|" ";" paths "${value}")
    set(relative_paths)
    foreach(path IN LISTS paths)
      if(path MATCHES "^\\$<TARGET_FILE:")
        list(APPEND relative_paths "build:$<PATH:RELATIVE_PATH,${path},${CMAKE_BINARY_DIR}>")
        continue()
      endif()
      # The build tree first: it may lie inside the checkout.
      foreach(tree build source)
        if(tree STREQUAL "build")
          set(base "${CMAKE_BINARY_DIR}")
        else()
          set(base "${CMAKE_SOURCE_DIR}")
        endif()
        cmake_path(IS_PREFIX base "${path}" NORMALIZE below)
        if(below)
          file(RELATIVE_PATH relative "${base}" "${path}")
          list(APPEND relative_paths "${tree}:${relative}")
          break()
        endif()
      endforeach()
      if(NOT below)
        message(FATAL_ERROR "${name}: ${path} is below neither the build nor the source folder")
      endif()
    endforeach()
    list(JOIN relative_paths "|" joined)
    list(APPEND definitions "${name}=\"${joined}\"")
  endwhile()
  target_compile_definitions(${target} PRIVATE ${definitions})
endfunction()
