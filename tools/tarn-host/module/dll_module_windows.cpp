#include "module/dll_module.h"

#include <windows.h>

#include <cstring>

#include "module/msvc_object_model.h"
#include "binary/pe_file.h"
#include "common/windows_text.h"

namespace tarn_host {

namespace {

#if defined(__i386__)
// The machine this program was built for, compared with each module's PE header; any build that
// does not define __i386__ is taken as x64.
constexpr PeMachine THIS_MACHINE = PeMachine::X86;
#else
constexpr PeMachine THIS_MACHINE = PeMachine::X64;
#endif

class DllModule : public ScriptModule {
public:
    DllModule(std::string path, HMODULE handle, MsvcScriptFactory* factory)
        : ScriptModule(std::move(path)), handle_(handle), factory_(factory) {}
    ~DllModule() override { FreeLibrary(handle_); }

    tarn_client_callback* create(tarn_client_callback* host, const char* resourcePath) override {
        return makeMsvcScript(factory_, host, resourcePath).release();
    }

    void destroy(tarn_client_callback* object) override {
        MsvcScript* script = static_cast<MsvcScript*>(object);
        script->destroyInModule();
        delete script;
    }

private:
    HMODULE handle_;
    MsvcScriptFactory* factory_;
};

// Why the file is not a DLL this program can load, told by its PE header; empty when it is.
std::string headerProblem(const std::string& path) {
    std::string why;
    const std::optional<PeHeader> header = readPeHeaderOf(path, why);
    if (!header) {
        return "not a loadable module (" + why + ")";
    }
    PeHeader self;
    self.machine = THIS_MACHINE;
    // The machine is checked before the DLL flag, so a program for the other machine is reported
    // by its machine.
    if (header->machine != THIS_MACHINE) {
        return "a Windows module for " + machineName(*header) + ", and this tarn-host.exe is for " +
               machineName(self) + " (use the " + machineName(*header) + " tarn-host.exe)";
    }
    if (!header->dll) {
        return "a Windows program, not a DLL";
    }
    return "";
}

} // namespace

std::unique_ptr<ScriptModule> openDllModule(const std::string& path, std::string& error) {
    const std::string prefix = "cannot load module '" + path + "': ";
    const std::string problem = headerProblem(path);
    if (!problem.empty()) {
        error = prefix + problem;
        return nullptr;
    }
    // The full path: LoadLibrary would search the DLL search path for a bare name, and the
    // module's own dependencies are then looked for in its folder first.
    char full[MAX_PATH * 4];
    // GetFullPathNameA returns the length without the terminator on success, or the buffer size it
    // needs when full is too small, so a length of sizeof full or more means the path did not fit.
    const DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    if (length == 0 || length >= sizeof full) {
        error = prefix + "its full path cannot be had (" + errorText(GetLastError()) + ")";
        return nullptr;
    }
    HMODULE handle = LoadLibraryExA(full, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (handle == nullptr) {
        error = prefix + "not a loadable module (" + errorText(GetLastError()) + ")";
        return nullptr;
    }
    FARPROC symbol = GetProcAddress(handle, FACTORY_NAME);
    if (symbol == nullptr) {
        FreeLibrary(handle);
        error = prefix + "it does not export " + FACTORY_NAME;
        return nullptr;
    }
    MsvcScriptFactory* factory = nullptr;
    static_assert(sizeof(factory) == sizeof(symbol), "function pointers differ in size");
    std::memcpy(&factory, &symbol, sizeof factory);
    return std::make_unique<DllModule>(path, handle, factory);
}

} // namespace tarn_host
