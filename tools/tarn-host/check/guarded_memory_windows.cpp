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

} // namespace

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
