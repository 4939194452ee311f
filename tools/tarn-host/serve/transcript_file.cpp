/*
 * Keeps the transcript in an unnamed tmpfile. append writes through stdio's buffer, end flushes
 * and reports the size, read uses pread from any thread, and text reads everything back. The first
 * failure is stored in error_, which stops further writes and makes end return it.
 */
#include "serve/transcript_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "emulator/transcript.h"

namespace tarn_host {

TranscriptFile::TranscriptFile() {
    file_ = std::tmpfile();
    if (file_ == nullptr) {
        error_ = std::string("cannot make a temporary file: ") + std::strerror(errno);
        return;
    }
    append(TRANSCRIPT_HEADER);
}

TranscriptFile::~TranscriptFile() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

void TranscriptFile::append(std::string_view line) {
    // After a failed write nothing more is appended, so end reports the first error and not a
    // later one.
    if (file_ == nullptr || !error_.empty()) {
        return;
    }
    if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() ||
        std::fputc('\n', file_) == EOF) {
        error_ = std::string("cannot write the temporary file: ") + std::strerror(errno);
    }
}

std::optional<uint64_t> TranscriptFile::end(std::string& why) {
    if (error_.empty() && std::fflush(file_) != 0) {
        error_ = std::string("cannot write the temporary file: ") + std::strerror(errno);
    }
    // After the flush, the position where appends stop is the number of bytes written, since every
    // write goes to the end.
    const off_t size = error_.empty() ? ftello(file_) : -1;
    if (size < 0) {
        why = error_.empty()
                  ? std::string("cannot tell the temporary file's size: ") + std::strerror(errno)
                  : error_;
        return std::nullopt;
    }
    return static_cast<uint64_t>(size);
}

size_t TranscriptFile::read(uint64_t offset, char* data, size_t size) const {
    if (file_ == nullptr) {
        return 0;
    }
    // pread leaves the file's position, where the host appends, as it is.
    for (;;) {
        const ssize_t got = pread(fileno(file_), data, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // A failed read returns 0, the same as reading at the end of the file.
        return got < 0 ? 0 : static_cast<size_t>(got);
    }
}

std::string TranscriptFile::text() {
    std::string why;
    const std::optional<uint64_t> size = end(why);
    std::string out;
    if (!size) {
        return out;
    }
    out.resize(*size);
    size_t done = 0;
    while (done < out.size()) {
        const size_t got = read(done, out.data() + done, out.size() - done);
        // A read that stops short makes the whole result empty, never a partial transcript.
        if (got == 0) {
            return "";
        }
        done += got;
    }
    return out;
}

} // namespace tarn_host
