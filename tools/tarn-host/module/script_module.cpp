#include "module/script_module.h"

#include "module/module_file.h"
#include "common/text_util.h"
#ifdef _WIN32
#include "module/dll_module.h"
#else
#include "module/elf_module.h"
#endif

namespace tarn_host {

namespace {

struct Loader {
    ModuleFileKind kind;
    std::unique_ptr<ScriptModule> (*open)(const std::string& path, std::string& error);
};

// The loaders of this build, by the kind of file each one loads: ELF modules on Linux, DLLs in
// the Windows build. A module of the other platform is named as such (on Linux, main.cpp hands
// DLLs to the Windows build under Wine before it comes to this); a file of no known kind goes
// to the first loader, the platform's own, whose error says what is wrong with the file.
#ifdef _WIN32
const Loader LOADERS[] = {
    {ModuleFileKind::Pe, openDllModule},
};
const ModuleFileKind FOREIGN_KIND = ModuleFileKind::Elf;
const char* const FOREIGN_MODULE = "a Linux module (ELF), not a Windows DLL";
#else
const Loader LOADERS[] = {
    {ModuleFileKind::Elf, openElfModule},
};
const ModuleFileKind FOREIGN_KIND = ModuleFileKind::Pe;
const char* const FOREIGN_MODULE =
    "a Windows module, which only the Windows build of tarn-host loads";
#endif

} // namespace

std::unique_ptr<ScriptModule> openModule(const std::string& path, std::string& error) {
    // A module of the other platform is named as such before its file is checked by this
    // platform's rules; every other file is checked before a loader sees it.
    const ModuleFileKind kind = moduleFileKindOf(path);
    if (kind == FOREIGN_KIND) {
        error = "cannot load module '" + escapeText(path) + "': " + FOREIGN_MODULE;
        return nullptr;
    }
    error = moduleFileError(path);
    if (!error.empty()) {
        return nullptr;
    }
    for (const Loader& loader : LOADERS) {
        if (loader.kind == kind) {
            return loader.open(path, error);
        }
    }
    return LOADERS[0].open(path, error);
}

} // namespace tarn_host
