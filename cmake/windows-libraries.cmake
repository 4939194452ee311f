# The script base for Windows, built inside the Linux build so that one SDK install holds the
# Linux library and the Windows x86 and x64 libraries side by side.
#
# Each Windows library comes from a build of this same tree with the Windows toolchain
# (cmake/windows-x86.cmake, cmake/windows-x64.cmake) in sdk-windows/<arch>/ of the build folder:
# the component with the compile rules of kovalin.dll (MSVC object model, no exceptions, no
# RTTI, no C runtime), as the COFF archive tarn_script_helper.lib. Beside it, the same build
# makes kovalin.dll, the capture module tarn_capture.dll (both packed by cpack) and the test
# panel broken_extra_export.dll (check-modules/), on which the tests read the exports of real
# DLLs. Only these targets are built; they are rebuilt whenever
# the Linux build runs, so they follow every change of the sources.
#
#   -DTARN_SDK_WINDOWS=AUTO  (default) built when clang, lld-link, llvm-ar and llvm-rc are found
#                            (scripts/install-deps windows) and the build is a plain one (not a
#                            sanitizer, fuzz, valgrind or cross build); otherwise a message says
#                            why not, and the SDK holds the Linux library alone
#   -DTARN_SDK_WINDOWS=ON    built, or the configure step fails naming what is missing
#   -DTARN_SDK_WINDOWS=OFF   not built
#
# Sets TARN_SDK_WINDOWS_ARCHES (x86 x64, or empty), TARN_SDK_WINDOWS_LIBRARY_<arch> and
# TARN_SDK_WINDOWS_DIR_<arch> (the build folder, with kovalin.dll, tarn_capture.dll and
# check-modules/).
include_guard(GLOBAL)
set(TARN_SDK_WINDOWS AUTO CACHE STRING "Build the SDK's Windows libraries: AUTO, ON or OFF")
set_property(CACHE TARN_SDK_WINDOWS PROPERTY STRINGS AUTO ON OFF)
set(TARN_SDK_WINDOWS_ARCHES "")

# tarn_sdk_windows_missing(<var>): what the Windows build needs and this machine lacks.
function(tarn_sdk_windows_missing var)
  set(missing "")
  foreach(tool clang clang++ lld-link llvm-ar llvm-rc)
    string(MAKE_C_IDENTIFIER "TARN_SDK_TOOL_${tool}" found)
    find_program(${found} NAMES ${tool} ${tool}-14)
    if(NOT ${found})
      list(APPEND missing ${tool})
    endif()
  endforeach()
  set(${var} "${missing}" PARENT_SCOPE)
endfunction()

if(TARN_SDK_WINDOWS STREQUAL "OFF" OR WIN32)
  return()
endif()
if(NOT TARN_SDK_WINDOWS MATCHES "^(AUTO|ON)$")
  message(FATAL_ERROR "TARN_SDK_WINDOWS is '${TARN_SDK_WINDOWS}': AUTO, ON or OFF")
endif()

set(tarn_sdk_windows_skip "")
if(TARN_SDK_WINDOWS STREQUAL "AUTO")
  if(TARN_SANITIZE OR TARN_FUZZ OR TARN_VALGRIND)
    set(tarn_sdk_windows_skip "a hardening build")
  elseif(CMAKE_CROSSCOMPILING)
    set(tarn_sdk_windows_skip "a cross build")
  endif()
endif()
if(NOT tarn_sdk_windows_skip)
  tarn_sdk_windows_missing(tarn_sdk_windows_missing_tools)
  if(tarn_sdk_windows_missing_tools)
    string(REPLACE ";" ", " tarn_sdk_windows_missing_tools "${tarn_sdk_windows_missing_tools}")
    set(tarn_sdk_windows_skip
        "${tarn_sdk_windows_missing_tools} not found (scripts/install-deps windows)")
    if(TARN_SDK_WINDOWS STREQUAL "ON")
      message(FATAL_ERROR "SDK: cannot build the Windows libraries: ${tarn_sdk_windows_skip}")
    endif()
  endif()
endif()
if(tarn_sdk_windows_skip)
  message(STATUS "SDK: Windows libraries not built: ${tarn_sdk_windows_skip}; "
                 "the SDK holds the Linux library alone")
  return()
endif()

include(ExternalProject)
foreach(arch x86 x64)
  set(dir ${CMAKE_BINARY_DIR}/sdk-windows/${arch})
  set(TARN_SDK_WINDOWS_LIBRARY_${arch} ${dir}/tarn_script_helper.lib)
  set(TARN_SDK_WINDOWS_DIR_${arch} ${dir})
  ExternalProject_Add(tarn_sdk_windows_${arch}
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${dir}
    PREFIX ${CMAKE_BINARY_DIR}/sdk-windows/${arch}-steps
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/windows-${arch}.cmake
      -DCMAKE_BUILD_TYPE=Release
      -DTARN_SDK_WINDOWS=OFF
      -DTARN_WARNINGS_AS_ERRORS=${TARN_WARNINGS_AS_ERRORS}
    BUILD_COMMAND ${CMAKE_COMMAND} --build ${dir} --target tarn_script_helper kovalin
                  tarn_capture broken_extra_export
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${TARN_SDK_WINDOWS_LIBRARY_${arch}} ${dir}/kovalin.dll
                     ${dir}/tarn_capture.dll ${dir}/check-modules/broken_extra_export.dll
    INSTALL_COMMAND ""
    LOG_CONFIGURE ON
    LOG_BUILD ON
    LOG_OUTPUT_ON_FAILURE ON)
  list(APPEND TARN_SDK_WINDOWS_ARCHES ${arch})
endforeach()
message(STATUS "SDK: Windows libraries for x86 and x64 built in ${CMAKE_BINARY_DIR}/sdk-windows")
