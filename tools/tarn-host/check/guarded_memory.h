// Memory the checks lay out so that a script's misuse of it faults at once. It asks the
// operating system for page protection (guarded_memory_posix.cpp); the reader of texts a script
// hands over, which does not trust them, is protocol/safe_text.h.
#ifndef TARN_HOST_CHECK_GUARDED_MEMORY_H
#define TARN_HOST_CHECK_GUARDED_MEMORY_H

#include <cstddef>
#include <optional>

#include "protocol/safe_text.h"

namespace tarn_host {

// Memory laid out on pages of its own, which can be made unreadable, so that a script reading
// it after its call faults at once. The data ends right before a page that is never
// accessible, so that a read past its end faults too. A block whose pages the system would not
// protect is not ok(), and noAccess says whether it worked: a check never goes on with memory
// that is not guarded as it believes.
class GuardedBlock {
public:
    explicit GuardedBlock(size_t size);
    ~GuardedBlock();
    GuardedBlock(const GuardedBlock&) = delete;
    GuardedBlock& operator=(const GuardedBlock&) = delete;

    unsigned char* data() const { return data_; }
    bool ok() const { return data_ != nullptr; }
    // Makes the data unreadable; false when the system refused.
    bool noAccess();

private:
    unsigned char* base_ = nullptr;
    unsigned char* data_ = nullptr;
    size_t length_ = 0;
};

// A pointer at which nothing can be read or written (for data words that must not be looked
// at); null when the system would not give such a page.
void* unreadablePointer();

} // namespace tarn_host

#endif
