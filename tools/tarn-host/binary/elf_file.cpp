#include "binary/elf_file.h"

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
// not named here, whose modules are then left for the loader to refuse.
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

// A little-endian field of n bytes (ELF files of this build's machines are little-endian).
uint64_t field(const unsigned char* bytes, size_t n) {
    uint64_t value = 0;
    for (size_t i = n; i > 0; --i) {
        value = (value << 8) | bytes[i - 1];
    }
    return value;
}

// The layout of the ELF header's fields for a word size.
struct ElfLayout {
    size_t headerSize, phoff, shoff, phentsize, phnum, shentsize, shnum, word;
    size_t pOffset, pFilesz; // within a program header
};
const ElfLayout ELF64 = {64, 32, 40, 54, 56, 58, 60, 8, 8, 32};
const ElfLayout ELF32 = {52, 28, 32, 42, 44, 46, 48, 4, 4, 16};

// Another machine or word size than this build's, or a byte order no module here has.
std::string machineProblem(const unsigned char* header) {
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
    return "";
}

// Program headers, section headers and segments that reach past the end of the file.
std::string extentProblem(void* file, ReadAt readAt, uint64_t size, const unsigned char* header,
                          const ElfLayout& layout) {
    const uint64_t phoff = field(header + layout.phoff, layout.word);
    const uint64_t shoff = field(header + layout.shoff, layout.word);
    const uint64_t phentsize = field(header + layout.phentsize, 2);
    const uint64_t phnum = field(header + layout.phnum, 2);
    const uint64_t shentsize = field(header + layout.shentsize, 2);
    const uint64_t shnum = field(header + layout.shnum, 2);
    if (phentsize < layout.pFilesz + layout.word || !fitsWithin(phoff, phnum, phentsize, size)) {
        return cutShort(size, "its program headers reach");
    }
    if (shoff != 0 && !fitsWithin(shoff, shnum, shentsize, size)) {
        return cutShort(size, "its section headers reach");
    }
    for (uint64_t i = 0; i < phnum; ++i) {
        unsigned char entry[64] = {};
        if (!readAt(file, phoff + i * phentsize, layout.pFilesz + layout.word, entry)) {
            return cutShort(size, "its program headers reach");
        }
        const uint64_t offset = field(entry + layout.pOffset, layout.word);
        const uint64_t length = field(entry + layout.pFilesz, layout.word);
        if (!fitsWithin(offset, 1, length, size)) {
            return cutShort(size, "its segments reach");
        }
    }
    return "";
}

} // namespace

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
    std::string problem = machineProblem(header);
    if (!problem.empty()) {
        return problem;
    }
    const ElfLayout& layout = header[4] == 2 ? ELF64 : ELF32;
    if (!readAt(file, 0, layout.headerSize, header)) {
        return cutShort(size, "the ELF header would reach");
    }
    return extentProblem(file, readAt, size, header, layout);
}

} // namespace tarn_host
