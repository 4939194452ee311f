// What the capture module needs of its operating system, beyond tarn_platform.h: its own file,
// the real module beside it, files mapped into memory, a folder's files, the thread and the
// clocks. Implemented once per platform (posix/tarn_capture_platform_posix.cpp on libc,
// windows/tarn_capture_platform_windows.cpp on kernel32 alone) and linked into the capture
// module only, so that a script's module imports what it always did.
//
// Paths are UTF-8 texts. Every function that can fail returns false (or null) and leaves the
// system's error code in *error where it takes one; nothing here aborts. The calls a crossing
// makes (tarn_capture_ticks, tarn_capture_thread_key) make no system call; the others are made
// when a piece of the capture begins or ends, or once.
#ifndef TARN_CAPTURE_PLATFORM_H
#define TARN_CAPTURE_PLATFORM_H

#include <stddef.h>
#include <stdint.h>

// The longest path the capture keeps, in bytes of UTF-8 (Windows paths are at most 260
// characters). Small enough that no function's frame needs a stack probe, which a DLL without
// a runtime does not have.
constexpr size_t TARN_CAPTURE_PATH_MAX = 768;

// The path of the file the capture module was loaded from.
bool tarn_capture_own_path(char* out, size_t capacity);

// Loads the module at path (with its own folder searched for what it needs) and finds its
// factory. Null on failure, with the system's words in message (NUL-terminated).
void* tarn_capture_load_module(const char* path, char* message, size_t capacity);
void* tarn_capture_find_factory(void* module);

// Reads at most capacity bytes of a small file. False when it cannot be opened or read.
bool tarn_capture_read_small_file(const char* path, char* out, size_t capacity, size_t* length);

// Makes a folder and the folders above it that are missing. True when it exists afterwards.
bool tarn_capture_make_folder(const char* path, uint32_t* error);

// A folder where the user the process runs as may write, for captures whose module folder it
// may not write: POSIX $XDG_STATE_HOME/tarn-capture (else $HOME/.local/state/tarn-capture, else
// /tmp/tarn-capture-UID), Windows %LOCALAPPDATA%\tarn-capture (else the temporary folder's).
bool tarn_capture_fallback_folder(char* out, size_t capacity);

// A new file of exactly size bytes, its space taken on disk now (so that a full disk fails here,
// never later inside a crossing), mapped for writing with every page made writable now (so that
// no store of a crossing takes a page fault). The file must not exist yet.
struct tarn_capture_mapping {
    unsigned char* base;
    size_t size;
    uintptr_t handle; // what unmapping needs besides the base (Windows: the mapping object)
};
bool tarn_capture_map_new_file(const char* path, size_t size, tarn_capture_mapping* out,
                               uint32_t* error);
// The same with an old file of exactly size bytes, taken over: its first four bytes cleared (so
// that it reads as no piece from then on), renamed to path, mapped as a new one is. Its space on
// disk is its own already. On failure the old file is removed, and no file is at path.
bool tarn_capture_map_old_file(const char* old_path, const char* path, size_t size,
                               tarn_capture_mapping* out, uint32_t* error);
void tarn_capture_unmap(tarn_capture_mapping* mapping);

// Calls found(context, name, size) for every file of folder whose name begins with prefix and
// ends with suffix; stops early when found returns false.
typedef bool (*tarn_capture_file_found)(void* context, const char* name, uint64_t size);
bool tarn_capture_list_files(const char* folder, const char* prefix, const char* suffix,
                             tarn_capture_file_found found, void* context);
bool tarn_capture_remove_file(const char* path, uint32_t* error);

// The system's words for an error code, NUL-terminated, cut to capacity.
void tarn_capture_error_text(uint32_t error, char* out, size_t capacity);

// The character that separates folders in a path.
char tarn_capture_separator();

uint32_t tarn_capture_process_id();
// 1 on Linux and other POSIX systems, 2 on Windows (the capture format's Platform).
uint8_t tarn_capture_platform();

// Tells threads apart without a system call: a value that no two living threads share
// (POSIX: pthread_self, read from the thread register; Windows: the thread id, read from the
// thread's environment block).
uintptr_t tarn_capture_thread_key();
// The thread's number as the system shows it (Linux: the kernel's thread id, which takes a
// system call: the capture asks once per thread and keeps it; Windows: GetCurrentThreadId).
uint32_t tarn_capture_thread_number();

// A tick count that only moves forward, read without a system call, once per crossing: the
// processor's time-stamp counter where the processor says it is invariant (the same rate on
// every core, in every power state: CPUID 0x80000007, EDX bit 8), one instruction; elsewhere
// (a processor without it, or not x86) the monotonic clock (tarn_capture_clock_ticks; Linux
// reads it through the vDSO, without entering the kernel, where the clock source allows;
// Windows through QueryPerformanceCounter). tarn_capture_choose_ticks picks one when the
// capture starts. The reader finds the rate from pairs of tick counts and clock readings
// (tarn_capture_clock), one at each piece's start.
inline uint64_t tarn_capture_ticks();
inline void tarn_capture_choose_ticks();
uint64_t tarn_capture_clock_ticks();
// The platform's monotonic clock and its units per second (Linux: CLOCK_MONOTONIC in
// nanoseconds, through the vDSO; Windows: the performance counter).
void tarn_capture_clock(uint64_t* value, uint64_t* per_second);
// Seconds since 1970 (for names and the start of a capture only).
uint64_t tarn_capture_wall_seconds();

// Lets another thread run while this one waits for a lock (a system call; only when a lock is
// held by a thread that is making a piece).
void tarn_capture_yield();

// Called by the platform layer when the capture module is unloaded or the process ends
// normally (POSIX: the library's destructor; Windows: DLL_PROCESS_DETACH); the capture closes
// its file there. Defined by the capture module.
void tarn_capture_unloading(bool process_ending);

// Whether tarn_capture_ticks reads the time-stamp counter: constant-initialised, set once.
inline bool tarn_capture_tsc = false;

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#define TARN_CAPTURE_X86 1
#endif

inline uint64_t tarn_capture_ticks() {
#ifdef TARN_CAPTURE_X86
    if (tarn_capture_tsc) {
        return __builtin_ia32_rdtsc();
    }
#endif
    return tarn_capture_clock_ticks();
}

inline void tarn_capture_choose_ticks() {
#ifdef TARN_CAPTURE_X86
    uint32_t a = 0x80000000u;
    uint32_t b = 0;
    uint32_t c = 0;
    uint32_t d = 0;
    __asm__ __volatile__("cpuid" : "+a"(a), "=b"(b), "+c"(c), "=d"(d));
    if (a >= 0x80000007u) {
        a = 0x80000007u;
        c = 0;
        __asm__ __volatile__("cpuid" : "+a"(a), "=b"(b), "+c"(c), "=d"(d));
        tarn_capture_tsc = (d & (1u << 8)) != 0;
    }
#endif
}

#endif
