#include "process/child_reading.h"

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
    // make the parent move the whole tail per byte.
    if (tail.size() > 2 * outputKept) {
        tail.erase(0, tail.size() - outputKept);
    }
}

void ChildReading::handOutputTo(ChildEnd& end) {
    if (tail.size() > outputKept) {
        tail.erase(0, tail.size() - outputKept);
    }
    end.outputHead = std::move(head);
    end.outputTail = std::move(tail);
}

} // namespace tarn_host
