/*
 * Matches text against a shell wildcard pattern through POSIX fnmatch.
 */
#include "check/glob.h"

#include <fnmatch.h>

namespace tarn_host {

bool globMatches(const std::string& pattern, const std::string& text) {
    // With no flags, wildcards also match '/' and a leading '.'.
    return fnmatch(pattern.c_str(), text.c_str(), 0) == 0;
}

} // namespace tarn_host
