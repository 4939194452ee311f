#include "binary/symbol_name.h"

namespace tarn_host {

// No undecorator for MSVC names here; the Linux build hands DLLs to its Windows build anyway.
std::string msvcDeclaration(const std::string& /*name*/) {
    return "";
}

} // namespace tarn_host
