# The two tests of tarn_add_coverage_report (TarnScriptCoverage.cmake), run by CTest:
#
#   cmake -DACTION=reset -DOBJECTS=<folder> -P TarnScriptCoverageReport.cmake
#     removes the counters (*.gcda) under <folder>, the target's objects;
#   cmake -DACTION=report -DTARGET=<name> -DOBJECTS=<folder> -DSOURCES=<folder>
#         -DEXCLUDE=<folder;...> -DOUTPUT=<folder> -DGCOVR=<gcovr> -DGCOV=<command;args>
#         [-DFAIL_UNDER_LINE=<percent>] [-DFAIL_UNDER_BRANCH=<percent>]
#         -P TarnScriptCoverageReport.cmake
#     writes the coverage of the files under SOURCES (less those under EXCLUDE) from the counters
#     under OBJECTS: OUTPUT/index.html with a page per file, OUTPUT/summary.txt,
#     OUTPUT/summary.json; prints the summary and where the report is.
# Every failure is one line naming what is missing and what to do.
cmake_policy(VERSION 3.18)

# fail(<text>...): the reason on one line as written (a fatal error's text would be re-wrapped),
# then the failure.
function(fail)
  string(JOIN "" text ${ARGN})
  message(NOTICE "coverage of ${TARGET}: ${text}")
  message(FATAL_ERROR "coverage of ${TARGET}: no report")
endfunction()

# The folder as a regular expression that gcovr matches against the start of absolute paths (a
# pattern that begins with "/" is taken as absolute; one that begins with "^" would be taken
# from the working folder).
function(folder_pattern var folder)
  string(REGEX REPLACE "([][+.*()^$?|\\\\{}])" "\\\\\\1" escaped "${folder}")
  set(${var} "${escaped}/" PARENT_SCOPE)
endfunction()

if(ACTION STREQUAL "reset")
  file(GLOB_RECURSE counters "${OBJECTS}/*.gcda")
  if(counters)
    file(REMOVE ${counters})
  endif()
  list(LENGTH counters count)
  message("coverage: ${count} counter files reset under ${OBJECTS}")
  return()
endif()
if(NOT ACTION STREQUAL "report")
  message(FATAL_ERROR "TarnScriptCoverageReport.cmake: ACTION is '${ACTION}', not reset or report")
endif()

if(NOT GCOVR OR NOT EXISTS "${GCOVR}")
  fail("gcovr is not installed (Debian: apt-get install gcovr; or configure with "
       "-DTARN_GCOVR_EXECUTABLE=PATH)")
endif()
list(GET GCOV 0 gcov_program)
if(NOT gcov_program OR NOT EXISTS "${gcov_program}")
  fail("no gcov for this compiler was found (GCC's gcov, or clang's llvm-cov; configure with "
       "-DTARN_GCOV_EXECUTABLE=COMMAND)")
endif()
file(GLOB_RECURSE counters "${OBJECTS}/*.gcda")
if(NOT counters)
  fail("no counters under ${OBJECTS}: no test of ${TARGET} ran since they were reset (run the "
       "tests with ctest, which runs this report after them)")
endif()

file(MAKE_DIRECTORY "${OUTPUT}")
file(GLOB old_pages "${OUTPUT}/index*.html")
if(old_pages)
  file(REMOVE ${old_pages})
endif()
folder_pattern(keep "${SOURCES}")
set(arguments --root "${SOURCES}" --filter "${keep}")
foreach(folder IN LISTS EXCLUDE)
  if(folder)
    folder_pattern(leave "${folder}")
    list(APPEND arguments --exclude "${leave}")
  endif()
endforeach()
list(JOIN GCOV " " gcov_command)
list(APPEND arguments --gcov-executable "${gcov_command}" --object-directory "${OBJECTS}"
     --exclude-throw-branches
     --html-details "${OUTPUT}/index.html" --html-title "${TARGET}: coverage by its tests"
     --txt "${OUTPUT}/summary.txt" --json-summary-pretty --json-summary "${OUTPUT}/summary.json"
     --print-summary)
if(FAIL_UNDER_LINE)
  list(APPEND arguments --fail-under-line "${FAIL_UNDER_LINE}")
endif()
if(FAIL_UNDER_BRANCH)
  list(APPEND arguments --fail-under-branch "${FAIL_UNDER_BRANCH}")
endif()
execute_process(COMMAND "${GCOVR}" ${arguments} "${OBJECTS}"
                WORKING_DIRECTORY "${OBJECTS}"
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
# gcovr's status: 2 and 4 (or both, 6) for figures under their limits, anything else a failure.
if(status MATCHES "^[246]$")
  set(below "")
  if(status EQUAL 2 OR status EQUAL 6)
    list(APPEND below "lines under ${FAIL_UNDER_LINE}%")
  endif()
  if(status EQUAL 4 OR status EQUAL 6)
    list(APPEND below "branches under ${FAIL_UNDER_BRANCH}%")
  endif()
  list(JOIN below " and " below)
  message("${out}")
  fail("${below} (report: ${OUTPUT}/index.html)")
elseif(NOT status EQUAL 0)
  fail("gcovr failed (exit status ${status}): ${err}")
endif()
string(REGEX MATCH "lines: [^\n]*" lines "${out}")
string(REGEX MATCH "branches: [^\n]*" branches "${out}")
if(NOT lines)
  fail("gcovr printed no summary: ${out}${err}")
elseif(lines MATCHES "[(]0 out of 0[)]")
  fail("no line under ${SOURCES} was counted: the counters under ${OBJECTS} are of other sources")
endif()
file(READ "${OUTPUT}/summary.txt" table)
message("${table}")
message("coverage of ${TARGET}'s own sources by its tests: ${lines}, ${branches}")
message("report: ${OUTPUT}/index.html")
