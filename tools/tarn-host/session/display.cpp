#include "session/display.h"

#include <iostream>

#include "common/terminal.h"
#include "emulator/panel_view.h"

namespace tarn_host {

Display::Display(bool quiet, bool strict)
    : quiet_(quiet), strict_(strict), colour_(!quiet && useColour()), utf8_(localeIsUtf8()) {}

void Display::entry(const TrafficEntry& entry) const {
    if (!quiet_) {
        std::cout << formatEntry(entry, colour_) << "\n";
    } else if (shownWhenQuiet(entry)) {
        std::cerr << formatEntry(entry, false) << "\n";
    }
}

bool Display::shownWhenQuiet(const TrafficEntry& entry) const {
    switch (entry.kind) {
    case TrafficEntry::Kind::Violation:
    case TrafficEntry::Kind::ExpectationFailed:
        return true;
    case TrafficEntry::Kind::Warning:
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
            std::cout << "instance " << instance->name() << (instance->alive() ? "" : " (deleted)")
                      << ":\n";
            if (instance->panels().empty() && noneLoaded) {
                std::cout << "(no panel is loaded)\n";
            }
            for (const auto& [id, panel] : instance->panels()) {
                std::cout << drawPanelText(panel, drawing);
            }
        }
    }
    std::cout.flush();
}

void Display::flush() const {
    std::cout.flush();
}

} // namespace tarn_host
