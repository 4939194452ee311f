// The kind of a module file, told by its first bytes, so that the loader and the export reader
// made for that kind of file can be picked (script_module.h, check/module_exports.h).
#ifndef TARN_HOST_COMMON_MODULE_FILE_H
#define TARN_HOST_COMMON_MODULE_FILE_H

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

// The kind of the file at path; Other when it cannot be read.
ModuleFileKind moduleFileKindOf(const std::string& path);

} // namespace tarn_host

#endif
