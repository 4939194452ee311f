// CaptureLock: the one lock of the capture module, around the writing of blocks and the state
// they need (the current piece, the numbering, the threads, the instances). It is held only
// while a block is written or a piece is made, never while a call is forwarded, so a call that
// runs long or never returns holds nobody up.
//
// A spin lock on the compiler's atomic builtins: taking it free costs one locked instruction
// and no system call. A thread that waits long (another one is making a piece file) lets others
// run (tarn_capture_yield).
#ifndef TARN_CAPTURE_LOCK_H
#define TARN_CAPTURE_LOCK_H

#include <stdint.h>

#include "tarn_capture_platform.h"

struct CaptureLock {
    uint32_t taken; // zero-initialised: a lock at namespace scope needs no constructor

    void lock() {
        uint32_t spins = 0;
        while (__atomic_exchange_n(&taken, 1u, __ATOMIC_ACQUIRE) != 0) {
            while (__atomic_load_n(&taken, __ATOMIC_RELAXED) != 0) {
                if (++spins > 256) {
                    tarn_capture_yield();
                } else {
#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
                    __builtin_ia32_pause();
#endif
                }
            }
        }
    }

    // At most tries attempts: for the end of a process, where a thread that held the lock may
    // have been ended already.
    bool tryLock(uint32_t tries) {
        for (uint32_t i = 0; i < tries; ++i) {
            if (__atomic_exchange_n(&taken, 1u, __ATOMIC_ACQUIRE) == 0) {
                return true;
            }
            tarn_capture_yield();
        }
        return false;
    }

    void unlock() {
        __atomic_store_n(&taken, 0u, __ATOMIC_RELEASE);
    }
};

// Holds a lock for a scope.
class CaptureLockHeld {
public:
    explicit CaptureLockHeld(CaptureLock& lock) : lock_(lock) { lock_.lock(); }
    ~CaptureLockHeld() { lock_.unlock(); }
    CaptureLockHeld(const CaptureLockHeld&) = delete;
    CaptureLockHeld& operator=(const CaptureLockHeld&) = delete;

private:
    CaptureLock& lock_;
};

#endif
