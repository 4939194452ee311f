/*
 * Gives each crossing thread a place in an open-addressed table of PLACES entries keyed by its
 * thread key, falling back to the shared spare when the table is not allocated or every probed
 * place is busy. pinned() scans every place's pins, up to its depth, for a piece's sequence;
 * release() frees the table only when every depth is zero.
 */
#include "capture_threads.h"

#include "tarn_capture_platform.h"
#include "tarn_platform.h"

CaptureThreads captureThreads;

namespace {

void give(CaptureThread& place, uintptr_t key) {
    place.key = key;
    place.number = tarn_capture_thread_number();
    place.storeDepth(0);
}

} // namespace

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
    // Linear probing: a thread's key sits before the first empty place on its probe path.
    for (uint32_t probe = 0; probe < PLACES; ++probe) {
        CaptureThread& place = places[(at + probe) & (PLACES - 1)];
        if (place.key == key) {
            return &place;
        }
        if (place.key == 0) {
            give(place, key);
            return &place;
        }
        // The first idle place is taken over only when neither the key nor an empty place is
        // found.
        if (idle == nullptr && place.loadDepth() == 0) {
            idle = &place;
        }
    }
    if (idle == nullptr) {
        spare.key = key;
        spare.number = tarn_capture_thread_number();
        return &spare;
    }
    give(*idle, key);
    return idle;
}

bool CaptureThreads::pinned(uint32_t sequence) const {
    if (places == nullptr) {
        return false;
    }
    for (uint32_t i = 0; i < PLACES; ++i) {
        const CaptureThread& place = places[i];
        uint32_t depth = place.loadDepth();
        // Calls deeper than PIN_DEPTHS have no pin slot, so only the first depth slots are read.
        depth = depth < CaptureThread::PIN_DEPTHS ? depth : CaptureThread::PIN_DEPTHS;
        for (uint32_t at = 0; at < depth; ++at) {
            // Pins hold sequence + 1, so piece 0 shows as 1 and 0 means no pin.
            if (__atomic_load_n(&place.pins[at], __ATOMIC_ACQUIRE) == sequence + 1) {
                return true;
            }
        }
    }
    return false;
}

bool CaptureThreads::release() {
    if (places == nullptr) {
        return true;
    }
    for (uint32_t i = 0; i < PLACES; ++i) {
        if (places[i].loadDepth() != 0) {
            return false;
        }
    }
    CaptureThread* given = places;
    places = nullptr;
    tarn_platform_free(given);
    return true;
}
