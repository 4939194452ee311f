#include "binary/symbol_name.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace tarn_host {

std::string symbolText(const std::string& name) {
    if (name.compare(0, 1, "?") == 0) {
        const std::string declaration = msvcDeclaration(name);
        return declaration.empty() || declaration == name ? name : name + " (" + declaration + ")";
    }
    // Only a name that begins with "_Z" is a C++ name: the demangler would read a C name such
    // as "f" as a type ("float").
    if (name.compare(0, 2, "_Z") != 0) {
        return name;
    }
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), std::free);
    if (status != 0 || demangled == nullptr || name == demangled.get()) {
        return name;
    }
    return name + " (" + demangled.get() + ")";
}

} // namespace tarn_host
