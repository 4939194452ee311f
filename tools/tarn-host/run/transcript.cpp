#include "run/transcript.h"

#include <algorithm>
#include <initializer_list>
#include <sstream>

#include "common/text_util.h"

namespace tarn_host {

const char* const TRANSCRIPT_HEADER =
    "# tarn-host transcript: >> host to script, << script to host, nested calls indented";

namespace {

// Writes the resource path of a transcript line as "<resources>" where it stands as a path:
// the whole quoted path of the "create" line, and the start of a quoted file name ("'PATH/",
// or "'PATH\\" as a Windows script may join it). Anywhere else (a panel id, a message, a label)
// the same letters stay as they are, so that a short path such as "." or "1" does not rewrite
// the traffic. Lines show texts escaped (text_util.h), so the path is looked for as it shows:
// the backslashes of a Windows path doubled.
std::string maskResourcePath(std::string line, const std::string& path) {
    if (path.empty()) {
        return line;
    }
    static const std::string CREATE = ">> create ";
    static const std::string MASK = "<resources>";
    const std::string shown = escapeText(path);
    if (line.compare(0, CREATE.size(), CREATE) == 0 &&
        line.size() == CREATE.size() + shown.size() + 2 &&
        line.compare(CREATE.size(), std::string::npos, "\"" + shown + "\"") == 0) {
        return CREATE + "\"" + MASK + "\"";
    }
    for (const char* separator : {"/", "\\\\"}) {
        const std::string quotedStart = "'" + shown + separator;
        size_t at = 0;
        while ((at = line.find(quotedStart, at)) != std::string::npos) {
            line.replace(at + 1, shown.size(), MASK);
            at += 1 + MASK.size();
        }
    }
    return line;
}

} // namespace

std::vector<std::string> transcriptOf(const Traffic& traffic, const std::string& resourcePath) {
    std::vector<std::string> lines;
    for (const TrafficEntry& entry : traffic.entries()) {
        if (entry.kind == TrafficEntry::Kind::ToScript ||
            entry.kind == TrafficEntry::Kind::ToHost) {
            lines.push_back(maskResourcePath(formatEntry(entry, false), resourcePath));
        }
    }
    return lines;
}

std::string transcriptText(const std::vector<std::string>& lines) {
    std::string text = std::string(TRANSCRIPT_HEADER) + "\n";
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

std::vector<std::string> readTranscript(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line[0] == '#') {
            continue;
        }
        lines.push_back(line);
    }
    return lines;
}

std::optional<std::string> firstDifference(const std::string& name,
                                           const std::vector<std::string>& expected,
                                           const std::vector<std::string>& actual) {
    size_t n = std::max(expected.size(), actual.size());
    for (size_t i = 0; i < n; ++i) {
        const std::string* e = i < expected.size() ? &expected[i] : nullptr;
        const std::string* a = i < actual.size() ? &actual[i] : nullptr;
        if (e != nullptr && a != nullptr && *e == *a) {
            continue;
        }
        return "the traffic differs from " + name + " at crossing " + std::to_string(i + 1) +
               " of " + std::to_string(expected.size()) +
               ":\n  expected: " + (e != nullptr ? *e : std::string("(the transcript ends here)")) +
               "\n  actual:   " + (a != nullptr ? *a : std::string("(the run ended here)"));
    }
    return std::nullopt;
}

} // namespace tarn_host
