// The PE file header of a Windows module: which machine it was built for and whether it is a
// DLL, read from the file's first bytes (the DOS header's offset of the "PE\0\0" signature, then
// the COFF file header behind it). Both the Windows loader (to refuse a DLL of the other machine
// before LoadLibrary does, with a clearer message) and the Linux hand-over to Wine (to pick the
// Windows build of tarn-host for that machine) read it. Plain C++, no Windows header.
#ifndef TARN_HOST_COMMON_PE_HEADER_H
#define TARN_HOST_COMMON_PE_HEADER_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

} // namespace tarn_host

#endif
