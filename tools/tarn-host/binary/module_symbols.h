// A module file's symbols as the binary readers give them (elf_symbols.h, pe_file.h): each
// exported symbol's name and what it is, the imported symbols and the libraries named, or why
// the file could not be read. A plain value; readModuleSymbols reads a file with the reader of
// its kind (file_kind.h).
#ifndef TARN_HOST_BINARY_MODULE_SYMBOLS_H
#define TARN_HOST_BINARY_MODULE_SYMBOLS_H

#include <string>
#include <vector>

namespace tarn_host {

struct ExportedSymbol {
    std::string name;
    // "function", "object", "thread-local", "indirect function", "forwarder to DLL.NAME" (a
    // DLL's export that names another DLL's) or "other"
    std::string type;
};

struct ModuleSymbols {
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

// The symbols of the module file at path, read as its loader finds them by the reader of the
// file's kind (ELF shared objects, Windows DLLs; the Windows build reads no ELF file, whose
// reader needs the C library's <elf.h>). A damaged or foreign file gives an error, never a
// crash.
ModuleSymbols readModuleSymbols(const std::string& path);

} // namespace tarn_host

#endif
