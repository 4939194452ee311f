// The loader of DLL script modules, in the Windows build of tarn-host: a DLL loaded with
// LoadLibrary, its factory found by its undecorated name, its objects of the MSVC object model
// driven through the adapters of msvc_object_model.h, so that run/ and check/ see plain
// tarn_client_callback objects. Windows-only, in dll_module_windows.cpp.
//
// A DLL built for the other machine (x86 given to the x64 program, and the reverse) is refused
// before it is loaded, by its PE header (binary/pe_file.h).
#ifndef TARN_HOST_MODULE_DLL_MODULE_H
#define TARN_HOST_MODULE_DLL_MODULE_H

#include <memory>
#include <string>

#include "module/script_module.h"

namespace tarn_host {

// Loads the DLL module at path, a file that exists and is no folder. On failure returns null
// and sets error to "cannot load module 'PATH': CAUSE".
std::unique_ptr<ScriptModule> openDllModule(const std::string& path, std::string& error);

} // namespace tarn_host

#endif
