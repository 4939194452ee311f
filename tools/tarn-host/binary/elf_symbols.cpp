/*
 * Reads a shared object's exported symbols, undefined symbols and needed libraries straight from
 * its bytes, following the same path the dynamic loader uses. readElfSymbols checks the
 * identification bytes and byte order, moves the bytes into an Image that bounds-checks every
 * read, and picks ExportReader for the 32- or 64-bit layout. ExportReader::read runs its steps in
 * a fixed order, and each step leaves in members what the next one needs: program headers, dynamic
 * tags, string table, a symbol count from a hash table, then the symbol table's offset. Version
 * names are read before exports so that absolute version symbols can be dropped.
 */
#include "binary/elf_symbols.h"

#include <elf.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace tarn_host {

namespace {

// Traits for 32-bit files: the header and symbol structs and the st_info/st_other decoders, so
// that one ExportReader template reads both word sizes.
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

// The 64-bit counterpart; only the struct layouts and Word's size differ.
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

// Owns the file's bytes; every read is checked by fits, so a bad offset gives false instead of
// reading outside the string.
class Image {
public:
    explicit Image(std::string bytes) : bytes_(std::move(bytes)) {}

    size_t size() const { return bytes_.size(); }

    bool fits(uint64_t offset, uint64_t length) const {
        // Subtracting only after offset <= size rules out wraparound: with size 100, offset 90 and
        // length 2^64-1 the check fails, where offset+length would wrap.
        return offset <= bytes_.size() && length <= bytes_.size() - offset;
    }

    // Copies with memcpy, so unaligned offsets are fine; on failure out is left untouched.
    template <typename T> bool read(uint64_t offset, T& out) const {
        if (!fits(offset, sizeof(T))) {
            return false;
        }
        std::memcpy(&out, bytes_.data() + offset, sizeof(T));
        return true;
    }

    // The NUL-terminated name at offset within the string table [start, start+length).
    bool name(uint64_t start, uint64_t length, uint64_t offset, std::string& out) const {
        // The NUL is searched for only within the rest of the table, so a name that is not
        // terminated inside the table fails instead of running into the bytes after it.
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

// Maps an ELF symbol type to the words ExportedSymbol::type uses; any type not listed becomes
// "other".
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
// have none, or ones that say something else). Each step sets error and returns false when the
// file does not hold what it should.
template <typename E> class ExportReader {
public:
    // Keeps only a reference, so image must outlive the reader.
    explicit ExportReader(const Image& image) : image_(image) {}

    ModuleSymbols read() {
        ModuleSymbols result;
        // Short-circuits at the first failing step; each later step relies on the members set by
        // the earlier ones.
        if (!readSegments() || !readDynamicTags() || !locateNames() || !countSymbols() ||
            !locateSymbols()) {
            result.error = error_;
            return result;
        }
        // Cannot fail: a missing or damaged version table leaves versionNames_ empty, and version
        // node names are then listed as exports.
        readVersionNames();
        // On a failure here all three lists are cleared, so a caller never gets a partial list
        // together with an error.
        if (!collectExports(result.symbols) || !collectImports(result)) {
            result.symbols.clear();
            result.imports.clear();
            result.libraries.clear();
            result.error = error_;
        }
        return result;
    }

private:
    using Ehdr = typename E::Ehdr;
    using Phdr = typename E::Phdr;
    using Dyn = typename E::Dyn;
    using Sym = typename E::Sym;

    bool failure(const char* error) {
        error_ = error;
        return false;
    }

    // The loaded segments and the dynamic segment, from the program headers.
    bool readSegments() {
        Ehdr header;
        if (!image_.read(0, header)) {
            return failure("the ELF header is cut short");
        }
        // An e_phoff of 0 counts as no program headers.
        if (header.e_phoff == 0 || header.e_phnum == 0) {
            return failure("the file has no program headers: nothing a loader could load");
        }
        // Entries are read as whole Phdr structs at a stride of sizeof(Phdr), so any other
        // e_phentsize is refused; the 16-bit count times the entry size cannot overflow 64 bits.
        if (header.e_phentsize != sizeof(Phdr) ||
            !image_.fits(header.e_phoff, uint64_t(header.e_phnum) * sizeof(Phdr))) {
            return failure("the program headers lie outside the file");
        }
        bool haveDynamic = false;
        for (size_t i = 0; i < header.e_phnum; ++i) {
            Phdr segment;
            // Left unchecked because the fits check above covered the whole array.
            image_.read(header.e_phoff + i * sizeof(Phdr), segment);
            if (segment.p_type == PT_LOAD) {
                loads_.push_back(segment);
            } else if (segment.p_type == PT_DYNAMIC) {
                dynamic_ = segment; // the last, should there be several
                haveDynamic = true;
            }
        }
        if (!haveDynamic) {
            return failure("the file has no dynamic section, so it exports nothing");
        }
        if (!image_.fits(dynamic_.p_offset, dynamic_.p_filesz)) {
            return failure("the dynamic section lies outside the file");
        }
        return true;
    }

    // The file offset of length bytes at a loaded address, where the file holds them.
    bool offsetOf(uint64_t address, uint64_t length, uint64_t& offset) const {
        // Maps a virtual address to a file offset through the PT_LOAD segments, and the first
        // matching segment wins. The first subtraction is checked before the second one uses it.
        // For example, a segment with vaddr 0x1000, offset 0 and filesz 0x800 maps address 0x1200
        // with length 0x100 to offset 0x200. Bytes past p_filesz exist only in memory and do not
        // count.
        for (const Phdr& load : loads_) {
            if (address >= load.p_vaddr && address - load.p_vaddr <= load.p_filesz &&
                length <= load.p_filesz - (address - load.p_vaddr)) {
                offset = load.p_offset + (address - load.p_vaddr);
                return image_.fits(offset, length);
            }
        }
        return false;
    }

    // The dynamic section's entries, by tag (the first of each, up to the end mark).
    bool readDynamicTags() {
        // Stops at DT_NULL or at the end of the segment. emplace keeps the first value of each
        // tag, while every DT_NEEDED is kept in order.
        for (uint64_t at = 0; at + sizeof(Dyn) <= dynamic_.p_filesz; at += sizeof(Dyn)) {
            Dyn entry;
            if (!image_.read(dynamic_.p_offset + at, entry) || entry.d_tag == DT_NULL) {
                break;
            }
            tags_.emplace(static_cast<int64_t>(entry.d_tag),
                          static_cast<uint64_t>(entry.d_un.d_val));
            if (entry.d_tag == DT_NEEDED) {
                needed_.push_back(static_cast<uint64_t>(entry.d_un.d_val));
            }
        }
        // Always succeeds; a dynamic section with no usable tags fails in locateNames instead.
        return true;
    }

    bool tag(int64_t name, uint64_t& value) const {
        auto found = tags_.find(name);
        if (found == tags_.end()) {
            return false;
        }
        value = found->second;
        return true;
    }

    // The string table of the symbols' names.
    bool locateNames() {
        uint64_t namesAt = 0, symbolSize = 0;
        const bool haveSymbols = tag(DT_SYMTAB, symbolsAt_);
        const bool haveNames = tag(DT_STRTAB, namesAt);
        // DT_STRSZ and DT_SYMENT are optional. Without DT_STRSZ the table length stays 0, and
        // every later name lookup fails because offset >= length.
        tag(DT_STRSZ, namesSize_);
        tag(DT_SYMENT, symbolSize);
        if (!haveSymbols || !haveNames) {
            return failure("the file has no dynamic symbol table");
        }
        // A DT_SYMENT of 0 means the tag was absent; any other size than the struct's is refused.
        if ((symbolSize != 0 && symbolSize != sizeof(Sym)) ||
            !offsetOf(namesAt, namesSize_, namesOffset_)) {
            return failure("the dynamic symbol table or its names lie outside the file");
        }
        return true;
    }

    // How many symbols the table holds: the hash tables are what bound it.
    bool countSymbols() {
        uint64_t hashAt = 0, gnuHashAt = 0;
        // DT_HASH is tried first because it gives the count directly.
        if (tag(DT_HASH, hashAt)) {
            return countFromHash(hashAt);
        }
        if (tag(DT_GNU_HASH, gnuHashAt)) {
            return countFromGnuHash(gnuHashAt);
        }
        return failure("the file has no symbol hash table, so no export can be found by name");
    }

    // The SysV hash table says how many symbols there are: its second word.
    bool countFromHash(uint64_t hashAt) {
        // The two words are nbucket and nchain, and nchain equals the number of symbols.
        uint32_t words[2];
        uint64_t at = 0;
        if (!offsetOf(hashAt, sizeof words, at) || !image_.read(at, words)) {
            return failure("the symbol hash table lies outside the file");
        }
        count_ = words[1];
        return true;
    }

    // The GNU hash table does not: the symbols end with the chain of the highest bucket.
    bool countFromGnuHash(uint64_t gnuHashAt) {
        // The layout is four 32-bit header words, then the bloom words of address size, then
        // 32-bit buckets, then one 32-bit chain hash per symbol from the first hashed symbol on. A
        // bucket holds the index of the first symbol of its chain.
        uint32_t head[4]; // buckets, first hashed symbol, bloom words, bloom shift
        uint64_t at = 0;
        if (!offsetOf(gnuHashAt, sizeof head, at) || !image_.read(at, head)) {
            return failure("the symbol hash table lies outside the file");
        }
        // For example, in a 64-bit file with at 0x100, 3 buckets and 2 bloom words: buckets start
        // at 0x100+16+16 = 0x120 and chains at 0x120+12 = 0x12c.
        const uint64_t buckets = at + sizeof head + uint64_t(head[2]) * sizeof(typename E::Word);
        const uint64_t chains = buckets + uint64_t(head[0]) * 4;
        if (!image_.fits(buckets, uint64_t(head[0]) * 4)) {
            return failure("the symbol hash table lies outside the file");
        }
        uint32_t last = 0;
        for (uint32_t b = 0; b < head[0]; ++b) {
            uint32_t first = 0;
            // Left unchecked because fits above covered every bucket.
            image_.read(buckets + uint64_t(b) * 4, first);
            last = std::max(last, first);
        }
        // When every bucket is below the first hashed symbol, the count stays at that first index:
        // only unhashed symbols.
        count_ = head[1];
        if (last >= head[1]) {
            // The chain of the last bucket ends with the table: follow it to its end mark.
            uint64_t index = last;
            uint32_t hash = 0;
            do {
                // Each read is checked, so a chain with no end mark fails at the end of the file
                // instead of looping on.
                if (!image_.read(chains + (index - head[1]) * 4, hash)) {
                    return failure("the symbol hash table lies outside the file");
                }
                ++index;
            } while ((hash & 1u) == 0);
            count_ = index;
        }
        return true;
    }

    bool locateSymbols() {
        // Bounding count_ by the file size first keeps count_*sizeof(Sym) from overflowing; a
        // bogus nchain of 0xffffffff in a small file is refused here.
        if (count_ > image_.size() / sizeof(Sym) ||
            !offsetOf(symbolsAt_, count_ * sizeof(Sym), symbolsOffset_)) {
            return failure("the dynamic symbol table or its names lie outside the file");
        }
        return true;
    }

    // Names of version nodes, which show up as absolute symbols.
    void readVersionNames() {
        uint64_t versionsAt = 0, versionCount = 0, versionAt = 0;
        // Without DT_VERDEFNUM the count stays 0 and the loop does not run.
        tag(DT_VERDEFNUM, versionCount);
        // Only the first Verdef must map through a segment; the later ones are reached through
        // vd_next offsets within the file, each read bounds-checked.
        if (!tag(DT_VERDEF, versionsAt) || !offsetOf(versionsAt, sizeof(Elf64_Verdef), versionAt)) {
            return;
        }
        // The cap of 4096 stops a cyclic or huge vd_next chain.
        for (uint64_t n = 0; n < versionCount && n < 4096; ++n) {
            Elf64_Verdef def; // the same layout in 32- and 64-bit files
            Elf64_Verdaux aux;
            std::string name;
            // The first Verdaux of a definition names the version itself, and vd_aux is relative
            // to its Verdef.
            if (!image_.read(versionAt, def) || !image_.read(versionAt + def.vd_aux, aux)) {
                break;
            }
            if (image_.name(namesOffset_, namesSize_, aux.vda_name, name)) {
                versionNames_.insert(name);
            }
            if (def.vd_next == 0) {
                break;
            }
            // vd_next is relative to the current entry, so the offsets add up.
            versionAt += def.vd_next;
        }
    }

    // The symbols that are exports, in table order.
    bool collectExports(std::vector<ExportedSymbol>& symbols) {
        // Starts at 1 because index 0 is the reserved null symbol.
        for (uint64_t i = 1; i < count_; ++i) {
            Sym symbol;
            image_.read(symbolsOffset_ + i * sizeof(Sym), symbol);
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
            if (!image_.name(namesOffset_, namesSize_, symbol.st_name, name)) {
                return failure("a symbol name lies outside the string table");
            }
            // Only absolute symbols whose name matches a version node are skipped; an absolute
            // export with any other name is kept.
            if (symbol.st_shndx == SHN_ABS && versionNames_.count(name) != 0) {
                continue;
            }
            symbols.push_back({name, typeName(type)});
        }
        return true;
    }

    // The undefined symbols (the module's imports) and the libraries it needs, in table order.
    bool collectImports(ModuleSymbols& result) {
        // A second pass over the same table, keeping the undefined, non-local symbols that the
        // exports pass skipped.
        for (uint64_t i = 1; i < count_; ++i) {
            Sym symbol;
            image_.read(symbolsOffset_ + i * sizeof(Sym), symbol);
            if (symbol.st_shndx != SHN_UNDEF || E::bind(symbol.st_info) == STB_LOCAL) {
                continue;
            }
            std::string name;
            if (!image_.name(namesOffset_, namesSize_, symbol.st_name, name)) {
                return failure("a symbol name lies outside the string table");
            }
            result.imports.push_back(name);
        }
        for (uint64_t at : needed_) {
            std::string name;
            if (!image_.name(namesOffset_, namesSize_, at, name)) {
                return failure("a needed library's name lies outside the string table");
            }
            result.libraries.push_back(name);
        }
        // Set only once both loops have finished, so a failure leaves it false.
        result.importsRead = true;
        return true;
    }

    const Image& image_;
    std::string error_;
    std::vector<Phdr> loads_;
    Phdr dynamic_{};
    std::map<int64_t, uint64_t> tags_;
    std::vector<uint64_t> needed_; // the names of DT_NEEDED, in the string table
    uint64_t symbolsAt_ = 0;
    uint64_t namesOffset_ = 0;
    uint64_t namesSize_ = 0;
    uint64_t count_ = 0;
    uint64_t symbolsOffset_ = 0;
    std::set<std::string> versionNames_;
};

} // namespace

// The identification bytes are checked before any struct is read. The byte order must match this
// machine's because structs are copied raw; the probe's first byte is 1 only on a little-endian
// host.
ModuleSymbols readElfSymbols(std::string bytes) {
    ModuleSymbols result;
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
    // The image lives until the return, which outlasts the temporary reader holding a reference to
    // it.
    Image image(std::move(bytes));
    if (elfClass == ELFCLASS64) {
        return ExportReader<Elf64>(image).read();
    }
    if (elfClass == ELFCLASS32) {
        return ExportReader<Elf32>(image).read();
    }
    result.error = "an ELF file of unknown class";
    return result;
}

} // namespace tarn_host
