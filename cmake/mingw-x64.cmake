# Toolchain: tarn-host.exe for 64-bit Windows (mingw-w64, static), loading x64 DLL modules.
#   cmake -S . -B build-win-x64/host -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x64.cmake
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(TARN_MINGW_PREFIX x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-host.cmake)
