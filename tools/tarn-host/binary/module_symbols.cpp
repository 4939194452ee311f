#include "binary/module_symbols.h"

#include <cstdint>
#include <fstream>

#if !defined(_WIN32)
#include "binary/elf_symbols.h"
#endif
#include "binary/pe_file.h"
#include "binary/file_kind.h"

namespace tarn_host {

namespace {

constexpr uint64_t LARGEST_MODULE = uint64_t(1) << 30;

struct Reader {
    ModuleFileKind kind;
    ModuleSymbols (*read)(std::string bytes);
};

// The readers, by the kind of file each one reads. A file of a kind that none of them
// reads goes to the first, the reader of the platform's own modules, which says what the file
// is not. The Windows build reads no ELF files (their reader needs the C library's <elf.h>).
const Reader READERS[] = {
#if !defined(_WIN32)
    {ModuleFileKind::Elf, readElfSymbols},
#endif
    {ModuleFileKind::Pe, readPeSymbols},
};

} // namespace

ModuleSymbols readModuleSymbols(const std::string& path) {
    ModuleSymbols result;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        result.error = "cannot open '" + path + "'";
        return result;
    }
    file.seekg(0, std::ios::end);
    std::streamoff size = file.tellg();
    if (size < 0 || static_cast<uint64_t>(size) > LARGEST_MODULE) {
        result.error = "cannot read '" + path + "' (too large or not a file)";
        return result;
    }
    file.seekg(0);
    std::string bytes(static_cast<size_t>(size), '\0');
    if (!file.read(bytes.data(), size)) {
        result.error = "cannot read '" + path + "'";
        return result;
    }
    const ModuleFileKind kind = moduleFileKind(bytes);
    for (const Reader& reader : READERS) {
        if (reader.kind == kind) {
            return reader.read(std::move(bytes));
        }
    }
    return READERS[0].read(std::move(bytes));
}

} // namespace tarn_host
