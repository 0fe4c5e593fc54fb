# Writes the CTest tests of a GoogleTest test program.
#
# Each test program starts the engine once per process; starting a sanitizer
# build of it costs far more than most single tests do, so CTest runs a
# whole suite (Suite.*) per process by default. Two kinds of test get a
# process (a CTest entry) of their own instead, so that CTest runs the long
# ones side by side and no entry comes near its time limit on a busy machine:
#  - each test (each instance of a parameterised one) defined in a file of
#    sweeps, one that reads VDB_CRASH_ALL_CUTS (the switch of the full kill
#    and fault sweeps): such tests start child processes at many points and
#    take seconds to minutes each;
#  - each part of a long sweep split by tests/common/SweepParts.h (the
#    instances of a suite instantiated as SweepPart/Suite).
# The other tests of a suite that lost some to entries of their own stay
# together in the suite's entry.
# Invoked after the program is built:
#   cmake -D EXE=<program> -D PREFIX=<name> -D OUT=<file> -D BASE=<dir>
#         [-D EXTRA_ENV=<list>] -P DiscoverSuites.cmake
# BASE is the directory the compiler ran in (where a relative source path
# of the listing starts).
set(listing "${OUT}.json")
execute_process(COMMAND "${EXE}" --gtest_list_tests "--gtest_output=json:${listing}"
  OUTPUT_QUIET RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "listing the tests of ${EXE} failed (${rc}): ${err}")
endif()
file(READ "${listing}" json)
file(REMOVE "${listing}")

set(env "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1"
        "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
# EXTRA_ENV: further NAME=value entries for every test (a ';' list).
if(EXTRA_ENV)
  list(APPEND env ${EXTRA_ENV})
endif()

# Whether the source file (as the listing names it) is a file of sweeps;
# each file is read once.
function(is_sweep_file file out)
  string(MAKE_C_IDENTIFIER "${file}" key)
  if(NOT DEFINED sweep_${key})
    get_filename_component(path "${file}" ABSOLUTE BASE_DIR "${BASE}")
    set(found FALSE)
    if(EXISTS "${path}")
      file(STRINGS "${path}" hits REGEX "VDB_CRASH_ALL_CUTS" LIMIT_COUNT 1)
      if(hits)
        set(found TRUE)
      endif()
    endif()
    set(sweep_${key} ${found} PARENT_SCOPE)
    set(${out} ${found} PARENT_SCOPE)
  else()
    set(${out} ${sweep_${key}} PARENT_SCOPE)
  endif()
endfunction()

set(script "")
macro(add_entry name filter)
  string(APPEND script
    "add_test([==[${PREFIX}:${name}]==] [==[${EXE}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${PREFIX}:${name}]==] PROPERTIES ENVIRONMENT [==[${env}]==])\n")
endmacro()

string(JSON suites LENGTH "${json}" testsuites)
if(suites GREATER 0)
  math(EXPR last_suite "${suites} - 1")
  foreach(i RANGE ${last_suite})
    # Each suite's part of the listing is taken out once and read alone.
    string(JSON suite GET "${json}" testsuites ${i})
    string(JSON suite_name GET "${suite}" name)
    string(JSON tests LENGTH "${suite}" testsuite)
    if(tests EQUAL 0)
      continue()
    endif()
    set(apart "")
    set(together 0)
    math(EXPR last_test "${tests} - 1")
    foreach(j RANGE ${last_test})
      string(JSON test GET "${suite}" testsuite ${j})
      string(JSON test_name GET "${test}" name)
      string(JSON file ERROR_VARIABLE no_file GET "${test}" file)
      set(own FALSE)
      if(suite_name MATCHES "^SweepPart/")
        set(own TRUE)
      elseif(NOT no_file)
        is_sweep_file("${file}" own)
      endif()
      if(own)
        list(APPEND apart "${suite_name}.${test_name}")
        add_entry("${suite_name}.${test_name}" "${suite_name}.${test_name}")
      else()
        math(EXPR together "${together} + 1")
      endif()
    endforeach()
    if(together GREATER 0)
      set(filter "${suite_name}.*")
      if(apart)
        list(JOIN apart ":" others)
        string(APPEND filter "-${others}")
      endif()
      add_entry("${suite_name}" "${filter}")
    endif()
  endforeach()
endif()
file(WRITE "${OUT}" "${script}")
