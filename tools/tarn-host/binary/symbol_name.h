// The name of an exported symbol as a person reads it: the name as the module file has it,
// and, for a C++ name (Itanium mangling, "_Z..."), the declaration it stands for beside it,
// demangled by the C++ runtime (as c++filt does); for an MSVC-decorated name of a DLL, by the
// system's undecorator where it has one.
#ifndef TARN_HOST_BINARY_SYMBOL_NAME_H
#define TARN_HOST_BINARY_SYMBOL_NAME_H

#include <string>

namespace tarn_host {

// "_ZN3foo3barEv (foo::bar())"; the name alone when it is no C++ name or does not demangle.
// A C++ name as the MSVC ABI decorates it ("?...", the exports of a DLL) is shown the same way
// where the system has an undecorator: "?bar@foo@@YAXXZ (void __cdecl foo::bar(void))".
std::string symbolText(const std::string& name);

// The declaration an MSVC-decorated name stands for, as the system's undecorator reads it;
// empty where there is none (symbol_name_posix.cpp) or it cannot read the name. Windows:
// dbghelp's UnDecorateSymbolName, found when it is first needed (symbol_name_windows.cpp).
std::string msvcDeclaration(const std::string& name);

} // namespace tarn_host

#endif
