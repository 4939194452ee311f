#include "module/module_file.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "common/text_util.h"

namespace tarn_host {

namespace {

// The ELF machine codes tarn-host may meet, by name; any other is named by its number.
struct ElfMachine {
    uint16_t code;
    const char* name;
};

const ElfMachine ELF_MACHINES[] = {
    {3, "x86 (32-bit)"}, {8, "mips"},    {20, "powerpc"},  {21, "powerpc64"}, {22, "s390"},
    {40, "arm"},         {62, "x86-64"}, {183, "aarch64"}, {243, "riscv"},    {258, "loongarch"},
};

// The machine and word size of this build's own modules; 0 where the build is for a machine
// not named here, whose modules are then left for the loader to judge.
#if defined(__x86_64__) || defined(_M_X64)
constexpr uint16_t OWN_MACHINE = 62;
#elif defined(__i386__) || defined(_M_IX86)
constexpr uint16_t OWN_MACHINE = 3;
#elif defined(__aarch64__) || defined(_M_ARM64)
constexpr uint16_t OWN_MACHINE = 183;
#else
constexpr uint16_t OWN_MACHINE = 0;
#endif
constexpr unsigned char OWN_CLASS = sizeof(void*) == 8 ? 2 : 1; // ELFCLASS64, ELFCLASS32

// A little-endian field of n bytes (ELF files of this build's machines and PE files are
// little-endian).
uint64_t field(const unsigned char* bytes, size_t n) {
    uint64_t value = 0;
    for (size_t i = n; i > 0; --i) {
        value = (value << 8) | bytes[i - 1];
    }
    return value;
}

// Whether offset + count * each bytes lie within size, without overflowing.
bool within(uint64_t offset, uint64_t count, uint64_t each, uint64_t size) {
    if (offset > size || (each != 0 && count > (size - offset) / each)) {
        return false;
    }
    return true;
}

// what: "its segments reach", the part of the file that does not fit.
std::string cutShort(uint64_t size, const std::string& what) {
    return "the file is cut short (" + std::to_string(size) + " bytes): " + what + " past its end";
}

// The layout of the ELF header's fields for a word size.
struct ElfLayout {
    size_t headerSize, phoff, shoff, phentsize, phnum, shentsize, shnum, word;
    size_t pOffset, pFilesz; // within a program header
};
const ElfLayout ELF64 = {64, 32, 40, 54, 56, 58, 60, 8, 8, 32};
const ElfLayout ELF32 = {52, 28, 32, 42, 44, 46, 48, 4, 4, 16};

bool readFromStream(void* file, uint64_t offset, size_t length, unsigned char* into) {
    std::ifstream& in = *static_cast<std::ifstream*>(file);
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(into), static_cast<std::streamsize>(length));
    return in.gcount() == static_cast<std::streamsize>(length);
}

std::string fileTypeProblem(std::filesystem::file_type type) {
    switch (type) {
    case std::filesystem::file_type::regular:
        return "";
    case std::filesystem::file_type::not_found:
        return "no such file";
    case std::filesystem::file_type::directory:
        return "it is a folder, not a module file";
    case std::filesystem::file_type::fifo:
        return "it is a FIFO (a named pipe), not a module file";
    case std::filesystem::file_type::block:
    case std::filesystem::file_type::character:
        return "it is a device, not a module file";
    case std::filesystem::file_type::socket:
        return "it is a socket, not a module file";
    default:
        return "it is not a regular file";
    }
}

} // namespace

ModuleFileKind moduleFileKind(std::string_view head) {
    if (head.substr(0, 4) == std::string_view("\x7f"
                                              "ELF",
                                              4)) {
        return ModuleFileKind::Elf;
    }
    if (head.substr(0, 2) == "MZ") {
        return ModuleFileKind::Pe;
    }
    return ModuleFileKind::Other;
}

ModuleFileKind moduleFileKindOf(const std::string& path) {
    std::error_code code;
    if (!std::filesystem::is_regular_file(path, code)) {
        return ModuleFileKind::Other;
    }
    std::ifstream file(path, std::ios::binary);
    char head[4] = {};
    file.read(head, sizeof head);
    return moduleFileKind(std::string_view(head, static_cast<size_t>(file.gcount())));
}

std::string elfMachineName(uint16_t machine) {
    for (const ElfMachine& known : ELF_MACHINES) {
        if (known.code == machine) {
            return known.name;
        }
    }
    return "machine " + std::to_string(machine);
}

std::string elfFileProblem(void* file, ReadAt readAt, uint64_t size) {
    unsigned char header[64] = {};
    if (!readAt(file, 0, 20, header)) {
        return cutShort(size, "the ELF header would reach");
    }
    const unsigned char wordClass = header[4];
    if (wordClass != 1 && wordClass != 2) {
        return "an ELF file of no known word size (class " + std::to_string(wordClass) + ")";
    }
    if (header[5] != 1) {
        return "a big-endian ELF file, not a module for this machine";
    }
    const uint16_t machine = static_cast<uint16_t>(field(header + 18, 2));
    if (OWN_MACHINE != 0 && (machine != OWN_MACHINE || wordClass != OWN_CLASS)) {
        const bool namedAs32 = machine == 3;
        return "it is built for " + elfMachineName(machine) +
               (wordClass == 1 && !namedAs32 ? " (32-bit)" : "") +
               "; this tarn-host loads modules for " + elfMachineName(OWN_MACHINE);
    }
    const ElfLayout& layout = wordClass == 2 ? ELF64 : ELF32;
    if (!readAt(file, 0, layout.headerSize, header)) {
        return cutShort(size, "the ELF header would reach");
    }
    const uint64_t phoff = field(header + layout.phoff, layout.word);
    const uint64_t shoff = field(header + layout.shoff, layout.word);
    const uint64_t phentsize = field(header + layout.phentsize, 2);
    const uint64_t phnum = field(header + layout.phnum, 2);
    const uint64_t shentsize = field(header + layout.shentsize, 2);
    const uint64_t shnum = field(header + layout.shnum, 2);
    if (phentsize < layout.pFilesz + layout.word || !within(phoff, phnum, phentsize, size)) {
        return cutShort(size, "its program headers reach");
    }
    if (shoff != 0 && !within(shoff, shnum, shentsize, size)) {
        return cutShort(size, "its section headers reach");
    }
    for (uint64_t i = 0; i < phnum; ++i) {
        unsigned char entry[64] = {};
        if (!readAt(file, phoff + i * phentsize, layout.pFilesz + layout.word, entry)) {
            return cutShort(size, "its program headers reach");
        }
        const uint64_t offset = field(entry + layout.pOffset, layout.word);
        const uint64_t length = field(entry + layout.pFilesz, layout.word);
        if (!within(offset, 1, length, size)) {
            return cutShort(size, "its segments reach");
        }
    }
    return "";
}

std::string peFileProblem(void* file, ReadAt readAt, uint64_t size) {
    unsigned char dos[64] = {};
    if (!readAt(file, 0, sizeof dos, dos)) {
        return cutShort(size, "the DOS header would reach");
    }
    const uint64_t peOffset = field(dos + 0x3c, 4);
    unsigned char coff[24] = {};
    if (!readAt(file, peOffset, sizeof coff, coff)) {
        return cutShort(size, "the PE header would reach");
    }
    const uint64_t sections = field(coff + 6, 2);
    const uint64_t optionalSize = field(coff + 20, 2);
    const uint64_t table = peOffset + sizeof coff + optionalSize;
    constexpr uint64_t SECTION_HEADER = 40;
    if (!within(table, sections, SECTION_HEADER, size)) {
        return cutShort(size, "its section table reaches");
    }
    for (uint64_t i = 0; i < sections; ++i) {
        unsigned char section[SECTION_HEADER] = {};
        if (!readAt(file, table + i * SECTION_HEADER, sizeof section, section)) {
            return cutShort(size, "its section table reaches");
        }
        const uint64_t rawSize = field(section + 16, 4);
        const uint64_t rawAt = field(section + 20, 4);
        if (rawSize != 0 && !within(rawAt, 1, rawSize, size)) {
            return cutShort(size, "its sections reach");
        }
    }
    return "";
}

std::string moduleFileError(const std::string& path) {
    const std::string prefix = "cannot load module '" + escapeText(path) + "': ";
    std::error_code code;
    const std::filesystem::file_status status = std::filesystem::status(path, code);
    if (code && code != std::errc::no_such_file_or_directory) {
        return prefix + code.message();
    }
    std::string problem = fileTypeProblem(status.type());
    if (!problem.empty()) {
        return prefix + problem;
    }
    const uint64_t size = std::filesystem::file_size(path, code);
    std::ifstream file(path, std::ios::binary);
    if (code || !file) {
        return prefix + "cannot read the file";
    }
    char head[4] = {};
    file.read(head, sizeof head);
    switch (moduleFileKind(std::string_view(head, static_cast<size_t>(file.gcount())))) {
    case ModuleFileKind::Elf:
        problem = elfFileProblem(&file, readFromStream, size);
        break;
    case ModuleFileKind::Pe:
        problem = peFileProblem(&file, readFromStream, size);
        break;
    case ModuleFileKind::Other:
        break; // the loader names what it is not
    }
    return problem.empty() ? "" : prefix + problem;
}

} // namespace tarn_host
