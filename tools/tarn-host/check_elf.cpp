#include "check_elf.h"

#include <elf.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

namespace tarn_host {

namespace {

constexpr size_t LARGEST_MODULE = size_t(1) << 30;

struct Elf32 {
    using Ehdr = Elf32_Ehdr;
    using Shdr = Elf32_Shdr;
    using Sym = Elf32_Sym;
    static unsigned char bind(unsigned char info) { return ELF32_ST_BIND(info); }
    static unsigned char type(unsigned char info) { return ELF32_ST_TYPE(info); }
    static unsigned char visibility(unsigned char other) { return ELF32_ST_VISIBILITY(other); }
};

struct Elf64 {
    using Ehdr = Elf64_Ehdr;
    using Shdr = Elf64_Shdr;
    using Sym = Elf64_Sym;
    static unsigned char bind(unsigned char info) { return ELF64_ST_BIND(info); }
    static unsigned char type(unsigned char info) { return ELF64_ST_TYPE(info); }
    static unsigned char visibility(unsigned char other) { return ELF64_ST_VISIBILITY(other); }
};

class Image {
public:
    explicit Image(std::string bytes) : bytes_(std::move(bytes)) {}

    size_t size() const { return bytes_.size(); }

    bool fits(uint64_t offset, uint64_t length) const {
        return offset <= bytes_.size() && length <= bytes_.size() - offset;
    }

    template <typename T> bool read(uint64_t offset, T& out) const {
        if (!fits(offset, sizeof(T))) {
            return false;
        }
        std::memcpy(&out, bytes_.data() + offset, sizeof(T));
        return true;
    }

    // The NUL-terminated name at offset within the string table [start, start+length).
    bool name(uint64_t start, uint64_t length, uint64_t offset, std::string& out) const {
        if (!fits(start, length) || offset >= length) {
            return false;
        }
        const char* base = bytes_.data() + start + offset;
        const void* nul = std::memchr(base, 0, length - offset);
        if (nul == nullptr) {
            return false;
        }
        out.assign(base, static_cast<const char*>(nul));
        return true;
    }

private:
    std::string bytes_;
};

std::string typeName(unsigned char type) {
    switch (type) {
    case STT_FUNC:
        return "function";
    case STT_OBJECT:
        return "object";
    case STT_TLS:
        return "thread-local";
    case STT_GNU_IFUNC:
        return "indirect function";
    default:
        return "other";
    }
}

template <typename E> ElfExports readTable(const Image& image) {
    using Ehdr = typename E::Ehdr;
    using Shdr = typename E::Shdr;
    using Sym = typename E::Sym;
    ElfExports result;
    Ehdr header;
    if (!image.read(0, header)) {
        result.error = "the ELF header is cut short";
        return result;
    }
    if (header.e_shoff == 0 || header.e_shnum == 0) {
        result.error = "the file has no section headers to find its symbol table by";
        return result;
    }
    if (header.e_shentsize != sizeof(Shdr) ||
        !image.fits(header.e_shoff, uint64_t(header.e_shnum) * sizeof(Shdr))) {
        result.error = "the section headers lie outside the file";
        return result;
    }
    std::vector<Shdr> sections(header.e_shnum);
    for (size_t i = 0; i < sections.size(); ++i) {
        image.read(header.e_shoff + i * sizeof(Shdr), sections[i]);
    }
    auto stringTable = [&](uint32_t link, uint64_t& start, uint64_t& length) {
        if (link >= sections.size() || sections[link].sh_type != SHT_STRTAB) {
            return false;
        }
        start = sections[link].sh_offset;
        length = sections[link].sh_size;
        return image.fits(start, length);
    };

    // Names of version nodes (SHT_GNU_verdef), which show up as absolute symbols.
    std::set<std::string> versionNames;
    for (const Shdr& section : sections) {
        if (section.sh_type != SHT_GNU_verdef) {
            continue;
        }
        uint64_t strStart = 0, strLength = 0;
        if (!stringTable(section.sh_link, strStart, strLength)) {
            continue;
        }
        uint64_t at = section.sh_offset;
        for (uint64_t n = 0; n < section.sh_info && n < 4096; ++n) {
            Elf64_Verdef def; // the same layout in 32- and 64-bit files
            Elf64_Verdaux aux;
            std::string name;
            if (!image.read(at, def) || !image.read(at + def.vd_aux, aux)) {
                break;
            }
            if (image.name(strStart, strLength, aux.vda_name, name)) {
                versionNames.insert(name);
            }
            if (def.vd_next == 0) {
                break;
            }
            at += def.vd_next;
        }
    }

    const Shdr* dynsym = nullptr;
    for (const Shdr& section : sections) {
        if (section.sh_type == SHT_DYNSYM) {
            dynsym = &section;
        }
    }
    if (dynsym == nullptr) {
        result.error = "the file has no dynamic symbol table";
        return result;
    }
    uint64_t strStart = 0, strLength = 0;
    if (!stringTable(dynsym->sh_link, strStart, strLength) ||
        !image.fits(dynsym->sh_offset, dynsym->sh_size) || dynsym->sh_entsize != sizeof(Sym)) {
        result.error = "the dynamic symbol table or its names lie outside the file";
        return result;
    }
    uint64_t count = dynsym->sh_size / sizeof(Sym);
    for (uint64_t i = 1; i < count; ++i) {
        Sym symbol;
        image.read(dynsym->sh_offset + i * sizeof(Sym), symbol);
        if (symbol.st_shndx == SHN_UNDEF) {
            continue;
        }
        unsigned char bind = E::bind(symbol.st_info);
        unsigned char type = E::type(symbol.st_info);
        if (bind == STB_LOCAL || type == STT_SECTION || type == STT_FILE) {
            continue;
        }
        unsigned char visibility = E::visibility(symbol.st_other);
        if (visibility == STV_HIDDEN || visibility == STV_INTERNAL) {
            continue;
        }
        std::string name;
        if (!image.name(strStart, strLength, symbol.st_name, name)) {
            result.error = "a symbol name lies outside the string table";
            return result;
        }
        if (symbol.st_shndx == SHN_ABS && versionNames.count(name) != 0) {
            continue;
        }
        result.symbols.push_back({name, typeName(type)});
    }
    return result;
}

} // namespace

ElfExports readElfExports(const std::string& path) {
    ElfExports result;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        result.error = "cannot open '" + path + "'";
        return result;
    }
    file.seekg(0, std::ios::end);
    std::streamoff size = file.tellg();
    if (size < 0 || static_cast<uint64_t>(size) > LARGEST_MODULE) {
        result.error = "cannot read '" + path + "' (too large or not a file)";
        return result;
    }
    file.seekg(0);
    std::string bytes(static_cast<size_t>(size), '\0');
    if (!file.read(bytes.data(), size)) {
        result.error = "cannot read '" + path + "'";
        return result;
    }
    if (bytes.size() < EI_NIDENT || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0) {
        result.error = "not an ELF file";
        return result;
    }
    const unsigned char elfClass = static_cast<unsigned char>(bytes[EI_CLASS]);
    const unsigned char order = static_cast<unsigned char>(bytes[EI_DATA]);
    const uint16_t probe = 1;
    const unsigned char native =
        *reinterpret_cast<const unsigned char*>(&probe) == 1 ? ELFDATA2LSB : ELFDATA2MSB;
    if (order != native) {
        result.error = "an ELF file of the other byte order";
        return result;
    }
    Image image(std::move(bytes));
    if (elfClass == ELFCLASS64) {
        return readTable<Elf64>(image);
    }
    if (elfClass == ELFCLASS32) {
        return readTable<Elf32>(image);
    }
    result.error = "an ELF file of unknown class";
    return result;
}

} // namespace tarn_host
