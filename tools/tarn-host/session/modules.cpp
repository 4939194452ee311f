#include "session/modules.h"

#include "common/files.h"

namespace tarn_host {

bool SessionModules::open(std::string path, const std::string& defaultFolder, std::string& error) {
    if (path.empty()) {
        path = defaultFolder + "/" + DEFAULT_MODULE_NAME;
    }
    mainPath_ = path;
    main_ = openModule(path, error);
    return main_ != nullptr;
}

std::string SessionModules::defaultResources() const {
    return absolutePath(folderOf(mainPath_));
}

std::string SessionModules::resolve(const std::string& path) const {
    const bool absolute = !path.empty() && (path[0] == '/' || path[0] == '\\' ||
                                            (path.size() > 1 && path[1] == ':'));
    return absolute ? path : folderOf(mainPath_) + "/" + path;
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
