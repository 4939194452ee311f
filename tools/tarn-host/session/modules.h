// SessionModules: the script modules a session of run or serve loads, opened one way for both.
// The run's module (by default kovalin's, in the folder of tarn-host) with its resource path (by
// default the module's folder), and the modules that "instance NAME PATH" steps name: a relative
// PATH is taken from the folder of the run's module, so that modules built side by side find
// each other, a PATH without an extension names the module of this build's kind (".so" on
// Linux, ".dll" in the Windows build) unless a file of that very name exists, and each one's
// resource path is its own folder. Every module is opened before
// anything runs; the set owns them and must outlive the scripts they made.
//
// The run's module can be loaded again (reloadMain), from its file or another one, once every
// script it made was deleted. With private copies on (serve, and every reload), the loader is
// handed a copy of the file in a folder of this set's own, a new name each time: a build that
// rewrites the module file while it is loaded never changes the code that runs, and the
// platform's loader, which may keep a closed module mapped (C++ modules with unique symbols
// cannot be unloaded), never hands back the old one for the new file. The copies are removed
// as their module is unloaded and the folder when the set is destroyed.
#ifndef TARN_HOST_SESSION_MODULES_H
#define TARN_HOST_SESSION_MODULES_H

#include <map>
#include <memory>
#include <string>

#include "module/script_module.h"

namespace tarn_host {

class SessionModules {
public:
    // Opens the run's module at path. False, with error set to one line, when it cannot be
    // loaded.
    bool open(const std::string& path, std::string& error);
    // Loads the run's module from a private copy of its file from now on (before open).
    void usePrivateCopies() { copies_ = true; }
    // Unloads the run's module and loads it again from path, or, when path is empty, from the
    // file it was loaded from last (a relative path is taken as "instance" steps take theirs).
    // Every script the module made must be deleted first. Null, with error set to one line
    // naming the file (never its copy), when the new file does not load: no run's module is
    // loaded then, until a later reloadMain succeeds.
    ScriptModule* reloadMain(const std::string& path, std::string& error);
    // The file the run's module was loaded from last.
    const std::string& loadedPath() const { return loadedPath_; }
    ~SessionModules();
    // Opens the module an "instance" step names; false, with error set, when it cannot be.
    bool openOther(const std::string& path, std::string& error);

    // Only while it is loaded: open, or the last reloadMain, succeeded.
    ScriptModule& main() { return *main_; }
    const std::string& mainPath() const { return mainPath_; }
    // The resource path of the run's module's folder.
    std::string defaultResources() const;
    // The module an "instance" step named, opened before, and its resource path; null when it
    // was not opened.
    ScriptModule* other(const std::string& path, std::string& resources);

private:
    std::string resolve(const std::string& path) const;
    // Opens the module at path, through a private copy when copy is set.
    std::unique_ptr<ScriptModule> load(const std::string& path, bool copy, std::string& error);
    void removeCopy();

    std::string mainPath_;
    std::string loadedPath_;
    std::unique_ptr<ScriptModule> main_;
    bool copies_ = false;
    std::string copyFolder_; // made at the first copy
    std::string copyPath_;   // the copy main_ was loaded from
    unsigned copiesMade_ = 0;
    std::map<std::string, std::unique_ptr<ScriptModule>> others_; // by the path as written
};

} // namespace tarn_host

#endif
