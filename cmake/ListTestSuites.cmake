# Script mode (-P): asks a GoogleTest program for its tests and writes the ctest file that runs it
# once per suite (cmake/TestSuites.cmake). PROGRAM, LISTING and TARGET name the program, the file
# to write and the program's target; ALONE and ENVIRONMENT are lists joined by "|".
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" alone "${ALONE}")
string(REPLACE "|" ";" environment "${ENVIRONMENT}")

function(bracket value out)
  set(${out} "[==[${value}]==]" PARENT_SCOPE)
endfunction()

bracket("${PROGRAM}" program)
set(properties "")
if(environment)
  bracket("${environment}" env)
  set(properties "ENVIRONMENT ${env}")
endif()

execute_process(
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen "${PROGRAM}" --gtest_list_tests
  OUTPUT_VARIABLE output
  ERROR_VARIABLE errors
  RESULT_VARIABLE result
  TIMEOUT 120)

if(NOT result EQUAL 0)
  # A program that cannot list its tests must fail the run, not drop out of it unseen.
  string(REPLACE "\n" "\n    " errors "${output}${errors}")
  bracket("${TARGET} could not list its tests (exit ${result}):\n    ${errors}" message)
  file(WRITE "${LISTING}"
    "add_test(${TARGET}.Listing ${CMAKE_COMMAND} -E echo ${message})\n"
    "set_tests_properties(${TARGET}.Listing PROPERTIES WILL_FAIL TRUE)\n")
  return()
endif()

# Suite lines stand at the line's start ("Suite." or "Prefix/Suite/0.  # TypeParam = int"), test
# lines below them are indented ("  Test" or "  Test/1  # GetParam() = 2").
string(REPLACE ";" "\\;" output "${output}")
string(REPLACE "\n" ";" lines "${output}")
set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE " *#.*$" "" line "${line}")
  if(line STREQUAL "")
    continue()
  endif()
  if(line MATCHES "^ +(.+)$")
    if(suite)
      list(APPEND tests_${suite} "${CMAKE_MATCH_1}")
    endif()
  elseif(line MATCHES "^([^ ]+)\\.$")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set(tests_${suite} "")
  endif()
endforeach()

set(script "")
foreach(suite IN LISTS suites)
  set(left_out "")
  foreach(test IN LISTS tests_${suite})
    if("${suite}.${test}" IN_LIST alone)
      list(APPEND left_out "${suite}.${test}")
    endif()
  endforeach()
  foreach(test IN LISTS left_out)
    string(APPEND script
      "add_test(${test} ${program} --gtest_filter=${test})\n"
      "set_tests_properties(${test} PROPERTIES LABELS alone ${properties})\n")
  endforeach()
  list(LENGTH tests_${suite} all)
  list(LENGTH left_out alone_count)
  if(all EQUAL alone_count)
    continue()
  endif()
  set(filter "${suite}.*")
  if(left_out)
    list(JOIN left_out ":" negative)
    string(APPEND filter "-${negative}")
  endif()
  string(APPEND script
    "add_test(${suite} ${program} --gtest_filter=${filter})\n"
    "set_tests_properties(${suite} PROPERTIES LABELS ${TARGET} ${properties})\n")
endforeach()

foreach(test IN LISTS alone)
  # A test said to need a process of its own that the program does not have is a stale name.
  string(REGEX MATCH "^[^.]+" suite "${test}")
  string(REGEX REPLACE "^[^.]+\\." "" name "${test}")
  if(NOT name IN_LIST tests_${suite})
    bracket("${TARGET} has no test ${test}, which its CMake list says needs a process of its own" message)
    string(APPEND script
      "add_test(${test} ${CMAKE_COMMAND} -E echo ${message})\n"
      "set_tests_properties(${test} PROPERTIES WILL_FAIL TRUE)\n")
  endif()
endforeach()

file(WRITE "${LISTING}" "${script}")
