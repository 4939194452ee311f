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
    static const std::string CREATE = ">> create ";
    const std::string shown = escapeText(path);
    if (line.compare(0, CREATE.size(), CREATE) == 0 &&
        line.size() == CREATE.size() + shown.size() + 2 &&
        line.compare(CREATE.size(), std::string::npos, "\"" + shown + "\"") == 0) {
        return CREATE + "\"" + RESOURCES_MASK + "\"";
    }
    return maskQuotedPath(line, shown, "/", "\\\\");
}

// A line of either side as a message shows it: bytes outside printable ASCII escaped (\xNN),
// so that a file that is no transcript shows as text, never raw; a very long line cut.
std::string shownLine(const std::string& line) {
    constexpr size_t SHOWN = 200;
    static const char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < line.size() && i < SHOWN; ++i) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        if (c < 0x20 || c >= 0x7f) {
            out += "\\x";
            out += HEX[c >> 4];
            out += HEX[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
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
