// POSIX side of the capture module's platform layer (tarn_capture_platform.h), on libc.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include "tarn_capture_platform.h"

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "tarn_platform.h"

namespace {

void copyText(char* out, size_t capacity, const char* text) {
    if (capacity == 0) {
        return;
    }
    size_t length = text == nullptr ? 0 : strlen(text);
    if (length >= capacity) {
        length = capacity - 1;
    }
    memcpy(out, text, length);
    out[length] = '\0';
}

bool joinPath(char* out, size_t capacity, const char* folder, const char* name) {
    const size_t a = strlen(folder);
    const size_t b = strlen(name);
    if (a + 1 + b + 1 > capacity) {
        return false;
    }
    memcpy(out, folder, a);
    out[a] = '/';
    memcpy(out + a + 1, name, b + 1);
    return true;
}

} // namespace

bool tarn_capture_own_path(char* out, size_t capacity) {
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&tarn_capture_own_path), &info) == 0 ||
        info.dli_fname == nullptr || strlen(info.dli_fname) + 1 > capacity) {
        return false;
    }
    copyText(out, capacity, info.dli_fname);
    return true;
}

void* tarn_capture_load_module(const char* path, char* message, size_t capacity) {
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        copyText(message, capacity, dlerror());
    }
    return module;
}

void* tarn_capture_find_factory(void* module) {
    return dlsym(module, "load_tarn_client_script");
}

bool tarn_capture_read_small_file(const char* path, char* out, size_t capacity, size_t* length) {
    const int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return false;
    }
    size_t got = 0;
    while (got < capacity) {
        const ssize_t n = read(file, out + got, capacity - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            close(file);
            *length = got;
            return n == 0;
        }
        got += static_cast<size_t>(n);
    }
    close(file);
    *length = got;
    return true;
}

bool tarn_capture_make_folder(const char* path, uint32_t* error) {
    char partial[TARN_CAPTURE_PATH_MAX];
    const size_t length = strlen(path);
    if (length + 1 > sizeof partial) {
        *error = ENAMETOOLONG;
        return false;
    }
    memcpy(partial, path, length + 1);
    for (size_t i = 1; i <= length; ++i) {
        if (partial[i] != '/' && partial[i] != '\0') {
            continue;
        }
        const char kept = partial[i];
        partial[i] = '\0';
        if (mkdir(partial, 0700) != 0 && errno != EEXIST) {
            *error = static_cast<uint32_t>(errno);
            return false;
        }
        partial[i] = kept;
    }
    struct stat status;
    if (stat(path, &status) != 0 || !S_ISDIR(status.st_mode)) {
        *error = ENOTDIR;
        return false;
    }
    return true;
}

bool tarn_capture_fallback_folder(char* out, size_t capacity) {
    const char* state = getenv("XDG_STATE_HOME");
    const char* home = getenv("HOME");
    char base[TARN_CAPTURE_PATH_MAX];
    if (state != nullptr && state[0] == '/') {
        copyText(base, sizeof base, state);
    } else if (home != nullptr && home[0] == '/' && strlen(home) + 16 < sizeof base) {
        copyText(base, sizeof base, home);
        strcat(base, "/.local/state");
    } else {
        // No home: a folder of the user's own under /tmp, made with mode 0700.
        char name[64] = "/tmp/tarn-capture-";
        unsigned uid = static_cast<unsigned>(getuid());
        char digits[16];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + uid % 10);
            uid /= 10;
        } while (uid != 0);
        size_t at = strlen(name);
        while (n > 0) {
            name[at++] = digits[--n];
        }
        name[at] = '\0';
        copyText(out, capacity, name);
        return strlen(name) + 1 <= capacity;
    }
    return joinPath(out, capacity, base, "tarn-capture");
}

namespace {

// Makes every page of a mapping writable now, so that the stores of the crossings take no page
// fault: one call where the kernel has it (5.14 and later), else a touch of each page, its first
// byte read and written back (a fault each, all of them here rather than inside crossings).
void makeWritable(unsigned char* base, size_t size) {
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif
    if (madvise(base, size, MADV_POPULATE_WRITE) == 0) {
        return;
    }
    volatile unsigned char* page = base;
    const size_t step = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    for (size_t at = 0; at < size; at += step) {
        page[at] = page[at];
    }
}

// Maps the open file (of size bytes) for writing and closes it; on failure removes path.
bool mapFile(int file, const char* path, size_t size, tarn_capture_mapping* out, uint32_t* error) {
    void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
    const int mapError = errno;
    close(file);
    if (base == MAP_FAILED) {
        *error = static_cast<uint32_t>(mapError);
        unlink(path);
        return false;
    }
    makeWritable(static_cast<unsigned char*>(base), size);
    out->base = static_cast<unsigned char*>(base);
    out->size = size;
    out->handle = 0;
    return true;
}

} // namespace

bool tarn_capture_map_new_file(const char* path, size_t size, tarn_capture_mapping* out,
                               uint32_t* error) {
    const int file = open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (file < 0) {
        *error = static_cast<uint32_t>(errno);
        return false;
    }
    // Space taken now, by writing the file's zeros: writing into a mapped file whose blocks
    // the disk cannot give would end the host with SIGBUS, so a full disk must fail here. The
    // zeros written (rather than space reserved with fallocate, whose unwritten blocks cost the
    // kernel twice as much to make writable) are in the page cache when the file is mapped.
    static const char zeros[262144] = {};
    for (size_t written = 0; written < size;) {
        const size_t chunk = size - written < sizeof zeros ? size - written : sizeof zeros;
        const ssize_t n = write(file, zeros, chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            *error = static_cast<uint32_t>(n < 0 ? errno : ENOSPC);
            close(file);
            unlink(path);
            return false;
        }
        written += static_cast<size_t>(n);
    }
    return mapFile(file, path, size, out, error);
}

bool tarn_capture_map_old_file(const char* old_path, const char* path, size_t size,
                               tarn_capture_mapping* out, uint32_t* error) {
    const int file = open(old_path, O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (file < 0) {
        *error = static_cast<uint32_t>(errno);
        unlink(old_path);
        return false;
    }
    struct stat status;
    static const uint32_t cleared = 0;
    if (fstat(file, &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<uint64_t>(status.st_size) != size ||
        pwrite(file, &cleared, sizeof cleared, 0) != static_cast<ssize_t>(sizeof cleared) ||
        rename(old_path, path) != 0) {
        *error = static_cast<uint32_t>(errno);
        close(file);
        unlink(old_path);
        return false;
    }
    return mapFile(file, path, size, out, error);
}

void tarn_capture_unmap(tarn_capture_mapping* mapping) {
    if (mapping->base != nullptr) {
        munmap(mapping->base, mapping->size);
    }
    mapping->base = nullptr;
    mapping->size = 0;
}

bool tarn_capture_list_files(const char* folder, const char* prefix, const char* suffix,
                             tarn_capture_file_found found, void* context) {
    DIR* directory = opendir(folder);
    if (directory == nullptr) {
        return false;
    }
    const size_t prefixLength = strlen(prefix);
    const size_t suffixLength = strlen(suffix);
    while (const dirent* entry = readdir(directory)) {
        const size_t length = strlen(entry->d_name);
        if (length < prefixLength + suffixLength ||
            memcmp(entry->d_name, prefix, prefixLength) != 0 ||
            memcmp(entry->d_name + length - suffixLength, suffix, suffixLength) != 0) {
            continue;
        }
        struct stat status;
        if (fstatat(dirfd(directory), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(status.st_mode)) {
            continue;
        }
        if (!found(context, entry->d_name, static_cast<uint64_t>(status.st_size))) {
            break;
        }
    }
    closedir(directory);
    return true;
}

bool tarn_capture_remove_file(const char* path, uint32_t* error) {
    if (unlink(path) != 0) {
        *error = static_cast<uint32_t>(errno);
        return false;
    }
    return true;
}

void tarn_capture_error_text(uint32_t error, char* out, size_t capacity) {
    char buffer[256];
    // The GNU strerror_r returns the text, which may or may not be the buffer.
    copyText(out, capacity, strerror_r(static_cast<int>(error), buffer, sizeof buffer));
}

char tarn_capture_separator() {
    return '/';
}

uint32_t tarn_capture_process_id() {
    return static_cast<uint32_t>(getpid());
}

uint8_t tarn_capture_platform() {
    return 1;
}

uintptr_t tarn_capture_thread_key() {
    return static_cast<uintptr_t>(pthread_self());
}

uint32_t tarn_capture_thread_number() {
    return static_cast<uint32_t>(syscall(SYS_gettid));
}

void tarn_capture_clock(uint64_t* value, uint64_t* per_second) {
    *value = tarn_capture_clock_ticks();
    *per_second = 1000000000u;
}

uint64_t tarn_capture_clock_ticks() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

uint64_t tarn_capture_wall_seconds() {
    return static_cast<uint64_t>(time(nullptr));
}

void tarn_capture_yield() {
    sched_yield();
}

// The library's destructor runs when the host unloads the module or the process exits
// normally; a kill or a crash runs nothing, and the capture then reads as not closed.
__attribute__((destructor)) static void tarn_capture_unloaded() {
    tarn_capture_unloading(false);
}
