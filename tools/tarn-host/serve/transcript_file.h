// TranscriptFile: the traffic of tarn-host serve as a transcript, in the format that
// "tarn-host run --record" writes, kept in an unnamed temporary file as it happens, so that
// serve's memory does not grow with its traffic (about 50 bytes a crossing), as run streams its
// --record file. The file has no name: it is gone when the program ends, however it ends.
//
// The host's thread appends each crossing and, for a download, ends what it has written so far
// (end); a thread of the HTTP library then reads those bytes in pieces while the host goes on
// appending behind them. A file that could not be made or written is a result (end says why),
// never a crash.
#ifndef TARN_HOST_SERVE_TRANSCRIPT_FILE_H
#define TARN_HOST_SERVE_TRANSCRIPT_FILE_H

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace tarn_host {

class TranscriptFile {
public:
    // Makes the file and writes the transcript's header line.
    TranscriptFile();
    ~TranscriptFile();
    TranscriptFile(const TranscriptFile&) = delete;
    TranscriptFile& operator=(const TranscriptFile&) = delete;

    // The host's thread: appends a crossing's line (without its '\n').
    void append(std::string_view line);
    // The host's thread: writes out what is buffered. The size of the transcript so far; nullopt,
    // with why set, when the file could not be made or a write failed.
    std::optional<uint64_t> end(std::string& why);

    // Any thread: reads up to size bytes at offset, which must lie below a size that end
    // returned. The number of bytes read; 0 on an error.
    size_t read(uint64_t offset, char* data, size_t size) const;
    // The whole transcript up to the size that end returns, read back (or "" when it fails).
    std::string text();

private:
    std::FILE* file_ = nullptr;
    std::string error_;
};

} // namespace tarn_host

#endif
