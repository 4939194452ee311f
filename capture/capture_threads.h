// CaptureThreads: the threads that cross, each with the number the system shows for it, how
// deep it is in nested calls, and which pieces its calls in flight have their blocks in.
//
// Threads are told apart by tarn_capture_thread_key, which costs no system call; a thread's
// number is asked for once, the first time the thread crosses (a system call on Linux). Places
// are found and given out with the log's lock held. It has a fixed number of places; when they
// are all taken, the place of a thread that is in no call is given to the new one (the old
// thread gets a place again when it comes back). A Linux thread that ends and a later thread
// that the system gives the same key keep the first one's number; the capture cannot see a
// thread end.
//
// A call's beginning (with the lock) raises its thread's depth and pins the piece its crossing
// block is in; its end, which stores the outcome into that block without the lock, unpins it,
// then lowers the depth. Only the thread itself changes its depth and pins after its place is
// given; others read them with the lock held, to tell whether a place is idle and whether a
// piece may be unmapped (pinned()). The pins are release stores after the outcome's, so that a
// reader of a pin at 0 sees every store into the block done.
#ifndef TARN_CAPTURE_THREADS_H
#define TARN_CAPTURE_THREADS_H

#include <stdint.h>

struct CaptureThread {
    static constexpr uint32_t PIN_DEPTHS = 8; // deeper calls are completed by a return block

    uintptr_t key;
    uint32_t number;
    uint32_t depth;            // calls of this thread in flight across the boundary
    uint32_t pins[PIN_DEPTHS]; // per depth: the piece (its sequence + 1) the call's block is
                               // in, while the call may still store into it; 0 for none

    uint32_t loadDepth() const { return __atomic_load_n(&depth, __ATOMIC_ACQUIRE); }
    void storeDepth(uint32_t value) { __atomic_store_n(&depth, value, __ATOMIC_RELEASE); }
    void pin(uint32_t at, uint32_t sequence) {
        __atomic_store_n(&pins[at], sequence + 1, __ATOMIC_RELEASE);
    }
    void unpin(uint32_t at) { __atomic_store_n(&pins[at], 0u, __ATOMIC_RELEASE); }
};

struct CaptureThreads {
    static constexpr uint32_t PLACES = 1024;

    // The calling thread's place (made on first use). Never null: beyond every place, the
    // shared spare, whose depth means nothing and which pins nothing.
    CaptureThread* current();
    bool isSpare(const CaptureThread* thread) const { return thread == &spare; }

    // Whether a call in flight may still store into a block of piece sequence.
    bool pinned(uint32_t sequence) const;

    // Gives the places back when no thread is in a call (the module is being unloaded); later
    // crossings, if any, share the spare. False, keeping them, while a call is in flight.
    bool release();

    CaptureThread* places; // PLACES of them, allocated when the capture starts; null before
    CaptureThread spare;
};

// The threads of this process: zero-initialised data.
extern CaptureThreads captureThreads;

#endif
