// The PE header: the machine and the DLL flag read from a file's first bytes, and one phrase for
// every way the bytes fail to hold a header; a file whose sections reach past its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

#include "binary/pe_file.h"

using namespace tarn_host;

#ifndef TEST_DATA
#error "TEST_DATA must name tests/host/data"
#endif
#ifndef TEST_OUT
#error "TEST_OUT must name a folder the tests may write"
#endif
#ifndef TEST_MODULES
#error "TEST_MODULES must name the folder of the host's test modules"
#endif

namespace {

// A PE file as far as its COFF header: a DOS header pointing at offset, "PE\0\0", the machine,
// and Characteristics (0x2022: a DLL; 0x0022: a program), cut to size bytes when size is given.
std::string peBytes(uint16_t machine, uint16_t characteristics = 0x2022, uint32_t offset = 0x80,
                    size_t size = std::string::npos) {
    // The buffer is at least the 64 bytes of a DOS header and reaches through the 24 bytes of
    // signature and COFF header. For offset 0x20 it stays 64 bytes, with the PE header inside the
    // DOS header.
    std::string bytes(std::max<size_t>(offset + 24, 64), '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    for (int i = 0; i < 4; ++i) {
        // e_lfanew at 0x3c, little-endian, one byte per shift.
        bytes[0x3c + i] = static_cast<char>(offset >> (8 * i));
    }
    bytes.replace(offset, 4, std::string("PE\0\0", 4));
    bytes[offset + 4] = static_cast<char>(machine & 0xff);
    bytes[offset + 5] = static_cast<char>(machine >> 8);
    // Characteristics is 18 bytes into the COFF header, which starts after the 4-byte signature.
    bytes[offset + 22] = static_cast<char>(characteristics & 0xff);
    bytes[offset + 23] = static_cast<char>(characteristics >> 8);
    // With the default npos the whole buffer is kept.
    return bytes.substr(0, size);
}

} // namespace

TEST(PeHeader, ReadsTheMachineAndWhetherItIsADll) {
    struct Case {
        const char* what;
        std::string bytes;
        PeMachine machine;
        const char* name;
        bool dll;
    };
    const Case cases[] = {
        {"x86 DLL", peBytes(0x014c), PeMachine::X86, "x86", true},
        {"x64 DLL", peBytes(0x8664), PeMachine::X64, "x64", true},
        {"x64 program", peBytes(0x8664, 0x0022), PeMachine::X64, "x64", false},
        {"ARM64 DLL", peBytes(0xaa64), PeMachine::Other, "machine 0xaa64", true},
        {"header far into the file", peBytes(0x014c, 0x2022, 0x400), PeMachine::X86, "x86", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string why;
        const std::optional<PeHeader> header = readPeHeader(c.bytes, why);
        ASSERT_TRUE(header) << why;
        EXPECT_EQ(header->machine, c.machine);
        EXPECT_EQ(machineName(*header), c.name);
        EXPECT_EQ(header->dll, c.dll);
    }
}

TEST(PeHeader, SaysWhyBytesHoldNoHeader) {
    // Damages only the first byte of the signature; the rest of the header stays valid.
    std::string noSignature = peBytes(0x8664);
    noSignature[0x80] = 'X';
    const std::pair<std::string, std::string> cases[] = {
        {"", "it does not begin with \"MZ\""},
        {"#!/bin/sh\n", "it does not begin with \"MZ\""},
        {std::string("\x7f"
                     "ELF\x02\x01\x01",
                     7),
         "it does not begin with \"MZ\""},
        {"MZ", "it is too short for a DOS header (2 bytes)"},
        {peBytes(0x8664, 0x2022, 0x20), "its DOS header points at no PE header (offset 0x20)"},
        {peBytes(0x8664, 0x2022, 0x80, 0x82), "there is no PE signature at offset 0x80"},
        {noSignature, "there is no PE signature at offset 0x80"},
        {peBytes(0x8664, 0x2022, 0x80, 0x8e), "its PE header is cut short at byte 142"},
    };
    // Each failing input must give exactly its phrase. A cut at 0x82 leaves half a signature, and
    // a cut at 0x8e (142) leaves 10 of the header's 20 bytes.
    for (const auto& [bytes, cause] : cases) {
        std::string why;
        EXPECT_FALSE(readPeHeader(bytes, why)) << cause;
        EXPECT_EQ(why, cause);
    }
}

TEST(PeHeader, ReadsAFileOnlyAsFarAsItsHeader) {
    const std::string data = TEST_DATA;
    const std::string empty = std::string(TEST_OUT) + "/empty.dll";
    // Creates an empty file so the "MZ" check sees zero bytes rather than a missing file.
    std::ofstream(empty, std::ios::binary | std::ios::trunc).close();
    const std::string x86 = std::string(TEST_OUT) + "/x86_far_header.dll";
    // Puts the header at 0x2000, so the file reader must follow e_lfanew well past the first
    // bytes.
    std::ofstream(x86, std::ios::binary | std::ios::trunc) << peBytes(0x014c, 0x2022, 0x2000);
    struct Case {
        std::string path;
        const char* machine; // null: no header
        const char* why;
    };
    const Case cases[] = {
        {data + "/x64_header_only.dll", "x64", ""},
        {data + "/arm64_header_only.dll", "machine 0xaa64", ""},
        {x86, "x86", ""},
        {data + "/truncated_pe_header.dll", nullptr, "its PE header is cut short at byte 142"},
        {std::string(TEST_MODULES) + "/fake_script.so", nullptr, "it does not begin with \"MZ\""},
        {data + "/fake.tarn_ui", nullptr, "it does not begin with \"MZ\""},
        {empty, nullptr, "it does not begin with \"MZ\""},
        {data + "/absent.dll", nullptr, "it cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string why;
        const std::optional<PeHeader> header = readPeHeaderOf(c.path, why);
        if (c.machine == nullptr) {
            EXPECT_FALSE(header);
            EXPECT_EQ(why, c.why);
        } else {
            ASSERT_TRUE(header) << why;
            EXPECT_EQ(machineName(*header), c.machine);
        }
    }
}

namespace {

// Reads from a string standing in for a file. Comparing offset to the size first keeps size -
// offset from wrapping, so a read past the end returns false.
bool readMemory(void* file, uint64_t offset, size_t length, unsigned char* into) {
    const std::string& bytes = *static_cast<const std::string*>(file);
    if (offset > bytes.size() || length > bytes.size() - offset) {
        return false;
    }
    std::memcpy(into, bytes.data() + offset, length);
    return true;
}

} // namespace

TEST(PeHeader, RefusesAPeFileWhoseSectionsReachPastItsEnd) {
    // A DOS header pointing at a PE header with one section of 0x200 bytes at 0x400.
    std::string pe(0x600, '\0');
    pe[0] = 'M';
    pe[1] = 'Z';
    pe[0x3c] = static_cast<char>(0x80);
    std::memcpy(&pe[0x80], "PE\0\0", 4);
    pe[0x80 + 4] = static_cast<char>(0x64); // machine 0x8664
    pe[0x80 + 5] = static_cast<char>(0x86);
    pe[0x80 + 6] = 1; // one section
    // The optional header size is left 0, so the section table starts right after the 24 bytes of
    // signature and COFF header.
    const size_t section = 0x80 + 24;
    // Sets the second byte of each little-endian field: SizeOfRawData at +16 and PointerToRawData
    // at +20.
    pe[section + 17] = 0x02; // SizeOfRawData 0x200
    pe[section + 21] = 0x04; // PointerToRawData 0x400
    // 0x400 + 0x200 ends exactly at the 0x600 bytes of the file, so no problem is found.
    EXPECT_EQ(peFileProblem(&pe, readMemory, pe.size()), "");
    // 0x500 is 1280 bytes, so the section that ends at 0x600 reaches past it.
    std::string cut = pe.substr(0, 0x500);
    EXPECT_EQ(peFileProblem(&cut, readMemory, cut.size()),
              "the file is cut short (1280 bytes): its sections reach past its end");
    // 144 bytes is less than the 0x98 needed for the signature and COFF header, so the check fails
    // before the section table.
    std::string table = pe.substr(0, 0x90);
    EXPECT_EQ(peFileProblem(&table, readMemory, table.size()),
              "the file is cut short (144 bytes): the PE header would reach past its end");
}
