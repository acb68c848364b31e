# Registers a GoogleTest program with ctest as one entry per test suite, named after the suite, so
# each process starts the program once for the whole suite (a start costs far more than most
# tests) while a failure or a crash is still named by its suite.
#   archivist_add_test_suites(<target> [ALONE <Suite.Test>...] [ENVIRONMENT <VAR=value>...])
# ALONE: tests that need a process of their own; each gets an entry of its own, named after the
# test, and its suite's entry leaves it out.
# The suites are listed when ctest starts (the program is asked with --gtest_list_tests) and listed
# again only when the program is newer than the list.
function(archivist_add_test_suites target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "ALONE;ENVIRONMENT")
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites")
  set(lister "${PROJECT_SOURCE_DIR}/cmake/ListTestSuites.cmake")
  # Lists travel to the lister joined by "|", which no test name or variable holds.
  string(REPLACE ";" "|" alone "${arg_ALONE}")
  string(REPLACE ";" "|" environment "${arg_ENVIRONMENT}")
  file(GENERATE OUTPUT "${base}_include.cmake" CONTENT
"set(program [==[$<TARGET_FILE:${target}>]==])
set(listing [==[${base}_tests.cmake]==])
if(NOT EXISTS \"\${listing}\" OR \"\${program}\" IS_NEWER_THAN \"\${listing}\"
   OR [==[${lister}]==] IS_NEWER_THAN \"\${listing}\")
  execute_process(COMMAND [==[${CMAKE_COMMAND}]==]
    \"-DPROGRAM=\${program}\" \"-DLISTING=\${listing}\" [==[-DTARGET=${target}]==]
    [==[-DALONE=${alone}]==] [==[-DENVIRONMENT=${environment}]==]
    -P [==[${lister}]==])
endif()
include(\"\${listing}\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()
