// The one reader of the PE format (Windows modules), plain C++, no Windows header:
//
// - The file header: which machine a module was built for and whether it is a DLL, read from
//   the file's first bytes (the DOS header's offset of the "PE\0\0" signature, then the COFF
//   file header behind it). The Windows loader (to refuse a DLL of the other machine before
//   LoadLibrary does, with a clearer message) and the Linux hand-over to Wine (to pick the
//   Windows build of tarn-host for that machine) read it.
// - The exports, read on from that header as the Windows loader finds them: the optional
//   header's data directory, the section table that maps its relative addresses to the file,
//   the export directory with its address, name and ordinal tables. An export is an entry of the
//   export address table with a non-zero address: by its name when the name table names it,
//   else as "#ORDINAL". Its type is "function" when its address lies in a section that holds
//   code or may be executed, "object" otherwise, and "forwarder to X" when the entry forwards
//   the name to another DLL's export X. PE32 (x86) and PE32+ (x64) files are read.
// - The imports: each DLL the import directory names and each function imported from it, by
//   name or by ordinal; read from a file, or from an image that the loader has mapped in this
//   process (the slots of its import address table, where the functions bound are).
// - The check of a file before a loader touches it: a section table or section data that reach
//   past the end of the file.
//
// Every offset and count is checked against the bytes, so a damaged file gives an error, never
// a crash.
#ifndef TARN_HOST_BINARY_PE_FILE_H
#define TARN_HOST_BINARY_PE_FILE_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "binary/file_kind.h"
#include "binary/module_symbols.h"

namespace tarn_host {

enum class PeMachine {
    X86,   // IMAGE_FILE_MACHINE_I386, 0x014c
    X64,   // IMAGE_FILE_MACHINE_AMD64, 0x8664
    Other, // any other machine (ARM64, ARM, ...): tarn-host has no build for it
};

struct PeHeader {
    PeMachine machine = PeMachine::Other;
    uint16_t machineCode = 0; // the COFF header's Machine field as it stands
    bool dll = false;         // IMAGE_FILE_DLL is set in Characteristics
    // Where the rest of the file is read from: the COFF file header's offset, its count of
    // sections and the size of the optional header that follows it.
    uint32_t coffAt = 0;
    uint16_t sectionCount = 0;
    uint16_t optionalHeaderSize = 0;
};

// "x86", "x64", or for another machine its code ("machine 0xaa64").
std::string machineName(const PeHeader& header);

// The header from the first bytes of a file (at least up to the end of the COFF file header).
// Null, with why set to one phrase, when the bytes hold no PE header: too short for a DOS
// header, no "MZ", a signature offset beyond the bytes, no "PE\0\0" there, or a COFF header cut
// short.
std::optional<PeHeader> readPeHeader(std::string_view bytes, std::string& why);

// The same for the file at path, reading only as far as the header; why also says when the
// file cannot be read.
std::optional<PeHeader> readPeHeaderOf(const std::string& path, std::string& why);

// The exports and imports of the PE file whose bytes are given; an error for anything else.
ModuleSymbols readPeSymbols(std::string bytes);

// What is wrong with the PE file read through readAt, whose size is size, for a loader: a
// section table or section data that reach past the end of the file. Empty when nothing is.
std::string peFileProblem(void* file, ReadAt readAt, uint64_t size);

// A function a mapped image imports by name, and its slot in the import address table.
struct PeImportSlot {
    std::string dll;      // as the image names it: "KERNEL32.dll"
    std::string function; // "HeapAlloc"
    uint32_t slotAddress; // the slot's address relative to the image's start
};

// The size of the image (SizeOfImage) whose headers begin headers, as the loader maps it; 0
// when they are no PE headers. headers may end anywhere after the optional header's first
// 64 bytes.
uint32_t mappedImageSize(std::string_view headers);

// The imports by name of a PE image laid out as the loader maps it (each relative address an
// offset into image), in the order of its import directory; imports by ordinal are left out.
// Empty, with error set, when the image's headers or import directory do not hold.
std::vector<PeImportSlot> readMappedImports(std::string_view image, std::string& error);

} // namespace tarn_host

#endif
