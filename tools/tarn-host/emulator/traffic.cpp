#include "emulator/traffic.h"

#include "common/text_util.h"

namespace tarn_host {

void Traffic::add(TrafficEntry entry) {
    if (entry.kind == TrafficEntry::Kind::ToScript || entry.kind == TrafficEntry::Kind::ToHost) {
        ++crossings_;
    }
    for (const Sink& sink : sinks_) {
        sink(entry);
    }
    // The window holds what a step caused; the expectations that look at it are not part of
    // it, so that a long run of them after one step keeps nothing.
    if (entry.kind != TrafficEntry::Kind::ExpectationHeld &&
        entry.kind != TrafficEntry::Kind::ExpectationFailed) {
        window_.push_back(std::move(entry));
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

std::vector<std::string> Traffic::windowCommands(const std::string* instance) const {
    std::vector<std::string> result;
    for (const TrafficEntry& entry : window_) {
        if (entry.isCommand && (instance == nullptr || entry.instance == *instance)) {
            result.push_back(entry.command);
        }
    }
    return result;
}

size_t Traffic::windowCount(TrafficEntry::Kind kind, const std::string* instance) const {
    size_t n = 0;
    for (const TrafficEntry& entry : window_) {
        n += entry.kind == kind && (instance == nullptr || entry.instance == *instance) ? 1 : 0;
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
    case TrafficEntry::Kind::ExpectationHeld:
        return "== ok: ";
    case TrafficEntry::Kind::ExpectationFailed:
        return "== FAILED: ";
    }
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
    case TrafficEntry::Kind::ExpectationFailed:
        return "\033[1;31m"; // bold red
    case TrafficEntry::Kind::ExpectationHeld:
        return "\033[32m"; // green
    }
    return "";
}

} // namespace

std::string formatEntry(const TrafficEntry& entry, bool colour) {
    std::string line(static_cast<size_t>(entry.depth) * 3, ' ');
    if (colour) {
        line += colourOf(entry.kind);
    }
    // The texts are escaped where they are made; this is the last guard, so that no line of
    // the traffic can carry a byte a terminal would obey.
    line += marker(entry.kind);
    if (entry.nameInstance && !entry.instance.empty()) {
        line += "@" + escapeText(entry.instance, Escape::Controls) + " ";
    }
    line += escapeText(entry.text, Escape::Controls);
    if (colour) {
        line += "\033[0m";
    }
    return line;
}

} // namespace tarn_host
