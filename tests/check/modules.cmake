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
  broken_extra_export broken_crashes_on_timer broken_reads_tg_unchecked
  broken_shares_counter)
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

# The misbehaving panels of the Linux tests: each made from misbehaving_panel.cpp with the one
# mischief that TEST_PANEL_MISCHIEF picks, and the check that names it.
set(check_misbehaving_modules
  misbehaves_exit_in_factory 1 misbehaves_exit_in_deletion 2 misbehaves_exit_on_timer 3
  misbehaves_crash_in_deletion 4 misbehaves_throw_in_factory 5 misbehaves_hang_in_loading 6
  misbehaves_hang_at_unload 7 misbehaves_forges_records 8 misbehaves_sprays_descriptors 9
  misbehaves_closes_descriptors 10 misbehaves_starts_processes 11 misbehaves_grows_memory 12
  misbehaves_exhausts_memory 13)
# Those of them that the Windows build makes as DLLs too, from misbehaving_dll.cpp: the faults a
# DLL commits the same way.
set(check_misbehaving_dlls
  misbehaves_exit_in_factory 1 misbehaves_exit_in_deletion 2 misbehaves_exit_on_timer 3
  misbehaves_crash_in_deletion 4 misbehaves_forges_records 8 misbehaves_sprays_descriptors 9
  misbehaves_starts_processes 11 misbehaves_exhausts_memory 13)
