#include "common/script_module.h"

#include <filesystem>
#include <system_error>

#include "common/elf_module.h"
#include "common/module_file.h"

namespace tarn_host {

namespace {

struct Loader {
    ModuleFileKind kind;
    std::unique_ptr<ScriptModule> (*open)(const std::string& path, std::string& error);
};

// The loaders of this build, by the kind of file each one loads. A file of a kind that none
// of them loads goes to the first, the platform's own loader, whose error says what is wrong
// with the file.
const Loader LOADERS[] = {
    {ModuleFileKind::Elf, openElfModule},
};

} // namespace

std::unique_ptr<ScriptModule> openModule(const std::string& path, std::string& error) {
    const std::string prefix = "cannot load module '" + path + "': ";
    std::error_code code;
    const std::filesystem::file_status status = std::filesystem::status(path, code);
    if (code) {
        error = prefix + (code == std::errc::no_such_file_or_directory ? std::string("no such file")
                                                                       : code.message());
        return nullptr;
    }
    if (std::filesystem::is_directory(status)) {
        error = prefix + "it is a folder, not a module file";
        return nullptr;
    }
    const ModuleFileKind kind = moduleFileKindOf(path);
    for (const Loader& loader : LOADERS) {
        if (loader.kind == kind) {
            return loader.open(path, error);
        }
    }
    return LOADERS[0].open(path, error);
}

} // namespace tarn_host
