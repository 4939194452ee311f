# The test panels of the validator's tests, for tests/check/CMakeLists.txt, which builds them
# (as .so files, and as DLLs in a Windows build), and for tests/host/windows_modules.cmake,
# which checks the DLLs under Wine.
#
# The sound panel and its broken variants, each a module with the one export (the extra-export
# one with two). Each is made from the source of its name, but for the crashes of other kinds,
# made from broken_crashes_on_kind.cpp with the fault that TEST_PANEL_FAULT picks.
set(check_modules sound_panel broken_never_hands_back broken_hands_back_twice
  broken_sends_after_detach broken_crashes_on_kind broken_overflows_on_kind broken_traps_on_kind
  broken_divides_on_kind broken_breaks_on_kind broken_hangs_on_kind broken_leaks
  broken_extra_export broken_crashes_on_timer)
set(check_crash_faults broken_overflows_on_kind 2 broken_traps_on_kind 3 broken_divides_on_kind 4
  broken_breaks_on_kind 5)

# check_module_source(NAME SOURCE-VAR FAULT-VAR): the source of a test panel (in tests/check/)
# and its fault number (empty for the panels made from their own source).
function(check_module_source name source_var fault_var)
  list(FIND check_crash_faults ${name} at)
  if(at EQUAL -1)
    set(${source_var} ${name}.cpp PARENT_SCOPE)
    set(${fault_var} "" PARENT_SCOPE)
  else()
    math(EXPR at "${at} + 1")
    list(GET check_crash_faults ${at} fault)
    set(${source_var} broken_crashes_on_kind.cpp PARENT_SCOPE)
    set(${fault_var} ${fault} PARENT_SCOPE)
  endif()
endfunction()
