// The name of an exported symbol as a person reads it: the name as the module file has it,
// and, for a C++ name (Itanium mangling, "_Z..."), the declaration it stands for beside it,
// demangled by the C++ runtime (as c++filt does).
#ifndef TARN_HOST_CHECK_SYMBOL_NAME_H
#define TARN_HOST_CHECK_SYMBOL_NAME_H

#include <string>

namespace tarn_host {

// "_ZN3foo3barEv (foo::bar())"; the name alone when it is no C++ name or does not demangle.
std::string symbolText(const std::string& name);

} // namespace tarn_host

#endif
