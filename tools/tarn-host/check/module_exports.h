// The symbols a script module exports, read from the module file as its loader finds them, by
// the reader for the file's kind (elf_exports.h reads ELF shared objects, pe_exports.h Windows
// DLLs). A damaged or foreign file gives an error, never a crash.
#ifndef TARN_HOST_CHECK_MODULE_EXPORTS_H
#define TARN_HOST_CHECK_MODULE_EXPORTS_H

#include <string>
#include <vector>

namespace tarn_host {

struct ExportedSymbol {
    std::string name;
    // "function", "object", "thread-local", "indirect function", "forwarder to DLL.NAME" (a
    // DLL's export that names another DLL's) or "other"
    std::string type;
};

struct ModuleExports {
    std::string error; // empty when the table was read
    std::vector<ExportedSymbol> symbols;
    // What the module needs from elsewhere, as its loader binds it: the symbols it imports
    // (an ELF file's undefined dynamic symbols; "DLL!NAME" for a DLL's) and the libraries it
    // names (DT_NEEDED; a DLL's import DLLs). importsRead is false when the reader of the
    // file's kind does not read them.
    bool importsRead = false;
    std::vector<std::string> imports;
    std::vector<std::string> libraries;
};

ModuleExports readModuleExports(const std::string& path);

} // namespace tarn_host

#endif
