/*
 * Keeps the ordered traffic entries of a session and turns them into text. Every entry goes
 * through add, which stores it and then passes the stored copy to an optional sink, so a listener
 * sees each entry as it arrives. Commands are to-host entries flagged with their command name,
 * which commandsSince collects from an index on. formatEntry indents by depth and prefixes a
 * marker for the kind, optionally coloured; transcript keeps only the crossings in either
 * direction and masks the resource path in them.
 */
#include "traffic.h"

namespace tarn_host {

const char* const TRANSCRIPT_HEADER =
    "# tarn-host transcript: >> host to script, << script to host, nested calls indented";

void Traffic::add(TrafficEntry entry) {
    entries_.push_back(std::move(entry));
    // The sink receives the element already in the vector, the same entry the list keeps.
    if (sink_) {
        sink_(entries_.back());
    }
}

void Traffic::crossing(TrafficEntry::Kind kind, int depth, std::string text) {
    add({kind, depth, std::move(text)});
}

void Traffic::command(int depth, const std::string& command, std::string text) {
    TrafficEntry entry{TrafficEntry::Kind::ToHost, depth, std::move(text)};
    entry.command = command;
    entry.isCommand = true;
    add(std::move(entry));
}

std::vector<std::string> Traffic::commandsSince(size_t from) const {
    std::vector<std::string> result;
    // from is an index into the entries; a from at or past the end gives an empty list.
    for (size_t i = from; i < entries_.size(); ++i) {
        if (entries_[i].isCommand) {
            result.push_back(entries_[i].command);
        }
    }
    return result;
}

size_t Traffic::count(TrafficEntry::Kind kind) const {
    size_t n = 0;
    for (const TrafficEntry& entry : entries_) {
        n += entry.kind == kind ? 1 : 0;
    }
    return n;
}

namespace {

std::string marker(TrafficEntry::Kind kind) {
    switch (kind) {
    case TrafficEntry::Kind::ToScript:
        return ">> ";
    case TrafficEntry::Kind::ToHost:
        return "<< ";
    case TrafficEntry::Kind::Note:
        return "-- ";
    case TrafficEntry::Kind::Warning:
        return "!! warning: ";
    case TrafficEntry::Kind::Violation:
        return "!! contract: ";
    case TrafficEntry::Kind::CheckOk:
        return "== ok: ";
    case TrafficEntry::Kind::CheckFailed:
        return "== FAILED: ";
    }
    // Reached only for a value outside the listed kinds.
    return "";
}

const char* colourOf(TrafficEntry::Kind kind) {
    switch (kind) {
    case TrafficEntry::Kind::ToScript:
        return "\033[36m"; // cyan
    case TrafficEntry::Kind::ToHost:
        return "\033[0m";
    case TrafficEntry::Kind::Note:
        return "\033[2m"; // dim
    case TrafficEntry::Kind::Warning:
        return "\033[33m"; // yellow
    case TrafficEntry::Kind::Violation:
    case TrafficEntry::Kind::CheckFailed:
        return "\033[1;31m"; // bold red
    case TrafficEntry::Kind::CheckOk:
        return "\033[32m"; // green
    }
    return "";
}

// Writes the resource path of a transcript line as "<resources>" where it stands as a path:
// the whole quoted path of the "create" line, and the start of a quoted file name ("'PATH/").
// Anywhere else (a panel id, a message, a label) the same letters stay as they are, so that a
// short path such as "." or "1" does not rewrite the traffic.
std::string maskResourcePath(std::string line, const std::string& path) {
    // An empty path would match everywhere, so the line is left unchanged.
    if (path.empty()) {
        return line;
    }
    static const std::string CREATE = ">> create ";
    static const std::string MASK = "<resources>";
    // The size check makes the create line match only when it is exactly the prefix plus the
    // quoted path, so a longer path sharing its start is not masked.
    if (line.compare(0, CREATE.size(), CREATE) == 0 &&
        line.size() == CREATE.size() + path.size() + 2 &&
        line.compare(CREATE.size(), std::string::npos, "\"" + path + "\"") == 0) {
        return CREATE + "\"" + MASK + "\"";
    }
    const std::string quotedStart = "'" + path + "/";
    size_t at = 0;
    while ((at = line.find(quotedStart, at)) != std::string::npos) {
        // Only the path is replaced, keeping the quote and slash: with path ".", "'./a'" becomes
        // "'<resources>/a'".
        line.replace(at + 1, path.size(), MASK);
        // The search resumes past the inserted mask, so the mask's own letters are never searched
        // again.
        at += 1 + MASK.size();
    }
    return line;
}

} // namespace

std::string formatEntry(const TrafficEntry& entry, bool colour) {
    // Three spaces per nesting level, written before any colour code; depth 2 gives six spaces.
    std::string line(static_cast<size_t>(entry.depth) * 3, ' ');
    if (colour) {
        line += colourOf(entry.kind);
    }
    line += marker(entry.kind) + entry.text;
    if (colour) {
        line += "\033[0m";
    }
    return line;
}

std::vector<std::string> Traffic::transcript(const std::string& resourcePath) const {
    std::vector<std::string> lines;
    for (const TrafficEntry& entry : entries_) {
        if (entry.kind == TrafficEntry::Kind::ToScript ||
            entry.kind == TrafficEntry::Kind::ToHost) {
            // Notes, warnings, violations and check results stay out of the transcript, and
            // masking works on the uncoloured line.
            lines.push_back(maskResourcePath(formatEntry(entry, false), resourcePath));
        }
    }
    return lines;
}

} // namespace tarn_host
