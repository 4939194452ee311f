// The kind of a module file, told by its first bytes, so that the loader and the export reader
// made for that kind of file can be picked (script_module.h picks the loader;
// check/module_exports.h picks binary/elf_exports.h or binary/pe_file.h), and the
// checks made on the file before any loader touches it: a loader handed a pipe blocks, one
// handed a file cut short faults when it reads past the end of the mapping, and one handed a
// module of another machine says only that it cannot open it.
#ifndef TARN_HOST_MODULE_MODULE_FILE_H
#define TARN_HOST_MODULE_MODULE_FILE_H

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

// The name of an ELF machine code as a person knows it: "x86-64", "aarch64", "machine 1234".
std::string elfMachineName(uint16_t machine);

// What is wrong with the ELF file whose bytes are read through readAt (offset, length, into;
// false when the file has no such bytes) and whose size is size, for a module this build loads:
// another machine or word size (named), or headers and segments that reach past the end of the
// file. Empty when nothing is.
using ReadAt = bool (*)(void* file, uint64_t offset, size_t length, unsigned char* into);
std::string elfFileProblem(void* file, ReadAt readAt, uint64_t size);

// The same for a PE file: a section table or section data that reach past the end of the file.
std::string peFileProblem(void* file, ReadAt readAt, uint64_t size);

// Why the file at path cannot be a module of this build, as the one line the tools print,
// "cannot load module 'PATH': CAUSE" (the path escaped): no such file, a folder, a FIFO, a device
// or another file that is not a regular file, a file cut short, a module built for another
// machine. Empty when the file may be handed to the loader. Nothing is opened but a regular file.
std::string moduleFileError(const std::string& path);

} // namespace tarn_host

#endif
