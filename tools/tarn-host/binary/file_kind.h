// A module file as bytes, before any loader touches it: its kind, told by its first bytes, so
// that the loader and the reader made for that kind of file can be picked
// (module/script_module.h picks the loader, module_symbols.h the reader); and what the checks
// of a file's headers (elf_file.h, pe_file.h) share: reading a file at an offset without
// loading it whole, and the bounds of what it holds.
#ifndef TARN_HOST_BINARY_FILE_KIND_H
#define TARN_HOST_BINARY_FILE_KIND_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarn_host {

enum class ModuleFileKind {
    Elf,   // "\x7f" "ELF": an ELF shared object (Linux)
    Pe,    // "MZ": a PE file, such as a Windows DLL
    Other, // anything else, or a file too short to tell
};

// The kind of a file whose first bytes are head (four bytes tell every kind).
ModuleFileKind moduleFileKind(std::string_view head);

// The kind of the file at path; Other when it cannot be read or is no regular file (it is
// never opened then, so that a FIFO does not block).
ModuleFileKind moduleFileKindOf(const std::string& path);

// Reads length bytes at offset of file into into; false when the file has no such bytes.
using ReadAt = bool (*)(void* file, uint64_t offset, size_t length, unsigned char* into);

// Whether offset + count * each bytes lie within size, without overflowing.
bool fitsWithin(uint64_t offset, uint64_t count, uint64_t each, uint64_t size);

// What a header check says of a file of size bytes whose part what ("its segments reach")
// does not fit: "the file is cut short (SIZE bytes): WHAT past its end".
std::string cutShort(uint64_t size, const std::string& what);

} // namespace tarn_host

#endif
