#include "check/child_reading.h"

#include <algorithm>
#include <utility>

namespace tarn_host {

void ChildReading::takeRecords(const char* data, size_t n) {
    const size_t kept = std::min(n, RECORDS_KEPT - std::min(RECORDS_KEPT, records.size()));
    records.append(data, kept);
    recordsDropped += n - kept;
}

void ChildReading::takeOutput(const char* data, size_t n) {
    if (head.size() < HEAD_KEPT) {
        head.append(data, std::min(n, HEAD_KEPT - head.size()));
    }
    tail.append(data, n);
    // Cut in steps rather than on every read, so that a child writing a byte at a time does not
    // make the parent move 4 KiB per byte.
    if (tail.size() > 2 * OUTPUT_KEPT) {
        tail.erase(0, tail.size() - OUTPUT_KEPT);
    }
}

void ChildReading::handOutputTo(ChildEnd& end) {
    if (tail.size() > OUTPUT_KEPT) {
        tail.erase(0, tail.size() - OUTPUT_KEPT);
    }
    end.outputHead = std::move(head);
    end.outputTail = std::move(tail);
}

} // namespace tarn_host
