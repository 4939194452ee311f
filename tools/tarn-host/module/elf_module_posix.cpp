#include "module/elf_module.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>

#include "common/text_util.h"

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

// Whether the exported symbol at address is a function (or an indirect function, which the
// loader resolved to one), as the module's symbol table says.
bool isFunction(void* address) {
    Dl_info info{};
    void* entry = nullptr;
    if (dladdr1(address, &info, &entry, RTLD_DL_SYMENT) == 0 || entry == nullptr) {
        return true; // nothing to tell by: left to the call
    }
    const ElfW(Sym)* symbol = static_cast<const ElfW(Sym)*>(entry);
    const unsigned type = ELF64_ST_TYPE(symbol->st_info);
    return type == STT_FUNC || type == STT_GNU_IFUNC;
}

} // namespace

std::unique_ptr<ScriptModule> openElfModule(const std::string& path, std::string& error) {
    const std::string prefix = "cannot load module '" + escapeText(path) + "': ";
    // dlopen searches the library path for a name without '/', so name the file itself.
    const std::string openPath = path.find('/') == std::string::npos ? "./" + path : path;
    dlerror();
    void* handle = dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        error = prefix + "not a loadable module (" +
                escapeText(why != nullptr ? why : "unknown reason") + ")";
        return nullptr;
    }
    dlerror();
    void* symbol = dlsym(handle, FACTORY_NAME);
    if (symbol == nullptr) {
        dlclose(handle);
        error = prefix + "it does not export " + FACTORY_NAME;
        return nullptr;
    }
    if (!isFunction(symbol)) {
        dlclose(handle);
        error = prefix + FACTORY_NAME + " is exported as data, not as a function: calling it " +
                "would run whatever bytes it holds";
        return nullptr;
    }
    tarn_script_factory* factory = nullptr;
    static_assert(sizeof(factory) == sizeof(symbol), "function and data pointers differ");
    std::memcpy(&factory, &symbol, sizeof factory);
    return std::make_unique<ElfModule>(path, handle, factory);
}

} // namespace tarn_host
