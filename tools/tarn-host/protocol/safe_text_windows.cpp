#include "protocol/safe_text.h"

#include <windows.h>

#include <cstring>

namespace tarn_host {

namespace {

// Whether pages of this protection can be read without a fault. A guard page (PAGE_GUARD)
// faults once when touched, so it counts as unreadable too.
bool readable(DWORD protection) {
    if ((protection & (PAGE_GUARD | PAGE_NOACCESS)) != 0) {
        return false;
    }
    return (protection & (PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                          PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY)) != 0;
}

} // namespace

// Reads region by region, asking the system first whether each one is committed and readable,
// so that a dangling or unterminated text is reported, not followed.
std::optional<size_t> safeTextLength(const void* pointer, size_t limit) {
    if (pointer == nullptr) {
        return std::nullopt;
    }
    const char* at = static_cast<const char*>(pointer);
    size_t length = 0;
    while (length <= limit) {
        MEMORY_BASIC_INFORMATION region;
        if (VirtualQuery(at, &region, sizeof region) == 0 || region.State != MEM_COMMIT ||
            !readable(region.Protect)) {
            return std::nullopt;
        }
        const char* regionEnd = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
        size_t want = static_cast<size_t>(regionEnd - at);
        if (want > limit - length + 1) {
            want = limit - length + 1;
        }
        const void* nul = std::memchr(at, 0, want);
        if (nul != nullptr) {
            length += static_cast<size_t>(static_cast<const char*>(nul) - at);
            return length <= limit ? std::optional<size_t>(length) : std::nullopt;
        }
        length += want;
        at += want;
    }
    return std::nullopt;
}

} // namespace tarn_host
