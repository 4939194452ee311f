// Reading serve's transcript while its host's thread appends to it.
#include "session/transcript_writer.h"

#include <unistd.h>

#include <cerrno>

namespace tarn_host {

size_t TranscriptWriter::read(uint64_t offset, char* data, size_t size) const {
    if (stream() == nullptr) {
        return 0;
    }
    // pread leaves the file's position, where the host appends, as it is.
    for (;;) {
        const ssize_t got = pread(fileno(stream()), data, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        return got < 0 ? 0 : static_cast<size_t>(got);
    }
}

std::string TranscriptWriter::text() {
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
        if (got == 0) {
            return "";
        }
        done += got;
    }
    return out;
}

} // namespace tarn_host
