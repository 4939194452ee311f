# Toolchain: kovalin.dll for 32-bit Windows (PE32, i386), MSVC object model.
#   cmake -S . -B build-win-x86 -DCMAKE_TOOLCHAIN_FILE=cmake/windows-x86.cmake
set(CMAKE_SYSTEM_PROCESSOR x86)
set(TARN_WINDOWS_TRIPLE i686-pc-windows-msvc)
set(TARN_MINGW_PREFIX i686-w64-mingw32)
# SSE2, which Microsoft's compiler assumes for x86 by default (/arch:SSE2) and every Windows
# since 8 requires: the parse compares sixteen bytes at a time and the byte helpers move them.
set(TARN_WINDOWS_MACHINE_FLAGS "-msse2")
include(${CMAKE_CURRENT_LIST_DIR}/windows-clang.cmake)
