# Toolchain for the SDK's checks: Microsoft-style tools as Visual Studio's CMake drives them -
# an MSVC-compatible compiler (clang-cl), a link.exe-compatible linker (lld-link), a
# lib.exe-compatible librarian (llvm-lib) and rc.exe-compatible resource compiler (llvm-rc) -
# so that the package's cl-style branch (compile rules, link options, the version record as an
# RC source) is built and run here, where Microsoft's own tools cannot run.
#   -DTARN_TEST_MACHINE=x64 (default) or x86
#
# What differs from a Visual Studio machine: no Windows SDK, so no default libraries and the
# kernel32 import library of mingw-w64 (which lld-link reads).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 10.0)
if(NOT TARN_TEST_MACHINE)
  set(TARN_TEST_MACHINE x64)
endif()
# The compiler checks read this file again in a project of their own: they get the machine too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TARN_TEST_MACHINE)
if(TARN_TEST_MACHINE STREQUAL "x86")
  set(CMAKE_SYSTEM_PROCESSOR x86)
  set(triple i686-pc-windows-msvc)
  set(mingw i686-w64-mingw32)
else()
  set(CMAKE_SYSTEM_PROCESSOR AMD64)
  set(triple x86_64-pc-windows-msvc)
  set(mingw x86_64-w64-mingw32)
endif()

find_program(TARN_CLANG_CL NAMES clang-cl clang-cl-14 REQUIRED)
find_program(TARN_LLD_LINK NAMES lld-link lld-link-14 REQUIRED)
find_program(TARN_LLVM_LIB NAMES llvm-lib llvm-lib-14 REQUIRED)
find_program(TARN_LLVM_RC NAMES llvm-rc llvm-rc-14 REQUIRED)
set(CMAKE_C_COMPILER ${TARN_CLANG_CL})
set(CMAKE_CXX_COMPILER ${TARN_CLANG_CL})
set(CMAKE_C_COMPILER_TARGET ${triple})
set(CMAKE_CXX_COMPILER_TARGET ${triple})
set(CMAKE_LINKER ${TARN_LLD_LINK} CACHE FILEPATH "")
set(CMAKE_AR ${TARN_LLVM_LIB} CACHE FILEPATH "")
set(CMAKE_RC_COMPILER ${TARN_LLVM_RC} CACHE FILEPATH "")
set(CMAKE_MT "" CACHE FILEPATH "")
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(CMAKE_C_STANDARD_LIBRARIES "" CACHE STRING "" FORCE)
set(CMAKE_CXX_STANDARD_LIBRARIES "" CACHE STRING "" FORCE)
set(TARN_KERNEL32_LIB /usr/${mingw}/lib/libkernel32.a CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
