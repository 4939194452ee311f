// The imports of a PE image as the loader maps it: each function imported by name with the slot
// of the import address table it is bound through, the names read from the lookup table (the
// address table holds bound functions), imports by ordinal left out; an image whose import
// directory lies outside it gives an error, never a read beyond it. The real DLLs, laid out as
// the loader lays them, give the imports that their files give.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "binary/pe_file.h"

using namespace tarn_host;

namespace {

void put16(std::string& bytes, size_t at, uint16_t value) {
    bytes[at] = static_cast<char>(value);
    bytes[at + 1] = static_cast<char>(value >> 8);
}

void put32(std::string& bytes, size_t at, uint32_t value) {
    put16(bytes, at, static_cast<uint16_t>(value));
    put16(bytes, at + 2, static_cast<uint16_t>(value >> 16));
}

void putThunk(std::string& bytes, size_t at, uint64_t value, bool wide) {
    put32(bytes, at, static_cast<uint32_t>(value));
    if (wide) {
        put32(bytes, at + 4, static_cast<uint32_t>(value >> 32));
    }
}

constexpr uint32_t IMAGE_SIZE = 0x2000;
constexpr uint32_t DIRECTORY = 0x1000, LOOKUP = 0x1100, DLL_NAME = 0x1200, SLOTS = 0x1300;

// An image as mapped: the headers, an import directory naming KERNEL32.dll with HeapAlloc,
// an import by ordinal 7 and HeapFree; its address table already bound. directory moves the
// import directory (to damage it).
std::string mappedImage(bool wide, uint32_t directory = DIRECTORY) {
    std::string image(IMAGE_SIZE, '\0');
    image[0] = 'M';
    image[1] = 'Z';
    put32(image, 0x3c, 0x80);
    image.replace(0x80, 4, std::string("PE\0\0", 4));
    put16(image, 0x84, wide ? 0x8664 : 0x14c);
    const uint16_t optionalSize = wide ? 240 : 224;
    put16(image, 0x84 + 16, optionalSize);
    const size_t optional = 0x84 + 20;
    put16(image, optional, wide ? 0x20B : 0x10B);
    put32(image, optional + 56, IMAGE_SIZE);
    put32(image, optional + 60, 0x200);
    put32(image, optional + (wide ? 108 : 92), 16);
    put32(image, optional + (wide ? 112 : 96) + 8, directory);
    put32(image, DIRECTORY, LOOKUP);
    put32(image, DIRECTORY + 12, DLL_NAME);
    put32(image, DIRECTORY + 16, SLOTS);
    image.replace(DLL_NAME, 13, std::string("KERNEL32.dll\0", 13));
    const uint32_t width = wide ? 8 : 4;
    const uint64_t byOrdinal = uint64_t(1) << (width * 8 - 1);
    const uint64_t lookup[] = {0x1400, byOrdinal | 7, 0x1410, 0};
    for (size_t i = 0; i < 4; ++i) {
        putThunk(image, LOOKUP + i * width, lookup[i], wide);
        putThunk(image, SLOTS + i * width, lookup[i] == 0 ? 0 : 0x7ff00000 + i, wide);
    }
    image.replace(0x1402, 10, std::string("HeapAlloc\0", 10));
    image.replace(0x1412, 9, std::string("HeapFree\0", 9));
    return image;
}

std::string fileBytes(const std::string& path) {
    std::ifstream whole(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(whole)), std::istreambuf_iterator<char>());
}

uint32_t little32(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = 4; i-- > 0;) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

// The file laid out as the loader maps it: the headers, then each section at its address.
std::string mapFile(const std::string& file) {
    const uint32_t size = mappedImageSize(file);
    std::string image(size, '\0');
    const uint32_t pe = little32(file, 0x3c);
    const uint32_t sections = little32(file, pe + 6) & 0xFFFF;
    const uint32_t table = pe + 24 + (little32(file, pe + 20) & 0xFFFF);
    image.replace(0, 0x400, file.substr(0, 0x400));
    for (uint32_t i = 0; i < sections; ++i) {
        const size_t at = table + 40 * i;
        const uint32_t address = little32(file, at + 12);
        const uint32_t rawSize = little32(file, at + 16);
        const uint32_t rawAt = little32(file, at + 20);
        image.replace(address, rawSize, file.substr(rawAt, rawSize));
    }
    return image;
}

} // namespace

TEST(MappedImports, ReadsEachImportByNameWithItsSlot) {
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "PE32+" : "PE32");
        const std::string image = mappedImage(wide);
        EXPECT_EQ(mappedImageSize(image), IMAGE_SIZE);
        std::string error;
        const std::vector<PeImportSlot> slots = readMappedImports(image, error);
        EXPECT_EQ(error, "");
        ASSERT_EQ(slots.size(), 2u);
        const uint32_t width = wide ? 8 : 4;
        EXPECT_EQ(slots[0].dll, "KERNEL32.dll");
        EXPECT_EQ(slots[0].function, "HeapAlloc");
        EXPECT_EQ(slots[0].slotAddress, SLOTS);
        EXPECT_EQ(slots[1].function, "HeapFree");
        EXPECT_EQ(slots[1].slotAddress, SLOTS + 2 * width);
    }
}

TEST(MappedImports, AnImageThatDoesNotHoldItsImportsIsAnError) {
    const struct {
        const char* name;
        std::string image;
        const char* error;
    } cases[] = {
        {"directory beyond the image", mappedImage(true, IMAGE_SIZE - 8),
         "the import directory lies outside the file"},
        {"no headers", std::string(IMAGE_SIZE, '\0'),
         "not a PE file: it does not begin with \"MZ\""},
        {"cut at its import table", mappedImage(true).substr(0, LOOKUP + 8),
         "an imported DLL's name lies outside the file"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_TRUE(readMappedImports(c.image, error).empty()) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
    EXPECT_EQ(mappedImageSize("MZ"), 0u);
}

TEST(MappedImports, ARealDllMappedGivesTheImportsOfItsFile) {
    bool any = false;
    for (const char* path : {KOVALIN_DLL_X86, KOVALIN_DLL_X64}) {
        if (std::string(path).empty()) {
            continue;
        }
        any = true;
        SCOPED_TRACE(path);
        const std::string file = fileBytes(path);
        const ModuleSymbols symbols = readPeSymbols(file);
        ASSERT_EQ(symbols.error, "");
        std::string error;
        const std::vector<PeImportSlot> slots = readMappedImports(mapFile(file), error);
        EXPECT_EQ(error, "");
        std::vector<std::string> named;
        for (const PeImportSlot& slot : slots) {
            named.push_back(slot.dll + "!" + slot.function);
            EXPECT_LT(slot.slotAddress, mappedImageSize(file));
        }
        EXPECT_EQ(named, symbols.imports);
        EXPECT_FALSE(named.empty());
    }
    if (!any) {
        GTEST_SKIP() << "no kovalin.dll was built in this build (no Windows libraries)";
    }
}
