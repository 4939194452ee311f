// ScriptModule: a loaded script module, seen only through what a host does with it: make a
// script object with the module's factory, and delete an object it made.
//
// openModule picks the loader by the kind of the module file; each kind of file has its own
// implementation behind this interface: on Linux elf_module.h (an ELF shared object, opened with
// the platform's dynamic loader, whose objects follow the platform's own C++ object model), in
// the Windows build dll_module.h (a DLL whose objects follow the MSVC object model, driven
// through stand-ins). The rest of tarn-host calls only create and destroy, so another kind of
// module file is added beside the others without any change to the emulator or the checks.
//
// The module stays loaded for as long as the ScriptModule lives; every object it made must be
// destroyed before then. The objects are tarn_client_callback pointers on which the host calls
// deliver; for a module of another object model they are host-side stand-ins that forward each
// call, and destroy must be given exactly the pointer that create returned.
#ifndef TARN_HOST_MODULE_SCRIPT_MODULE_H
#define TARN_HOST_MODULE_SCRIPT_MODULE_H

#include <memory>
#include <string>

#include "tarn_client_callback.h"

namespace tarn_host {

// The one symbol a script module exports.
constexpr const char* FACTORY_NAME = "load_tarn_client_script";

// The module a subcommand loads when given none: kovalin's, in the program's own folder.
#ifdef _WIN32
constexpr const char* DEFAULT_MODULE_NAME = "kovalin.dll";
#else
constexpr const char* DEFAULT_MODULE_NAME = "kovalin.so";
#endif

class ScriptModule {
public:
    virtual ~ScriptModule() = default;
    ScriptModule(const ScriptModule&) = delete;
    ScriptModule& operator=(const ScriptModule&) = delete;

    // The module file as it was named to openModule.
    const std::string& path() const { return path_; }

    // The factory call: a new script object that talks to host (which may be null) and was
    // given resourcePath; null when the factory returned null. Whatever the factory does, it
    // does during this call, the commands it sends to host included.
    virtual tarn_client_callback* create(tarn_client_callback* host, const char* resourcePath) = 0;

    // Deletes an object that create returned, through the module's own destructor.
    virtual void destroy(tarn_client_callback* object) = 0;

protected:
    explicit ScriptModule(std::string path) : path_(std::move(path)) {}

private:
    std::string path_;
};

// Loads the module file at path. On failure returns null and sets error to one line,
// "cannot load module 'PATH': CAUSE" (no such file, a folder, not a loadable module, a module
// of the other platform or, for a DLL, of the other machine, a module without the factory).
std::unique_ptr<ScriptModule> openModule(const std::string& path, std::string& error);

} // namespace tarn_host

#endif
