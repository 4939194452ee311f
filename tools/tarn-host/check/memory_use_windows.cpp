/*
 * Counts the heap a loaded module uses by patching the module's import address table so that each
 * allocator it imports calls a counting wrapper, which adds or subtracts the size of each block in
 * the shared total held. The constructor finds the module, matches its import slots by name
 * against the COUNTED table, saves each slot's function in that wrapper's realX pointer and then
 * patches the slot. Counting owns the patches and the module handle and undoes everything when the
 * meter goes. Only one meter may count at a time, because the wrappers and their real pointers are
 * globals. measure() reads held and the working set.
 */
#include "check/memory_use.h"

#include <windows.h>
#include <psapi.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "check/import_table.h"

namespace tarn_host {

namespace {

// The bytes the module holds through the allocators it imports, while a meter counts.
std::atomic<long long> held{0};

// HeapSize and _msize report a failure as (SIZE_T)-1; that reads as 0 here, so a block whose size
// cannot be told adds and takes away nothing.
long long sizeOrNothing(SIZE_T size) {
    return size == static_cast<SIZE_T>(-1) ? 0 : static_cast<long long>(size);
}

// ---- the counting wrappers, one for each allocator function a module may import ----------
// Each calls the function the module's slot held (realX) and counts the size of what it gave
// or took back, as the allocator itself tells it.

using HeapAllocFunction = LPVOID(WINAPI*)(HANDLE, DWORD, SIZE_T);
using HeapReAllocFunction = LPVOID(WINAPI*)(HANDLE, DWORD, LPVOID, SIZE_T);
using HeapFreeFunction = BOOL(WINAPI*)(HANDLE, DWORD, LPVOID);
using RtlFreeHeapFunction = BOOLEAN(WINAPI*)(HANDLE, ULONG, PVOID);
// Set by the constructor before the slot is patched and cleared by ~Counting, so they are non-null
// whenever a wrapper can be reached.
HeapAllocFunction realHeapAlloc = nullptr, realRtlAllocateHeap = nullptr;
HeapReAllocFunction realHeapReAlloc = nullptr, realRtlReAllocateHeap = nullptr;
HeapFreeFunction realHeapFree = nullptr;
RtlFreeHeapFunction realRtlFreeHeap = nullptr;

// A null block, such as a failed allocation, counts 0, so a failed HeapAlloc leaves held
// unchanged.
long long heapBlock(HANDLE heap, LPCVOID block) {
    return block == nullptr ? 0 : sizeOrNothing(HeapSize(heap, 0, block));
}

LPVOID WINAPI countedHeapAlloc(HANDLE heap, DWORD flags, SIZE_T size) {
    LPVOID block = realHeapAlloc(heap, flags, size);
    held += heapBlock(heap, block);
    return block;
}

LPVOID WINAPI countedRtlAllocateHeap(HANDLE heap, DWORD flags, SIZE_T size) {
    LPVOID block = realRtlAllocateHeap(heap, flags, size);
    held += heapBlock(heap, block);
    return block;
}

// The old size is taken before the call, because the old block may be freed or moved by it.
// Example: a 64-byte block grown to 100 adds 36; a failed call returns null, the old block stays,
// and held is unchanged.
LPVOID WINAPI countedHeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T size) {
    const long long before = heapBlock(heap, block);
    LPVOID moved = realHeapReAlloc(heap, flags, block, size);
    if (moved != nullptr) {
        held += heapBlock(heap, moved) - before;
    }
    return moved;
}

LPVOID WINAPI countedRtlReAllocateHeap(HANDLE heap, DWORD flags, LPVOID block, SIZE_T size) {
    const long long before = heapBlock(heap, block);
    LPVOID moved = realRtlReAllocateHeap(heap, flags, block, size);
    if (moved != nullptr) {
        held += heapBlock(heap, moved) - before;
    }
    return moved;
}

// The size must be asked for before the free, since HeapSize cannot measure a freed block; it is
// taken away only when the free succeeds.
BOOL WINAPI countedHeapFree(HANDLE heap, DWORD flags, LPVOID block) {
    const long long size = heapBlock(heap, block);
    BOOL freed = realHeapFree(heap, flags, block);
    if (freed) {
        held -= size;
    }
    return freed;
}

BOOLEAN WINAPI countedRtlFreeHeap(HANDLE heap, ULONG flags, PVOID block) {
    const long long size = heapBlock(heap, block);
    BOOLEAN freed = realRtlFreeHeap(heap, flags, block);
    if (freed) {
        held -= size;
    }
    return freed;
}

// LocalAlloc and GlobalAlloc: a handle or a pointer, whose size the allocator tells.
using LocalAllocFunction = HLOCAL(WINAPI*)(UINT, SIZE_T);
using LocalReAllocFunction = HLOCAL(WINAPI*)(HLOCAL, SIZE_T, UINT);
using LocalFreeFunction = HLOCAL(WINAPI*)(HLOCAL);
LocalAllocFunction realLocalAlloc = nullptr, realGlobalAlloc = nullptr;
LocalReAllocFunction realLocalReAlloc = nullptr, realGlobalReAlloc = nullptr;
LocalFreeFunction realLocalFree = nullptr, realGlobalFree = nullptr;

long long localBlock(HLOCAL block) {
    return block == nullptr ? 0 : static_cast<long long>(LocalSize(block));
}
long long globalBlock(HGLOBAL block) {
    return block == nullptr ? 0 : static_cast<long long>(GlobalSize(block));
}

HLOCAL WINAPI countedLocalAlloc(UINT flags, SIZE_T size) {
    HLOCAL block = realLocalAlloc(flags, size);
    held += localBlock(block);
    return block;
}
HLOCAL WINAPI countedLocalReAlloc(HLOCAL block, SIZE_T size, UINT flags) {
    const long long before = localBlock(block);
    HLOCAL moved = realLocalReAlloc(block, size, flags);
    if (moved != nullptr) {
        held += localBlock(moved) - before;
    }
    return moved;
}
// LocalFree returns NULL on success and the handle on failure, so only a null result takes the
// size away. Freeing a null handle takes away 0.
HLOCAL WINAPI countedLocalFree(HLOCAL block) {
    const long long size = localBlock(block);
    HLOCAL left = realLocalFree(block);
    if (left == nullptr) {
        held -= size;
    }
    return left;
}
HGLOBAL WINAPI countedGlobalAlloc(UINT flags, SIZE_T size) {
    HGLOBAL block = realGlobalAlloc(flags, size);
    held += globalBlock(block);
    return block;
}
HGLOBAL WINAPI countedGlobalReAlloc(HGLOBAL block, SIZE_T size, UINT flags) {
    const long long before = globalBlock(block);
    HGLOBAL moved = realGlobalReAlloc(block, size, flags);
    if (moved != nullptr) {
        held += globalBlock(moved) - before;
    }
    return moved;
}
// GlobalFree, like LocalFree, signals success with NULL.
HGLOBAL WINAPI countedGlobalFree(HGLOBAL block) {
    const long long size = globalBlock(block);
    HGLOBAL left = realGlobalFree(block);
    if (left == nullptr) {
        held -= size;
    }
    return left;
}

// VirtualAlloc: the regions the module reserves, counted whole until it releases them.
using VirtualAllocFunction = LPVOID(WINAPI*)(LPVOID, SIZE_T, DWORD, DWORD);
using VirtualFreeFunction = BOOL(WINAPI*)(LPVOID, SIZE_T, DWORD);
VirtualAllocFunction realVirtualAlloc = nullptr;
VirtualFreeFunction realVirtualFree = nullptr;
// Guards regions, which wrappers on different threads may change at once; held itself is atomic.
std::mutex regionsLock;
// The size counted for each reservation, keyed by its allocation base, so that a release can take
// away what was added.
std::map<LPVOID, long long> regions;

LPVOID WINAPI countedVirtualAlloc(LPVOID address, SIZE_T size, DWORD type, DWORD protection) {
    LPVOID region = realVirtualAlloc(address, size, type, protection);
    MEMORY_BASIC_INFORMATION info;
    // Only calls with no address are counted, so a commit into a reservation already made is not
    // counted a second time.
    if (region != nullptr && address == nullptr && VirtualQuery(region, &info, sizeof info) != 0) {
        // A new region: its whole reservation.
        std::lock_guard<std::mutex> lock(regionsLock);
        // operator[] starts a new base at 0, so a new region adds its whole size; a base seen
        // before adds only the difference from what it had. Example: 65536 bytes, first seen,
        // gives held += 65536.
        long long& counted = regions[info.AllocationBase];
        const long long size = static_cast<long long>(info.RegionSize);
        held += size - counted;
        counted = size;
    }
    return region;
}

BOOL WINAPI countedVirtualFree(LPVOID address, SIZE_T size, DWORD type) {
    BOOL freed = realVirtualFree(address, size, type);
    // Only a release ends a reservation; a decommit keeps the region and its count. A release of a
    // region reserved before counting began is not in the map and changes nothing.
    if (freed && (type & MEM_RELEASE) != 0) {
        std::lock_guard<std::mutex> lock(regionsLock);
        auto region = regions.find(address);
        if (region != regions.end()) {
            held -= region->second;
            regions.erase(region);
        }
    }
    return freed;
}

// The C runtime's malloc family (msvcrt, ucrtbase and the like), which the DLL that exports
// them measures with its own _msize.
using MallocFunction = void*(__cdecl*)(size_t);
using CallocFunction = void*(__cdecl*)(size_t, size_t);
using ReallocFunction = void*(__cdecl*)(void*, size_t);
using FreeFunction = void(__cdecl*)(void*);
using MsizeFunction = size_t(__cdecl*)(void*);
MallocFunction realMalloc = nullptr;
CallocFunction realCalloc = nullptr;
ReallocFunction realRealloc = nullptr;
FreeFunction realFree = nullptr;
MsizeFunction runtimeSize = nullptr;

// runtimeSize is the _msize of the one runtime DLL whose functions are wrapped, so it measures
// only blocks from that runtime.
long long runtimeBlock(void* block) {
    return block == nullptr ? 0 : sizeOrNothing(runtimeSize(block));
}

void* __cdecl countedMalloc(size_t size) {
    void* block = realMalloc(size);
    held += runtimeBlock(block);
    return block;
}
void* __cdecl countedCalloc(size_t count, size_t size) {
    void* block = realCalloc(count, size);
    held += runtimeBlock(block);
    return block;
}
// A null block has size 0, so realloc(nullptr, n) counts like malloc(n).
void* __cdecl countedRealloc(void* block, size_t size) {
    const long long before = runtimeBlock(block);
    void* moved = realRealloc(block, size);
    if (moved != nullptr) {
        held += runtimeBlock(moved) - before;
    } else if (size == 0) {
        held -= before; // realloc to nothing frees
    }
    return moved;
}
// The size is read before the block is freed, while _msize can still measure it.
void __cdecl countedFree(void* block) {
    held -= runtimeBlock(block);
    realFree(block);
}

// An allocator function: its name, its wrapper, and where the wrapper finds the function the
// module's slot held. runtime: one of the C runtime's, which needs the runtime's _msize.
struct Counted {
    const char* name;
    void* wrapper;
    // The address of the realX pointer that the wrapper calls through; the constructor stores the
    // slot's function there.
    void** real;
    // True for the malloc family, which needs the same DLL's _msize to measure its blocks.
    bool runtime;
};

// Gives the address of any realX pointer as void**, so the table can store into pointers of
// differing types.
template <typename F> void** slotOf(F& real) {
    return reinterpret_cast<void**>(&real);
}
template <typename F> void* functionOf(F function) {
    return reinterpret_cast<void*>(function);
}

// Matched by exact, case-sensitive name against each import's function name.
const Counted COUNTED[] = {
    {"HeapAlloc", functionOf(countedHeapAlloc), slotOf(realHeapAlloc), false},
    {"HeapReAlloc", functionOf(countedHeapReAlloc), slotOf(realHeapReAlloc), false},
    {"HeapFree", functionOf(countedHeapFree), slotOf(realHeapFree), false},
    {"RtlAllocateHeap", functionOf(countedRtlAllocateHeap), slotOf(realRtlAllocateHeap), false},
    {"RtlReAllocateHeap", functionOf(countedRtlReAllocateHeap), slotOf(realRtlReAllocateHeap),
     false},
    {"RtlFreeHeap", functionOf(countedRtlFreeHeap), slotOf(realRtlFreeHeap), false},
    {"LocalAlloc", functionOf(countedLocalAlloc), slotOf(realLocalAlloc), false},
    {"LocalReAlloc", functionOf(countedLocalReAlloc), slotOf(realLocalReAlloc), false},
    {"LocalFree", functionOf(countedLocalFree), slotOf(realLocalFree), false},
    {"GlobalAlloc", functionOf(countedGlobalAlloc), slotOf(realGlobalAlloc), false},
    {"GlobalReAlloc", functionOf(countedGlobalReAlloc), slotOf(realGlobalReAlloc), false},
    {"GlobalFree", functionOf(countedGlobalFree), slotOf(realGlobalFree), false},
    {"VirtualAlloc", functionOf(countedVirtualAlloc), slotOf(realVirtualAlloc), false},
    {"VirtualFree", functionOf(countedVirtualFree), slotOf(realVirtualFree), false},
    {"malloc", functionOf(countedMalloc), slotOf(realMalloc), true},
    {"calloc", functionOf(countedCalloc), slotOf(realCalloc), true},
    {"realloc", functionOf(countedRealloc), slotOf(realRealloc), true},
    {"free", functionOf(countedFree), slotOf(realFree), true},
};

const Counted* countedNamed(const std::string& name) {
    for (const Counted& counted : COUNTED) {
        if (name == counted.name) {
            return &counted;
        }
    }
    return nullptr;
}

// Looks for wine_get_version, an export that ntdll has under Wine.
bool underWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Set by the constructor that wins the exchange and cleared only by ~Counting, so a meter that
// failed the exchange leaves it set for the running one.
std::atomic<bool> meterRunning{false};

} // namespace

struct MemoryMeter::Counting {
    void* module = nullptr;
    std::vector<std::unique_ptr<ImportPatch>> patches;

    ~Counting() {
        // Restoring the slots first stops the module from reaching a wrapper whose real pointer
        // has already been cleared below.
        patches.clear(); // the module's own functions back first
        for (const Counted& counted : COUNTED) {
            *counted.real = nullptr;
        }
        runtimeSize = nullptr;
        releaseModule(module);
        meterRunning = false;
    }
};

MemoryMeter::MemoryMeter(const std::string& modulePath) {
    if (underWine()) {
        residentIgnored_ = "under Wine";
    }
    if (meterRunning.exchange(true)) {
        problem_ = "another measurement is running";
        return;
    }
    counting_ = std::make_unique<Counting>();
    counting_->module = loadedModule(modulePath);
    if (counting_->module == nullptr) {
        problem_ = "the module '" + modulePath + "' is not loaded in this process";
        return;
    }
    // Reset before any slot is patched, so the figure starts from this meter alone.
    held = 0;
    std::set<std::string> names;
    for (const ImportSlot& slot : importSlots(counting_->module)) {
        const Counted* counted = countedNamed(slot.function);
        // One real pointer serves each name, so a second slot for the same name can share the
        // wrapper only if it holds the same function.
        if (counted == nullptr || (*counted->real != nullptr && *counted->real != *slot.slot)) {
            continue; // not an allocator, or the same name bound to another function
        }
        if (counted->runtime) {
            // The runtime is the DLL the import names, which must already be loaded in the
            // process.
            HMODULE runtime = GetModuleHandleA(slot.dll.c_str());
            FARPROC found = runtime != nullptr ? GetProcAddress(runtime, "_msize") : nullptr;
            MsizeFunction size = nullptr;
            static_assert(sizeof size == sizeof found, "function pointers differ in size");
            // Copies the bytes of the FARPROC into the typed pointer; the assertion above checks
            // that both have the same size.
            std::memcpy(&size, &found, sizeof size);
            // Only one runtime's _msize is kept, so imports from a second, different runtime stay
            // unpatched.
            if (size == nullptr || (runtimeSize != nullptr && runtimeSize != size)) {
                continue; // a runtime that cannot tell the size of a block
            }
            runtimeSize = size;
        }
        *counted->real = *slot.slot;
        auto patch = std::make_unique<ImportPatch>(slot.slot, counted->wrapper);
        if (!patch->ok()) {
            problem_ = "the module's import of " + slot.function + " could not be replaced";
            // Patches made before this point stay in counting_ and are undone when the meter is
            // destroyed.
            return;
        }
        counting_->patches.push_back(std::move(patch));
        names.insert(slot.function);
    }
    // names is a std::set, so the list comes sorted and without repeats: HeapFree and HeapAlloc
    // give "the module's HeapAlloc, HeapFree".
    std::string list;
    for (const std::string& name : names) {
        list += (list.empty() ? "" : ", ") + name;
    }
    heapCounted_ = list.empty() ? "the module imports no allocator" : "the module's " + list;
}

MemoryMeter::~MemoryMeter() = default;

MemoryUse MemoryMeter::measure() const {
    MemoryUse use;
    use.heap = held.load();
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    // On failure resident stays 0; addressSpace stays -1, since it is not measured here.
    if (K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) {
        use.resident = static_cast<long long>(counters.WorkingSetSize);
    }
    return use;
}

} // namespace tarn_host
