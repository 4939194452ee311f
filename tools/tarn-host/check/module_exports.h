// The symbols a script module exports, read from the module file as its loader finds them, by
// the reader for the file's kind (binary/elf_exports.h reads ELF shared objects,
// binary/pe_file.h Windows DLLs). A damaged or foreign file gives an error, never a crash.
#ifndef TARN_HOST_CHECK_MODULE_EXPORTS_H
#define TARN_HOST_CHECK_MODULE_EXPORTS_H

#include <string>

#include "binary/exported_symbols.h"

namespace tarn_host {

ModuleExports readModuleExports(const std::string& path);

} // namespace tarn_host

#endif
