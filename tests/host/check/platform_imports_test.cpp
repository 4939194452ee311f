// imports.platform-only: the imports a script's DLL has too, from the one list the SDK reads as
// well; every other import named with the rule it most likely breaks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "binary/module_symbols.h"
#include "check/platform_imports.h"

#ifndef KOVALIN_MODULE
#error "KOVALIN_MODULE must name the built kovalin.so"
#endif

using namespace tarn_host;

// The rules come from the same list the SDK reads, so these cases test that list as well as the
// matching.
TEST(PlatformImports, TheListAllowsThePlatformAndNothingElse) {
    const ImportRules rules = parseImportRules(SCRIPT_IMPORTS_LIST);
    // outside holds the imports expected to be reported, in the order they were given.
    struct Case {
        const char* what;
        std::vector<std::string> imports;
        std::vector<std::string> libraries;
        std::vector<std::string> outside;
    };
    const Case cases[] = {
        {"the platform layer's functions, versioned",
         {"malloc@GLIBC_2.2.5", "free", "memcpy@GLIBC_2.14", "write", "strlen", "__cxa_finalize"},
         {"libc.so.6"},
         {}},
        {"a sanitizer build's own symbols and libraries",
         {"__asan_report_load8", "__ubsan_handle_add_overflow"},
         {"libasan.so.8", "libubsan.so.1", "libc.so.6"},
         {}},
        {"stdio", {"snprintf@GLIBC_2.2.5", "malloc"}, {"libc.so.6"}, {"snprintf"}},
        {"a global object's destructor", {"__cxa_atexit"}, {}, {"__cxa_atexit"}},
        {"the C++ library; a library named but not used is no fault",
         {"_Znwm", "free"},
         {"libstdc++.so.6", "libm.so.6"},
         {"_Znwm"}},
        {"a name that only begins like an allowed one",
         {"mallocx", "writev"},
         {},
         {"mallocx", "writev"}},
        {"a DLL's KERNEL32 functions, in any letter case of the DLL",
         {"KERNEL32.dll!HeapAlloc", "kernel32.DLL!HeapFree"},
         {"kernel32.dll"},
         {}},
        {"a DLL with the C runtime",
         {"KERNEL32.dll!HeapAlloc", "KERNEL32.dll!ExitProcess", "msvcrt.dll!printf"},
         {"KERNEL32.dll", "msvcrt.dll"},
         {"KERNEL32.dll!ExitProcess", "msvcrt.dll!printf"}},
    };
    for (const Case& c : cases) {
        // The module is filled in by hand, with its imports marked as read, so the rules are
        // tested without reading any file.
        ModuleSymbols module;
        module.importsRead = true;
        module.imports = c.imports;
        module.libraries = c.libraries;
        EXPECT_EQ(importsOutsidePlatform(module, rules), c.outside) << c.what;
    }
}

TEST(PlatformImports, ReadsTheImportsOfTheBuiltModule) {
    // The built module is read for real. The error and importsRead are asserted first because a
    // list that was never read would be empty and could pass the later checks.
    const ModuleSymbols kovalin = readModuleSymbols(KOVALIN_MODULE);
    ASSERT_EQ(kovalin.error, "");
    ASSERT_TRUE(kovalin.importsRead);
    EXPECT_NE(std::find(kovalin.imports.begin(), kovalin.imports.end(), "malloc"),
              kovalin.imports.end());
    EXPECT_NE(std::find(kovalin.libraries.begin(), kovalin.libraries.end(), "libc.so.6"),
              kovalin.libraries.end());
    EXPECT_EQ(importsOutsidePlatform(kovalin, parseImportRules(SCRIPT_IMPORTS_LIST)),
              std::vector<std::string>{});
    // The whole check is then run with only modulePath set, and its reason is printed if it fails.
    CheckContext context;
    context.modulePath = KOVALIN_MODULE;
    const CheckOutcome outcome = importsPlatformOnly(context);
    EXPECT_TRUE(outcome.passed) << outcome.reason;
}
