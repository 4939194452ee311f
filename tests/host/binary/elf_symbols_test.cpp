// The exports of an ELF file read as the loader finds them: through the program headers, never
// the section headers, and every damaged file an error, not a crash.
#include <gtest/gtest.h>

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "binary/elf_symbols.h"

#ifndef KOVALIN_MODULE
#error "KOVALIN_MODULE must name the built kovalin.so"
#endif

namespace {

std::string kovalinBytes() {
    std::ifstream whole(KOVALIN_MODULE, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(whole)), std::istreambuf_iterator<char>());
}

std::vector<std::string> exportedNames(const tarn_host::ModuleSymbols& exports) {
    std::vector<std::string> names;
    for (const tarn_host::ExportedSymbol& symbol : exports.symbols) {
        names.push_back(symbol.name + ":" + symbol.type);
    }
    return names;
}

} // namespace

TEST(ElfExports, ReadsTheDynamicSymbols) {
    tarn_host::ModuleSymbols kovalin = tarn_host::readElfSymbols(kovalinBytes());
    EXPECT_EQ(kovalin.error, "");
    EXPECT_EQ(exportedNames(kovalin), std::vector<std::string>{"load_tarn_client_script:function"});
}

TEST(ElfExports, SectionHeadersAreNotNeeded) {
    // The loader reads the program headers only: a file whose section headers are gone (or
    // say something else) exports what it exports.
    std::string bytes = kovalinBytes();
    ASSERT_GT(bytes.size(), 0x40u);
    const bool wide = bytes[EI_CLASS] == ELFCLASS64;
    std::memset(&bytes[wide ? 0x28 : 0x20], 0, wide ? 8 : 4); // e_shoff
    std::memset(&bytes[wide ? 0x3C : 0x30], 0, 4);            // e_shnum and e_shstrndx
    tarn_host::ModuleSymbols exports = tarn_host::readElfSymbols(bytes);
    EXPECT_EQ(exports.error, "");
    EXPECT_EQ(exportedNames(exports), std::vector<std::string>{"load_tarn_client_script:function"});
}

TEST(ElfExports, ADamagedOrForeignFileIsAnError) {
    const std::string bytes = kovalinBytes();
    ASSERT_GT(bytes.size(), 4096u);
    struct Case {
        const char* name;
        std::string contents;
        const char* error;
    };
    std::string noSegments = bytes;
    const bool wide = bytes[EI_CLASS] == ELFCLASS64;
    std::memset(&noSegments[wide ? 0x20 : 0x1C], 0, wide ? 8 : 4); // e_phoff
    std::string otherOrder = bytes;
    otherOrder[EI_DATA] = otherOrder[EI_DATA] == ELFDATA2LSB ? ELFDATA2MSB : ELFDATA2LSB;
    std::string unknownClass = bytes;
    unknownClass[EI_CLASS] = 7;
    const Case cases[] = {
        {"cut header", bytes.substr(0, 20), "cut short"},
        {"cut tables", bytes.substr(0, 4096), "outside the file"},
        {"no segments", noSegments, "no program headers"},
        {"other byte order", otherOrder, "of the other byte order"},
        {"unknown class", unknownClass, "of unknown class"},
        {"text", "not a module at all\n", "not an ELF file"},
        {"empty", "", "not an ELF file"},
    };
    for (const Case& c : cases) {
        tarn_host::ModuleSymbols exports = tarn_host::readElfSymbols(c.contents);
        EXPECT_NE(exports.error.find(c.error), std::string::npos)
            << c.name << ": " << exports.error;
        EXPECT_TRUE(exports.symbols.empty()) << c.name;
    }
}
