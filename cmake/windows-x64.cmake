# Toolchain: kovalin.dll for 64-bit Windows (PE32+, x86-64), MSVC object model.
#   cmake -S . -B build-win-x64 -DCMAKE_TOOLCHAIN_FILE=cmake/windows-x64.cmake
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(TARN_WINDOWS_TRIPLE x86_64-pc-windows-msvc)
set(TARN_MINGW_PREFIX x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/windows-clang.cmake)
