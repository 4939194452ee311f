/*
 * Loads a script module from a shared object with dlopen and looks up its factory by FACTORY_NAME.
 * Both are wrapped in an ElfModule, which creates objects through that factory, deletes them with
 * delete, and closes the library when it is destroyed.
 */
#include "common/elf_module.h"

#include <dlfcn.h>

#include <cstring>

namespace tarn_host {

namespace {

class ElfModule : public ScriptModule {
public:
    ElfModule(std::string path, void* handle, tarn_script_factory* factory)
        : ScriptModule(std::move(path)), handle_(handle), factory_(factory) {}
    ~ElfModule() override { dlclose(handle_); }

    tarn_client_callback* create(tarn_client_callback* host, const char* resourcePath) override {
        return factory_(host, resourcePath);
    }

    void destroy(tarn_client_callback* object) override { delete object; }

private:
    void* handle_;
    tarn_script_factory* factory_;
};

} // namespace

std::unique_ptr<ScriptModule> openElfModule(const std::string& path, std::string& error) {
    const std::string prefix = "cannot load module '" + path + "': ";
    // dlopen searches the library path for a name without '/', so name the file itself.
    const std::string openPath = path.find('/') == std::string::npos ? "./" + path : path;
    // Clears any earlier error, so the dlerror after a failed dlopen reports this one.
    dlerror();
    void* handle = dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        error =
            prefix + "not a loadable module (" + (why != nullptr ? why : "unknown reason") + ")";
        return nullptr;
    }
    dlerror();
    void* symbol = dlsym(handle, FACTORY_NAME);
    if (symbol == nullptr) {
        dlclose(handle);
        error = prefix + "it does not export " + FACTORY_NAME;
        return nullptr;
    }
    tarn_script_factory* factory = nullptr;
    static_assert(sizeof(factory) == sizeof(symbol), "function and data pointers differ");
    // Copies the bytes of the symbol's address into a function pointer, because standard C++ does
    // not allow a direct cast from void* to a function pointer.
    std::memcpy(&factory, &symbol, sizeof factory);
    return std::make_unique<ElfModule>(path, handle, factory);
}

} // namespace tarn_host
