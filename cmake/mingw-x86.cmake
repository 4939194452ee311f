# Toolchain: tarn-host.exe for 32-bit Windows (mingw-w64, static), loading x86 DLL modules.
#   cmake -S . -B build-win-x86/host -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86.cmake
set(CMAKE_SYSTEM_PROCESSOR x86)
set(TARN_MINGW_PREFIX i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-host.cmake)
