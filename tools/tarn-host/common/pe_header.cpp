#include "common/pe_header.h"

#include <fstream>
#include <iterator>

namespace tarn_host {

namespace {

// The DOS header is 64 bytes; its last field (e_lfanew, at 0x3c) is the file offset of the PE
// signature, which the 20-byte COFF file header follows: Machine at 0, Characteristics at 18.
constexpr size_t DOS_HEADER_SIZE = 64;
constexpr size_t SIGNATURE_OFFSET_FIELD = 0x3c;
constexpr size_t SIGNATURE_SIZE = 4;
constexpr size_t COFF_HEADER_SIZE = 20;
constexpr size_t COFF_MACHINE = 0;
constexpr size_t COFF_CHARACTERISTICS = 18;
constexpr uint16_t MACHINE_I386 = 0x014c;
constexpr uint16_t MACHINE_AMD64 = 0x8664;
constexpr uint16_t FILE_DLL = 0x2000;
// A signature offset beyond this is no header the Windows loader would accept either.
constexpr uint32_t MAX_SIGNATURE_OFFSET = 1u << 20;

uint16_t little16(std::string_view bytes, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                                 static_cast<uint8_t>(bytes[at + 1]) << 8);
}

uint32_t little32(std::string_view bytes, size_t at) {
    return static_cast<uint32_t>(little16(bytes, at)) |
           static_cast<uint32_t>(little16(bytes, at + 2)) << 16;
}

std::string hex(uint32_t value) {
    static const char DIGITS[] = "0123456789abcdef";
    std::string text;
    do {
        text.insert(text.begin(), DIGITS[value & 0xf]);
        value >>= 4;
    } while (value != 0);
    return "0x" + text;
}

// The offset of the PE signature, when the DOS header holds one that can be believed.
std::optional<uint32_t> signatureOffset(std::string_view bytes, std::string& why) {
    if (bytes.size() < 2 || bytes.substr(0, 2) != "MZ") {
        why = "it does not begin with \"MZ\"";
        return std::nullopt;
    }
    if (bytes.size() < DOS_HEADER_SIZE) {
        why = "it is too short for a DOS header (" + std::to_string(bytes.size()) + " bytes)";
        return std::nullopt;
    }
    const uint32_t offset = little32(bytes, SIGNATURE_OFFSET_FIELD);
    if (offset < DOS_HEADER_SIZE || offset > MAX_SIGNATURE_OFFSET) {
        why = "its DOS header points at no PE header (offset " + hex(offset) + ")";
        return std::nullopt;
    }
    return offset;
}

} // namespace

std::string machineName(const PeHeader& header) {
    switch (header.machine) {
    case PeMachine::X86:
        return "x86";
    case PeMachine::X64:
        return "x64";
    case PeMachine::Other:
        break;
    }
    return "machine " + hex(header.machineCode);
}

std::optional<PeHeader> readPeHeader(std::string_view bytes, std::string& why) {
    const std::optional<uint32_t> offset = signatureOffset(bytes, why);
    if (!offset) {
        return std::nullopt;
    }
    if (bytes.size() < *offset + SIGNATURE_SIZE ||
        bytes.substr(*offset, SIGNATURE_SIZE) != std::string_view("PE\0\0", SIGNATURE_SIZE)) {
        why = "there is no PE signature at offset " + hex(*offset);
        return std::nullopt;
    }
    const size_t coff = *offset + SIGNATURE_SIZE;
    if (bytes.size() < coff + COFF_HEADER_SIZE) {
        why = "its PE header is cut short at byte " + std::to_string(bytes.size());
        return std::nullopt;
    }
    PeHeader header;
    header.machineCode = little16(bytes, coff + COFF_MACHINE);
    header.machine = header.machineCode == MACHINE_I386    ? PeMachine::X86
                     : header.machineCode == MACHINE_AMD64 ? PeMachine::X64
                                                           : PeMachine::Other;
    header.dll = (little16(bytes, coff + COFF_CHARACTERISTICS) & FILE_DLL) != 0;
    return header;
}

std::optional<PeHeader> readPeHeaderOf(const std::string& path, std::string& why) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        why = "it cannot be read";
        return std::nullopt;
    }
    std::string bytes(DOS_HEADER_SIZE, '\0');
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(file.gcount()));
    const std::optional<uint32_t> offset = signatureOffset(bytes, why);
    if (!offset) {
        return std::nullopt;
    }
    // The rest of the way to the end of the COFF header (less when the file ends first).
    std::string rest(*offset + SIGNATURE_SIZE + COFF_HEADER_SIZE - bytes.size(), '\0');
    file.read(rest.data(), static_cast<std::streamsize>(rest.size()));
    bytes.append(rest.data(), static_cast<size_t>(file.gcount()));
    return readPeHeader(bytes, why);
}

} // namespace tarn_host
