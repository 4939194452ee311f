// Test helper: counts the component's heap requests and refuses some of them.
//
// While a ScopedAllocGate lives, every tarn_platform_alloc goes through it. It grants the
// first `granted` requests (all of them by default) and refuses every request of exactly
// `refusedSize` bytes (none by default); calls() tells how many requests were made.
#ifndef TESTS_STRINGS_ALLOC_GATE_H
#define TESTS_STRINGS_ALLOC_GATE_H

#include <cstddef>

#include "tarn_platform.h"

class ScopedAllocGate {
public:
    static constexpr long ALL = -1;

    static constexpr size_t NO_SIZE = static_cast<size_t>(-1);

    explicit ScopedAllocGate(long granted = ALL, size_t refusedSize = NO_SIZE) {
        calls_ = 0;
        grants_ = 0;
        granted_ = granted;
        refusedSize_ = refusedSize;
        tarn_platform_set_alloc_gate(&gate);
    }
    ~ScopedAllocGate() { tarn_platform_set_alloc_gate(nullptr); }
    ScopedAllocGate(const ScopedAllocGate&) = delete;
    ScopedAllocGate& operator=(const ScopedAllocGate&) = delete;

    // Requests made since the gate was set, granted or not.
    long calls() const { return calls_; }
    // Requests refused.
    long refused() const { return calls_ - grants_; }

private:
    static int gate(size_t size) {
        ++calls_;
        if ((granted_ != ALL && grants_ >= granted_) || size == refusedSize_) {
            return 0;
        }
        ++grants_;
        return 1;
    }

    static inline long calls_ = 0;
    static inline long grants_ = 0;
    static inline long granted_ = ALL;
    static inline size_t refusedSize_ = NO_SIZE;
};

// A gate that refuses every request.
class RefuseAllAllocations : public ScopedAllocGate {
public:
    RefuseAllAllocations() : ScopedAllocGate(0) {}
};

#endif
