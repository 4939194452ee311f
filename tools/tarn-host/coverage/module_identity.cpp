/*
 * Identifies a module file by reading it once. A status check first gives a reason for folders,
 * missing files and other non-regular files. The bytes are then hashed with 64-bit FNV-1a while
 * their count becomes the size. The name, the absolute path, the size and the hex hash form the
 * identity.
 */
#include "coverage/module_identity.h"

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/files.h"
#include "common/text_util.h"

namespace tarn_host {

namespace {

constexpr uint64_t FNV_OFFSET = 14695981039346656037ull;
constexpr uint64_t FNV_PRIME = 1099511628211ull;

std::string fileName(const std::string& path) {
#ifdef _WIN32
    // On Windows both separators end a directory part; elsewhere only '/' does.
    const size_t slash = path.find_last_of("/\\");
#else
    const size_t slash = path.find_last_of('/');
#endif
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string hex(uint64_t value) {
    char text[17];
    // Sixteen zero-padded hex digits plus the terminator fill the 17 bytes.
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

} // namespace

std::string ModuleIdentity::describe() const {
    return escapeText(file) + " (" + std::to_string(size) + " bytes, hash " + hash + ")";
}

std::optional<ModuleIdentity> identifyModule(const std::string& path, std::string& why) {
    std::error_code code;
    // The error_code overload keeps a failing status call from throwing, so the returned status
    // alone decides the reason.
    const std::filesystem::file_status status = std::filesystem::status(path, code);
    if (!std::filesystem::is_regular_file(status)) {
        why = !std::filesystem::exists(status)        ? "no such file"
              : std::filesystem::is_directory(status) ? "it is a folder"
                                                      : "it is no regular file";
        return std::nullopt;
    }
    // fclose closes the file on every return path.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                         std::fclose);
    if (!file) {
        why = std::strerror(errno);
        return std::nullopt;
    }
    ModuleIdentity identity;
    identity.file = fileName(path);
    identity.path = absolutePath(path);
    uint64_t hash = FNV_OFFSET;
    unsigned char buffer[64 * 1024];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        for (size_t i = 0; i < n; ++i) {
            // FNV-1a: each byte is xored in before the multiply.
            hash = (hash ^ buffer[i]) * FNV_PRIME;
        }
        identity.size += n;
    }
    // fread returns 0 both at end of file and on error, so ferror tells the two apart.
    if (std::ferror(file.get())) {
        why = "it cannot be read";
        return std::nullopt;
    }
    identity.hash = hex(hash);
    return identity;
}

} // namespace tarn_host
