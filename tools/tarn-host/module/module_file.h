// The checks made on a module file before any loader touches it: a loader handed a pipe blocks,
// one handed a file cut short faults when it reads past the end of the mapping, and one handed a
// module of another machine says only that it cannot open it. The file's kind and the checks of
// its headers are binary/'s (file_kind.h, elf_file.h, pe_file.h); this is where they meet the
// file system and the line the tools print.
#ifndef TARN_HOST_MODULE_MODULE_FILE_H
#define TARN_HOST_MODULE_MODULE_FILE_H

#include <string>

#include "binary/file_kind.h"

namespace tarn_host {

// Why the file at path cannot be a module of this build, as the one line the tools print,
// "cannot load module 'PATH': CAUSE" (the path escaped): no such file, a folder, a FIFO, a device
// or another file that is not a regular file, a file cut short, a module built for another
// machine. Empty when the file may be handed to the loader. Nothing is opened but a regular file.
std::string moduleFileError(const std::string& path);

} // namespace tarn_host

#endif
