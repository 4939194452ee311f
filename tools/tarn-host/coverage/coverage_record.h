// CoverageRecord: the panel coverage of one module, as one run saw it or as the runs of a
// coverage file add up. It holds what the script told of itself (the controls of the layouts it
// loaded, the entries of its replies to "_commands" and "_events", the device ranges it watches,
// the timers the host started for it) and what was exercised: the controls pressed, the controls
// whose properties the script set, the entries sent as messages, the notification kinds
// delivered, the timers fired, the watched indices reported with a change (a poll's answers do
// not count), and the host's own items (hostItems(): each fault kind given, several instances at
// once, a script made again, a reload).
//
// What counts is decided here, once, for every source of a record: the emulated host's
// (host_coverage.h) and check's storms. A press counts for a control of a layout noted already;
// a message's head is kept until finish() matches the heads against the entries; a report counts
// for a watched index. The record stays bounded whatever it is given: pending heads and fired
// timers are kept up to a limit each. Plain data, held by value; merge() adds another record of
// the same module.
#ifndef TARN_HOST_COVERAGE_COVERAGE_RECORD_H
#define TARN_HOST_COVERAGE_COVERAGE_RECORD_H

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "coverage/index_set.h"
#include "coverage/module_identity.h"
#include "emulator/host_fault.h"
#include "emulator/layout.h"

namespace tarn_host {

// The host's items, in the order a report lists them: a fault of each kind, then the host model's
// ways with a script.
const std::vector<std::string>& hostItems();
constexpr const char* SEVERAL_INSTANCES = "several instances at once";
constexpr const char* MADE_AGAIN = "a script deleted and made again";
constexpr const char* RELOADED = "a reload of the module";
// The item of a fault's kind: "fault TG null", "fault XI many", "fault device offline".
std::string faultItem(HostFault::Kind kind);

// The lists a script gives of itself, each asked as a script message.
constexpr const char* COMMANDS_LIST = "_commands";
constexpr const char* EVENTS_LIST = "_events";

struct CoverageRecord {
    // Distinct message heads and timer ids a record keeps at most.
    static constexpr size_t MAX_HEADS = 4096;
    static constexpr size_t MAX_TIMERS = 4096;

    struct PanelControls {
        std::string panel;
        std::vector<std::string> controls; // in layout order
    };
    struct Entry {
        std::string list; // COMMANDS_LIST or EVENTS_LIST
        std::string text; // "myParam=[value]"
    };

    ModuleIdentity module;
    // What the records came from: "run demo", "check storm.random", "serve"; runs are counted
    // by it.
    std::map<std::string, size_t> sources;

    // What the script told of itself.
    std::vector<PanelControls> panels; // in the order first loaded
    std::vector<Entry> entries;
    std::map<int32_t, IndexSet> watched; // by device
    std::set<int32_t> timersStarted;

    // What was exercised.
    std::set<std::string> pressed;                         // control ids
    std::set<std::pair<std::string, std::string>> changed; // (panel, control)
    std::set<std::string> sent;                            // entries' texts
    std::set<int32_t> kinds;                               // 1 to 7
    std::set<int32_t> timersFired;
    std::map<int32_t, IndexSet> reported; // by device
    std::set<std::string> host;           // of hostItems()

    // Heads of messages sent, not yet matched against the entries (never written to a file).
    std::set<std::string> pendingHeads;

    // What the script told ---------------------------------------------------------------------
    void layout(const std::string& panel, const Layout& layout);
    // The entries of the script's reply to list.
    void listed(const std::string& list, const std::string& reply);
    void watch(int32_t device, const std::vector<std::pair<int32_t, int32_t>>& ranges);
    void timerStarted(int32_t id) { timersStarted.insert(id); }

    // What was exercised ---------------------------------------------------------------------
    void press(const std::string& id);
    void change(const std::string& panel, const std::string& control);
    void message(const std::string& text);
    void kind(int32_t kind);
    void timerFired(int32_t id);
    void report(int32_t device, int32_t index);
    void fault(HostFault::Kind kind) { host.insert(faultItem(kind)); }
    void hostItem(const std::string& item) { host.insert(item); }

    // Whether id is a control of a layout noted.
    bool isControl(const std::string& id) const;
    // The pending heads matched against the entries: an entry is sent when a message had its
    // head. The heads are dropped.
    void finish();
    // Adds what other holds (of the same module; its pending heads are its own).
    void merge(const CoverageRecord& other);
};

} // namespace tarn_host

#endif
