// A module file's exports and imports as the binary readers give them (elf_exports.h,
// pe_file.h): each exported symbol's name and what it is, the imported symbols and the libraries
// named, or why the file could not be read. A plain value.
#ifndef TARN_HOST_BINARY_EXPORTED_SYMBOLS_H
#define TARN_HOST_BINARY_EXPORTED_SYMBOLS_H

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

} // namespace tarn_host

#endif
