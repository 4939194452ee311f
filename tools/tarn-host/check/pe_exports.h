// The exports of a PE file (a Windows DLL), read from its export directory as the Windows
// loader finds it: the optional header's data directory, the section table that maps its
// relative addresses to the file, the export directory with its address, name and ordinal
// tables.
//
// An export is an entry of the export address table with a non-zero address: by its name when
// the name table names it, else as "#ORDINAL". Its type is "function" when its address lies in
// a section that holds code or may be executed, "object" otherwise, and "forwarder to X" when
// the entry forwards the name to another DLL's export X. PE32 (x86) and PE32+ (x64) files are
// read; every offset and count is checked against the file, so a damaged file gives an error,
// never a crash.
#ifndef TARN_HOST_CHECK_PE_EXPORTS_H
#define TARN_HOST_CHECK_PE_EXPORTS_H

#include <string>

#include "check/module_exports.h"

namespace tarn_host {

// The exports of the PE file whose bytes are given; an error for anything else.
ModuleExports readPeExports(std::string bytes);

} // namespace tarn_host

#endif
