#include "session/modules.h"

#include <filesystem>
#include <random>
#include <system_error>

#include "common/files.h"
#include "module/module_file.h"
#include "common/text_util.h"

namespace tarn_host {

namespace {

// A folder of its own under the system's temporary folder; empty, with error set, when none can
// be made.
std::string makePrivateFolder(std::string& error) {
    std::error_code code;
    const std::filesystem::path base = std::filesystem::temp_directory_path(code);
    if (code) {
        error = "no temporary folder: " + code.message();
        return std::string();
    }
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::filesystem::path folder =
            base / ("tarn-host-modules-" + std::to_string(random()));
        if (std::filesystem::create_directory(folder, code)) {
            return folder.string();
        }
    }
    error = "cannot make a folder in " + base.string() + ": " +
            (code ? code.message() : std::string("every name tried exists"));
    return std::string();
}

} // namespace

SessionModules::~SessionModules() {
    main_.reset();
    removeCopy();
    if (!copyFolder_.empty()) {
        std::error_code code;
        std::filesystem::remove_all(copyFolder_, code);
    }
}

void SessionModules::removeCopy() {
    if (!copyPath_.empty()) {
        std::error_code code;
        std::filesystem::remove_all(copyPath_, code);
        copyPath_.clear();
    }
}

std::unique_ptr<ScriptModule> SessionModules::load(const std::string& path, bool copy,
                                                   std::string& error) {
    if (!copy) {
        return openModule(path, error);
    }
    // The file is judged where it lies, so that its errors name it.
    error = moduleFileError(path);
    if (!error.empty()) {
        return nullptr;
    }
    if (copyFolder_.empty()) {
        std::string why;
        copyFolder_ = makePrivateFolder(why);
        if (copyFolder_.empty()) {
            error = "cannot load module '" + escapeText(path) + "': " + why;
            return nullptr;
        }
    }
    // A folder per copy keeps the file's own name, which the loader's messages show.
    const std::filesystem::path folder =
        std::filesystem::path(copyFolder_) / std::to_string(++copiesMade_);
    const std::filesystem::path copied = folder / std::filesystem::path(path).filename();
    std::error_code code;
    std::filesystem::create_directory(folder, code);
    if (!code) {
        std::filesystem::copy_file(path, copied, code);
    }
    if (code) {
        error = "cannot load module '" + escapeText(path) + "': cannot copy it: " + code.message();
        std::filesystem::remove_all(folder, code);
        return nullptr;
    }
    std::unique_ptr<ScriptModule> module = openModule(copied.string(), error);
    // Messages name the file, never its copy.
    const std::string copyName = escapeText(copied.string());
    const std::string fileName = escapeText(path);
    for (size_t at = error.find(copyName); at != std::string::npos;
         at = error.find(copyName, at + fileName.size())) {
        error.replace(at, copyName.size(), fileName);
    }
    if (!module) {
        std::filesystem::remove_all(folder, code);
        return nullptr;
    }
    copyPath_ = folder.string();
    return module;
}

bool SessionModules::open(const std::string& path, std::string& error) {
    mainPath_ = path;
    loadedPath_ = path;
    main_ = load(path, copies_, error);
    return main_ != nullptr;
}

ScriptModule* SessionModules::reloadMain(const std::string& path, std::string& error) {
    // Unloaded first: a file rewritten in place is then never found loaded still.
    main_.reset();
    removeCopy();
    if (!path.empty()) {
        loadedPath_ = resolve(path);
    }
    main_ = load(loadedPath_, true, error);
    return main_.get();
}

std::string SessionModules::defaultResources() const {
    return absolutePath(folderOf(mainPath_));
}

std::string SessionModules::resolve(const std::string& path) const {
    const bool absolute =
        !path.empty() && (path[0] == '/' || path[0] == '\\' || (path.size() > 1 && path[1] == ':'));
    std::string resolved = absolute ? path : folderOf(mainPath_) + "/" + path;
    // A name without an extension is the module of this build's kind when there is no such file:
    // "alarm_panel" is alarm_panel.so on Linux and alarm_panel.dll in the Windows build.
    const size_t name = resolved.find_last_of("/\\");
    const bool extension =
        resolved.find('.', name == std::string::npos ? 0 : name + 1) != std::string::npos;
    std::error_code code;
    if (!extension && !std::filesystem::exists(resolved, code)) {
        const std::string module = DEFAULT_MODULE_NAME;
        resolved += module.substr(module.rfind('.'));
    }
    return resolved;
}

bool SessionModules::openOther(const std::string& path, std::string& error) {
    if (others_.count(path) != 0) {
        return true;
    }
    std::unique_ptr<ScriptModule> module = openModule(resolve(path), error);
    if (!module) {
        return false;
    }
    others_.emplace(path, std::move(module));
    return true;
}

ScriptModule* SessionModules::other(const std::string& path, std::string& resources) {
    auto it = others_.find(path);
    if (it == others_.end()) {
        return nullptr;
    }
    resources = absolutePath(folderOf(resolve(path)));
    return it->second.get();
}

} // namespace tarn_host
