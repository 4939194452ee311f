#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "coverage/coverage_file.h"

namespace tarn_host {

// O_APPEND moves to the end and writes as one step: writes of other processes land before or
// after this one, never inside it.
bool appendLine(const std::string& path, const std::string& line, std::string& why) {
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    ssize_t written = -1;
    do {
        written = write(fd, line.data(), line.size());
    } while (written < 0 && errno == EINTR);
    const int writeError = errno;
    const bool closed = close(fd) == 0;
    if (written < 0) {
        why = std::strerror(writeError);
        return false;
    }
    if (static_cast<size_t>(written) != line.size()) {
        why = "only " + std::to_string(written) + " of " + std::to_string(line.size()) +
              " bytes could be written (the file system is full?)";
        return false;
    }
    if (!closed) {
        why = std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace tarn_host
