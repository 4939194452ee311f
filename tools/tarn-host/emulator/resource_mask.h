// The resource path written "<resources>" where it stands as a path, so that a transcript line
// or an expectation does not depend on where the run was made, nor on the machine: the Linux
// program and the Windows program under Wine see the same folder under two names
// ("/work/build" and "Z:/work/build"), and a script joins a file to either with '/' or '\\'.
//
// A text holds the path as a path where it begins a quoted file name: "'PATH/" or "'PATH\\".
// Anywhere else (a panel id, a message, a label) the same letters stay as they are, so that a
// short path such as "." or "1" does not rewrite the traffic.
#ifndef TARN_HOST_EMULATOR_RESOURCE_MASK_H
#define TARN_HOST_EMULATOR_RESOURCE_MASK_H

#include <string>

namespace tarn_host {

// What stands for the resource path.
extern const char* const RESOURCES_MASK;

// text with each "'" + path + separator written "'<resources>" + separator, for each of the
// separators given (plain texts: "/" and "\\"; texts shown escaped: "/" and "\\\\", with path
// escaped the same way). An empty path masks nothing.
std::string maskQuotedPath(std::string text, const std::string& path, const char* slash,
                           const char* backslash);

// A command as the script sent it, its resource path masked.
std::string maskResourcePath(const std::string& command, const std::string& resourcePath);

} // namespace tarn_host

#endif
