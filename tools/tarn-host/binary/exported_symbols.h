// A module file's exports as the binary readers give them (elf_exports.h, pe_file.h): each
// symbol's name and what it is, or why the file could not be read. A plain value.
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
};

} // namespace tarn_host

#endif
