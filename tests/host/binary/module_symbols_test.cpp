// The exports of a module file: read by the reader of its kind, and a file that cannot be read
// named as such.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "binary/module_symbols.h"

#ifndef KOVALIN_MODULE
#error "KOVALIN_MODULE must name the built kovalin.so"
#endif
#ifndef CHECK_MODULES
#error "CHECK_MODULES must name the folder of the check's test panels"
#endif
#ifndef TEST_OUT
#error "TEST_OUT must name a folder the tests may write to"
#endif

namespace {

// Joins each symbol's name and type as "name:type" in a set, so the comparisons below ignore the
// order of the exports and count a repeated pair once.
std::set<std::string> exportedNames(const tarn_host::ModuleSymbols& exports) {
    std::set<std::string> names;
    for (const tarn_host::ExportedSymbol& symbol : exports.symbols) {
        names.insert(symbol.name + ":" + symbol.type);
    }
    return names;
}

} // namespace

// The built module must export the loader entry point alone. The broken_extra_export panel must
// also read without error, with two more functions, one of them a mangled C++ name kept as it is.
TEST(ModuleSymbols, ReadsTheExportsOfAModuleFile) {
    using Names = std::set<std::string>;
    tarn_host::ModuleSymbols kovalin = tarn_host::readModuleSymbols(KOVALIN_MODULE);
    EXPECT_EQ(kovalin.error, "");
    EXPECT_EQ(exportedNames(kovalin), Names{"load_tarn_client_script:function"});
    tarn_host::ModuleSymbols extra =
        tarn_host::readModuleSymbols(CHECK_MODULES "/broken_extra_export.so");
    EXPECT_EQ(extra.error, "");
    EXPECT_EQ(exportedNames(extra),
              (Names{"load_tarn_client_script:function", "test_panel_version:function",
                     "_ZN15test_panel_info7versionEv:function"}));
}

TEST(ModuleSymbols, AFileThatIsNoModuleIsAnError) {
    const std::string out = TEST_OUT;
    struct Case {
        std::string path;
        const char* contents; // null: no file at all
        const char* error;
    };
    const Case cases[] = {
        {out + "/text.so", "not a module at all\n", "not an ELF file"},
        {out + "/pe.dll", "MZ but cut short", "not a PE file: it is too short for a DOS header"},
        {out + "/absent.so", nullptr, "cannot open"},
        {out, nullptr, "cannot read"},
    };
    // A case with contents is written fresh, truncating any earlier run's file. A case without
    // contents is removed first so that it is surely absent. The folder itself stays, as a path
    // that exists but cannot be read as a module.
    for (const Case& c : cases) {
        if (c.contents != nullptr) {
            std::ofstream(c.path, std::ios::binary | std::ios::trunc) << c.contents;
        } else if (c.path != out) {
            std::remove(c.path.c_str());
        }
        tarn_host::ModuleSymbols exports = tarn_host::readModuleSymbols(c.path);
        // The error is matched as a substring, so each case names only its distinguishing phrase;
        // an error must come with no symbols.
        EXPECT_NE(exports.error.find(c.error), std::string::npos)
            << c.path << ": " << exports.error;
        EXPECT_TRUE(exports.symbols.empty()) << c.path;
    }
}
