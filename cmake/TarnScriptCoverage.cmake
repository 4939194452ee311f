# The line and branch coverage of a script's own sources by its CTest tests, for projects built on
# the script SDK (the package includes this file; enable_testing() must come first).
#
#   tarn_add_coverage_report(<target> [OUTPUT_DIRECTORY <dir>] [FAIL_UNDER_LINE <percent>]
#                            [FAIL_UNDER_BRANCH <percent>])
#
# In a Linux build of the module with coverage (-DTARN_SCRIPT_COVERAGE=ON, or --coverage in
# CMAKE_CXX_FLAGS: TarnScriptModule.cmake), registers two tests around the module's tests
# (those of tarn_add_module_checks and tarn_add_scenario_test, before or after this call):
#  - <target>.counters.reset, before them, sets the counters to zero, so that a report counts
#    one run of the tests;
#  - <target>.coverage, after them, writes with gcovr the coverage of the target's own sources
#    (those under its source folder; the SDK's headers and library are left out):
#    <dir>/index.html (every file, line by line, with its branches), <dir>/summary.txt (a line
#    per file) and <dir>/summary.json (the figures, for tools); it prints the summary, and fails
#    when a figure is below FAIL_UNDER_LINE or FAIL_UNDER_BRANCH, or when no test left any count.
# The order comes from a CTest fixture (<target>.coverage), so it holds for any selection of
# tests, in parallel too; a test of one's own joins it with
#   set_tests_properties(<test> PROPERTIES FIXTURES_REQUIRED <target>.coverage)
# <dir> is <build folder of the target>/coverage unless OUTPUT_DIRECTORY says otherwise.
#
# In a build without coverage (and for a DLL) nothing is registered and the configure step says
# how to get it. gcovr is Debian's package gcovr (TARN_GCOVR_EXECUTABLE names another); where it
# is missing, <target>.coverage fails saying so. The counters are read with the gcov of the
# compiler: gcov-<major> for GCC, llvm-cov-<major> gcov for clang (TARN_GCOV_EXECUTABLE names
# another command).
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/TarnScriptTests.cmake)

find_program(TARN_GCOVR_EXECUTABLE gcovr DOC "gcovr, which writes the coverage reports of scripts")

# _tarn_gcov_command(<var>): the gcov that reads this compiler's counters, as a list.
function(_tarn_gcov_command var)
  if(TARN_GCOV_EXECUTABLE)
    separate_arguments(command UNIX_COMMAND "${TARN_GCOV_EXECUTABLE}")
    set(${var} "${command}" PARENT_SCOPE)
    return()
  endif()
  string(REGEX MATCH "^[0-9]+" major "${CMAKE_CXX_COMPILER_VERSION}")
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    find_program(TARN_LLVM_COV NAMES llvm-cov-${major} llvm-cov)
    set(${var} "${TARN_LLVM_COV};gcov" PARENT_SCOPE)
  else()
    find_program(TARN_GCOV NAMES gcov-${major} gcov)
    set(${var} "${TARN_GCOV}" PARENT_SCOPE)
  endif()
endfunction()

function(tarn_add_coverage_report target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "OUTPUT_DIRECTORY;FAIL_UNDER_LINE;FAIL_UNDER_BRANCH" "")
  _tarn_check_call(tarn_add_coverage_report ${target} ${arg_UNPARSED_ARGUMENTS})
  foreach(limit FAIL_UNDER_LINE FAIL_UNDER_BRANCH)
    if(DEFINED arg_${limit} AND NOT arg_${limit} MATCHES "^[0-9]+([.][0-9]+)?$")
      message(FATAL_ERROR "tarn_add_coverage_report(${target}): ${limit} \"${arg_${limit}}\" is "
                          "not a percentage")
    endif()
  endforeach()
  get_property(instrumented TARGET ${target} PROPERTY TARN_SCRIPT_INSTRUMENTATION)
  if(NOT instrumented MATCHES "--coverage|-fprofile-arcs")
    if(NOT WIN32)
      message(STATUS "tarn_add_coverage_report(${target}): no coverage in this build; "
                     "-DTARN_SCRIPT_COVERAGE=ON builds ${target} with it and registers its report")
    endif()
    return()
  endif()

  get_target_property(source_dir ${target} SOURCE_DIR)
  get_target_property(binary_dir ${target} BINARY_DIR)
  if(NOT arg_OUTPUT_DIRECTORY)
    set(arg_OUTPUT_DIRECTORY ${binary_dir}/coverage)
  endif()
  get_filename_component(output "${arg_OUTPUT_DIRECTORY}" ABSOLUTE BASE_DIR "${binary_dir}")
  # The counters lie beside the target's objects (the Makefile and Ninja generators' folder).
  set(objects ${binary_dir}/CMakeFiles/${target}.dir)
  # The SDK's headers are left out even where the SDK lies inside the source folder.
  get_target_property(sdk_headers tarn::script_helper INTERFACE_INCLUDE_DIRECTORIES)
  _tarn_gcov_command(gcov)
  set(fixture ${target}.coverage)
  set(script ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/TarnScriptCoverageReport.cmake)

  add_test(NAME ${target}.counters.reset
    COMMAND "${CMAKE_COMMAND}" -DACTION=reset "-DOBJECTS=${objects}" -P "${script}")
  set_tests_properties(${target}.counters.reset PROPERTIES FIXTURES_SETUP ${fixture})
  add_test(NAME ${target}.coverage
    COMMAND "${CMAKE_COMMAND}" -DACTION=report "-DTARGET=${target}" "-DOBJECTS=${objects}"
            "-DSOURCES=${source_dir}" "-DEXCLUDE=${sdk_headers};${binary_dir}"
            "-DOUTPUT=${output}" "-DGCOVR=${TARN_GCOVR_EXECUTABLE}" "-DGCOV=${gcov}"
            "-DFAIL_UNDER_LINE=${arg_FAIL_UNDER_LINE}"
            "-DFAIL_UNDER_BRANCH=${arg_FAIL_UNDER_BRANCH}" -P "${script}")
  set_tests_properties(${target}.coverage PROPERTIES FIXTURES_CLEANUP ${fixture} TIMEOUT 300)

  set_property(TARGET ${target} PROPERTY TARN_SCRIPT_COVERAGE_FIXTURE ${fixture})
  get_property(tests DIRECTORY PROPERTY TARN_SCRIPT_TESTS_${target})
  if(tests)
    set_property(TEST ${tests} APPEND PROPERTY FIXTURES_REQUIRED ${fixture})
  endif()
endfunction()
