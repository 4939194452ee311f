# CTest tests of a script module with tarn-host, for projects built on the script SDK (the
# package includes this file; enable_testing() must come first).
#
#   tarn_add_module_checks(<target> [SEED <n>] [TIMEOUT <seconds>])
#
# Registers tarn-host check on the module of <target>, one test per check of the battery
# (named <target>.check.<check>), so that ctest shows which check failed. Each test runs
#   tarn-host check --module <module> --only <check> [--seed <n>]
# without SEED, with a new seed each run, which the test prints with the line that runs the
# check again with it. TIMEOUT is the time limit of the check (tarn-host's own default when
# not given). In a build with the compiler's instrumentation (a sanitizer, TARN_SCRIPT_COVERAGE:
# TarnScriptModule.cmake), the checks of the module's imports are registered as skipped, saying
# why: the module imports the instrumentation's runtime.
#
#   tarn_add_scenario_test(<target> <scenario> [TRANSCRIPT <file>] [NAME <name>])
#
# Registers a run of the scenario file against the module (<target>.scenario.<name>, the name
# being the scenario's without its extension by default): it fails when an expectation does not
# hold or the script breaks the host contract and, with TRANSCRIPT, when the traffic differs from
# that golden transcript (record one with tarn-host run --record FILE). Relative paths are
# taken from the current source folder.
#
# The module is the target's file, the layout beside it. With the SDK's Windows toolchains it is
# the DLL, which the tests run through tarn-host under Wine (tarn-host hands it to its Windows
# build); on a machine that cannot run it (no Wine, no 32-bit programs for an x86 DLL) each test
# says why and counts as skipped, never as passed.
#
# tarn-host is the one installed with this package: bin/tarn-host on Linux, bin/tarn-host.exe of
# the Windows zip on Windows, which runs the DLL itself (TARN_HOST_EXECUTABLE names another).
# Where there is none, each call registers one test in place of its own, which fails naming the
# missing file.
include_guard(GLOBAL)

get_filename_component(_tarn_sdk_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(CMAKE_HOST_WIN32)
  set(_tarn_host_name tarn-host.exe)
else()
  set(_tarn_host_name tarn-host)
endif()
set(TARN_HOST_EXECUTABLE "${_tarn_sdk_prefix}/bin/${_tarn_host_name}" CACHE FILEPATH
    "tarn-host, which the tests of script modules run")
unset(_tarn_host_name)
unset(_tarn_sdk_prefix)

# _tarn_module_test_properties(<target> <test>...): what every test of a module gets: the status
# that means "this machine cannot run the module" counted as skipped; and, once
# tarn_add_coverage_report has been called for the target (TarnScriptCoverage.cmake), the
# fixture that runs the report after them. The tests are kept in a property of the folder, for
# a report registered after them.
function(_tarn_module_test_properties target)
  set_tests_properties(${ARGN} PROPERTIES
    ENVIRONMENT "TARN_HOST_CANNOT_RUN_STATUS=77"
    SKIP_RETURN_CODE 77
    TIMEOUT 600)
  set_property(DIRECTORY APPEND PROPERTY TARN_SCRIPT_TESTS_${target} ${ARGN})
  get_property(fixture TARGET ${target} PROPERTY TARN_SCRIPT_COVERAGE_FIXTURE)
  if(fixture)
    set_property(TEST ${ARGN} APPEND PROPERTY FIXTURES_REQUIRED ${fixture})
  endif()
endfunction()

# _tarn_host_usable(<var> <test>): whether TARN_HOST_EXECUTABLE is there. When it is not, a
# warning says why and the test <test>, registered in place of the module's tests, fails saying
# the same, so that ctest does not pass a module none of whose tests could be registered.
function(_tarn_host_usable var test)
  set(${var} FALSE PARENT_SCOPE)
  if(NOT EXISTS "${TARN_HOST_EXECUTABLE}")
    set(why "no tarn-host at ${TARN_HOST_EXECUTABLE} (set TARN_HOST_EXECUTABLE)")
    message(WARNING "tarn-host tests: ${why}; the test ${test} fails in their place")
    add_test(NAME ${test} COMMAND "${CMAKE_COMMAND}" -E echo "tarn-host tests: ${why}")
    set_tests_properties(${test} PROPERTIES FAIL_REGULAR_EXPRESSION "^tarn-host tests: no ")
    return()
  endif()
  set(${var} TRUE PARENT_SCOPE)
endfunction()

# _tarn_check_call(<function> <target> [<unknown argument>...]): stops the configure step,
# naming the call, when it was given arguments it does not know or a target that does not exist.
function(_tarn_check_call function target)
  if(ARGN)
    message(FATAL_ERROR "${function}(${target}): unknown arguments ${ARGN}")
  endif()
  if(NOT TARGET ${target})
    message(FATAL_ERROR "${function}(${target}): no such target")
  endif()
endfunction()

function(tarn_add_module_checks target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "SEED;TIMEOUT" "")
  _tarn_check_call(tarn_add_module_checks ${target} ${arg_UNPARSED_ARGUMENTS})
  _tarn_host_usable(usable ${target}.check)
  if(NOT usable)
    return()
  endif()
  # The battery as this tarn-host has it: the first word of each line of "check --list".
  execute_process(COMMAND "${TARN_HOST_EXECUTABLE}" check --list
    OUTPUT_VARIABLE listing ERROR_VARIABLE problem RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "tarn_add_module_checks(${target}): '${TARN_HOST_EXECUTABLE} check "
                        "--list' failed: ${problem}")
  endif()
  string(REGEX MATCHALL "(^|\n)[^ \n]+" names "${listing}")
  set(options "")
  if(DEFINED arg_SEED)
    list(APPEND options --seed ${arg_SEED})
  endif()
  if(DEFINED arg_TIMEOUT)
    list(APPEND options --timeout ${arg_TIMEOUT})
  endif()
  # An instrumented module imports its instrumentation's runtime, which the check of imports
  # would take for the script's own: that check is the build's without the instrumentation.
  get_property(instrumented TARGET ${target} PROPERTY TARN_SCRIPT_INSTRUMENTATION)
  list(JOIN instrumented " " instrumented)
  set(tests "")
  foreach(name ${names})
    string(STRIP "${name}" name)
    if(instrumented AND name MATCHES "^imports[.]")
      add_test(NAME ${target}.check.${name} COMMAND "${CMAKE_COMMAND}" -E echo
        "skipped: ${target} is built with ${instrumented}, whose runtime it imports; ${name}"
        "checks the build without it")
      set_tests_properties(${target}.check.${name} PROPERTIES
        SKIP_REGULAR_EXPRESSION "^skipped: ")
    else()
      add_test(NAME ${target}.check.${name}
        COMMAND "${TARN_HOST_EXECUTABLE}" check --module $<TARGET_FILE:${target}> --only ${name}
                ${options})
    endif()
    list(APPEND tests ${target}.check.${name})
  endforeach()
  if(NOT tests)
    message(FATAL_ERROR "tarn_add_module_checks(${target}): tarn-host named no check")
  endif()
  _tarn_module_test_properties(${target} ${tests})
endfunction()

function(tarn_add_scenario_test target scenario)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "TRANSCRIPT;NAME" "")
  _tarn_check_call(tarn_add_scenario_test ${target} ${arg_UNPARSED_ARGUMENTS})
  get_filename_component(scenario "${scenario}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  if(NOT EXISTS "${scenario}")
    message(FATAL_ERROR "tarn_add_scenario_test(${target}): no scenario file ${scenario}")
  endif()
  if(NOT arg_NAME)
    get_filename_component(arg_NAME "${scenario}" NAME_WE)
  endif()
  _tarn_host_usable(usable ${target}.scenario.${arg_NAME})
  if(NOT usable)
    return()
  endif()
  set(compare "")
  if(arg_TRANSCRIPT)
    get_filename_component(transcript "${arg_TRANSCRIPT}" ABSOLUTE
                           BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    set(compare --compare "${transcript}")
  endif()
  add_test(NAME ${target}.scenario.${arg_NAME}
    COMMAND "${TARN_HOST_EXECUTABLE}" run --quiet --module $<TARGET_FILE:${target}>
            --scenario "${scenario}" ${compare})
  _tarn_module_test_properties(${target} ${target}.scenario.${arg_NAME})
endfunction()
