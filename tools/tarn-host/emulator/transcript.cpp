#include "emulator/transcript.h"

#include "common/text_util.h"
#include "emulator/resource_mask.h"

namespace tarn_host {

const char* const TRANSCRIPT_HEADER =
    "# tarn-host transcript: >> host to script, << script to host, nested calls indented";

namespace {

// Writes the resource path of a transcript line as "<resources>" where it stands as a path:
// the whole quoted path of the "create" line, and the start of a quoted file name
// (resource_mask.h). Lines show texts escaped (text_util.h), so the path is looked for as it
// shows: the backslashes of a Windows path doubled.
std::string maskTranscriptLine(const std::string& line, const std::string& path) {
    if (path.empty()) {
        return line;
    }
    static const std::string MARKER = ">> ";
    static const std::string CREATE = "create ";
    static const std::string MASK = RESOURCES_MASK;
    const std::string shown = escapeText(path);
    // ">> create PATH", or ">> @NAME create PATH" where the lines name instances.
    size_t create = MARKER.size();
    if (line.compare(0, MARKER.size(), MARKER) == 0 && line.size() > create &&
        line[create] == '@') {
        const size_t space = line.find(' ', create);
        create = space == std::string::npos ? line.size() : space + 1;
    }
    if (line.compare(0, MARKER.size(), MARKER) == 0 &&
        line.compare(create, CREATE.size(), CREATE) == 0 &&
        line.size() == create + CREATE.size() + shown.size() + 2 &&
        line.compare(create + CREATE.size(), std::string::npos, "\"" + shown + "\"") == 0) {
        return line.substr(0, create + CREATE.size()) + "\"" + MASK + "\"";
    }
    return maskQuotedPath(line, shown, "/", "\\\\");
}

// A line of either side as a message shows it: escaped (text_util.h), so that a file that is
// no transcript shows as text, never raw; a very long line cut.
std::string shownLine(const std::string& line) {
    constexpr size_t SHOWN = 200;
    std::string out = escapeText(std::string_view(line).substr(0, SHOWN), Escape::Controls);
    if (line.size() > SHOWN) {
        out += "... (" + std::to_string(line.size()) + " bytes)";
    }
    return out;
}

std::string crossingsText(size_t n) {
    return std::to_string(n) + (n == 1 ? " crossing" : " crossings");
}

} // namespace

std::optional<std::string> transcriptLine(const TrafficEntry& entry,
                                          const std::string& resourcePath) {
    if (entry.kind != TrafficEntry::Kind::ToScript && entry.kind != TrafficEntry::Kind::ToHost) {
        return std::nullopt;
    }
    return maskTranscriptLine(formatEntry(entry, false), resourcePath);
}

bool nextTranscriptLine(TextFileReader& file, std::string& line) {
    while (file.next(line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty() && line[0] != '#') {
            return true;
        }
    }
    return false;
}

void TranscriptComparison::crossing(const std::string& actual) {
    ++compared_;
    if (differsAt_ != 0) {
        return;
    }
    std::string expected;
    if (!nextTranscriptLine(expected_, expected)) {
        transcriptEnded_ = true;
        differsAt_ = compared_;
        actualLine_ = actual;
        return;
    }
    if (expected != actual) {
        differsAt_ = compared_;
        expectedLine_ = expected;
        actualLine_ = actual;
    }
}

std::optional<std::string> TranscriptComparison::finish() {
    std::string line;
    if (differsAt_ == 0) {
        if (!nextTranscriptLine(expected_, line)) {
            return std::nullopt; // alike, or a read error for the caller to see
        }
        differsAt_ = compared_ + 1;
        expectedLine_ = line;
    }
    const std::string differs =
        "the traffic differs from " + name_ + " at crossing " + std::to_string(differsAt_);
    if (transcriptEnded_) {
        return differs + ": the transcript ends after " + crossingsText(differsAt_ - 1) +
               "\n  actual:   " + shownLine(*actualLine_);
    }
    // The transcript's crossings: those read so far, and the rest counted.
    size_t total = differsAt_;
    while (nextTranscriptLine(expected_, line)) {
        ++total;
    }
    if (!actualLine_) {
        return differs + " of " + std::to_string(total) + ": the run ended after " +
               crossingsText(compared_) + "\n  expected: " + shownLine(*expectedLine_);
    }
    return differs + " of " + std::to_string(total) +
           ":\n  expected: " + shownLine(*expectedLine_) +
           "\n  actual:   " + shownLine(*actualLine_);
}

} // namespace tarn_host
