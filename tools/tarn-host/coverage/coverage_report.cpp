/*
 * Turns a merged CoverageRecord into a CoverageReport and renders it. coverageReport builds six
 * areas in a fixed order, each counting exercised items against its total and naming both kinds,
 * then sums them into the whole. reportText writes a header, a line per area with its lists of
 * items not done, and a closing line for the whole; percentText and wholeBelow give the percent
 * shown and the fail-under test on the same counts.
 */
#include "coverage/coverage_report.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "common/text_util.h"

namespace tarn_host {

namespace {

// none is the text shown in place of counts when an area has no item.
CoverageArea area(const char* name, const char* items, const char* done, const char* notDone,
                  const char* none = "") {
    CoverageArea a;
    a.name = name;
    a.items = items;
    a.done = done;
    a.notDone = notDone;
    a.none = none;
    return a;
}

// Every item lands in exactly one of the two name lists and adds one to total.
void item(CoverageArea& a, const std::string& name, bool exercised) {
    (exercised ? a.exercised : a.missed).push_back(name);
    a.exercisedCount += exercised ? 1 : 0;
    ++a.total;
}

// Names get a "panel:" prefix only when more than one panel was loaded. A press is looked up by id
// alone and a change by (panel, id); unpressed controls are split into changed-only and neither,
// and each control is also added to report.controls.
CoverageArea controlsArea(const CoverageRecord& record, CoverageReport& report) {
    CoverageArea a = area("controls", "controls", "pressed", "never pressed",
                          "the script loaded no layout with controls");
    const bool several = record.panels.size() > 1;
    std::vector<std::string> changedOnly, neither;
    for (const CoverageRecord::PanelControls& panel : record.panels) {
        for (const std::string& id : panel.controls) {
            const std::string name = several ? panel.panel + ":" + id : id;
            const bool pressed = record.pressed.count(id) != 0;
            const bool changed = record.changed.count({panel.panel, id}) != 0;
            item(a, name, pressed);
            if (!pressed) {
                (changed ? changedOnly : neither).push_back(name);
            }
            report.controls.push_back({panel.panel, id, pressed, changed});
        }
    }
    // For controls these two details, not the missed list, are what reportText prints.
    a.details.push_back({"changed", "never pressed, changed by the script", changedOnly});
    a.details.push_back({"neither", "never pressed nor changed", neither});
    return a;
}

CoverageArea messagesArea(const CoverageRecord& record) {
    CoverageArea a = area("messages", "entries of its lists", "sent as messages", "never sent",
                          "the script lists no message (its replies to _commands and _events "
                          "have no entry)");
    // The details are keyed by list name, the key listedMissed adds to each entry not sent.
    CoverageArea::Detail commands{COMMANDS_LIST, "listed in its reply to _commands", {}};
    CoverageArea::Detail events{EVENTS_LIST, "listed in its reply to _events", {}};
    for (const CoverageRecord::Entry& entry : record.entries) {
        item(a, entry.text, record.sent.count(entry.text) != 0);
        (entry.list == EVENTS_LIST ? events : commands).names.push_back(entry.text);
    }
    a.details.push_back(commands);
    a.details.push_back(events);
    return a;
}

CoverageArea kindsArea(const CoverageRecord& record) {
    static const char* const KINDS[] = {"kind 1 (state report)",
                                        "kind 2 (control event)",
                                        "kind 3 (script message)",
                                        "kind 4 (timer)",
                                        "kind 5 (a reply handed back)",
                                        "kind 6",
                                        "kind 7"};
    CoverageArea a = area("notifications", "kinds", "delivered", "never delivered");
    // All seven kinds are always items, so this area always has a total of 7 and is never shown as
    // none.
    for (int32_t kind = 1; kind <= 7; ++kind) {
        item(a, KINDS[kind - 1], record.kinds.count(kind) != 0);
    }
    return a;
}

CoverageArea timersArea(const CoverageRecord& record) {
    CoverageArea a = area("timers", "timers", "fired", "started, never fired",
                          "no timer was started for the script or fired at it");
    // Items are the union of timers started and fired: started {1, 2} and fired {2, 5} give three
    // items, two of them fired.
    std::set<int32_t> timers = record.timersStarted;
    timers.insert(record.timersFired.begin(), record.timersFired.end());
    for (int32_t id : timers) {
        item(a, "timer " + std::to_string(id), record.timersFired.count(id) != 0);
    }
    return a;
}

CoverageArea indicesArea(const CoverageRecord& record) {
    CoverageArea a = area("indices", "watched indices", "reported with a change",
                          "never reported with a change", "the script watches no index");
    for (const auto& [device, watched] : record.watched) {
        const std::string prefix = std::to_string(device) + ":";
        auto found = record.reported.find(device);
        // Reports are cut down to the watched indices, so exercisedCount never exceeds the total.
        const IndexSet reported =
            found == record.reported.end() ? IndexSet() : watched.common(found->second);
        const std::vector<std::string> hit = reported.names(prefix);
        const std::vector<std::string> missed = watched.without(reported).names(prefix);
        a.exercised.insert(a.exercised.end(), hit.begin(), hit.end());
        a.missed.insert(a.missed.end(), missed.begin(), missed.end());
        // Counts come from count(), not from the names, since one name may stand for a run of
        // several indices.
        a.exercisedCount += reported.count();
        a.total += watched.count();
    }
    return a;
}

CoverageArea hostArea(const CoverageRecord& record) {
    CoverageArea a = area("host", "ways of the host", "given", "never given");
    // Every host item is listed, so this area's total is the size of hostItems() however little
    // was given.
    for (const std::string& name : hostItems()) {
        item(a, name, record.host.count(name) != 0);
    }
    return a;
}

std::string join(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) {
        out += (out.empty() ? "" : ", ") + escapeText(name);
    }
    return out;
}

// The entries never sent, each with the list it came from: "notify=* (_events)".
std::vector<std::string> listedMissed(const CoverageArea& a) {
    std::vector<std::string> names;
    for (const std::string& entry : a.missed) {
        std::string list;
        // Each detail holding the entry is tried, and the last match sets the list; with no match
        // the entry is shown bare.
        for (const CoverageArea::Detail& detail : a.details) {
            if (std::find(detail.names.begin(), detail.names.end(), entry) != detail.names.end()) {
                list = detail.key;
            }
        }
        names.push_back(list.empty() ? entry : entry + " (" + list + ")");
    }
    return names;
}

// "8 runs (check 1, run 7)": the runs by the command they came from.
std::string runsText(const CoverageReport& report) {
    std::map<std::string, size_t> byCommand;
    for (const auto& [source, runs] : report.sources) {
        // The command is the source up to its first space, or the whole source when it has none,
        // as "serve".
        byCommand[source.substr(0, source.find(' '))] += runs;
    }
    std::string text = std::to_string(report.runs()) + (report.runs() == 1 ? " run" : " runs");
    std::string separator = " (";
    for (const auto& [command, runs] : byCommand) {
        text += separator + escapeText(command) + " " + std::to_string(runs);
        separator = ", ";
    }
    // With no sources the text is just "0 runs", without parentheses.
    return text + (byCommand.empty() ? "" : ")");
}

} // namespace

size_t CoverageReport::runs() const {
    size_t n = 0;
    for (const auto& [source, count] : sources) {
        n += count;
    }
    return n;
}

// nullptr when no area has that name.
const CoverageArea* CoverageReport::area(const std::string& name) const {
    for (const CoverageArea& a : areas) {
        if (a.name == name) {
            return &a;
        }
    }
    return nullptr;
}

CoverageReport coverageReport(const CoverageRecord& merged) {
    CoverageReport report;
    report.module = merged.module;
    report.sources = merged.sources;
    // controlsArea also fills report.controls, which is why it alone takes the report.
    report.areas.push_back(controlsArea(merged, report));
    report.areas.push_back(messagesArea(merged));
    report.areas.push_back(kindsArea(merged));
    report.areas.push_back(timersArea(merged));
    report.areas.push_back(indicesArea(merged));
    report.areas.push_back(hostArea(merged));
    // The whole is the sum over all six areas, so every item weighs the same whichever area it is
    // in.
    for (const CoverageArea& a : report.areas) {
        report.exercised += a.exercisedCount;
        report.total += a.total;
    }
    return report;
}

std::string percentText(uint64_t exercised, uint64_t total) {
    if (total == 0) {
        // A zero total shows "-" rather than dividing by zero.
        return "-";
    }
    // Tenths of a percent, rounded down: 99.96% of items is not shown as 100.0%.
    const uint64_t tenths = exercised * 1000 / total;
    char text[32];
    std::snprintf(text, sizeof text, "%llu.%llu%%", static_cast<unsigned long long>(tenths / 10),
                  static_cast<unsigned long long>(tenths % 10));
    return text;
}

bool wholeBelow(const CoverageReport& report, uint32_t thousandths) {
    if (report.total == 0) {
        // With no item at all, any threshold above zero fails and a threshold of zero passes.
        return thousandths > 0;
    }
    // exercised / total < thousandths / 100000, multiplied out: long double holds each product
    // exactly while it is below 2^64 (a total below 10^14 items).
    return static_cast<long double>(report.exercised) * 100000 <
           static_cast<long double>(thousandths) * static_cast<long double>(report.total);
}

std::string reportText(const CoverageReport& report, size_t width) {
    std::string text =
        "tarn-host coverage: " + report.module.describe() + ", " + runsText(report) + "\n";
    for (const CoverageArea& a : report.areas) {
        char head[32];
        // The area name is padded to 15 columns so that the counts line up.
        std::snprintf(head, sizeof head, "%-15s", a.name.c_str());
        if (a.total == 0) {
            text += head + std::string("none: ") + a.none + "\n";
            continue;
        }
        text += head + std::to_string(a.exercisedCount) + " of " + std::to_string(a.total) + " " +
                a.items + " " + a.done + " (" + percentText(a.exercisedCount, a.total) + ")\n";
        // Each list with how many items it names (a run of indices names several).
        struct List {
            std::string title;
            uint64_t count;
            std::vector<std::string> names;
        };
        std::vector<List> lists;
        // For controls the two details are printed, each with its own count; every other area
        // prints one list of what was not done, counted as total minus exercised, since for
        // indices the names may be fewer than the items.
        if (a.name == "controls") {
            for (const CoverageArea::Detail& detail : a.details) {
                lists.push_back({detail.title, detail.names.size(), detail.names});
            }
        } else {
            lists.push_back({a.notDone, a.total - a.exercisedCount,
                             a.name == "messages" ? listedMissed(a) : a.missed});
        }
        for (const List& list : lists) {
            // An empty list is left out, so a fully exercised area has only its count line.
            if (!list.names.empty()) {
                text += wrapText(list.title + " (" + std::to_string(list.count) +
                                     "): " + join(list.names),
                                 width, "  ") +
                        "\n";
            }
        }
    }
    // The closing line gives the whole's percent and its raw counts.
    text += "tarn-host coverage: " + percentText(report.exercised, report.total) +
            " of the whole (" + std::to_string(report.exercised) + " of " +
            std::to_string(report.total) + " items exercised)\n";
    return text;
}

} // namespace tarn_host
