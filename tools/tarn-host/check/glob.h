// Shell-style patterns, as --only and --skip take them: '*', '?' and bracket expressions
// ("storm.*", "[a-f]*"). Matched by the C library (glob_posix.cpp).
#ifndef TARN_HOST_CHECK_GLOB_H
#define TARN_HOST_CHECK_GLOB_H

#include <string>

namespace tarn_host {

bool globMatches(const std::string& pattern, const std::string& text);

} // namespace tarn_host

#endif
