#include "capture_threads.h"

#include "tarn_capture_platform.h"

CaptureThread* CaptureThreads::current() {
    const uintptr_t key = tarn_capture_thread_key();
    if (places == nullptr) {
        spare.key = key;
        return &spare;
    }
    // Keys are addresses or small ids: mix them before taking the place's index.
    uint32_t at = static_cast<uint32_t>(key ^ (key >> 12) ^ (key >> 24)) * 2654435761u;
    at >>= 22; // 10 bits: PLACES
    CaptureThread* idle = nullptr;
    for (uint32_t probe = 0; probe < PLACES; ++probe) {
        CaptureThread& place = places[(at + probe) & (PLACES - 1)];
        if (place.key == key) {
            return &place;
        }
        if (place.key == 0) {
            place.key = key;
            place.number = tarn_capture_thread_number();
            place.depth = 0;
            return &place;
        }
        if (idle == nullptr && place.depth == 0) {
            idle = &place;
        }
    }
    if (idle == nullptr) {
        spare.key = key;
        spare.number = tarn_capture_thread_number();
        return &spare;
    }
    idle->key = key;
    idle->number = tarn_capture_thread_number();
    idle->depth = 0;
    return idle;
}
