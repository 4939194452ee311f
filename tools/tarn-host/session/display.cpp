/*
 * Shows a session on the terminal. When not quiet, every traffic entry goes to stdout, in colour
 * when the terminal allows it, and panels are drawn. When quiet, no panels are drawn and only the
 * entries shownWhenQuiet picks go to stderr, without colour. Colour is off whenever quiet is set.
 */
#include "session/display.h"

#include <cstdio>
#include <iostream>

#include "common/terminal.h"
#include "common/text_util.h"
#include "emulator/panel_view.h"

namespace tarn_host {

Display::Display(bool quiet, bool strict)
    : quiet_(quiet), strict_(strict), colour_(!quiet && useColour()), utf8_(localeIsUtf8()) {}

namespace {

// Writes line and its line end in one piece, so that nothing a script writes splices it.
void writeLine(std::FILE* stream, std::string line) {
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stream);
}

} // namespace

void Display::entry(const TrafficEntry& entry) const {
    if (!quiet_) {
        writeLine(stdout, formatEntry(entry, colour_));
    } else if (shownWhenQuiet(entry)) {
        writeLine(stderr, formatEntry(entry, false));
    }
}

bool Display::shownWhenQuiet(const TrafficEntry& entry) const {
    switch (entry.kind) {
    case TrafficEntry::Kind::Violation:
    case TrafficEntry::Kind::ExpectationFailed:
        return true;
    case TrafficEntry::Kind::Warning:
        // Under quiet a warning shows when strict is set, since it would fail the run, or when the
        // entry is marked alwaysShown.
        return strict_ || entry.alwaysShown;
    default:
        return false;
    }
}

void Display::panels(const EmulatedHost& host, bool noneLoaded) const {
    if (quiet_) {
        return;
    }
    const TextDrawing drawing{colour_, utf8_};
    // Without instance names, the host's panels are drawn with no heading. Otherwise each listed
    // instance gets a heading with its escaped name, and a deleted one is marked "(deleted)".
    if (!host.namesInstances()) {
        // One instance at most: its panels as they have always been drawn.
        if (host.panels().empty() && noneLoaded) {
            std::cout << "(no panel is loaded)\n";
        }
        for (const auto& [id, panel] : host.panels()) {
            std::cout << drawPanelText(panel, drawing);
        }
    } else {
        for (const auto& instance : host.instances()) {
            std::cout << "instance " << escapeText(instance->name())
                      << (instance->alive() ? "" : " (deleted)") << ":\n";
            if (instance->panels().empty() && noneLoaded) {
                std::cout << "(no panel is loaded)\n";
            }
            for (const auto& [id, panel] : instance->panels()) {
                std::cout << drawPanelText(panel, drawing);
            }
        }
    }
    // The drawing is flushed at once rather than waiting for the next flush of std::cout.
    std::cout.flush();
}

void Display::flush() const {
    std::cout.flush();
}

} // namespace tarn_host
