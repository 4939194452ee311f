// SessionModules: the script modules a session of run or serve loads, opened one way for both.
// The run's module (by default kovalin's, in the folder of tarn-host) with its resource path (by
// default the module's folder), and the modules that "instance NAME PATH" steps name: a relative
// PATH is taken from the folder of the run's module, so that modules built side by side find
// each other, and each one's resource path is its own folder. Every module is opened before
// anything runs; the set owns them and must outlive the scripts they made.
#ifndef TARN_HOST_SESSION_MODULES_H
#define TARN_HOST_SESSION_MODULES_H

#include <map>
#include <memory>
#include <string>

#include "common/script_module.h"

namespace tarn_host {

class SessionModules {
public:
    // Opens the run's module at path (the empty path: DEFAULT_MODULE_NAME in defaultFolder).
    // resources is the resource path given, or empty with resourcesGiven false. False, with
    // error set to one line, when it cannot be loaded.
    bool open(std::string path, const std::string& defaultFolder, std::string& error);
    // Opens the module an "instance" step names; false, with error set, when it cannot be.
    bool openOther(const std::string& path, std::string& error);

    ScriptModule& main() { return *main_; }
    const std::string& mainPath() const { return mainPath_; }
    // The resource path of the run's module's folder.
    std::string defaultResources() const;
    // The module an "instance" step named, opened before, and its resource path; null when it
    // was not opened.
    ScriptModule* other(const std::string& path, std::string& resources);

private:
    std::string resolve(const std::string& path) const;

    std::string mainPath_;
    std::unique_ptr<ScriptModule> main_;
    std::map<std::string, std::unique_ptr<ScriptModule>> others_; // by the path as written
};

} // namespace tarn_host

#endif
