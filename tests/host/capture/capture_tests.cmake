# Field capture's end-to-end tests (capture_case.py), included by tests/host/CMakeLists.txt
# (run_case, tarn_host, host_dir and out come from there): modules wrapped by "tarn-host capture
# wrap", driven by tarn-host run and by capture-test-host, their captures read back by
# "tarn-host capture show".
add_executable(capture-test-host ${CMAKE_CURRENT_LIST_DIR}/capture_test_host.cpp)
target_link_libraries(capture-test-host PRIVATE tarn_script_helper Threads::Threads
  ${CMAKE_DL_LIBS})
set(capture_case ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/capture_case.py)
set(capture_host $<TARGET_FILE:capture-test-host>)
set(capture_kovalin $<TARGET_FILE:kovalin>)
set(capture_out ${out}/capture)
add_test(NAME host.capture.run_through
  COMMAND ${capture_case} run_through ${tarn_host} ${capture_out}/run_through ${capture_kovalin}
    $<TARGET_FILE:alarm_panel> ${CMAKE_BINARY_DIR} ${host_dir}/golden
    ${PROJECT_SOURCE_DIR}/examples/kovalin/instances.scenario)
foreach(name session findings died nested fallback)
  add_test(NAME host.capture.${name}
    COMMAND ${capture_case} ${name} ${tarn_host} ${capture_out}/${name} ${capture_host}
      ${capture_kovalin} ${CMAKE_BINARY_DIR})
endforeach()
set_tests_properties(host.capture.fallback PROPERTIES SKIP_RETURN_CODE 77)
# Ten million crossings through --max-size 16M.
add_test(NAME host.capture.bound
  COMMAND ${capture_case} bound ${tarn_host} ${capture_out}/bound ${capture_host}
    ${capture_kovalin} ${CMAKE_BINARY_DIR} 2500000)
set_tests_properties(host.capture.bound PROPERTIES TIMEOUT 900)
# 100,000 crossings under strace.
add_test(NAME host.capture.syscalls
  COMMAND ${capture_case} syscalls ${tarn_host} ${capture_out}/syscalls ${capture_host}
    ${capture_kovalin} ${CMAKE_BINARY_DIR} 25000)
set_tests_properties(host.capture.syscalls PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
add_dependencies(capture-test-host tarn_capture kovalin alarm_panel)

# Replay and capture scenario (replay_case.py): alarm_panel with one press answered otherwise,
# and crashing or hanging at that press instead, beside the example built in the tree.
set(replay_modules ${CMAKE_CURRENT_BINARY_DIR}/replay-modules)
set(replay_variants alarm_panel_variant alarm_panel_crashes alarm_panel_hangs)
foreach(variant RANGE 2)
  list(GET replay_variants ${variant} name)
  tarn_add_script_module(${name}
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/alarm_panel_variant.cpp
      ${PROJECT_SOURCE_DIR}/examples/alarm_panel/alarm_panel.cpp
    OUTPUT_DIRECTORY ${replay_modules}
    DESCRIPTION "alarm_panel answering one press otherwise, for replay's tests")
  target_include_directories(${name} PRIVATE ${example_include}
    ${PROJECT_SOURCE_DIR}/examples/alarm_panel)
  target_compile_definitions(${name} PRIVATE ALARM_VARIANT=${variant})
  # The crash is the module's own, as a release build has it: no sanitizer stops it first.
  target_compile_options(${name} PRIVATE -fno-sanitize=all)
  add_dependencies(capture-test-host ${name})
endforeach()
set(replay_case ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/replay_case.py)
set(replay_out ${out}/replay)
foreach(name alarms scenario)
  add_test(NAME host.replay.${name}
    COMMAND ${replay_case} ${name} ${tarn_host} ${replay_out}/${name} ${capture_host}
      $<TARGET_FILE:alarm_panel> ${replay_modules})
endforeach()
add_test(NAME host.replay.died
  COMMAND ${replay_case} died ${tarn_host} ${replay_out}/died ${capture_host} ${capture_kovalin}
    ${CMAKE_BINARY_DIR})
add_test(NAME host.replay.misbehaving
  COMMAND ${replay_case} misbehaving ${tarn_host} ${replay_out}/misbehaving ${capture_host}
    ${capture_kovalin} ${modules}/misbehaves.so ${CMAKE_BINARY_DIR}/tests/check/modules)
# A million crossings, and a tenth of them: memory flat, the time printed.
add_test(NAME host.replay.million
  COMMAND ${replay_case} million ${tarn_host} ${replay_out}/million ${capture_host}
    ${capture_kovalin} ${CMAKE_BINARY_DIR} 250000)
set_tests_properties(host.replay.million PROPERTIES TIMEOUT 900)
if(TARN_SANITIZE)
  # A sanitizer keeps the shadow of every piece's memory once mapped: the replay's memory grows
  # with the pieces read, and says nothing of the replay's own.
  set_tests_properties(host.replay.million PROPERTIES ENVIRONMENT TARN_SANITIZED=1)
endif()
