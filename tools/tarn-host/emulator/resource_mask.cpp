/*
 * Replaces the resource path with RESOURCES_MASK only where it follows a single quote and precedes
 * one of the two given separators.
 */
#include "emulator/resource_mask.h"

namespace tarn_host {

const char* const RESOURCES_MASK = "<resources>";

std::string maskQuotedPath(std::string text, const std::string& path, const char* slash,
                           const char* backslash) {
    if (path.empty()) {
        return text;
    }
    const std::string mask = RESOURCES_MASK;
    for (const char* separator : {slash, backslash}) {
        const std::string quotedStart = "'" + path + separator;
        size_t at = 0;
        while ((at = text.find(quotedStart, at)) != std::string::npos) {
            // The quote and separator stay; for example, "'/w/b/x'" with path "/w/b" becomes
            // "'<resources>/x'". The search resumes at the separator, past the inserted mask.
            text.replace(at + 1, path.size(), mask);
            at += 1 + mask.size();
        }
    }
    return text;
}

std::string maskResourcePath(const std::string& command, const std::string& resourcePath) {
    return maskQuotedPath(command, resourcePath, "/", "\\");
}

} // namespace tarn_host
