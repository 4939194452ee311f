// Setting a folder up for field capture: the capture module under a script module's file name,
// the real module beside it under that name and ".real", and the setup "<name>.capture" with
// the size the captures may take ("tarn-host capture wrap"; docs/field-capture.md).
#ifndef TARN_HOST_CAPTURE_COMMAND_CAPTURE_WRAP_H
#define TARN_HOST_CAPTURE_COMMAND_CAPTURE_WRAP_H

#include <cstdint>
#include <string>
#include <vector>

namespace tarn_host {

// The capture modules for a module file, in the order they are looked for: for a DLL of
// machine ARCH (x86, x64) $TARN_CAPTURE_DLL_ARCH when set, else tarn_capture.dll beside
// tarn-host, ../build-win-ARCH/tarn_capture.dll from tarn-host's folder (the source tree) and
// ../libexec/tarn-host/windows-ARCH/tarn_capture.dll (an installed SDK); for a .so
// $TARN_CAPTURE_SO, else tarn_capture.so beside tarn-host and ../libexec/tarn-host/tarn_capture.so.
// programFolder is tarn-host's folder, arch "x86" or "x64" for a DLL and "" for a .so, and
// named the value of the variable that names one ("" when unset).
std::vector<std::string> captureModuleCandidates(const std::string& programFolder,
                                                 const std::string& arch, const std::string& named);

// The text every capture module carries, by which wrap tells one from a script module.
extern const char* const CAPTURE_MODULE_MARKER;

struct WrapResult {
    std::string capture; // the capture module, under the module's name
    std::string real;    // the real module beside it
    std::string setup;   // the setup file
    std::string folder;  // where captures go
};

// Sets folder up for module. False, with why set to one line, when it cannot: a module that is
// no script module of a kind there is a capture module for, a capture module given as the
// module, a folder or file that cannot be written.
bool wrapModule(const std::string& module, const std::string& folder, uint64_t maxSize,
                WrapResult& result, std::string& why);

} // namespace tarn_host

#endif
