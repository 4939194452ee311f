#include "binary/pe_file.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

namespace tarn_host {

namespace {

// The DOS header is 64 bytes; its last field (e_lfanew, at 0x3c) is the file offset of the PE
// signature, which the 20-byte COFF file header follows: Machine at 0, Characteristics at 18.
constexpr size_t DOS_HEADER_SIZE = 64;
constexpr size_t SIGNATURE_OFFSET_FIELD = 0x3c;
constexpr size_t SIGNATURE_SIZE = 4;
constexpr size_t COFF_HEADER_SIZE = 20;
constexpr size_t COFF_MACHINE = 0;
constexpr size_t COFF_SECTION_COUNT = 2;
constexpr size_t COFF_OPTIONAL_SIZE = 16;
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

// ---- the exports, read on from the file header -----------------------------------------------

constexpr uint16_t MAGIC_PE32 = 0x10B;
constexpr uint16_t MAGIC_PE32_PLUS = 0x20B;
constexpr uint32_t SECTION_HEADER_SIZE = 40;
constexpr uint32_t EXPORT_DIRECTORY_SIZE = 40;
constexpr uint32_t SCN_CNT_CODE = 0x00000020;
constexpr uint32_t SCN_MEM_EXECUTE = 0x20000000;

// Where the optional header keeps its numbers, by its kind.
struct OptionalLayout {
    uint16_t magic;
    uint32_t directoryCountAt; // NumberOfRvaAndSizes
    uint32_t directoriesAt;    // the data directories; the export directory is the first
};
constexpr OptionalLayout LAYOUTS[] = {
    {MAGIC_PE32, 92, 96},
    {MAGIC_PE32_PLUS, 108, 112},
};
constexpr uint32_t SIZE_OF_IMAGE_AT = 56;
constexpr uint32_t SIZE_OF_HEADERS_AT = 60;

struct Section {
    uint32_t address; // relative to the image base
    uint32_t size;    // how much of it the file holds, as the loader maps it
    uint32_t offset;  // in the file
    uint32_t characteristics;
};

// What the import directory names: each DLL, and each function imported from it.
struct PeImports {
    std::vector<std::string> libraries;
    std::vector<PeImportSlot> functions; // function empty: imported by ordinal
    std::vector<uint32_t> ordinals;      // of each function, where it is imported by ordinal
};

// Reads a PE file, or a PE image as the loader maps it (mapped: each relative address is an
// offset into the bytes, and the section table is not needed). Each step sets error and
// returns false when the bytes do not hold what they should.
class PeReader {
public:
    PeReader(std::string_view bytes, bool mapped) : bytes_(bytes), mapped_(mapped) {}

    ModuleSymbols readSymbols() {
        ModuleSymbols result;
        uint32_t exportAddress = 0;
        PeImports imports;
        if (!readHeaders(exportAddress) ||
            (exportAddress != 0 && !readExports(exportAddress, result.symbols)) ||
            (importAddress_ != 0 && !readImports(imports))) {
            result.symbols.clear();
            result.error = error_;
            return result;
        }
        result.libraries = std::move(imports.libraries);
        for (size_t i = 0; i < imports.functions.size(); ++i) {
            const PeImportSlot& function = imports.functions[i];
            result.imports.push_back(function.dll + "!" +
                                     (function.function.empty()
                                          ? "#" + std::to_string(imports.ordinals[i])
                                          : function.function));
        }
        result.importsRead = true;
        return result;
    }

    // The imports by name, with their slots.
    std::vector<PeImportSlot> readImportSlots(std::string& error) {
        uint32_t exportAddress = 0;
        PeImports imports;
        if (!readHeaders(exportAddress) || (importAddress_ != 0 && !readImports(imports))) {
            error = error_;
            return {};
        }
        std::vector<PeImportSlot> slots;
        for (PeImportSlot& function : imports.functions) {
            if (!function.function.empty()) {
                slots.push_back(std::move(function));
            }
        }
        return slots;
    }

private:
    bool failure(std::string error) {
        error_ = std::move(error);
        return false;
    }

    bool fits(uint64_t offset, uint64_t length) const {
        return offset <= bytes_.size() && length <= bytes_.size() - offset;
    }

    // Little-endian numbers, whatever the byte order of the machine that reads them.
    template <typename T> bool number(uint64_t offset, T& out) const {
        if (!fits(offset, sizeof(T))) {
            return false;
        }
        uint64_t value = 0;
        for (size_t i = sizeof(T); i-- > 0;) {
            value = (value << 8) | static_cast<unsigned char>(bytes_[offset + i]);
        }
        out = static_cast<T>(value);
        return true;
    }

    // The file header (readPeHeader, the one walk of the DOS and COFF headers), the optional
    // header with the export directory's place, and the section table.
    bool readHeaders(uint32_t& exportAddress) {
        std::string why;
        const std::optional<PeHeader> header = readPeHeader(bytes_, why);
        if (!header) {
            return failure("not a PE file: " + why);
        }
        uint16_t magic = 0;
        const uint16_t sectionCount = header->sectionCount;
        const uint16_t optionalSize = header->optionalHeaderSize;
        const uint64_t optionalAt = uint64_t(header->coffAt) + COFF_HEADER_SIZE;
        if (!fits(optionalAt, optionalSize) || optionalSize < 2) {
            return failure("the PE header is cut short");
        }
        number(optionalAt, magic);
        const OptionalLayout* layout = nullptr;
        for (const OptionalLayout& known : LAYOUTS) {
            layout = known.magic == magic ? &known : layout;
        }
        if (layout == nullptr) {
            return failure("a PE file of unknown kind (optional header magic " +
                           std::to_string(magic) + ")");
        }
        uint32_t directoryCount = 0, exportSize = 0;
        if (optionalSize < layout->directoriesAt ||
            !number(optionalAt + layout->directoryCountAt, directoryCount) ||
            !number(optionalAt + SIZE_OF_HEADERS_AT, headersSize_)) {
            return failure("the optional header is cut short");
        }
        if (directoryCount > 0) {
            if (optionalSize < layout->directoriesAt + 8) {
                return failure("the optional header is cut short");
            }
            number(optionalAt + layout->directoriesAt, exportAddress);
            number(optionalAt + layout->directoriesAt + 4, exportSize);
        }
        if (directoryCount > 1 && optionalSize >= layout->directoriesAt + 16) {
            number(optionalAt + layout->directoriesAt + 8, importAddress_);
        }
        thunkSize_ = magic == MAGIC_PE32_PLUS ? 8 : 4;
        exportAddress_ = exportAddress;
        exportEnd_ = uint64_t(exportAddress) + exportSize;
        return mapped_ || readSections(optionalAt + optionalSize, sectionCount);
    }

    bool readSections(uint64_t tableAt, uint16_t count) {
        if (!fits(tableAt, uint64_t(count) * SECTION_HEADER_SIZE)) {
            return failure("the section table lies outside the file");
        }
        for (uint16_t i = 0; i < count; ++i) {
            const uint64_t at = tableAt + uint64_t(i) * SECTION_HEADER_SIZE;
            uint32_t virtualSize = 0, rawSize = 0;
            Section section{};
            number(at + 8, virtualSize);
            number(at + 12, section.address);
            number(at + 16, rawSize);
            number(at + 20, section.offset);
            number(at + 36, section.characteristics);
            if (!fits(section.offset, rawSize)) {
                return failure("section " + std::to_string(i + 1) +
                               " lies outside the file (the file is cut short)");
            }
            // The loader maps the file's bytes up to the section's size in memory; beyond the
            // file's part it gives zeros, which hold no table or name.
            section.size = virtualSize != 0 && virtualSize < rawSize ? virtualSize : rawSize;
            sections_.push_back(section);
        }
        return true;
    }

    // The section whose mapped bytes hold the relative address; null for none.
    const Section* sectionOf(uint32_t address) const {
        for (const Section& section : sections_) {
            if (address >= section.address && address - section.address < section.size) {
                return &section;
            }
        }
        return nullptr;
    }

    // The file offset of length bytes at a relative address, where the file holds them all:
    // in the headers or in one section.
    bool offsetOf(uint32_t address, uint64_t length, uint64_t& offset) const {
        if (mapped_ || uint64_t(address) + length <= headersSize_) {
            offset = address;
            return fits(offset, length);
        }
        const Section* section = sectionOf(address);
        if (section == nullptr || length > section->size - (address - section->address)) {
            return false;
        }
        offset = uint64_t(section->offset) + (address - section->address);
        return fits(offset, length);
    }

    // The NUL-terminated name at a relative address, which must end within its section.
    bool nameAt(uint32_t address, std::string& out) const {
        uint64_t offset = 0;
        if (!offsetOf(address, 1, offset)) {
            return false;
        }
        const Section* section = mapped_ ? nullptr : sectionOf(address);
        const uint64_t room = mapped_              ? bytes_.size() - address
                              : section != nullptr ? section->size - (address - section->address)
                                                   : headersSize_ - address;
        const uint64_t length = std::min<uint64_t>(room, bytes_.size() - offset);
        const char* start = bytes_.data() + offset;
        const void* nul = std::memchr(start, 0, length);
        if (nul == nullptr) {
            return false;
        }
        out.assign(start, static_cast<const char*>(nul));
        return true;
    }

    // A table of count entries of width bytes at a relative address: its file offset.
    bool table(uint32_t address, uint32_t count, uint32_t width, const char* what,
               uint64_t& offset) {
        if (count != 0 && !offsetOf(address, uint64_t(count) * width, offset)) {
            return failure(std::string("the export directory's ") + what +
                           " lies outside the file");
        }
        return true;
    }

    bool readExports(uint32_t directoryAddress, std::vector<ExportedSymbol>& symbols) {
        uint64_t directory = 0;
        if (!offsetOf(directoryAddress, EXPORT_DIRECTORY_SIZE, directory)) {
            return failure("the export directory lies outside the file");
        }
        uint32_t base = 0, functionCount = 0, nameCount = 0;
        uint32_t functionsAt = 0, namesAt = 0, ordinalsAt = 0;
        number(directory + 16, base);
        number(directory + 20, functionCount);
        number(directory + 24, nameCount);
        number(directory + 28, functionsAt);
        number(directory + 32, namesAt);
        number(directory + 36, ordinalsAt);
        uint64_t functions = 0, names = 0, ordinals = 0;
        if (!table(functionsAt, functionCount, 4, "address table", functions) ||
            !table(namesAt, nameCount, 4, "name table", names) ||
            !table(ordinalsAt, nameCount, 2, "ordinal table", ordinals)) {
            return false;
        }
        // The names of each entry of the address table (an entry may have several, or none).
        std::multimap<uint32_t, std::string> named;
        for (uint32_t i = 0; i < nameCount; ++i) {
            uint32_t nameAddress = 0;
            uint16_t index = 0;
            number(names + uint64_t(i) * 4, nameAddress);
            number(ordinals + uint64_t(i) * 2, index);
            std::string name;
            if (!nameAt(nameAddress, name)) {
                return failure("an export's name lies outside the file");
            }
            if (index >= functionCount) {
                return failure("the export '" + name + "' names an entry beyond the address table");
            }
            named.emplace(index, std::move(name));
        }
        for (uint32_t index = 0; index < functionCount; ++index) {
            uint32_t address = 0;
            number(functions + uint64_t(index) * 4, address);
            if (address == 0) {
                continue; // an empty slot, such as the one a linker leaves below the first ordinal
            }
            std::string type;
            if (!typeOf(address, type)) {
                return false;
            }
            auto [first, last] = named.equal_range(index);
            if (first == last) {
                symbols.push_back({"#" + std::to_string(uint64_t(base) + index), type});
            }
            for (auto it = first; it != last; ++it) {
                symbols.push_back({it->second, type});
            }
        }
        return true;
    }

    // The import directory: each DLL named, and each function imported from it, by name or by
    // ordinal, with the relative address of its slot in the import address table.
    bool readImports(PeImports& imports) {
        constexpr uint32_t ENTRY_SIZE = 20;
        constexpr uint32_t MOST_DLLS = 4096;
        for (uint32_t n = 0; n < MOST_DLLS; ++n) {
            uint64_t entry = 0;
            if (!offsetOf(importAddress_ + n * ENTRY_SIZE, ENTRY_SIZE, entry)) {
                return failure("the import directory lies outside the file");
            }
            uint32_t lookupAt = 0, nameAddress = 0, thunksAt = 0;
            number(entry, lookupAt);
            number(entry + 12, nameAddress);
            number(entry + 16, thunksAt);
            if (nameAddress == 0 && thunksAt == 0) {
                return true; // the empty entry that ends the directory
            }
            std::string dll;
            if (!nameAt(nameAddress, dll)) {
                return failure("an imported DLL's name lies outside the file");
            }
            imports.libraries.push_back(dll);
            // The names come from the lookup table; a loaded image's address table holds the
            // bound functions instead.
            if (!readImportTable(dll, lookupAt != 0 ? lookupAt : thunksAt, thunksAt, imports)) {
                return false;
            }
        }
        return failure("the import directory does not end");
    }

    // The functions imported from dll: their names (or ordinals) from the table at namesAt,
    // their slots in the address table at slotsAt.
    bool readImportTable(const std::string& dll, uint32_t namesAt, uint32_t slotsAt,
                         PeImports& imports) {
        constexpr uint32_t MOST_FUNCTIONS = 65536;
        for (uint32_t i = 0; i < MOST_FUNCTIONS; ++i) {
            uint64_t at = 0, thunk = 0;
            if (!offsetOf(namesAt + i * thunkSize_, thunkSize_, at)) {
                return failure("the import table of " + dll + " lies outside the file");
            }
            if (thunkSize_ == 8) {
                number(at, thunk);
            } else {
                uint32_t word = 0;
                number(at, word);
                thunk = word;
            }
            if (thunk == 0) {
                return true;
            }
            const uint32_t slot = slotsAt + i * thunkSize_;
            const uint64_t byOrdinal = uint64_t(1) << (thunkSize_ * 8 - 1);
            std::string name;
            if ((thunk & byOrdinal) == 0 &&
                !nameAt(static_cast<uint32_t>(thunk) + 2, name)) { // after the hint
                return failure("a name imported from " + dll + " lies outside the file");
            }
            imports.functions.push_back({dll, name, slot});
            imports.ordinals.push_back(static_cast<uint32_t>(thunk & 0xFFFF));
        }
        return true;
    }

    // What an export's address holds: code, data, or (inside the export directory) the name of
    // another DLL's export that it forwards to.
    bool typeOf(uint32_t address, std::string& type) {
        if (address >= exportAddress_ && address < exportEnd_) {
            std::string target;
            if (!nameAt(address, target)) {
                return failure("a forwarded export's target lies outside the file");
            }
            type = "forwarder to " + target;
            return true;
        }
        const Section* section = sectionOf(address);
        if (section == nullptr) {
            return failure("an export's address lies outside every section");
        }
        type = (section->characteristics & (SCN_CNT_CODE | SCN_MEM_EXECUTE)) != 0 ? "function"
                                                                                  : "object";
        return true;
    }

    std::string_view bytes_;
    bool mapped_;
    std::string error_;
    uint32_t headersSize_ = 0;
    uint32_t exportAddress_ = 0;
    uint64_t exportEnd_ = 0;
    uint32_t importAddress_ = 0;
    uint32_t thunkSize_ = 4; // an import table entry: 4 bytes in PE32, 8 in PE32+
    std::vector<Section> sections_;
};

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
    header.coffAt = static_cast<uint32_t>(coff);
    header.sectionCount = little16(bytes, coff + COFF_SECTION_COUNT);
    header.optionalHeaderSize = little16(bytes, coff + COFF_OPTIONAL_SIZE);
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

ModuleSymbols readPeSymbols(std::string bytes) {
    return PeReader(bytes, false).readSymbols();
}

uint32_t mappedImageSize(std::string_view headers) {
    std::string why;
    const std::optional<PeHeader> header = readPeHeader(headers, why);
    const uint64_t at = header ? uint64_t(header->coffAt) + COFF_HEADER_SIZE + SIZE_OF_IMAGE_AT : 0;
    if (!header || at + 4 > headers.size()) {
        return 0;
    }
    return little32(headers, static_cast<size_t>(at));
}

std::vector<PeImportSlot> readMappedImports(std::string_view image, std::string& error) {
    return PeReader(image, true).readImportSlots(error);
}

std::string peFileProblem(void* file, ReadAt readAt, uint64_t size) {
    unsigned char dos[DOS_HEADER_SIZE] = {};
    if (!readAt(file, 0, sizeof dos, dos)) {
        return cutShort(size, "the DOS header would reach");
    }
    const uint64_t peOffset = little32(
        std::string_view(reinterpret_cast<const char*>(dos), sizeof dos), SIGNATURE_OFFSET_FIELD);
    unsigned char headerBytes[SIGNATURE_SIZE + COFF_HEADER_SIZE] = {};
    if (!readAt(file, peOffset, sizeof headerBytes, headerBytes)) {
        return cutShort(size, "the PE header would reach");
    }
    const std::string_view coff(reinterpret_cast<const char*>(headerBytes) + SIGNATURE_SIZE,
                                COFF_HEADER_SIZE);
    const uint64_t sections = little16(coff, COFF_SECTION_COUNT);
    const uint64_t table = peOffset + sizeof headerBytes + little16(coff, COFF_OPTIONAL_SIZE);
    if (!fitsWithin(table, sections, SECTION_HEADER_SIZE, size)) {
        return cutShort(size, "its section table reaches");
    }
    for (uint64_t i = 0; i < sections; ++i) {
        unsigned char section[SECTION_HEADER_SIZE] = {};
        if (!readAt(file, table + i * SECTION_HEADER_SIZE, sizeof section, section)) {
            return cutShort(size, "its section table reaches");
        }
        const std::string_view entry(reinterpret_cast<const char*>(section), sizeof section);
        const uint64_t rawSize = little32(entry, 16);
        if (rawSize != 0 && !fitsWithin(little32(entry, 20), 1, rawSize, size)) {
            return cutShort(size, "its sections reach");
        }
    }
    return "";
}

} // namespace tarn_host
