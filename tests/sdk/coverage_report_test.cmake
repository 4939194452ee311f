# tarn_add_coverage_report where it must refuse or fail, on a project of `tarn-host new` built
# from an SDK installed out of this build (.ci/checks/41-new-project.sh shows the report of a
# whole run):
#  - without TARN_SCRIPT_COVERAGE no coverage test is registered;
#  - with it, the report of a run of the scenario alone (the fixture adds the reset before and
#    the report after) counts the project's sources only, and fails under FAIL_UNDER_LINE,
#    saying so;
#  - the report alone, with no test run since the counters were reset, fails saying so;
#  - with no gcovr the report fails naming it;
#  - a limit that is no percentage stops the configure step.
#   cmake -DBUILD_DIR=<the project's build> -DOUT=<scratch> -P coverage_report_test.cmake
foreach(variable BUILD_DIR OUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "coverage_report_test.cmake: ${variable} is not set")
  endif()
endforeach()
find_program(gcovr gcovr)
if(NOT gcovr)
  message("skipped: gcovr is not installed (scripts/install-deps installs it)")
  return()
endif()
set(prefix ${OUT}/sdk)
file(REMOVE_RECURSE ${OUT})
include(${CMAKE_CURRENT_LIST_DIR}/installed_sdk.cmake)
install_sdk(${BUILD_DIR} ${prefix})
set(project ${OUT}/cov_panel)
execute_process(COMMAND ${prefix}/bin/tarn-host new cov_panel ${project}
                OUTPUT_QUIET ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "tarn-host new failed: ${errors}")
endif()
# The line coverage that a report must reach, where the scenario alone does not.
file(READ ${project}/CMakeLists.txt text)
string(REPLACE "tarn_add_coverage_report(cov_panel)"
       "tarn_add_coverage_report(cov_panel \${LIMIT_NAME} \${LIMIT})" text "${text}")
file(WRITE ${project}/CMakeLists.txt "${text}")

# configure(<folder> <expected status> <cmake arguments>...): the log in `configured`, its lines
# joined (CMake wraps a message's text).
function(configure dir expected)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${project} -B ${dir} -DCMAKE_PREFIX_PATH=${prefix}
                          -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF ${ARGN}
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  if(NOT status EQUAL expected)
    message(FATAL_ERROR "configuring ${dir} ${ARGN}: exit ${status}, not ${expected}:\n${out}${err}")
  endif()
  string(REGEX REPLACE "[ \n]+" " " flat "${out}${err}")
  set(configured "${flat}" PARENT_SCOPE)
endfunction()
# run_ctest(<folder> <expected: passed or failed> <pattern of the output> <ctest arguments>...)
function(run_ctest dir expected pattern)
  execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${dir} --output-on-failure ${ARGN}
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  set(log "${out}${err}")
  if(status EQUAL 0)
    set(outcome passed)
  else()
    set(outcome failed)
  endif()
  list(JOIN ARGN " " shown)
  if(outcome STREQUAL expected AND log MATCHES "${pattern}")
    string(REGEX MATCH "[^\n]*${pattern}[^\n]*" line "${log}")
    message(STATUS "ctest ${shown}: ${expected}: ${line}")
  else()
    message(SEND_ERROR "ctest ${shown}: exit ${status}, expected ${expected} with '${pattern}':\n${log}")
  endif()
endfunction()

set(plain ${OUT}/plain)
configure(${plain} 0)
if(NOT configured MATCHES "no coverage in this build; -DTARN_SCRIPT_COVERAGE=ON builds cov_panel")
  message(SEND_ERROR "a build without coverage does not say how to get it:\n${configured}")
endif()
execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${plain} -N OUTPUT_VARIABLE listed)
if(listed MATCHES "cov_panel[.](coverage|counters)")
  message(SEND_ERROR "a build without coverage registers a coverage test:\n${listed}")
endif()

set(coverage ${OUT}/coverage)
configure(${coverage} 0 -DTARN_SCRIPT_COVERAGE=ON -DLIMIT_NAME=FAIL_UNDER_LINE -DLIMIT=99.5)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${coverage}
                OUTPUT_QUIET ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "building the coverage build failed: ${errors}")
endif()
run_ctest(${coverage} failed "no counters under .*: no test of cov_panel ran since they were reset"
      -R "coverage$")
run_ctest(${coverage} failed "coverage of cov_panel: lines under 99.5%" -R scenario)
file(READ ${coverage}/coverage/summary.json summary)
string(JSON files LENGTH "${summary}" files)
string(JSON lines GET "${summary}" line_percent)
set(names "")
math(EXPR last "${files} - 1")
foreach(index RANGE ${last})
  string(JSON name GET "${summary}" files ${index} filename)
  list(APPEND names ${name})
endforeach()
if(NOT names STREQUAL "src/cov_panel.cpp;src/cov_panel_factory.cpp" OR NOT lines GREATER 50
   OR NOT lines LESS 99.5)
  message(SEND_ERROR "the scenario's report: files ${names}, lines ${lines}%")
else()
  message(STATUS "the scenario's report: ${names}, lines ${lines}%")
endif()

configure(${coverage} 0 -DTARN_GCOVR_EXECUTABLE=${OUT}/absent/gcovr)
run_ctest(${coverage} failed "coverage of cov_panel: gcovr is not installed" -R scenario)
configure(${coverage} 1 -DTARN_GCOVR_EXECUTABLE=${gcovr} -DLIMIT_NAME=FAIL_UNDER_BRANCH -DLIMIT=most)
if(NOT configured MATCHES "FAIL_UNDER_BRANCH \"most\" is not a percentage")
  message(SEND_ERROR "a limit that is no percentage: ${configured}")
endif()
