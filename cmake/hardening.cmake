# Hardening builds, chosen at configure time, one per build folder:
#
#   -DTARN_SANITIZE=ON  AddressSanitizer and UndefinedBehaviorSanitizer on everything that is
#                       built (component, module, tests, tools). Every finding is fatal: the
#                       program stops at the first one with a non-zero exit status.
#   -DTARN_FUZZ=ON      clang only: the same sanitizers, the component instrumented for
#                       libFuzzer, and the fuzz targets under fuzz/ (cmake/fuzz.cmake).
#   -DTARN_VALGRIND=ON  the module tests, the C ABI host and the raw record tests (or every test
#                       program, -DTARN_VALGRIND_PROGRAMS=all) run under valgrind memcheck; any
#                       error or definite leak fails the test.
#
# scripts/hardening runs each of them from a clean folder; docs/hardening.md explains them.
option(TARN_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(TARN_FUZZ "Build the libFuzzer targets (clang), with the sanitizers" OFF)
option(TARN_VALGRIND "Run the test programs under valgrind memcheck" OFF)

if(TARN_FUZZ AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "TARN_FUZZ needs clang (configure with CC=clang CXX=clang++)")
endif()
if((TARN_SANITIZE OR TARN_FUZZ) AND TARN_VALGRIND)
  message(FATAL_ERROR "TARN_VALGRIND cannot be combined with the sanitizers")
endif()

if(TARN_SANITIZE OR TARN_FUZZ)
  # The dynamic-type check (vptr) needs type information in every object it looks at, and the
  # component is built without RTTI by design (the Windows DLLs have no C++ runtime): a host or
  # test calling through tarn_client_callback* into the module would always be flagged. It is
  # the one check left out.
  set(tarn_sanitizers -fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  if(TARN_FUZZ)
    # Coverage feedback for libFuzzer in every object; only the fuzz targets link its main.
    list(APPEND tarn_sanitizers -fsanitize=fuzzer-no-link)
  endif()
  add_compile_options(${tarn_sanitizers})
  add_link_options(-fsanitize=address,undefined)
  # GCC's flow analysis sees the sanitizers' instrumentation and reports values of the standard
  # library (std::regex's states, std::function) as maybe uninitialized where they are not: a
  # warning of the instrumented build alone, which the plain builds keep as an error.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-maybe-uninitialized>)
  endif()
  # The module's own rules (cmake/TarnScriptModule.cmake) see the instrumentation in the
  # options above and step aside where its runtime would break them.
endif()

if(TARN_VALGRIND)
  find_program(TARN_VALGRIND_PROGRAM valgrind REQUIRED)
  # The test programs that run under memcheck: the module tests, the C ABI host and the raw
  # record tests, which between them drive the loaded module through every kind. "all" puts
  # every test program under it.
  set(TARN_VALGRIND_PROGRAMS "module_tests;tarn_abi_host;raw_record_tests"
      CACHE STRING "Test programs run under valgrind (names, or all)")
  # CTest (and GoogleTest's discovery) start every test program through the launcher below,
  # which hands the chosen ones to valgrind and runs the others (and every test listing)
  # directly. Errors and definite leaks give the exit status 99, which fails the test. Each
  # run leaves its report in valgrind/<pid>.log of the build folder, which scripts/hardening
  # sums up.
  set(TARN_VALGRIND_LOGS ${CMAKE_BINARY_DIR}/valgrind)
  file(MAKE_DIRECTORY ${TARN_VALGRIND_LOGS})
  string(REPLACE ";" " " tarn_valgrind_list "${TARN_VALGRIND_PROGRAMS}")
  set(tarn_valgrind_launcher ${CMAKE_BINARY_DIR}/valgrind-launcher)
  file(WRITE ${tarn_valgrind_launcher} "#!/bin/sh
# Made by cmake/hardening.cmake: runs a test program, under valgrind memcheck when it is one of
# the chosen ones.
name=\$(basename \"\$1\")
case \" ${tarn_valgrind_list} \" in
*\" \$name \"* | *\" all \"*) ;;
*) exec \"\$@\" ;;
esac
for argument in \"\$@\"; do
  [ \"\$argument\" = --gtest_list_tests ] && exec \"\$@\"
done
exec ${TARN_VALGRIND_PROGRAM} --tool=memcheck --error-exitcode=99 --leak-check=full \\
  --show-leak-kinds=definite --errors-for-leak-kinds=definite --track-origins=yes \\
  --num-callers=30 --log-file=${TARN_VALGRIND_LOGS}/%p.log \"\$@\"
")
  file(CHMOD ${tarn_valgrind_launcher} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
       GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${tarn_valgrind_launcher})
endif()
