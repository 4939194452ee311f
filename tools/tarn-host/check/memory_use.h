// How much memory a module under check uses, as the memory check measures it before and after
// a long run: the bytes in use on the heap, the resident size of the process and, on POSIX, its
// address space.
//
// POSIX (memory_use_posix.cpp): the heap is the C library's count of bytes in use (mallinfo2),
// or AddressSanitizer's under it; the resident size is the process's (/proc/self/statm).
// Windows (memory_use_windows.cpp): the process memory counters are not to be trusted under
// Wine, so the heap is counted at the module itself: for the meter's life, the entries of the
// module's import address table for the allocators it imports (HeapAlloc and the other heap
// functions, the C runtime's malloc family, VirtualAlloc) call counting wrappers, and the heap
// is the bytes the module holds through them. The resident size is the working set.
#ifndef TARN_HOST_CHECK_MEMORY_USE_H
#define TARN_HOST_CHECK_MEMORY_USE_H

#include <memory>
#include <string>

namespace tarn_host {

struct MemoryUse {
    long long heap = 0;     // bytes in use from the allocator
    long long resident = 0; // resident bytes of the process
    // The process's address space in use, mapped whether touched or not (a module that maps
    // memory it never touches grows here alone); -1 where it is not measured (Windows).
    long long addressSpace = -1;
};

class MemoryMeter {
public:
    // Starts measuring for the module file at modulePath, loaded in this process.
    explicit MemoryMeter(const std::string& modulePath);
    ~MemoryMeter();
    MemoryMeter(const MemoryMeter&) = delete;
    MemoryMeter& operator=(const MemoryMeter&) = delete;

    // Why the meter cannot measure (the module is not loaded here); empty when it can.
    const std::string& problem() const { return problem_; }

    MemoryUse measure() const;

    // What the heap figure counts, for the report: empty for the whole heap of the process,
    // else what is counted ("the module's HeapAlloc, HeapFree").
    const std::string& heapCounted() const { return heapCounted_; }

    // Why the resident size tells nothing about leaks here (empty when it counts). Under
    // AddressSanitizer every block goes through its allocator, which keeps freed blocks aside
    // for a while, swelling the resident size; Wine's counters of a process are unreliable.
    const std::string& residentIgnored() const { return residentIgnored_; }

private:
    struct Counting; // what the platform keeps while it counts
    std::unique_ptr<Counting> counting_;
    std::string problem_;
    std::string heapCounted_;
    std::string residentIgnored_;
};

} // namespace tarn_host

#endif
