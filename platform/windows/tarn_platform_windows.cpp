// Windows side of the platform layer, on kernel32 alone.
//
// The DLL is linked without any C or C++ runtime, so this file also supplies what such a
// runtime would: the DLL entry point, _purecall, the memory functions that the compiler emits
// calls to for structure copies and clears, and the global operator delete that the deleting
// destructor of an abstract class refers to. No Windows header is included: the five kernel32
// functions used are declared here, so KERNEL32.dll is the module's one import.
#include "tarn_platform.h"

#include <stddef.h>
#include <stdint.h>

#include "tarn_wide_bytes.h"

#define TARN_WINAPI __stdcall

extern "C" {
__declspec(dllimport) void* TARN_WINAPI GetProcessHeap(void);
__declspec(dllimport) void* TARN_WINAPI HeapAlloc(void* heap, unsigned long flags, size_t bytes);
__declspec(dllimport) int TARN_WINAPI HeapFree(void* heap, unsigned long flags, void* block);
__declspec(dllimport) void TARN_WINAPI OutputDebugStringA(const char* text);
__declspec(dllimport) int TARN_WINAPI DisableThreadLibraryCalls(void* module);
}

namespace {
tarn_platform_alloc_gate allocGate = nullptr;
const unsigned long DLL_PROCESS_ATTACH = 1;
} // namespace

void* tarn_platform_alloc(size_t size) {
    if (allocGate != nullptr && allocGate(size) == 0) {
        return nullptr;
    }
    void* heap = GetProcessHeap();
    if (heap == nullptr) {
        return nullptr;
    }
    // HeapAlloc without HEAP_GENERATE_EXCEPTIONS returns null when memory runs out.
    return HeapAlloc(heap, 0, size == 0 ? 1 : size);
}

void tarn_platform_free(void* block) {
    if (block == nullptr) {
        return;
    }
    void* heap = GetProcessHeap();
    if (heap != nullptr) {
        (void)HeapFree(heap, 0, block);
    }
}

// The byte helpers, many bytes at a time (tarn_wide_bytes.h).
void tarn_platform_copy(void* destination, const void* source, size_t size) {
    tarn_wide::copy(destination, source, size);
}

void tarn_platform_move(void* destination, const void* source, size_t size) {
    tarn_wide::move(destination, source, size);
}

void tarn_platform_fill(void* destination, unsigned char value, size_t size) {
    tarn_wide::fill(destination, value, size);
}

int tarn_platform_compare(const void* left, const void* right, size_t size) {
    return tarn_wide::compare(left, right, size);
}

size_t tarn_platform_text_length(const char* text) {
    return tarn_wide::textLength(text);
}

void tarn_platform_debug_output(const char* text) {
    if (text != nullptr) {
        OutputDebugStringA(text);
    }
}

void tarn_platform_set_alloc_gate(tarn_platform_alloc_gate gate) {
    allocGate = gate;
}

// ---- What a C runtime would otherwise provide -------------------------------------------

extern "C" {

// The entry point (linked with /entry:DllEntry). The module has nothing to set up or tear
// down; it only asks not to be called for every thread that starts or ends.
int TARN_WINAPI DllEntry(void* module, unsigned long reason, void* reserved) {
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        (void)DisableThreadLibraryCalls(module);
    }
    return 1;
}

// Called through the virtual table of an abstract class while one of its pure operations is
// still (or already) the final overrider, which only a faulty caller can bring about. Like a
// C runtime's _purecall it ends the process instead of returning: it takes the place of
// operations of any signature, so there is no result to give back, and on x86 those operations
// are __thiscall (the callee removes the arguments) while this function is __cdecl, so
// returning would leave the caller's stack pointer wrong. The trap instruction raises an
// illegal-instruction exception at the faulty call: unless the host handles it, the process
// ends there (an attached debugger stops there), with the call still on the stack for a crash
// dump.
__declspec(noreturn) int __cdecl _purecall(void) {
    __builtin_trap();
}

// The compiler emits calls to these for structure copies, clears and comparisons.
TARN_NO_BUILTIN void* __cdecl memcpy(void* destination, const void* source, size_t size) {
    tarn_wide::copy(destination, source, size);
    return destination;
}

TARN_NO_BUILTIN void* __cdecl memmove(void* destination, const void* source, size_t size) {
    tarn_wide::move(destination, source, size);
    return destination;
}

TARN_NO_BUILTIN void* __cdecl memset(void* destination, int value, size_t size) {
    tarn_wide::fill(destination, static_cast<unsigned char>(value), size);
    return destination;
}

TARN_NO_BUILTIN int __cdecl memcmp(const void* left, const void* right, size_t size) {
    return tarn_wide::compare(left, right, size);
}

} // extern "C"

// In the MSVC object model the deleting destructor of a polymorphic class without a
// class-specific operator delete (tarn_client_callback, wherever its table is emitted) calls
// the global operator delete, which no runtime provides here. Scripts themselves are freed by
// the class-specific operator delete of tarn_script_helper; both go to the same heap.
void operator delete(void* block) noexcept {
    tarn_platform_free(block);
}
void operator delete(void* block, size_t) noexcept {
    tarn_platform_free(block);
}
