# Writes one CTest test per GoogleTest test suite of a test program.
#
# Each test program starts the engine once per process; starting a sanitizer
# build of it costs far more than most single tests do, so CTest runs a
# whole suite (Suite.*) per process instead of one process per test case.
# Invoked after the program is built:
#   cmake -D EXE=<program> -D PREFIX=<name> -D OUT=<file> [-D EXTRA_ENV=<list>]
#         -P DiscoverSuites.cmake
execute_process(COMMAND "${EXE}" --gtest_list_tests
  OUTPUT_VARIABLE listing RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "listing the tests of ${EXE} failed (${rc}): ${err}")
endif()

set(env "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1"
        "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
# EXTRA_ENV: further NAME=value entries for every test (a ';' list).
if(EXTRA_ENV)
  list(APPEND env ${EXTRA_ENV})
endif()
set(script "")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  # Suite lines start in column 1 and end in '.', possibly followed by a
  # "# TypeParam = ..." comment; test-case lines are indented.
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    set(name "${PREFIX}:${suite}")
    string(APPEND script
      "add_test([==[${name}]==] [==[${EXE}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${name}]==] PROPERTIES ENVIRONMENT [==[${env}]==])\n")
  endif()
endforeach()
file(WRITE "${OUT}" "${script}")
