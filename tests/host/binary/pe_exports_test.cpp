// The exports of a PE file read from its export directory: names, ordinals, forwarders, code
// and data, in PE32 and PE32+; the DLLs built here; and every damaged file an error, not a
// crash.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "binary/pe_file.h"

// The DLLs this build made, or empty texts when it made none.
#if !defined(KOVALIN_DLL_X64) || !defined(KOVALIN_DLL_X86) || !defined(EXTRA_EXPORT_DLL_X64) ||    \
    !defined(EXTRA_EXPORT_DLL_X86)
#error "KOVALIN_DLL_X64, KOVALIN_DLL_X86, EXTRA_EXPORT_DLL_X64 and EXTRA_EXPORT_DLL_X86 must be set"
#endif

namespace {

// Keeps "name:type" in the order the reader returns the symbols, duplicates included, so the cases
// below check order as well as content.
std::vector<std::string> exportedNames(const tarn_host::ModuleSymbols& exports) {
    std::vector<std::string> names;
    for (const tarn_host::ExportedSymbol& symbol : exports.symbols) {
        names.push_back(symbol.name + ":" + symbol.type);
    }
    return names;
}

// A small DLL image made by hand, as a linker lays one out: the MZ header, the PE header, the
// optional header with its data directories, three sections (code, read-only data with the
// export directory, data) at file alignment 0x200 and section alignment 0x1000.
class PeImage {
public:
    // An address-table slot: the names all point at this slot's index. A non-empty forwardTo makes
    // build() ignore address and store instead the address of the forwarder text, which it places
    // inside the export directory.
    struct Entry {
        uint32_t address; // 0: an empty slot; an address in the export directory: forwarder
        std::vector<std::string> names;
        std::string forwardTo; // the forwarder's target, when it is one
    };

    // The relative addresses of the three sections. section() gives each 0x200 bytes at file
    // offsets 0x200, 0x400 and 0x600.
    static constexpr uint32_t TEXT = 0x1000, RDATA = 0x2000, DATA = 0x3000;

    // ordinalBase becomes the directory's Base field. The "ordinal only" case expects slot 1 with
    // base 5 to read as "#6".
    PeImage(bool wide, uint32_t ordinalBase, std::vector<Entry> entries)
        : wide_(wide), base_(ordinalBase), entries_(std::move(entries)) {}

    // The whole file; the offsets of its parts are kept for the tests that damage them.
    std::string build() {
        // 0x800 bytes: the headers fill the first 0x200, and each of the three 0x200-byte sections
        // follows, ending exactly at 0x800.
        bytes_.assign(0x800, '\0');
        put(0, std::string("MZ"));
        put32(0x3C, PE_AT);
        put(PE_AT, std::string("PE\0\0", 4));
        const uint32_t fileHeader = PE_AT + 4;
        put16(fileHeader, wide_ ? 0x8664 : 0x14C); // machine
        put16(fileHeader + 2, 3);                  // sections
        const uint16_t optionalSize = wide_ ? 240 : 224;
        put16(fileHeader + 16, optionalSize);
        put16(fileHeader + 18, 0x2102); // executable image, DLL
        optional_ = fileHeader + 20;
        put16(optional_, wide_ ? 0x20B : 0x10B);
        put32(optional_ + 60, 0x200); // SizeOfHeaders
        // The data directories sit 16 bytes later in PE32+ because its optional header fields
        // before them are wider. NumberOfRvaAndSizes, just before them, is set to 16, and entry 0
        // (the exports) sits at directories itself.
        const uint32_t directories = optional_ + (wide_ ? 112 : 96);
        put32(optional_ + (wide_ ? 108 : 92), 16);
        // The section table follows the optional header by SizeOfOptionalHeader, so it must agree
        // with the 224 or 240 written above.
        sectionTable_ = optional_ + optionalSize;
        section(0, ".text", TEXT, 0x200, 0x60000020);
        section(1, ".rdata", RDATA, 0x400, 0x40000040);
        section(2, ".data", DATA, 0x600, 0xC0000040);
        put(0x200, std::string(16, '\xC3')); // code: a few returns

        // .rdata: the export directory, then its tables, then the names.
        const uint32_t directory = RDATA;
        // The 40-byte directory is followed by the address table, the name pointers, the name
        // ordinals, and then the strings. For moduleLike, the functions are at 0x2028 (2 slots),
        // the names at 0x2030, the ordinals at 0x2034, and the strings start at 0x2036.
        uint32_t at = directory + 40;
        const uint32_t functions = at;
        at += 4 * static_cast<uint32_t>(entries_.size());
        // Pairs each name with its slot index, which the ordinals table stores unbiased by the
        // base. Names keep the order of the entries and are not sorted.
        std::vector<std::pair<std::string, uint16_t>> named;
        for (size_t i = 0; i < entries_.size(); ++i) {
            for (const std::string& name : entries_[i].names) {
                named.emplace_back(name, static_cast<uint16_t>(i));
            }
        }
        const uint32_t names = at;
        at += 4 * static_cast<uint32_t>(named.size());
        const uint32_t ordinals = at;
        at += 2 * static_cast<uint32_t>(named.size());
        for (size_t i = 0; i < entries_.size(); ++i) {
            uint32_t address = entries_[i].address;
            // The forwarder text goes here, after the tables and before the names, so that its
            // address falls inside the directory's range as declared below.
            if (!entries_[i].forwardTo.empty()) {
                address = at;
                at = text(at, entries_[i].forwardTo);
            }
            putRva(functions + 4 * static_cast<uint32_t>(i), address);
        }
        for (size_t i = 0; i < named.size(); ++i) {
            // Each name pointer gets the next free address, and the text is written there. The
            // ordinal at the same index ties the name to its slot.
            putRva(names + 4 * static_cast<uint32_t>(i), at);
            at = text(at, named[i].first);
            putRva16(ordinals + 2 * static_cast<uint32_t>(i), named[i].second);
        }
        // Fields of the export directory by offset: Base 16, NumberOfFunctions 20, NumberOfNames
        // 24, AddressOfFunctions 28, AddressOfNames 32, AddressOfNameOrdinals 36.
        putRva(directory + 16, base_);
        putRva(directory + 20, static_cast<uint32_t>(entries_.size()));
        putRva(directory + 24, static_cast<uint32_t>(named.size()));
        putRva(directory + 28, functions);
        putRva(directory + 32, names);
        putRva(directory + 36, ordinals);
        // The directory's size runs to the end of the last string written, so it covers every
        // forwarder text.
        put32(directories, directory);
        put32(directories + 4, at - directory);
        directorySize_ = at - directory;
        return bytes_;
    }

    // File offsets for the damage tests, valid only after build() has set them.
    uint32_t optionalAt() const { return optional_; }
    uint32_t sectionTableAt() const { return sectionTable_; }
    // The file offset of a relative address in .rdata.
    static uint32_t rdataOffset(uint32_t address) { return address - RDATA + 0x400; }

    static constexpr uint32_t PE_AT = 0x80;

private:
    void put(size_t at, const std::string& data) { bytes_.replace(at, data.size(), data); }
    void put16(size_t at, uint16_t value) {
        bytes_[at] = static_cast<char>(value);
        bytes_[at + 1] = static_cast<char>(value >> 8);
    }
    void put32(size_t at, uint32_t value) {
        put16(at, static_cast<uint16_t>(value));
        put16(at + 2, static_cast<uint16_t>(value >> 16));
    }
    // Writes at a relative address through rdataOffset. Every table and string must therefore fit
    // in the 0x200 bytes of .rdata, or it would land in the raw bytes of .data.
    void putRva(uint32_t address, uint32_t value) { put32(rdataOffset(address), value); }
    void putRva16(uint32_t address, uint16_t value) { put16(rdataOffset(address), value); }
    // Writes the text with its terminating NUL and returns the next free address. For example,
    // "X.y" at 0x2030 returns 0x2034.
    uint32_t text(uint32_t address, const std::string& value) {
        put(rdataOffset(address), value + '\0');
        return address + static_cast<uint32_t>(value.size()) + 1;
    }
    // Fills a 40-byte section header at index. The name is copied without a terminator into the
    // zeroed 8-byte field; the virtual and raw sizes are both 0x200.
    void section(int index, const char* name, uint32_t address, uint32_t offset,
                 uint32_t characteristics) {
        const uint32_t at = sectionTable_ + 40 * static_cast<uint32_t>(index);
        put(at, name);
        put32(at + 8, 0x200); // VirtualSize
        put32(at + 12, address);
        put32(at + 16, 0x200); // SizeOfRawData
        put32(at + 20, offset);
        put32(at + 36, characteristics);
    }

    bool wide_;
    uint32_t base_;
    std::vector<Entry> entries_;
    std::string bytes_;
    uint32_t optional_ = 0;
    uint32_t sectionTable_ = 0;
    uint32_t directorySize_ = 0;
};

using Entry = PeImage::Entry;

// A DLL as lld-link makes a script module: ordinal base 0 with slot 0 empty, one export.
PeImage moduleLike(bool wide) {
    // Slot 0 is empty, so the one named export is slot 1, and its name ordinal is 1.
    return PeImage(wide, 0, {{0, {}, ""}, {PeImage::TEXT, {"load_tarn_client_script"}, ""}});
}

// A path that cannot be opened gives an empty string.
std::string fileBytes(const std::string& path) {
    std::ifstream whole(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(whole)), std::istreambuf_iterator<char>());
}

} // namespace

TEST(PeExports, ReadsNamesOrdinalsForwardersAndData) {
    struct Case {
        const char* name;
        PeImage image;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"module, PE32", moduleLike(false), {"load_tarn_client_script:function"}},
        {"module, PE32+", moduleLike(true), {"load_tarn_client_script:function"}},
        {"two names, one data",
         PeImage(true, 1,
                 {{PeImage::TEXT, {"load_tarn_client_script"}, ""},
                  {PeImage::DATA + 8, {"panel_table"}, ""}}),
         {"load_tarn_client_script:function", "panel_table:object"}},
        {"ordinal only",
         PeImage(false, 5,
                 {{PeImage::TEXT, {"load_tarn_client_script"}, ""}, {PeImage::TEXT + 4, {}, ""}}),
         {"load_tarn_client_script:function", "#6:function"}},
        {"two names for one entry",
         PeImage(false, 1, {{PeImage::TEXT, {"load_tarn_client_script", "alias"}, ""}}),
         {"load_tarn_client_script:function", "alias:function"}},
        {"forwarder",
         PeImage(true, 1,
                 {{PeImage::TEXT, {"load_tarn_client_script"}, ""},
                  {0, {"HeapAlloc"}, "NTDLL.RtlAllocateHeap"}}),
         {"load_tarn_client_script:function", "HeapAlloc:forwarder to NTDLL.RtlAllocateHeap"}},
        {"no exports", PeImage(true, 1, {}), {}},
    };
    for (const Case& c : cases) {
        // Copied because build() writes into the image and the cases are const.
        PeImage image = c.image;
        tarn_host::ModuleSymbols exports = tarn_host::readPeSymbols(image.build());
        EXPECT_EQ(exports.error, "") << c.name;
        EXPECT_EQ(exportedNames(exports), c.expected) << c.name;
    }
}

TEST(PeExports, ADamagedOrForeignFileIsAnError) {
    // Every damaged file below starts from the PE32+ module image, whose export directory is at
    // file offset 0x400.
    PeImage image = moduleLike(true);
    const std::string bytes = image.build();
    // Overwrites bytes at a file offset in a copy, leaving the rest of the image as built.
    auto damaged = [&bytes](size_t at, const std::string& with) {
        std::string copy = bytes;
        copy.replace(at, with.size(), with);
        return copy;
    };
    const std::string far("\xF0\xFF\xFF\x7F", 4);
    const uint32_t directory = PeImage::rdataOffset(PeImage::RDATA);
    struct Case {
        const char* name;
        std::string contents;
        const char* error;
    };
    // The offsets of the cases follow the layout: optionalAt()+112 is the export entry of the
    // PE32+ data directories. At the directory, +20 is NumberOfFunctions, +28 AddressOfFunctions
    // and +32 AddressOfNames. The "ordinal beyond" case leaves one slot while the name's ordinal
    // is 1, and directory+44 is slot 1's address. A size of 0x40 cannot hold the optional header,
    // sectionTableAt()+50 keeps only 10 bytes of the second section header, and 0x500 cuts .rdata
    // halfway.
    const Case cases[] = {
        {"empty", "", "not a PE file"},
        {"text", "not a module at all\n", "not a PE file"},
        {"ELF",
         "\x7f"
         "ELF\x02\x01\x01",
         "not a PE file"},
        {"MZ cut short", "MZ but cut short", "not a PE file: it is too short for a DOS header"},
        {"PE header beyond the end", damaged(0x3C, far),
         "not a PE file: its DOS header points at no PE header"},
        {"DOS program", damaged(PeImage::PE_AT, "NE"), "not a PE file: there is no PE signature"},
        {"cut in the file header", bytes.substr(0, PeImage::PE_AT + 10), "PE header is cut short"},
        {"unknown magic", damaged(image.optionalAt(), "\x07\x01"), "of unknown kind"},
        {"optional header too small", damaged(PeImage::PE_AT + 4 + 16, std::string("\x40\0", 2)),
         "optional header is cut short"},
        {"section table cut", bytes.substr(0, image.sectionTableAt() + 50),
         "the section table lies outside the file"},
        {"export directory beyond the sections", damaged(image.optionalAt() + 112, far),
         "the export directory lies outside the file"},
        {"address table beyond the file", damaged(directory + 28, far),
         "address table lies outside the file"},
        {"huge count", damaged(directory + 20, far), "address table lies outside the file"},
        {"name table beyond the file", damaged(directory + 32, far),
         "name table lies outside the file"},
        {"ordinal beyond the table", damaged(directory + 20, std::string("\x01\0\0\0", 4)),
         "names an entry beyond the address table"},
        {"export outside every section", damaged(directory + 40 + 4, far), "outside every section"},
        {"cut in the sections", bytes.substr(0, 0x500), "lies outside the file"},
    };
    // The error is matched as a substring; any error must come with no symbols.
    for (const Case& c : cases) {
        tarn_host::ModuleSymbols exports = tarn_host::readPeSymbols(c.contents);
        EXPECT_NE(exports.error.find(c.error), std::string::npos)
            << c.name << ": " << exports.error;
        EXPECT_TRUE(exports.symbols.empty()) << c.name;
    }
}

TEST(PeExports, EveryCutAndGarbledFileIsAResult) {
    // Whatever the bytes, the reader answers: with the exports, or with an error and none.
    std::vector<std::string> files = {
        PeImage(false, 1, {{PeImage::TEXT, {"a", "b"}, ""}, {0, {"c"}, "X.y"}}).build(),
        moduleLike(true).build()};
    for (const char* path : {KOVALIN_DLL_X64, KOVALIN_DLL_X86}) {
        if (*path != '\0') {
            files.push_back(fileBytes(path));
        }
    }
    // A fixed seed makes every run garble the same bytes.
    std::mt19937 random(15);
    size_t answered = 0;
    for (const std::string& bytes : files) {
        // The step grows as 1 + length/64: every length below 64, then every second up to 128,
        // then every third, keeping the loop short on the larger DLL files.
        for (size_t length = 0; length < bytes.size(); length += 1 + length / 64) {
            tarn_host::ModuleSymbols exports = tarn_host::readPeSymbols(bytes.substr(0, length));
            // The one property checked is that a result never holds both an error and symbols.
            EXPECT_TRUE(exports.error.empty() || exports.symbols.empty()) << length;
            ++answered;
        }
        for (int round = 0; round < 2000; ++round) {
            std::string garbled = bytes;
            for (int n = 0; n < 4; ++n) {
                // Mostly the headers and the export tables, where the numbers are.
                size_t at = random() % std::min<size_t>(garbled.size(), 0x800);
                garbled[at] = static_cast<char>(random());
            }
            tarn_host::ModuleSymbols exports = tarn_host::readPeSymbols(garbled);
            EXPECT_TRUE(exports.error.empty() || exports.symbols.empty());
            ++answered;
        }
    }
    // At least two images of 2000 rounds each, plus the cuts, so more than 4000 results shows that
    // both loops ran.
    EXPECT_GT(answered, 4000u);
}

// The DLLs built here, when this build made them (the Windows tools were found).
TEST(PeExports, ReadsTheDllsBuiltHere) {
    struct Case {
        const char* path;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {KOVALIN_DLL_X64, {"load_tarn_client_script:function"}},
        {KOVALIN_DLL_X86, {"load_tarn_client_script:function"}},
        {EXTRA_EXPORT_DLL_X64,
         {"load_tarn_client_script:function", "test_panel_version:function",
          "?version@test_panel_info@@YAHXZ:function"}},
        {EXTRA_EXPORT_DLL_X86,
         {"load_tarn_client_script:function", "test_panel_version:function",
          "?version@test_panel_info@@YAHXZ:function"}},
    };
    // Only the x64 path is checked, which assumes the build makes all four DLLs or none.
    if (*KOVALIN_DLL_X64 == '\0') {
        GTEST_SKIP() << "this build made no Windows DLLs (clang, lld-link, llvm-ar or llvm-rc "
                        "missing: scripts/install-deps windows)";
    }
    for (const Case& c : cases) {
        tarn_host::ModuleSymbols exports = tarn_host::readPeSymbols(fileBytes(c.path));
        EXPECT_EQ(exports.error, "") << c.path;
        std::vector<std::string> names = exportedNames(exports);
        // Both sides are sorted, so the linker's order of exports does not matter.
        std::sort(names.begin(), names.end());
        std::vector<std::string> expected = c.expected;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected) << c.path;
        // The imports: KERNEL32.dll alone, with the platform layer's functions.
        EXPECT_TRUE(exports.importsRead) << c.path;
        // The DLL list is compared whole, so any second library fails the test.
        EXPECT_EQ(exports.libraries, std::vector<std::string>{"KERNEL32.dll"}) << c.path;
        std::vector<std::string> imports = exports.imports;
        std::sort(imports.begin(), imports.end());
        EXPECT_EQ(imports, (std::vector<std::string>{
                               "KERNEL32.dll!DisableThreadLibraryCalls",
                               "KERNEL32.dll!GetProcessHeap", "KERNEL32.dll!HeapAlloc",
                               "KERNEL32.dll!HeapFree", "KERNEL32.dll!OutputDebugStringA"}))
            << c.path;
    }
}
