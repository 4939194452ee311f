# Shared part of the Windows toolchains: clang in MSVC mode and lld-link, on a Linux machine,
# without Microsoft's C or C++ libraries. Included by windows-x86.cmake and windows-x64.cmake,
# which set TARN_WINDOWS_TRIPLE and TARN_MINGW_PREFIX first. The script SDK installs all three
# files beside its package, so a script is cross-built with the same toolchain as kovalin.dll.
#
# A module is freestanding: the platform layer (platform/windows) supplies the entry point,
# the memory functions and _purecall, and the only import library linked is kernel32 from
# mingw-w64 (lld-link reads its archive format).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 10.0)

find_program(TARN_CLANG NAMES clang clang-14 REQUIRED)
find_program(TARN_CLANGXX NAMES clang++ clang++-14 REQUIRED)
find_program(TARN_LLD_LINK NAMES lld-link lld-link-14 REQUIRED)
find_program(TARN_LLVM_AR NAMES llvm-ar llvm-ar-14 REQUIRED)
find_program(TARN_LLVM_RC NAMES llvm-rc llvm-rc-14 REQUIRED)

set(CMAKE_C_COMPILER ${TARN_CLANG})
set(CMAKE_CXX_COMPILER ${TARN_CLANGXX})
set(CMAKE_C_COMPILER_TARGET ${TARN_WINDOWS_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${TARN_WINDOWS_TRIPLE})
set(CMAKE_LINKER ${TARN_LLD_LINK} CACHE FILEPATH "lld-link")
set(CMAKE_AR ${TARN_LLVM_AR} CACHE FILEPATH "llvm-ar")
# Resource scripts (a module's version record) are compiled by llvm-rc, after clang has
# preprocessed them; CMake enables the RC language by itself for this compiler.
set(CMAKE_RC_COMPILER ${TARN_LLVM_RC} CACHE FILEPATH "llvm-rc")

# There is no C runtime to link a test program against: check the compilers with a library.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
# No runtime library selection either (it would only embed /DEFAULTLIB directives).
set(CMAKE_MSVC_RUNTIME_LIBRARY "")

# Freestanding code: no exceptions, no RTTI, no builtin library calls assumed, no stack cookies
# (they need the C runtime's __security_cookie).
#
# Unwind data all the same: clang leaves it out of freestanding code built without exceptions,
# but the x64 calling convention requires it for every function that sets up a frame, so that
# an exception thrown by the host inside a nested call, a debugger or a crash dump can walk the
# stack through the module's frames (the .pdata/.xdata sections, the image's exception table).
# 32-bit Windows has no unwind tables, so the flag changes nothing there.
set(tarn_windows_flags
    "-ffreestanding -fno-stack-protector -fasynchronous-unwind-tables ${TARN_WINDOWS_MACHINE_FLAGS}")
set(CMAKE_C_FLAGS_INIT "${tarn_windows_flags}")
set(CMAKE_CXX_FLAGS_INIT "${tarn_windows_flags} -fno-exceptions -fno-rtti")

# A module is built to be deployed: optimised, unless the build names another type. (CMake's
# own default for this compiler is an unoptimised debug build, and there is no debugger here.)
if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE Release CACHE STRING "Build type")
endif()

# The kernel32 import library that a module links against (through the script base's
# platform layer, whose imported target names it).
set(TARN_KERNEL32_LIB /usr/${TARN_MINGW_PREFIX}/lib/libkernel32.a CACHE FILEPATH
    "kernel32 import library")

# lld-link links a module itself, not through the compiler driver: the link rules, with
# exactly the inputs the target names (windows-clang-rules.cmake).
set(CMAKE_USER_MAKE_RULES_OVERRIDE_CXX ${CMAKE_CURRENT_LIST_DIR}/windows-clang-rules.cmake)

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# No default Windows libraries on the link line: a module names its one import library itself.
set(CMAKE_C_STANDARD_LIBRARIES "" CACHE STRING "" FORCE)
set(CMAKE_CXX_STANDARD_LIBRARIES "" CACHE STRING "" FORCE)
