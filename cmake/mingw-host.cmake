# Shared part of the toolchains of tarn-host.exe: mingw-w64's g++ (the posix thread model), a
# Windows program linked statically, so that it needs no DLL beside the system's. Included by
# mingw-x86.cmake and mingw-x64.cmake, which set TARN_MINGW_PREFIX first. A build with these
# toolchains makes tarn-host.exe alone (the top CMakeLists.txt); scripts/build-windows runs it.
#
# The program meets script modules at run time only (DLLs of the MSVC object model, loaded with
# LoadLibrary), so nothing of the component is compiled here.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 10.0)

find_program(TARN_MINGW_CXX NAMES ${TARN_MINGW_PREFIX}-g++-posix ${TARN_MINGW_PREFIX}-g++ REQUIRED)
find_program(TARN_MINGW_CC NAMES ${TARN_MINGW_PREFIX}-gcc-posix ${TARN_MINGW_PREFIX}-gcc REQUIRED)
find_program(TARN_MINGW_WINDRES NAMES ${TARN_MINGW_PREFIX}-windres REQUIRED)
set(CMAKE_C_COMPILER ${TARN_MINGW_CC})
set(CMAKE_CXX_COMPILER ${TARN_MINGW_CXX})
set(CMAKE_RC_COMPILER ${TARN_MINGW_WINDRES})

# Static: libstdc++, libgcc and winpthreads go into the program; no symbols (-s).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -s")

set(CMAKE_FIND_ROOT_PATH /usr/${TARN_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE Release CACHE STRING "Build type")
endif()
