#include "check/guarded_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace tarn_host {

namespace {

size_t pageSize() {
    static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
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
    void* map = mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) {
        length_ = 0;
        return;
    }
    base_ = static_cast<unsigned char*>(map);
    // Without its guard page the block is of no use: a read past its end would not fault.
    if (mprotect(base_ + pages * pageSize(), pageSize(), PROT_NONE) != 0) {
        munmap(base_, length_);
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
        munmap(base_, length_);
    }
}

bool GuardedBlock::noAccess() {
    return base_ != nullptr && mprotect(base_, length_ - pageSize(), PROT_NONE) == 0;
}

void* unreadablePointer() {
    static void* page = [] {
        void* map = mmap(nullptr, pageSize(), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return map == MAP_FAILED ? nullptr : map;
    }();
    return page != nullptr ? static_cast<char*>(page) + 16 : nullptr;
}

} // namespace tarn_host
