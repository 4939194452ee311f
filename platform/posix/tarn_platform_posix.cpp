// POSIX side of the platform layer, on libc (the byte helpers are inline in tarn_platform.h).
#include "tarn_platform.h"

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {
tarn_platform_alloc_gate allocGate = nullptr;
}

void* tarn_platform_alloc(size_t size) {
    if (allocGate != nullptr && allocGate(size) == 0) {
        return nullptr;
    }
    return malloc(size == 0 ? 1 : size);
}

void tarn_platform_free(void* block) {
    free(block);
}

void tarn_platform_debug_output(const char* text) {
    if (text == nullptr) {
        return;
    }
    // One write call for the whole text, so that the message reaches the log unbroken; only
    // a short write (a pipe that is full, a signal) makes us go on with the rest.
    size_t remaining = strlen(text);
    while (remaining > 0) {
        ssize_t written = write(STDERR_FILENO, text, remaining);
        if (written <= 0) {
            return;
        }
        text += written;
        remaining -= static_cast<size_t>(written);
    }
}

void tarn_platform_set_alloc_gate(tarn_platform_alloc_gate gate) {
    allocGate = gate;
}
