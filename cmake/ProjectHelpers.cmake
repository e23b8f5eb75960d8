include_guard(GLOBAL)

# Settings every target of our own shares.
function(ravo_project_target target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# A library's sources compiled eight at a time as one unit: the Boost,
# protobuf and Qt headers every source includes are parsed once per batch,
# which more than halves the libraries' part of a cold build (and the race
# checker's and the fuzz build compile them again). A source whose
# file-local names clash with a neighbour's is left out with the source
# property SKIP_UNITY_BUILD_INCLUSION. ZARVO_UNITY=OFF compiles one unit per
# source (a missing include shows there).
option(ZARVO_UNITY "Compile the libraries' sources in unity batches" ON)
function(ravo_unity_batches target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ${ZARVO_UNITY} UNITY_BUILD_BATCH_SIZE 8)
endfunction()

# Hidden symbols by default; the export macros open the public interface.
function(ravo_hidden_visibility target)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# Adds every immediate subfolder of DIR (relative to the current source
# folder) that has a CMakeLists.txt, so new subsystems join the build
# without editing their parent.
function(ravo_add_subdirectories_of dir)
  set(base "${CMAKE_CURRENT_SOURCE_DIR}")
  if(NOT dir STREQUAL ".")
    set(base "${base}/${dir}")
  endif()
  if(NOT IS_DIRECTORY "${base}")
    return()
  endif()
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS "${base}/*")
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY "${child}" AND EXISTS "${child}/CMakeLists.txt")
      add_subdirectory("${child}")
    endif()
  endforeach()
endfunction()

# Tests and benchmarks never reach the user's own folders. Every test and
# benchmark program takes a HOME, XDG folders and TMPDIR of its own before
# its first instruction (tests/support/own_folders.cpp, linked by
# ravo_test_program), however it is run, and its ctest entries start it
# directly. Every other command starts through
# tests/support/private_folders.sh, which gives it such folders too (removed
# when it ends). Every entry requires the fixture "callers_home", whose last
# step checks that a HOME that was empty when ctest started is still empty
# (ravo_add_callers_home_check). ravo_add_test registers a command that way.
# An entry registered with plain add_test stops the configure step.
set(RAVO_TEST_LAUNCHER "${PROJECT_SOURCE_DIR}/tests/support/private_folders.sh")
set(RAVO_TEST_FIXTURE callers_home)

function(ravo_test_program target)
  target_link_libraries(${target} PRIVATE zarvo_own_folders)
  set_property(TARGET ${target} PROPERTY RAVO_OWN_FOLDERS ON)
endfunction()

# ravo_add_test(NAME name COMMAND program-or-target [arguments...])
function(ravo_add_test)
  cmake_parse_arguments(T "" "NAME" "COMMAND" ${ARGN})
  list(POP_FRONT T_COMMAND program)
  set(launcher "${RAVO_TEST_LAUNCHER}")
  if(TARGET ${program})
    get_target_property(own_folders ${program} RAVO_OWN_FOLDERS)
    if(own_folders)
      # A bash start, seven folders made and removed for every entry, saved.
      set(launcher)
    endif()
    set(program "$<TARGET_FILE:${program}>")
  endif()
  add_test(NAME ${T_NAME} COMMAND ${launcher} "${program}" ${T_COMMAND})
  set_tests_properties(${T_NAME} PROPERTIES FIXTURES_REQUIRED ${RAVO_TEST_FIXTURE})
  set_property(GLOBAL APPEND PROPERTY RAVO_TESTS_WITH_OWN_FOLDERS ${T_NAME})
endfunction()

# The fixture's first and last step; they alone see the caller's HOME.
function(ravo_add_callers_home_check)
  set(script "${PROJECT_SOURCE_DIR}/tests/support/callers_home.sh")
  set(state "${CMAKE_BINARY_DIR}/callers_home.state")
  add_test(NAME tests.CallersHomeNoted COMMAND "${script}" note "${state}")
  add_test(NAME tests.CallersHomeUntouched COMMAND "${script}" check "${state}")
  set_tests_properties(tests.CallersHomeNoted PROPERTIES FIXTURES_SETUP ${RAVO_TEST_FIXTURE})
  set_tests_properties(tests.CallersHomeUntouched PROPERTIES
    FIXTURES_CLEANUP ${RAVO_TEST_FIXTURE} SKIP_RETURN_CODE 77)
  set_property(GLOBAL APPEND PROPERTY RAVO_TESTS_WITH_OWN_FOLDERS
    tests.CallersHomeNoted tests.CallersHomeUntouched)
endfunction()

function(ravo_check_tests_have_own_folders)
  get_property(registered GLOBAL PROPERTY RAVO_TESTS_WITH_OWN_FOLDERS)
  set(dirs "${CMAKE_SOURCE_DIR}")
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(tests DIRECTORY "${dir}" PROPERTY TESTS)
    foreach(test IN LISTS tests)
      if(NOT test IN_LIST registered)
        message(FATAL_ERROR "Test ${test} (in ${dir}) is registered with plain add_test: "
          "register it with ravo_add_test, which gives it folders of its own.")
      endif()
    endforeach()
    get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
  endwhile()
endfunction()
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL ravo_check_tests_have_own_folders)
