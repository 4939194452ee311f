// CaptureThreads: the threads that cross, each with the number the system shows for it and
// how deep it is in nested calls.
//
// Threads are told apart by tarn_capture_thread_key, which costs no system call; a thread's
// number is asked for once, the first time the thread crosses (a system call on Linux). The
// table is used with the log's lock held. It has a fixed number of places; when they are all
// taken, the place of a thread that is in no call is given to the new one (the old thread gets
// a place again when it comes back). A Linux thread that ends and a later thread that the
// system gives the same key keep the first one's number; the capture cannot see a thread end.
#ifndef TARN_CAPTURE_THREADS_H
#define TARN_CAPTURE_THREADS_H

#include <stdint.h>

struct CaptureThread {
    uintptr_t key;
    uint32_t number;
    uint32_t depth; // calls of this thread in flight across the boundary
};

struct CaptureThreads {
    static constexpr uint32_t PLACES = 1024;

    // The calling thread's place (made on first use). Never null: beyond every place, a shared
    // one whose depth means nothing.
    CaptureThread* current();

    CaptureThread* places; // PLACES of them, allocated when the capture starts; null before
    CaptureThread spare;
};

#endif
