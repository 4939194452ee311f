// The exports and imports of an ELF shared object, read from its dynamic symbol table as the
// dynamic loader finds it (program headers, dynamic section, hash table), so that a file without
// section headers, or with section headers that say otherwise, is read for what it loads as.
//
// An export is a symbol of the dynamic symbol table that is defined in the file (not undefined)
// and visible to others (global or weak binding, default or protected visibility). Version
// node names, which a version script with a named node adds as absolute symbols, are names of
// versions, not exports, and are left out. 32- and 64-bit files of the machine's byte order are
// read; every offset is checked against the file, so a damaged file gives an error, never a
// crash.
#ifndef TARN_HOST_BINARY_ELF_SYMBOLS_H
#define TARN_HOST_BINARY_ELF_SYMBOLS_H

#include <string>

#include "binary/module_symbols.h"

namespace tarn_host {

// The exports and imports of the ELF file whose bytes are given; an error for anything else.
ModuleSymbols readElfSymbols(std::string bytes);

} // namespace tarn_host

#endif
