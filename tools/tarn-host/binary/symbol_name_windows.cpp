#include "binary/symbol_name.h"

#include <windows.h>

#include <cstring>

namespace tarn_host {

namespace {

// UnDecorateSymbolName of dbghelp.dll, a DLL of the system, loaded when first needed so that
// tarn-host.exe imports nothing beyond KERNEL32.dll and msvcrt.dll.
using Undecorate = DWORD(WINAPI*)(PCSTR name, PSTR out, DWORD size, DWORD flags);

Undecorate undecorator() {
    static const Undecorate found = [] {
        HMODULE dbghelp = LoadLibraryW(L"dbghelp.dll");
        FARPROC function =
            dbghelp != nullptr ? GetProcAddress(dbghelp, "UnDecorateSymbolName") : nullptr;
        Undecorate typed = nullptr;
        static_assert(sizeof typed == sizeof function, "function pointers differ in size");
        std::memcpy(&typed, &function, sizeof typed);
        return typed;
    }();
    return found;
}

} // namespace

std::string msvcDeclaration(const std::string& name) {
    Undecorate undecorate = undecorator();
    char out[1024];
    if (undecorate == nullptr || undecorate(name.c_str(), out, sizeof out, 0 /*complete*/) == 0) {
        return "";
    }
    return out;
}

} // namespace tarn_host
