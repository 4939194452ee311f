// ChildReading: what the parent of a child of runInChild keeps of the child's two pipes, while
// the child runs and after it has ended: every record written to the record pipe, and of the
// output pipe its first HEAD_KEPT bytes and its last outputKept bytes (a child that prints
// without end costs the parent a bounded amount of memory). The parent owns one per child, as
// a plain value; the open flags say which pipe the parent still reads. Both isolation
// implementations (POSIX and Windows) fill it from their own pipes.
#ifndef TARN_HOST_PROCESS_CHILD_READING_H
#define TARN_HOST_PROCESS_CHILD_READING_H

#include <stddef.h>

#include <string>

#include "process/isolation.h"

namespace tarn_host {

struct ChildReading {
    static constexpr size_t OUTPUT_KEPT = 4096;
    static constexpr size_t HEAD_KEPT = 16384;
    // The child's own records are a few short texts; more than this in the record channel is
    // what something else wrote there, counted, not kept.
    static constexpr size_t RECORDS_KEPT = 1 << 20;

    std::string records; // raw frames, of the child and of whatever else wrote into the pipe
    std::string head;
    size_t outputKept = OUTPUT_KEPT;
    std::string tail; // up to twice outputKept until handOutputTo cuts it
    size_t recordsDropped = 0;
    bool recordsOpen = true;
    bool outputOpen = true;

    // Bytes read from the record pipe.
    void takeRecords(const char* data, size_t n);
    // Bytes read from the output pipe.
    void takeOutput(const char* data, size_t n);
    // Moves the beginning and the last outputKept bytes of the output into end.
    void handOutputTo(ChildEnd& end);
};

} // namespace tarn_host

#endif
