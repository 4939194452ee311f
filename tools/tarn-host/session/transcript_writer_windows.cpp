// Reading serve's transcript while its host's thread appends to it, on Windows.
#include "session/transcript_writer.h"

#include <io.h>
#include <windows.h>

namespace tarn_host {

size_t TranscriptWriter::read(uint64_t offset, char* data, size_t size) const {
    if (stream() == nullptr) {
        return 0;
    }
    // A handle of its own, with its own position: a read at an offset on the writer's handle
    // would move the position where the host appends.
    const HANDLE writer = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream())));
    const HANDLE reader =
        ReOpenFile(writer, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
    if (reader == INVALID_HANDLE_VALUE) {
        return 0;
    }
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    const BOOL read = ReadFile(
        reader, data, static_cast<DWORD>(size < (1u << 30) ? size : (1u << 30)), &got, &at);
    CloseHandle(reader);
    return read ? got : 0;
}

} // namespace tarn_host
