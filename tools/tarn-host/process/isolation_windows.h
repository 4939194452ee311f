// What the two sides of a child of runInChild share on Windows (isolation_windows.cpp, the
// parent's side; isolation_windows_child.cpp, the child's): the frames of the records pipe.
// Each frame is the child's token, then "PID:R" and a record of the work, or "PID:X" and the
// report of a crash, "CODE\tWHERE\tDETAIL" (CODE eight hex digits); each ended by a NUL. The
// token is drawn by the parent for each child and handed to it through a pipe of its own, which
// the child reads and closes before any module is loaded: bytes without it are not the child's.
#ifndef TARN_HOST_PROCESS_ISOLATION_WINDOWS_H
#define TARN_HOST_PROCESS_ISOLATION_WINDOWS_H

#include <cstddef>

namespace tarn_host {

constexpr char WORK_FRAME = 'R';
constexpr char CRASH_FRAME = 'X';
constexpr size_t TOKEN_LENGTH = 32;

} // namespace tarn_host

#endif
