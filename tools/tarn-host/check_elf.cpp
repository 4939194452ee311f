/*
 * Loads a module file into memory and lists the symbols it exports, found the way a dynamic loader
 * finds them, or returns an error message instead. readElfExports reads the whole file up to a
 * size cap, checks the ELF magic and that the byte order matches the host, then dispatches on the
 * class to readTable with the Elf32 or Elf64 traits. readTable reads program headers to find the
 * loadable segments and the dynamic segment, maps addresses to file offsets, sizes the dynamic
 * symbol table from the SysV or GNU hash table, and filters the symbols. Image checks every read
 * against the buffer's length, and a failed check returns false.
 */
#include "check_elf.h"

#include <elf.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <vector>

namespace tarn_host {

namespace {

// Files above 1 GiB are refused before any bytes are read into memory.
constexpr size_t LARGEST_MODULE = size_t(1) << 30;

// Trait structs let readTable be written once for both ELF classes, with the types and
// symbol-field macros picked per class.
struct Elf32 {
    using Ehdr = Elf32_Ehdr;
    using Phdr = Elf32_Phdr;
    using Dyn = Elf32_Dyn;
    using Sym = Elf32_Sym;
    using Word = uint32_t; // an address-sized word, as in the GNU hash table's bloom filter
    static unsigned char bind(unsigned char info) { return ELF32_ST_BIND(info); }
    static unsigned char type(unsigned char info) { return ELF32_ST_TYPE(info); }
    static unsigned char visibility(unsigned char other) { return ELF32_ST_VISIBILITY(other); }
};

struct Elf64 {
    using Ehdr = Elf64_Ehdr;
    using Phdr = Elf64_Phdr;
    using Dyn = Elf64_Dyn;
    using Sym = Elf64_Sym;
    using Word = uint64_t;
    static unsigned char bind(unsigned char info) { return ELF64_ST_BIND(info); }
    static unsigned char type(unsigned char info) { return ELF64_ST_TYPE(info); }
    static unsigned char visibility(unsigned char other) { return ELF64_ST_VISIBILITY(other); }
};

class Image {
public:
    explicit Image(std::string bytes) : bytes_(std::move(bytes)) {}

    size_t size() const { return bytes_.size(); }

    bool fits(uint64_t offset, uint64_t length) const {
        // Comparing length with size - offset, only after offset <= size holds, keeps the test
        // from overflowing where offset + length would wrap.
        return offset <= bytes_.size() && length <= bytes_.size() - offset;
    }

    template <typename T> bool read(uint64_t offset, T& out) const {
        if (!fits(offset, sizeof(T))) {
            return false;
        }
        // memcpy has no alignment needs, but it copies bytes in host order, which is why
        // readElfExports refuses files of the other byte order.
        std::memcpy(&out, bytes_.data() + offset, sizeof(T));
        return true;
    }

    // The NUL-terminated name at offset within the string table [start, start+length).
    bool name(uint64_t start, uint64_t length, uint64_t offset, std::string& out) const {
        // Rejecting offset >= length keeps the search range below non-empty.
        if (!fits(start, length) || offset >= length) {
            return false;
        }
        const char* base = bytes_.data() + start + offset;
        // The terminator must lie inside the table, so a name running to the table's end without a
        // NUL is refused.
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

// Any type not listed, such as STT_NOTYPE, is reported as "other".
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

// Reads the exports as the dynamic loader finds them: through the program headers and the
// dynamic section, never through section headers, which a loader does not need (a file may
// have none, or ones that say something else).
template <typename E> ElfExports readTable(const Image& image) {
    using Ehdr = typename E::Ehdr;
    using Phdr = typename E::Phdr;
    using Dyn = typename E::Dyn;
    using Sym = typename E::Sym;
    ElfExports result;
    Ehdr header;
    if (!image.read(0, header)) {
        result.error = "the ELF header is cut short";
        return result;
    }
    if (header.e_phoff == 0 || header.e_phnum == 0) {
        result.error = "the file has no program headers: nothing a loader could load";
        return result;
    }
    // The entry size must equal the struct size exactly, and the 16-bit count is widened before
    // multiplying.
    if (header.e_phentsize != sizeof(Phdr) ||
        !image.fits(header.e_phoff, uint64_t(header.e_phnum) * sizeof(Phdr))) {
        result.error = "the program headers lie outside the file";
        return result;
    }
    std::vector<Phdr> loads;
    const Phdr* dynamic = nullptr;
    std::vector<Phdr> segments(header.e_phnum);
    for (size_t i = 0; i < segments.size(); ++i) {
        // The read result can be ignored because the whole header array was checked by fits above.
        image.read(header.e_phoff + i * sizeof(Phdr), segments[i]);
        if (segments[i].p_type == PT_LOAD) {
            loads.push_back(segments[i]);
        }
    }
    // If several PT_DYNAMIC headers exist, the last one wins; the pointer stays valid because
    // segments is not resized after this.
    for (const Phdr& segment : segments) {
        if (segment.p_type == PT_DYNAMIC) {
            dynamic = &segment;
        }
    }
    if (dynamic == nullptr) {
        result.error = "the file has no dynamic section, so it exports nothing";
        return result;
    }
    if (!image.fits(dynamic->p_offset, dynamic->p_filesz)) {
        result.error = "the dynamic section lies outside the file";
        return result;
    }
    // The file offset of length bytes at a loaded address, where the file holds them.
    auto offsetOf = [&](uint64_t address, uint64_t length, uint64_t& offset) {
        for (const Phdr& load : loads) {
            if (address >= load.p_vaddr && address - load.p_vaddr <= load.p_filesz &&
                length <= load.p_filesz - (address - load.p_vaddr)) {
                offset = load.p_offset + (address - load.p_vaddr);
                return image.fits(offset, length);
            }
        }
        return false;
    };

    // The dynamic section's entries, by tag (the first of each, up to the end mark).
    std::map<int64_t, uint64_t> tags;
    // Reading stops at DT_NULL or the end of the segment's file bytes; emplace keeps the first
    // entry when a tag repeats.
    for (uint64_t at = 0; at + sizeof(Dyn) <= dynamic->p_filesz; at += sizeof(Dyn)) {
        Dyn entry;
        if (!image.read(dynamic->p_offset + at, entry) || entry.d_tag == DT_NULL) {
            break;
        }
        tags.emplace(static_cast<int64_t>(entry.d_tag), static_cast<uint64_t>(entry.d_un.d_val));
    }
    auto tag = [&](int64_t name, uint64_t& value) {
        auto found = tags.find(name);
        if (found == tags.end()) {
            return false;
        }
        value = found->second;
        return true;
    };
    // Absent tags leave their value 0; a DT_SYMENT of 0 is accepted as the native size.
    uint64_t symbolsAt = 0, namesAt = 0, namesSize = 0, symbolSize = 0;
    uint64_t hashAt = 0, gnuHashAt = 0, versionsAt = 0, versionCount = 0;
    const bool haveSymbols = tag(DT_SYMTAB, symbolsAt);
    const bool haveNames = tag(DT_STRTAB, namesAt);
    const bool haveHash = tag(DT_HASH, hashAt);
    const bool haveGnuHash = tag(DT_GNU_HASH, gnuHashAt);
    const bool haveVersions = tag(DT_VERDEF, versionsAt);
    tag(DT_STRSZ, namesSize);
    tag(DT_SYMENT, symbolSize);
    tag(DT_VERDEFNUM, versionCount);
    uint64_t namesOffset = 0;
    if (!haveSymbols || !haveNames) {
        result.error = "the file has no dynamic symbol table";
        return result;
    }
    // If DT_STRSZ is absent, namesSize stays 0, so any later name lookup fails and reports a name
    // outside the string table.
    if ((symbolSize != 0 && symbolSize != sizeof(Sym)) ||
        !offsetOf(namesAt, namesSize, namesOffset)) {
        result.error = "the dynamic symbol table or its names lie outside the file";
        return result;
    }

    // How many symbols the table holds: the hash tables are what bound it.
    auto hashOutside = [&result]() {
        result.error = "the symbol hash table lies outside the file";
        return result;
    };
    uint64_t count = 0;
    uint64_t at = 0;
    // DT_HASH is used when both tables exist; its second word, nchain, equals the number of
    // symbols.
    if (haveHash) {
        uint32_t words[2];
        if (!offsetOf(hashAt, sizeof words, at) || !image.read(at, words)) {
            return hashOutside();
        }
        count = words[1];
    } else if (haveGnuHash) {
        uint32_t head[4]; // buckets, first hashed symbol, bloom words, bloom shift
        if (!offsetOf(gnuHashAt, sizeof head, at) || !image.read(at, head)) {
            return hashOutside();
        }
        // The bloom words are address-sized, 4 bytes in Elf32 and 8 in Elf64. Buckets follow them,
        // then 4-byte chain entries. Example: 64-bit, header at 0x400, 2 bloom words: buckets
        // start at 0x400 + 16 + 16 = 0x420.
        const uint64_t buckets = at + sizeof head + uint64_t(head[2]) * sizeof(typename E::Word);
        const uint64_t chains = buckets + uint64_t(head[0]) * 4;
        // Only the bucket array is checked here; each chain read below is checked as it happens.
        if (!image.fits(buckets, uint64_t(head[0]) * 4)) {
            return hashOutside();
        }
        uint32_t last = 0;
        for (uint32_t b = 0; b < head[0]; ++b) {
            uint32_t first = 0;
            image.read(buckets + uint64_t(b) * 4, first);
            last = std::max(last, first);
        }
        // Symbols below symoffset (head[1]) are not hashed but still count. The largest bucket
        // start marks the chain that ends the table.
        count = head[1];
        // If every bucket start is below symoffset, no symbol is hashed and the count stays at
        // symoffset.
        if (last >= head[1]) {
            // The chain of the last bucket ends with the table: follow it to its end mark.
            uint64_t index = last;
            uint32_t hash = 0;
            do {
                // The chain entry for symbol index sits at chains + (index - symoffset) * 4, and a
                // set low bit ends a chain. Example: symoffset 5, last 9, entry 9 even and entry
                // 10 odd: index ends at 11, so count is 11.
                if (!image.read(chains + (index - head[1]) * 4, hash)) {
                    return hashOutside();
                }
                ++index;
            } while ((hash & 1u) == 0);
            count = index;
        }
    } else {
        result.error = "the file has no symbol hash table, so no export can be found by name";
        return result;
    }
    uint64_t symbolsOffset = 0;
    // Bounding count by file size over the entry size first keeps count * sizeof(Sym) from
    // overflowing.
    if (count > image.size() / sizeof(Sym) ||
        !offsetOf(symbolsAt, count * sizeof(Sym), symbolsOffset)) {
        result.error = "the dynamic symbol table or its names lie outside the file";
        return result;
    }

    // Names of version nodes, which show up as absolute symbols.
    std::set<std::string> versionNames;
    uint64_t versionAt = 0;
    // vd_aux and vd_next are relative to the current definition; the walk stops at vd_next 0, a
    // failed read, or 4096 nodes, which bounds a cyclic chain. Only each definition's first
    // auxiliary name is taken.
    if (haveVersions && offsetOf(versionsAt, sizeof(Elf64_Verdef), versionAt)) {
        for (uint64_t n = 0; n < versionCount && n < 4096; ++n) {
            Elf64_Verdef def; // the same layout in 32- and 64-bit files
            Elf64_Verdaux aux;
            std::string name;
            if (!image.read(versionAt, def) || !image.read(versionAt + def.vd_aux, aux)) {
                break;
            }
            if (image.name(namesOffset, namesSize, aux.vda_name, name)) {
                versionNames.insert(name);
            }
            if (def.vd_next == 0) {
                break;
            }
            versionAt += def.vd_next;
        }
    }

    // Index 0 is the reserved null symbol, so the walk starts at 1.
    for (uint64_t i = 1; i < count; ++i) {
        Sym symbol;
        image.read(symbolsOffset + i * sizeof(Sym), symbol);
        // Undefined symbols are imports, not exports.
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
        if (!image.name(namesOffset, namesSize, symbol.st_name, name)) {
            result.error = "a symbol name lies outside the string table";
            return result;
        }
        // Version-node symbols are absolute and carry a version's name, so they are dropped;
        // absolute symbols with other names are still reported.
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
    // tellg gives -1 when the stream cannot report a position, which is treated the same as a file
    // that is too large.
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
    // At least the identification bytes must exist before the class and byte-order bytes are read.
    if (bytes.size() < EI_NIDENT || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0) {
        result.error = "not an ELF file";
        return result;
    }
    const unsigned char elfClass = static_cast<unsigned char>(bytes[EI_CLASS]);
    const unsigned char order = static_cast<unsigned char>(bytes[EI_DATA]);
    // Inspecting the first byte of a 16-bit 1 tells the host's byte order.
    const uint16_t probe = 1;
    const unsigned char native =
        *reinterpret_cast<const unsigned char*>(&probe) == 1 ? ELFDATA2LSB : ELFDATA2MSB;
    if (order != native) {
        result.error = "an ELF file of the other byte order";
        return result;
    }
    Image image(std::move(bytes));
    // Any class other than 32 or 64 falls through to the error below.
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
