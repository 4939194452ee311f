# Toolchain for the 32-bit x86 Linux build (the record layout real hosts use), made on a 64-bit
# machine with gcc's multilib (-m32). CTest and the test discovery of GoogleTest start the
# programs through qemu-i386, so that the tests run whether or not the kernel runs 32-bit
# programs itself.
#
#   cmake -S . -B build-m32 -DCMAKE_TOOLCHAIN_FILE=cmake/linux-i386.cmake \
#         -DCMAKE_PREFIX_PATH=<a 32-bit GoogleTest install> -DTARN_BUILD_TOOLS=OFF -DTARN_BUILD_BENCH=OFF
#
# scripts/hardening m32 does all of it, the 32-bit GoogleTest (from /usr/src/googletest) included.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)

set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT "-m32")
set(CMAKE_CXX_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")

find_program(TARN_QEMU_I386 NAMES qemu-i386 qemu-i386-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TARN_QEMU_I386})
