// The check imports.platform-only: a script module imports nothing beyond what a script's DLL
// has too. A DLL without the C runtime gets its memory from KERNEL32.dll and carries its memory
// functions itself; the script base's platform layer stands for them on Linux with a few C
// library functions. Whatever else a .so imports (printf, the C++ library, atexit for a global
// object's destructor, a floating-point helper) would not link as a DLL, so a module built
// without the SDK's rules (or elsewhere) is caught here, on Linux, before its DLL is built.
//
// The rules are one list, cmake/tarn_script_imports.txt, which the SDK's build of a module
// reads too; the build writes its text into the program.
#ifndef TARN_HOST_CHECK_PLATFORM_IMPORTS_H
#define TARN_HOST_CHECK_PLATFORM_IMPORTS_H

#include <string>
#include <vector>

#include "check/checks.h"
#include "binary/module_symbols.h"

namespace tarn_host {

// The text of cmake/tarn_script_imports.txt, NUL-terminated.
extern const char* const SCRIPT_IMPORTS_LIST;

// The imports a module may have, read from a list of that form. The libraries it names are not
// checked: one it takes nothing from costs a DLL nothing, and what it takes is an import.
struct ImportRules {
    std::vector<std::string> names;
    std::vector<std::string> prefixes; // "NAME*" lines, without the '*'
};
ImportRules parseImportRules(const std::string& text);

// The module's imports that the rules do not allow, in the module's order; an ELF symbol's
// version ("@GLIBC_2.2.5") is not part of its name here.
std::vector<std::string> importsOutsidePlatform(const ModuleSymbols& module,
                                                const ImportRules& rules);

// The check itself, for the battery (checks.cpp).
CheckOutcome importsPlatformOnly(const CheckContext& context);

} // namespace tarn_host

#endif
