// TranscriptWriter: the traffic of a session written as a transcript (emulator/transcript.h) as
// it happens, a crossing a line after the header, so that nothing of it is held in memory: run's
// --record file, and serve's transcript, which the page downloads.
//
// run's file is written out a line at a time: a run whose script ends the process keeps it whole
// up to there. serve's is an unnamed temporary file, gone when the program ends however it ends;
// its host's thread writes out what it holds when a download asks (end), and a thread of the
// HTTP library then reads those bytes (read) while the host goes on appending behind them.
//
// A file that cannot be written is a result, never a crash: writing stops and close or end says
// why. The writer owns its file.
#ifndef TARN_HOST_SESSION_TRANSCRIPT_WRITER_H
#define TARN_HOST_SESSION_TRANSCRIPT_WRITER_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/text_file.h"

namespace tarn_host {

class TranscriptWriter {
public:
    // The transcript file at path (created or emptied), its header written; null, with why set,
    // when it cannot be written.
    static std::unique_ptr<TranscriptWriter> create(const std::string& path, std::string& why);
    // The transcript in an unnamed temporary file. A file that cannot be made is kept as an
    // error that end says.
    static std::unique_ptr<TranscriptWriter> temporary();

    // Appends a crossing's line (without its '\n').
    void append(std::string_view line);
    // The open file, for a last flush when the program is about to end by a crash
    // (run/crash_report.h); null when there is none.
    std::FILE* stream() const { return file_ ? file_->stream() : nullptr; }

    // Closes the file; false, with why set, when it could not be written whole. Found then says
    // how many bytes the file holds, which differ from written() when something else wrote
    // into it (a script that writes into descriptors it does not own).
    bool close(std::string& why);
    std::optional<uintmax_t> found() const { return found_; }
    // The bytes written so far, the header's included.
    uint64_t written() const { return written_; }

    // Writes out what is buffered: the size of the transcript so far, every byte of it readable;
    // nullopt, with why set, when the file could not be made or a write failed.
    std::optional<uint64_t> end(std::string& why);
#ifndef _WIN32
    // Any thread: reads up to size bytes at offset, which must lie below a size that end
    // returned. The number of bytes read; 0 on an error. (serve's downloads; Linux only, as
    // serve is.)
    size_t read(uint64_t offset, char* data, size_t size) const;
    // The transcript up to the size that end returns, read back ("" when that fails).
    std::string text();
#endif

private:
    TranscriptWriter(std::unique_ptr<TextFileWriter> file, std::string path, std::string error);

    std::unique_ptr<TextFileWriter> file_;
    std::string path_;  // empty for a temporary file
    std::string error_; // why the file could not be made
    uint64_t written_ = 0;
    std::optional<uintmax_t> found_;
};

} // namespace tarn_host

#endif
