# tarn-host and Windows modules, included by tests/host/CMakeLists.txt (host_case and its
# variables come from there).
#
# Without Wine: a PE file that cannot be handed over (no PE header, a machine without a build of
# tarn-host, no Windows build, an x86 DLL where 32-bit programs cannot run) is one line and exit
# status 2, decided before Wine starts.
#
# With Wine and the Windows builds (scripts/build-windows): kovalin.dll, x64 and x86, played
# through build/tarn-host, which hands it to tarn-host.exe under Wine: the golden transcripts
# compare equal, a transcript recorded on the DLL is byte for byte the one recorded on
# kovalin.so, the SVG holds the panel, standard output has no "\r"; a DLL of the other machine
# and a PE file that does not load are one line each; check passes on kovalin.dll and catches
# each test panel broken on purpose by its own check alone. These are labelled "windows" and print
# "skipped: REASON" (counted as skipped, never passed) when Wine, a build or 32-bit programs
# (for x86) are missing; CI sets TARN_TESTS_REQUIRE_WINDOWS=1 after building the Windows
# builds, which turns a missing build or Wine into a failure (.ci/checks/30-windows.sh).
#
# A skip's reason is also listed at the end of ctest's output (TARN_SKIP_LOG, tests/CMakeLists.txt).
#
# Wine's prefixes go into the build folder (XDG_CACHE_HOME), not the user's cache; the first run
# of each machine makes its prefix (fixture wine_ARCH) before the others start.
set(win_root $ENV{TARN_WIN_BUILD_ROOT})
if(NOT win_root)
  set(win_root ${CMAKE_SOURCE_DIR})
endif()
set(data ${host_dir}/data)
set(wine_cache ${CMAKE_BINARY_DIR}/wine-cache)

host_case(windows.no_pe_header --exit 2
  --stderr-line "^tarn-host: cannot load module '${data}/truncated_pe_header.dll': not a loadable module \\(its PE header is cut short at byte 142\\)$"
  -- ${tarn_host} run --module ${data}/truncated_pe_header.dll)
host_case(windows.other_machine --exit 2
  --stderr-line "^tarn-host: cannot run '${data}/arm64_header_only.dll', a Windows machine 0xaa64 module: tarn-host runs modules for x86 and x64 only"
  -- ${tarn_host} check --module ${data}/arm64_header_only.dll)
host_case(windows.missing_build --exit 2 --env TARN_HOST_EXE_X64=${out}/absent/tarn-host.exe
  --stderr-line "^tarn-host: cannot run '${data}/x64_header_only.dll', a Windows x64 module: no Windows build of tarn-host for x64 \\(no ${out}/absent/tarn-host.exe\\). build it with scripts/build-windows x64 \\(then install the SDK again\\), or name it in TARN_HOST_EXE_X64$"
  -- ${tarn_host} run --module ${data}/x64_header_only.dll)

if(TARGET tarn_host_serve)
  # serve hands a DLL over as run does: without the Windows build, one line and exit status 2.
  host_case(windows.serve_missing_build --exit 2 --stdout-empty
    --env TARN_HOST_EXE_X64=${out}/absent/tarn-host.exe
    --stderr-line "^tarn-host: cannot run '${data}/x64_header_only.dll', a Windows x64 module: no Windows build of tarn-host for x64 \\(no ${out}/absent/tarn-host.exe\\)"
    -- ${tarn_host} serve --port 0 --module ${data}/x64_header_only.dll)
endif()

# An x86 DLL on a machine that cannot run 32-bit programs: the Wine found first in PATH is a
# file the kernel refuses to start, as it refuses 32-bit programs there (the Windows build named
# is a stand-in that is never started).
host_case(windows.no_32bit --exit 2 --env PATH=${data}/no_32bit
  --env TARN_HOST_EXE_X86=${data}/x86_header_only.dll
  --stderr-line "^tarn-host: cannot run '${data}/x86_header_only.dll', a Windows x86 module: this machine cannot run 32-bit programs \\('${data}/no_32bit/wine --version': Exec format error\\)$"
  -- ${tarn_host} run --module ${data}/x86_header_only.dll)

# With TARN_HOST_CANNOT_RUN_STATUS (the SDK's CTest tests set 77), a machine that cannot run the
# module gives that status and a line that says it was skipped; a module that is at fault keeps
# status 2.
# The header-only files padded to whole files (zeros after the headers), so that they pass as
# module files and only the machine decides.
set(whole ${out}/whole)
file(COPY ${data}/x64_header_only.dll ${data}/x86_header_only.dll ${data}/arm64_header_only.dll
     DESTINATION ${whole})
foreach(file x64_header_only.dll x86_header_only.dll arm64_header_only.dll)
  execute_process(COMMAND truncate -s 4096 ${whole}/${file})
endforeach()
host_case(windows.cannot_run_status --exit 77 --env TARN_HOST_EXE_X64=${out}/absent/tarn-host.exe
  --env TARN_HOST_CANNOT_RUN_STATUS=77
  --stderr-line "^skipped: tarn-host cannot run '${whole}/x64_header_only.dll', a Windows x64 module: no Windows build of tarn-host for x64"
  -- ${tarn_host} check --module ${whole}/x64_header_only.dll)
host_case(windows.cannot_run_status_no_32bit --exit 77 --env PATH=${data}/no_32bit
  --env TARN_HOST_EXE_X86=${whole}/x86_header_only.dll --env TARN_HOST_CANNOT_RUN_STATUS=77
  --stderr-line "^skipped: tarn-host cannot run '${whole}/x86_header_only.dll', a Windows x86 module: this machine cannot run 32-bit programs"
  -- ${tarn_host} run --module ${whole}/x86_header_only.dll)
host_case(windows.cannot_run_status_module_fault --exit 2 --env TARN_HOST_CANNOT_RUN_STATUS=77
  --stderr-line "^tarn-host: cannot run '${whole}/arm64_header_only.dll', a Windows machine 0xaa64 module"
  -- ${tarn_host} check --module ${whole}/arm64_header_only.dll)

# windows_case(NAME ARCH RUN_CASE_ARGUMENTS...): a case that needs Wine for ARCH, its Windows
# build and kovalin.dll, runs after the prefix is made, in the test prefix.
get_filename_component(build_parent ${CMAKE_BINARY_DIR} DIRECTORY)
function(windows_case name arch)
  set(dir ${win_root}/build-win-${arch})
  set(needs --skip-unless-wine ${arch} --skip-unless-file ${dir}/kovalin.dll
    --skip-unless-file ${dir}/tarn-host.exe)
  if(arch STREQUAL "x86")
    list(APPEND needs --skip-unless-32bit)
  endif()
  set(env --env XDG_CACHE_HOME=${wine_cache})
  # build/tarn-host finds ../build-win-ARCH itself; a build folder elsewhere is told.
  if(NOT build_parent STREQUAL win_root)
    string(TOUPPER ${arch} upper)
    list(APPEND env --env TARN_HOST_EXE_${upper}=${dir}/tarn-host.exe)
  endif()
  add_test(NAME host.windows.${arch}.${name} COMMAND ${run_case} ${needs} ${env} ${ARGN})
  set_tests_properties(host.windows.${arch}.${name} PROPERTIES LABELS windows
    SKIP_RETURN_CODE 77 TIMEOUT 300
    ENVIRONMENT "TARN_SKIP_LOG=${TARN_SKIP_LOG};TARN_TEST_NAME=host.windows.${arch}.${name}")
  if(name STREQUAL "prefix")
    set_tests_properties(host.windows.${arch}.${name} PROPERTIES FIXTURES_SETUP wine_${arch})
  else()
    set_tests_properties(host.windows.${arch}.${name} PROPERTIES FIXTURES_REQUIRED wine_${arch})
  endif()
endfunction()

if(NOT TARGET kovalin)
  return()
endif()
foreach(arch x64 x86)
  set(dir ${win_root}/build-win-${arch})
  set(dll ${dir}/kovalin.dll)
  # The first run makes the prefix, saying so on standard error when it is new.
  windows_case(prefix ${arch} --exit 0 --stdout "0 contract violations"
    -- ${tarn_host} run --module ${dll} --scenario ${host_dir}/scenarios/kovalin_startup.scenario)
  # The golden transcripts, with the DLL's folder as the resource path (the default), which the
  # Windows program sees as a Windows path ("Z:\\...") and the transcript masks all the same.
  foreach(name demo startup toggle inputs messages edges)
    if(name STREQUAL "demo")
      set(scenario_args)
    else()
      set(scenario_args --scenario ${host_dir}/scenarios/kovalin_${name}.scenario)
    endif()
    windows_case(kovalin.${name} ${arch} --exit 0 --stdout "0 contract violations"
      --stdout-not "== FAILED" --stdout-not "!! contract" --stdout-not "\r"
      -- ${tarn_host} run --module ${dll} ${scenario_args}
         --compare ${host_dir}/golden/kovalin_${name}.transcript)
  endforeach()
  # Several instances: two of kovalin.dll and one of alarm_panel.dll beside it, against the
  # golden transcript of the .so (skipped, saying why, where alarm_panel.dll is not built).
  windows_case(kovalin.instances ${arch} --skip-unless-file ${dir}/alarm_panel.dll
    --exit 0 --stdout "0 contract violations"
    --stdout-not "== FAILED" --stdout-not "!! contract" --stdout-not "\r"
    -- ${tarn_host} run --module ${dll}
       --scenario ${PROJECT_SOURCE_DIR}/examples/kovalin/instances.scenario
       --compare ${host_dir}/golden/kovalin_instances.transcript)
  # The scenario that writes the layout's path "<resources>" in its expectations holds on the
  # DLL as on kovalin.so, and the paths the Windows program made show with '/' alone.
  windows_case(resources_in_expectations ${arch} --exit 0
    --stdout ", 0 contract violations, 5 of 5 expectations held$"
    --stdout "<< PS '1' 'Z:/[^\\\\']*/kovalin.tarn_ui'"
    -- ${tarn_host} run --strict --module ${dll}
       --scenario ${host_dir}/scenarios/kovalin_resources.scenario)
  # A transcript recorded on the DLL is the one recorded on kovalin.so, byte for byte.
  windows_case(same_transcript ${arch} --exit 0
    -- ${CMAKE_COMMAND} -DTARN_HOST=${tarn_host} -DLINUX_MODULE=${kovalin}
       -DLINUX_RESOURCES=${CMAKE_BINARY_DIR} -DWINDOWS_MODULE=${dll}
       -DSCENARIO=${host_dir}/scenarios/kovalin_toggle.scenario -DOUT=${out}/windows-${arch}
       -P ${CMAKE_CURRENT_SOURCE_DIR}/same_transcript.cmake)
  # On a terminal the output is the Linux program's, colours included: Wine is not given the
  # terminal (it would redraw the text as a console, with cursor movements of its own). The
  # escape character and '[' are written as \x1b and \x5b: a bracket would join list elements.
  windows_case(terminal ${arch} --stdout-terminal --env TERM=xterm --exit 0
    --stdout "^\\x1b\\x5b36m>> create " --stdout-not "\\x1b\\x5b\\?25"
    --stdout "^tarn-host: 379 crossings, 0 warnings, 0 contract violations"
    -- ${tarn_host} run --module ${dll} --scenario ${host_dir}/scenarios/kovalin_startup.scenario)
  # Interrupted, run and check end with the status a shell shows for the signal (Ctrl-C 130,
  # not Wine's 0), and check leaves no child behind.
  windows_case(interrupted ${arch} --exit 0
    -- ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/interrupted.py ${tarn_host} ${dll}
       ${out}/interrupted-${arch})
  # The panel coverage from the Windows program: runs in parallel and a storm of check add to one
  # file, appended by tarn-host.exe under Wine, which build/tarn-host reports.
  windows_case(coverage ${arch} --exit 0 --stdout "^windows: passed$"
    -- ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/coverage_case.py windows ${tarn_host}
       ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR} ${out}/coverage-windows-${arch} ${dll})
  # The picture of the panel, from the Windows program.
  windows_case(svg ${arch} --exit 0
    -- ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/check_svg.py ${tarn_host} ${dll} ${dir}
       ${out}/kovalin-${arch}.svg)
endforeach()

# A DLL of the other machine, given to each Windows build directly (as a Windows user would):
# one line, exit status 2. Both need 32-bit programs (the x86 DLL or the x86 program).
find_program(wine64_program NAMES wine64 PATHS /usr/lib/wine)
if(NOT wine64_program)
  set(wine64_program wine64)
endif()
set(prefix_x64 ${wine_cache}/tarn-host/wine-x64)
set(other_x86 ${win_root}/build-win-x86)
set(other_x64 ${win_root}/build-win-x64)
windows_case(wrong_machine x64 --skip-unless-file ${other_x86}/kovalin.dll
  --env WINEPREFIX=${prefix_x64} --env WINEDEBUG=-all --exit 2
  --stderr-line "^tarn-host: cannot load module '${other_x86}/kovalin.dll': a Windows module for x86, and this tarn-host.exe is for x64 \\(use the x86 tarn-host.exe\\)$"
  -- ${wine64_program} ${other_x64}/tarn-host.exe run --module ${other_x86}/kovalin.dll)
windows_case(wrong_machine x86 --skip-unless-file ${other_x64}/kovalin.dll
  --env WINEPREFIX=${prefix_x64} --env WINEDEBUG=-all --exit 2
  --stderr-line "^tarn-host: cannot load module '${other_x64}/kovalin.dll': a Windows module for x64, and this tarn-host.exe is for x86 \\(use the x64 tarn-host.exe\\)$"
  -- ${wine64_program} ${other_x86}/tarn-host.exe run --module ${other_x64}/kovalin.dll)
set_tests_properties(host.windows.x86.wrong_machine PROPERTIES FIXTURES_REQUIRED "wine_x64")

# A PE file with a sound header but cut short after it, through build/tarn-host: refused before
# Wine starts, once the machine and the Windows build are known.
windows_case(not_loadable x64 --exit 2
  --stderr-line "^tarn-host: cannot load module '${data}/x64_header_only.dll': the file is cut short \\(152 bytes\\): its section table reaches past its end$"
  -- ${tarn_host} run --module ${data}/x64_header_only.dll)

# check on the DLLs, through build/tarn-host: kovalin.dll passes every check, and each test
# panel of tests/check, built as a DLL (check-modules/), fails its own check and no other, the
# crashes named by their exceptions (the one that crashes on timer 7 crashes many checks, each
# naming that delivery). These are the cases of tests/check's own table, run on the
# DLLs (TARN_CHECK_DLLS), one case per module.
include(${PROJECT_SOURCE_DIR}/tests/check/modules.cmake)
if(TARGET tarn_check_test)
  foreach(arch x64 x86)
    set(modules_dir ${win_root}/build-win-${arch}/check-modules)
    foreach(name kovalin ${check_modules})
      if(name STREQUAL "kovalin" OR name STREQUAL "sound_panel")
        set(filter "Modules/SoundModule.PassesEveryCheck/${name}")
      elseif(name STREQUAL "broken_crashes_on_timer")
        set(filter "CrashInADelivery.EachCrashedCheckNamesTheDelivery")
      else()
        set(filter "Matrix/BrokenModule.FailsItsOwnCheckAndOnlyThat/${name}")
      endif()
      windows_case(check.${name} ${arch} --skip-unless-file ${modules_dir}/sound_panel.dll
        --env TARN_CHECK_DLLS=${modules_dir} --exit 0 --stdout "^\\[  PASSED  \\] 1 test"
        -- $<TARGET_FILE:tarn_check_test> --gtest_filter=${filter})
    endforeach()
    # The rerun line of a failed check on a DLL names the Linux tarn-host that handed the
    # command to its Windows build (what the user can run here), not the Windows program.
    windows_case(check.rerun_line ${arch}
      --skip-unless-file ${modules_dir}/broken_crashes_on_kind.dll --exit 1
      --stdout "^    rerun: ${tarn_host} check --module ${modules_dir}/broken_crashes_on_kind.dll --only kinds.out-of-range --seed 1$"
      -- ${tarn_host} check --module ${modules_dir}/broken_crashes_on_kind.dll
         --only kinds.out-of-range --seed 1)
    # The misbehaving DLLs: each named for what it did, never passed.
    windows_case(check.misbehaving ${arch}
      --skip-unless-file ${modules_dir}/misbehaves_exit_in_factory.dll
      --env TARN_CHECK_DLLS=${modules_dir} --exit 0 --stdout "^\\[  PASSED  \\] 7 tests"
      -- $<TARGET_FILE:tarn_check_test> --gtest_filter=DllFaults/*)
    # A DLL that starts a process that lingers: named by check, ended by check and run, nothing
    # left running (the test looks for it by its command line); run on a DLL that ends the
    # process inside a notification, or crashes in its destructor: one line naming the call.
    windows_case(check.misbehaving_processes ${arch}
      --skip-unless-file ${modules_dir}/misbehaves_starts_processes.dll
      --env TARN_CHECK_DLLS=${modules_dir} --exit 0 --stdout "^\\[  PASSED  \\] 1 test"
      -- $<TARGET_FILE:tarn_check_test>
         --gtest_filter=MisbehavingDllProcesses.NothingADllStartsOutlivesCheckOrRun)
    windows_case(run.misbehaving ${arch}
      --skip-unless-file ${modules_dir}/misbehaves_exit_on_timer.dll
      --env TARN_CHECK_DLLS=${modules_dir} --exit 0 --stdout "^\\[  PASSED  \\] 1 test"
      -- $<TARGET_FILE:tarn_check_test> --gtest_filter=MisbehavingDllRun.AnEndInsideACallIsNamed)
  endforeach()
endif()

# Field capture: kovalin.dll wrapped with the capture DLL of its machine and played by
# tarn-host.exe under Wine; the capture the DLL writes reads on Linux, its transcript the golden
# one (tests/host/capture/capture_case.py), and replays on kovalin.so.
foreach(arch x64 x86)
  set(dir ${win_root}/build-win-${arch})
  string(TOUPPER ${arch} upper)
  windows_case(capture.demo ${arch} --skip-unless-file ${dir}/tarn_capture.dll --exit 0
    --env TARN_CAPTURE_DLL_${upper}=${dir}/tarn_capture.dll
    --stdout "^ok: the Windows capture shown as a transcript is the demo's golden transcript$"
    -- ${Python3_EXECUTABLE} ${host_dir}/capture/capture_case.py windows ${tarn_host}
       ${out}/capture/windows-${arch} ${dir}/kovalin.dll ${CMAKE_BINARY_DIR} ${host_dir}/golden)
  # Replay across the platforms: that capture on kovalin.so, a Linux capture on the DLL
  # (tests/host/capture/replay_case.py).
  windows_case(replay.across ${arch} --skip-unless-file ${dir}/tarn_capture.dll --exit 0
    --env TARN_CAPTURE_DLL_${upper}=${dir}/tarn_capture.dll
    --stdout "^ok: the Windows capture replays on kovalin.so with no difference"
    --stdout "^ok: a Linux capture replays on the DLL under Wine"
    -- ${Python3_EXECUTABLE} ${host_dir}/capture/replay_case.py windows ${tarn_host}
       ${out}/replay/windows-${arch} ${dir}/kovalin.dll $<TARGET_FILE:kovalin>
       $<TARGET_FILE:capture-test-host> ${CMAKE_BINARY_DIR})
endforeach()

# serve on the DLLs: build/tarn-host hands "serve" to tarn-host-serve.exe under Wine. The same
# actions give the transcript and the examples of kovalin.so; Ctrl-C and SIGTERM end it cleanly
# with nothing left, nor what the script started (in serve, its examples' child, a replay); the
# served file replaced by another module's DLL, by a file that is no DLL,
# then by the first again; a recording made on the DLL replays green on the DLL and on the .so
# (tests/host/serve_windows.py); and the guards, the live stream, the port and the listen
# address as on Linux (tests/host/serve_case.py).
if(TARGET tarn_host_serve)
  foreach(arch x64 x86)
    set(dir ${win_root}/build-win-${arch})
    set(dll ${dir}/kovalin.dll)
    set(serve_needs --skip-unless-file ${dir}/tarn-host-serve.exe)
    set(serve_windows ${Python3_EXECUTABLE} ${host_dir}/serve_windows.py)
    windows_case(serve.same ${arch} ${serve_needs} --exit 0 --stdout "^ok: same$"
      -- ${serve_windows} same ${tarn_host} ${dll} ${kovalin}
         ${host_dir}/scenarios/serve_actions.scenario)
    windows_case(serve.stop ${arch} ${serve_needs} --exit 0 --stdout "^ok: stop$"
      -- ${serve_windows} stop ${tarn_host} ${dll})
    windows_case(serve.reload ${arch} ${serve_needs} --skip-unless-file ${dir}/alarm_panel.dll
      --exit 0 --stdout "^ok: reload$"
      -- ${serve_windows} reload ${tarn_host} ${dll} ${dir}/alarm_panel.dll)
    windows_case(serve.recording ${arch} ${serve_needs} --skip-unless-file ${dir}/alarm_panel.dll
      --exit 0 --stdout "^ok: recording$"
      -- ${serve_windows} recording ${tarn_host} ${dll} ${kovalin} ${dir}/alarm_panel.dll)
    windows_case(serve.leftover ${arch} ${serve_needs}
      --skip-unless-file ${dir}/check-modules/misbehaves_starts_processes.dll
      --exit 0 --stdout "^ok: leftover$"
      -- ${serve_windows} leftover ${tarn_host} ${dir}/check-modules/misbehaves_starts_processes.dll)
    foreach(name security stream port listen coverage)
      windows_case(serve.${name} ${arch} ${serve_needs} --exit 0 --stdout "^ok: ${name}$"
        -- ${Python3_EXECUTABLE} ${host_dir}/serve_case.py ${name} ${tarn_host} ${dll} ${dir})
    endforeach()
  endforeach()
  # A DLL of the other machine given to tarn-host.exe serve directly: one line, exit status 2.
  windows_case(serve.wrong_machine x86 --skip-unless-file ${other_x86}/tarn-host-serve.exe
    --skip-unless-file ${other_x64}/kovalin.dll
    --env WINEPREFIX=${prefix_x64} --env WINEDEBUG=-all --exit 2 --stdout-empty
    --stderr-line "^tarn-host: cannot load module '${other_x64}/kovalin.dll': a Windows module for x64, and this tarn-host.exe is for x86 \\(use the x64 tarn-host.exe\\)$"
    -- ${wine64_program} ${other_x86}/tarn-host.exe serve --port 0 --module ${other_x64}/kovalin.dll)
  set_tests_properties(host.windows.x86.serve.wrong_machine PROPERTIES FIXTURES_REQUIRED "wine_x64")
  # A Windows build without tarn-host-serve.exe beside it, and a DLL cut short: one line each,
  # before Wine starts.
  windows_case(serve.no_serve_program x64 --exit 2 --stdout-empty
    --env TARN_HOST_EXE_X64=${whole}/x64_header_only.dll
    --stderr-line "^tarn-host: cannot run '${whole}/x64_header_only.dll', a Windows x64 module: no serve in the Windows build of tarn-host for x64 \\(no ${whole}/tarn-host-serve.exe beside ${whole}/x64_header_only.dll\\)"
    -- ${tarn_host} serve --port 0 --module ${whole}/x64_header_only.dll)
  windows_case(serve.not_loadable x64 --exit 2 --stdout-empty
    --stderr-line "^tarn-host: cannot load module '${data}/x64_header_only.dll': the file is cut short \\(152 bytes\\): its section table reaches past its end$"
    -- ${tarn_host} serve --port 0 --module ${data}/x64_header_only.dll)
endif()
