// The loader of ELF script modules: a shared object opened with the platform's dynamic loader,
// its factory found by name, its objects of the platform's own C++ object model (the Itanium
// ABI), so that the object the factory returns is used as it is and deleted through its virtual
// destructor. It is POSIX-only (dlopen), in elf_module_posix.cpp.
#ifndef TARN_HOST_MODULE_ELF_MODULE_H
#define TARN_HOST_MODULE_ELF_MODULE_H

#include <memory>
#include <string>

#include "module/script_module.h"

namespace tarn_host {

// Loads the ELF module at path, a file that exists and is no folder. On failure returns null
// and sets error to "cannot load module 'PATH': CAUSE".
std::unique_ptr<ScriptModule> openElfModule(const std::string& path, std::string& error);

} // namespace tarn_host

#endif
