// The check of an ELF file's headers before a loader touches it, without the C library's
// <elf.h> (the Windows build, which hands no ELF file to a loader, names them too): a module of
// another machine or word size is named as such, where the loader says only that it cannot
// open it, and headers or segments that reach past the end of the file are found before the
// loader faults reading past the end of its mapping.
#ifndef TARN_HOST_BINARY_ELF_FILE_H
#define TARN_HOST_BINARY_ELF_FILE_H

#include <cstdint>
#include <string>

#include "binary/file_kind.h"

namespace tarn_host {

// The name of an ELF machine code as a person knows it: "x86-64", "aarch64", "machine 1234".
std::string elfMachineName(uint16_t machine);

// What is wrong with the ELF file read through readAt, whose size is size, for a module this
// build loads: another machine or word size (named), or headers and segments that reach past
// the end of the file. Empty when nothing is.
std::string elfFileProblem(void* file, ReadAt readAt, uint64_t size);

} // namespace tarn_host

#endif
