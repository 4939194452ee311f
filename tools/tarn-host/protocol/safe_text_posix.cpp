#include "protocol/safe_text.h"

#include <pthread.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace tarn_host {

namespace {

size_t pageSize() {
    static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

// This process's id, asked for once per process (a child forked later asks again), since a
// long run reads millions of texts through it.
pid_t selfId() {
    static pid_t self = [] {
        pthread_atfork(nullptr, nullptr, [] { self = getpid(); });
        return getpid();
    }();
    return self;
}

// Copies want bytes at address into chunk through a pipe of this process: the write fails
// with EFAULT when any of them is unreadable. For where process_vm_readv is missing (ENOSYS),
// as under qemu-user; a process forked later makes a pipe of its own, so that a child the
// module forked never reads what another process wrote.
ssize_t readThroughPipe(uintptr_t address, char* chunk, size_t want) {
    static int ends[2] = {-1, -1};
    static pid_t owner = 0;
    if (owner != selfId()) {
        if (ends[0] >= 0) {
            close(ends[0]);
            close(ends[1]);
        }
        if (pipe(ends) != 0) {
            ends[0] = ends[1] = -1;
            return -1;
        }
        owner = selfId();
    }
    ssize_t written = write(ends[1], reinterpret_cast<const void*>(address), want);
    if (written <= 0) {
        return -1;
    }
    size_t got = 0;
    while (got < static_cast<size_t>(written)) {
        ssize_t n = read(ends[0], chunk + got, static_cast<size_t>(written) - got);
        if (n <= 0) {
            return -1;
        }
        got += static_cast<size_t>(n);
    }
    return written;
}

} // namespace

std::optional<size_t> safeTextLength(const void* pointer, size_t limit) {
    if (pointer == nullptr) {
        return std::nullopt;
    }
    const pid_t self = selfId();
    uintptr_t address = reinterpret_cast<uintptr_t>(pointer);
    size_t length = 0;
    char chunk[4096];
    while (length <= limit) {
        // Read up to the end of the page, so that a readable text ending just before an
        // unreadable page is read whole.
        size_t toPageEnd = pageSize() - (address % pageSize());
        size_t want = toPageEnd < sizeof chunk ? toPageEnd : sizeof chunk;
        struct iovec local = {chunk, want};
        struct iovec remote = {reinterpret_cast<void*>(address), want};
        static bool noProcessRead = false;
        ssize_t got = -1;
        if (!noProcessRead) {
            got = process_vm_readv(self, &local, 1, &remote, 1, 0);
            noProcessRead = got < 0 && errno == ENOSYS;
        }
        if (noProcessRead) {
            got = readThroughPipe(address, chunk, want);
        }
        if (got <= 0) {
            return std::nullopt;
        }
        const void* nul = std::memchr(chunk, 0, static_cast<size_t>(got));
        if (nul != nullptr) {
            length += static_cast<size_t>(static_cast<const char*>(nul) - chunk);
            return length <= limit ? std::optional<size_t>(length) : std::nullopt;
        }
        length += static_cast<size_t>(got);
        address += static_cast<size_t>(got);
    }
    return std::nullopt;
}

} // namespace tarn_host
