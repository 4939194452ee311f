#include "check/guarded_memory.h"

#include <windows.h>

#include <cstdint>
#include <cstring>

namespace tarn_host {

namespace {

size_t pageSize() {
    static const size_t size = [] {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        return static_cast<size_t>(info.dwPageSize);
    }();
    return size;
}

// Whether pages of this protection can be read without a fault. A guard page (PAGE_GUARD)
// faults once when touched, so it counts as unreadable too.
bool readable(DWORD protection) {
    if ((protection & (PAGE_GUARD | PAGE_NOACCESS)) != 0) {
        return false;
    }
    return (protection & (PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                          PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY)) != 0;
}

} // namespace

// Reads region by region, asking the system first whether each one is committed and readable,
// so that a dangling or unterminated text is reported, not followed.
std::optional<size_t> safeTextLength(const void* pointer, size_t limit) {
    if (pointer == nullptr) {
        return std::nullopt;
    }
    const char* at = static_cast<const char*>(pointer);
    size_t length = 0;
    while (length <= limit) {
        MEMORY_BASIC_INFORMATION region;
        if (VirtualQuery(at, &region, sizeof region) == 0 || region.State != MEM_COMMIT ||
            !readable(region.Protect)) {
            return std::nullopt;
        }
        const char* regionEnd = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
        size_t want = static_cast<size_t>(regionEnd - at);
        if (want > limit - length + 1) {
            want = limit - length + 1;
        }
        const void* nul = std::memchr(at, 0, want);
        if (nul != nullptr) {
            length += static_cast<size_t>(static_cast<const char*>(nul) - at);
            return length <= limit ? std::optional<size_t>(length) : std::nullopt;
        }
        length += want;
        at += want;
    }
    return std::nullopt;
}

GuardedBlock::GuardedBlock(size_t size) {
    size_t pages = (size + pageSize() - 1) / pageSize();
    if (pages == 0) {
        pages = 1;
    }
    // One page more, never accessible, right after the data.
    length_ = (pages + 1) * pageSize();
    void* memory = VirtualAlloc(nullptr, length_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (memory == nullptr) {
        length_ = 0;
        return;
    }
    base_ = static_cast<unsigned char*>(memory);
    // Without its guard page the block is of no use: a read past its end would not fault.
    DWORD before = 0;
    if (!VirtualProtect(base_ + pages * pageSize(), pageSize(), PAGE_NOACCESS, &before)) {
        VirtualFree(base_, 0, MEM_RELEASE);
        base_ = nullptr;
        length_ = 0;
        return;
    }
    // The data ends where the guard page begins (8-byte aligned for the records' fields).
    size_t start = pages * pageSize() - ((size + 7) & ~size_t(7));
    data_ = base_ + start;
}

GuardedBlock::~GuardedBlock() {
    if (base_ != nullptr) {
        VirtualFree(base_, 0, MEM_RELEASE);
    }
}

bool GuardedBlock::noAccess() {
    DWORD before = 0;
    return base_ != nullptr &&
           VirtualProtect(base_, length_ - pageSize(), PAGE_NOACCESS, &before) != 0;
}

void* unreadablePointer() {
    static void* page = VirtualAlloc(nullptr, pageSize(), MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
    return page != nullptr ? static_cast<char*>(page) + 16 : nullptr;
}

} // namespace tarn_host
