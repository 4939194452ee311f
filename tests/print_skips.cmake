# Run by ctest after the tests (CTEST_CUSTOM_POST_TEST, written by tests/CMakeLists.txt): lists
# the tests that were skipped and why, from LOG, to which each one that skips adds a line. ctest
# itself names a skipped test but does not show its output. Never fails: a list that cannot be
# read is simply not shown.
if(EXISTS "${LOG}")
  file(STRINGS "${LOG}" skips)
  list(SORT skips)
  list(LENGTH skips count)
  if(count GREATER 0)
    list(JOIN skips "\n  " text)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "Skipped, and why (${count}):\n  ${text}")
  endif()
endif()
