// ModuleIdentity: which module file a panel coverage is of, so that the runs of one module add
// up and a run of another is refused: the file's name, its size and a hash of its bytes (64-bit
// FNV-1a: it tells builds apart, it is no protection against a forged file), and the path it was
// read from, for the reader. Two identities are of the same module when name, size and hash
// agree, wherever the file lay: a build copied elsewhere is the same module, a rebuild is not.
// Plain data.
#ifndef TARN_HOST_COVERAGE_MODULE_IDENTITY_H
#define TARN_HOST_COVERAGE_MODULE_IDENTITY_H

#include <cstdint>
#include <optional>
#include <string>

namespace tarn_host {

struct ModuleIdentity {
    std::string file; // "kovalin.so"
    std::string path; // as absolute as it could be made
    uint64_t size = 0;
    std::string hash; // 16 lower-case hex digits

    bool sameModule(const ModuleIdentity& other) const {
        return file == other.file && size == other.size && hash == other.hash;
    }
    // "kovalin.so (83216 bytes, hash 0123456789abcdef)", escaped for a line.
    std::string describe() const;
};

// The identity of the module file at path; nullopt, with why set to one line ("No such file or
// directory"), when it cannot be read.
std::optional<ModuleIdentity> identifyModule(const std::string& path, std::string& why);

} // namespace tarn_host

#endif
