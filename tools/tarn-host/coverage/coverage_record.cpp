/*
 * Implements the noting methods of CoverageRecord, the host item names and merge. What the script
 * tells of itself is collected without duplicates and in first-seen order through addControls and
 * addEntry, which merge reuses. What was exercised is filtered against that: a press counts only
 * for a noted control and a report only for a watched index, so layout and watch must come before
 * press and report. Message heads wait in pendingHeads until finish() matches them against the
 * entries; merge then unions the sets and sums the source counts.
 */
#include "coverage/coverage_record.h"

#include <algorithm>

#include "protocol/message_list.h"

namespace tarn_host {

namespace {

// The order here is the order the report lists host items: each COMMAND_FAULTS kind in table
// order, then device offline, then the three ways of the host model.
std::vector<std::string> listHostItems() {
    std::vector<std::string> items;
    for (const CommandFault& fault : COMMAND_FAULTS) {
        items.push_back(faultItem(fault.kind));
    }
    items.push_back(faultItem(HostFault::Kind::DeviceOffline));
    items.push_back(SEVERAL_INSTANCES);
    items.push_back(MADE_AGAIN);
    items.push_back(RELOADED);
    return items;
}

// A panel seen again keeps its first position and gains only controls it lacks, appended after the
// old ones: controls [a, b] then [b, c] leave [a, b, c].
void addControls(std::vector<CoverageRecord::PanelControls>& panels, const std::string& panel,
                 const std::vector<std::string>& controls) {
    auto it =
        std::find_if(panels.begin(), panels.end(),
                     [&panel](const CoverageRecord::PanelControls& p) { return p.panel == panel; });
    if (it == panels.end()) {
        panels.push_back({panel, {}});
        it = std::prev(panels.end());
    }
    std::set<std::string> known(it->controls.begin(), it->controls.end());
    for (const std::string& id : controls) {
        if (known.insert(id).second) {
            it->controls.push_back(id);
        }
    }
}

// Entries are told apart by text alone, so a text given in both lists stays under the list it was
// first seen in.
void addEntry(std::vector<CoverageRecord::Entry>& entries, const CoverageRecord::Entry& entry) {
    for (const CoverageRecord::Entry& known : entries) {
        if (known.text == entry.text) {
            return;
        }
    }
    entries.push_back(entry);
}

} // namespace

const std::vector<std::string>& hostItems() {
    // Built once, on first use, by a function-local static.
    static const std::vector<std::string> items = listHostItems();
    return items;
}

std::string faultItem(HostFault::Kind kind) {
    if (kind == HostFault::Kind::DeviceOffline) {
        return "fault device offline";
    }
    for (const CommandFault& fault : COMMAND_FAULTS) {
        if (fault.kind == kind) {
            return std::string("fault ") + fault.command + " " + fault.how;
        }
    }
    // A kind that is neither device offline nor in COMMAND_FAULTS still yields an item, "fault ?".
    return "fault ?";
}

void CoverageRecord::layout(const std::string& panel, const Layout& layout) {
    std::vector<std::string> ids;
    for (const Control& control : layout.controls) {
        ids.push_back(control.id);
    }
    addControls(panels, panel, ids);
}

void CoverageRecord::listed(const std::string& list, const std::string& reply) {
    for (const std::string& entry : listedEntries(reply)) {
        addEntry(entries, {list, entry});
    }
}

void CoverageRecord::watch(int32_t device, const std::vector<std::pair<int32_t, int32_t>>& ranges) {
    for (const auto& [first, last] : ranges) {
        watched[device].add(first, last);
    }
}

// Searches every panel, so an id counts as a control whichever panel holds it.
bool CoverageRecord::isControl(const std::string& id) const {
    for (const PanelControls& panel : panels) {
        if (std::find(panel.controls.begin(), panel.controls.end(), id) != panel.controls.end()) {
            return true;
        }
    }
    return false;
}

void CoverageRecord::press(const std::string& id) {
    // A press of an id not in any noted layout, including one that comes before its layout is
    // noted, is dropped.
    if (isControl(id)) {
        pressed.insert(id);
    }
}

// Changes are not checked against the layouts; controlsArea only looks up the (panel, control)
// pairs it lists.
void CoverageRecord::change(const std::string& panel, const std::string& control) {
    changed.emplace(panel, control);
}

void CoverageRecord::message(const std::string& text) {
    // Once MAX_HEADS distinct heads wait, further new heads are dropped until finish() clears the
    // set.
    if (pendingHeads.size() < MAX_HEADS) {
        pendingHeads.insert(entryHead(text));
    }
}

void CoverageRecord::kind(int32_t kind) {
    // Kinds outside 1 to 7 are dropped, matching the seven fixed items of the report.
    if (kind >= 1 && kind <= 7) {
        kinds.insert(kind);
    }
}

void CoverageRecord::timerFired(int32_t id) {
    if (timersFired.size() < MAX_TIMERS) {
        timersFired.insert(id);
    }
}

// A report counts only for a device already watched and an index inside its watched set.
void CoverageRecord::report(int32_t device, int32_t index) {
    auto it = watched.find(device);
    if (it != watched.end() && it->second.contains(index)) {
        reported[device].add(index);
    }
}

// An entry counts as sent when some pending message head equals its own head; the heads are
// cleared so a later finish() matches only newer messages.
void CoverageRecord::finish() {
    for (const Entry& entry : entries) {
        if (pendingHeads.count(entryHead(entry.text)) != 0) {
            sent.insert(entry.text);
        }
    }
    pendingHeads.clear();
}

// module and pendingHeads are not taken from other; everything else is unioned, and the run counts
// of sources are summed: "run demo" 3 and 2 give 5.
void CoverageRecord::merge(const CoverageRecord& other) {
    for (const auto& [source, runs] : other.sources) {
        sources[source] += runs;
    }
    for (const PanelControls& panel : other.panels) {
        addControls(panels, panel.panel, panel.controls);
    }
    for (const Entry& entry : other.entries) {
        addEntry(entries, entry);
    }
    for (const auto& [device, indices] : other.watched) {
        watched[device].add(indices);
    }
    timersStarted.insert(other.timersStarted.begin(), other.timersStarted.end());
    pressed.insert(other.pressed.begin(), other.pressed.end());
    changed.insert(other.changed.begin(), other.changed.end());
    sent.insert(other.sent.begin(), other.sent.end());
    kinds.insert(other.kinds.begin(), other.kinds.end());
    timersFired.insert(other.timersFired.begin(), other.timersFired.end());
    for (const auto& [device, indices] : other.reported) {
        reported[device].add(indices);
    }
    host.insert(other.host.begin(), other.host.end());
}

} // namespace tarn_host
