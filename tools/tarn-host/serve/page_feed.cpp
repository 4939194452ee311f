/*
 * Turns serve's session into the page protocol's events: each traffic entry is published as a line
 * at once, then what it changed (a control, a panel, the device) follows; settle, listRecording
 * and moduleReloaded send the rest when the session calls them. The device, host, script, counts
 * and coverage events each keep what was last published and go out only when that differs.
 * snapshot builds a page's opening state from the same builders, with the kept tail of lines.
 */
#include "serve/page_feed.h"

#include <chrono>

#include <nlohmann/json.hpp>

#include "emulator/panel_view.h"
#include "emulator/scenario_writer.h"
#include "protocol/command_parser.h"
#include "serve/page_coverage.h"
#include "serve/script_examples.h"

namespace tarn_host {

namespace {

using nlohmann::json;

// JSON text of a value; bytes that are no UTF-8 (a label, a path) become U+FFFD.
std::string text(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

const char* kindName(TrafficEntry::Kind kind) {
    switch (kind) {
    case TrafficEntry::Kind::ToScript:
        return "to-script";
    case TrafficEntry::Kind::ToHost:
        return "to-host";
    case TrafficEntry::Kind::Note:
        return "note";
    case TrafficEntry::Kind::Warning:
        return "warning";
    case TrafficEntry::Kind::Violation:
        return "violation";
    case TrafficEntry::Kind::ExpectationHeld:
        return "ok";
    case TrafficEntry::Kind::ExpectationFailed:
        return "failed";
    }
    // Reached only if kind holds a value outside the enum, since every named kind returns inside
    // the switch.
    return "note";
}

// text and sheet are the panel's LABEL_PROPERTY and SHEET_PROPERTY values, the same two fields a
// "control" event sends when a TP command touches the control.
json controlJson(const Panel& panel, const Control& control) {
    return {{"id", control.id},
            {"type", control.type},
            {"group", control.group},
            {"row", control.row},
            {"column", control.column},
            {"text", panel.value(control, LABEL_PROPERTY)},
            {"sheet", panel.value(control, SHEET_PROPERTY)}};
}

// The whole panel as the page draws it, its sheets, groups and controls in layout order; used both
// for a "panel" event and for each panel of the snapshot.
json panelJson(const Panel& panel) {
    const Layout& layout = panel.layout();
    json sheets = json::array();
    for (const Sheet& sheet : layout.sheets) {
        sheets.push_back(
            {{"name", sheet.name}, {"fill", sheet.fill}, {"ink", sheet.ink}, {"mark", sheet.mark}});
    }
    json groups = json::array();
    for (const Group& group : layout.groups) {
        groups.push_back({{"name", group.name},
                          {"title", group.title},
                          {"rows", group.rows},
                          {"columns", group.columns}});
    }
    json controls = json::array();
    for (const Control& control : layout.controls) {
        controls.push_back(controlJson(panel, control));
    }
    return {{"id", panel.id()},
            {"title", layout.title},
            {"sheets", sheets},
            {"groups", groups},
            {"controls", controls}};
}

// Each range becomes a two-element array: the pair (1, 8) is written [1, 8].
json rangesJson(const std::vector<std::pair<int32_t, int32_t>>& ranges) {
    json out = json::array();
    for (const auto& [first, last] : ranges) {
        out.push_back({first, last});
    }
    return out;
}

json countsJson(const SessionCounts& counts) {
    return {{"crossings", counts.crossings},
            {"warnings", counts.warnings},
            {"violations", counts.violations},
            {"held", counts.held},
            {"failed", counts.failed}};
}

// Field by field; counts() publishes only when this is false.
bool sameCounts(const SessionCounts& a, const SessionCounts& b) {
    return a.crossings == b.crossings && a.warnings == b.warnings && a.violations == b.violations &&
           a.held == b.held && a.failed == b.failed;
}

// The ranges of device 675 that the instance addressed (the one made last) watches.
std::vector<std::pair<int32_t, int32_t>> watchedRanges(const EmulatedHost& host) {
    // With no instance addressed the device is asked for serial 0.
    const EmulatedHost::Instance* addressed = host.addressed();
    return host.device().watchedRanges(addressed == nullptr ? 0 : addressed->serial());
}

// The host as a whole: its clock, the instances in creation order (name, whether alive, their
// timers, and with panels their panels whole), the one made last, whether lines name instances,
// the faults in force and the devices.
json hostJson(const EmulatedHost& host, bool withPanels) {
    // withPanels is false for the "host" event, as panels go out in their own "panel" events, and
    // true for the snapshot.
    json instances = json::array();
    for (const auto& instance : host.instances()) {
        json timers = json::array();
        for (const auto& [id, timer] : instance->timers()) {
            timers.push_back({{"id", id}, {"due", timer.due}, {"period", timer.period}});
        }
        json entry = {{"name", instance->name()}, {"alive", instance->alive()}, {"timers", timers}};
        if (withPanels) {
            json panels = json::array();
            for (const auto& [id, panel] : instance->panels()) {
                panels.push_back(panelJson(panel));
            }
            entry["panels"] = panels;
        }
        instances.push_back(entry);
    }
    json devices = json::array();
    for (const auto& [number, device] : host.devices()) {
        devices.push_back({{"number", number}, {"first", device.first()}, {"last", device.last()}});
    }
    const EmulatedHost::Instance* last = host.lastMade();
    return {{"clock", host.now()},
            {"instances", instances},
            {"lastMade", last == nullptr ? std::string() : last->name()},
            {"named", host.namesInstances()},
            {"faults", host.faults()},
            {"devices", devices}};
}

json deviceJson(const EmulatedHost& host) {
    const GpiDevice& device = host.device();
    json states = json::array();
    // One state per index from FIRST_INDEX to LAST_INDEX inclusive, in order, so the page finds
    // index i at position i - FIRST_INDEX.
    for (int32_t index = GpiDevice::FIRST_INDEX; index <= GpiDevice::LAST_INDEX; ++index) {
        states.push_back(device.state(index));
    }
    return {{"number", device.number()},
            {"first", GpiDevice::FIRST_INDEX},
            {"last", GpiDevice::LAST_INDEX},
            {"watched", rangesJson(watchedRanges(host))},
            {"states", states}};
}

// The recording's steps as the page lists them: the latest RECORDING_LISTED, and how many came
// before them.
json recordingJson(const Recording& recording) {
    json steps = json::array();
    const std::vector<Recording::Entry>& entries = recording.entries();
    const size_t listed = PageFeed::RECORDING_LISTED;
    // Only the newest RECORDING_LISTED entries: with 620 entries, first is 120, entries 120 to 619
    // are listed and "earlier" tells the page 120 came before.
    const size_t first = entries.size() > listed ? entries.size() - listed : 0;
    for (size_t i = first; i < entries.size(); ++i) {
        const Recording::Entry& entry = entries[i];
        json pins = json::array();
        for (const Step& pin : recording.pinsOf(entry)) {
            // A pin that writeStep cannot write shows as "?" rather than being left out.
            pins.push_back(writeStep(pin).value_or("?"));
        }
        const std::string line =
            entry.implicit ? "(the script is created)" : Recording::stepLine(entry);
        json item = {{"step", entry.number}, {"line", line}, {"expect", pins}};
        // Comment, setup and pin level are tried in this order and only one is set: an entry that
        // is a comment and setup is marked only as a comment.
        if (entry.isComment) {
            item["comment"] = true;
        } else if (entry.setup) {
            item["setup"] = true;
        } else {
            item["pin"] = pinLevelName(entry.pin);
        }
        steps.push_back(item);
    }
    return {{"steps", steps}, {"earlier", first}, {"dropped", recording.dropped()}};
}

} // namespace

PageFeed::PageFeed(Session& session, LiveFeed& feed) : session_(session), feed_(feed) {
    // From here on each traffic entry reaches entry, after the sinks added before this one.
    session_.traffic().addSink([this](const TrafficEntry& entry) { this->entry(entry); });
}

void PageFeed::publish(const std::string& event) {
    feed_.publish(event);
}

void PageFeed::entry(const TrafficEntry& entry) {
    std::string line = formatEntry(entry, false);
    // The line goes out before anything it changed, so a page sees a command before its effect.
    publish(text({{"t", "line"}, {"k", kindName(entry.kind)}, {"s", line}}));
    tail_.emplace_back(entry.kind, std::move(line));
    ++lines_;
    // The tail keeps at most SNAPSHOT_LINES, dropping the oldest, while lines_ counts every line:
    // after 1,500 lines, 1,000 are kept and the snapshot's "earlier" is 500.
    if (tail_.size() > SNAPSHOT_LINES) {
        tail_.pop_front();
    }
    // A command's entry is parsed again to find which control or panel it touched.
    if (entry.isCommand) {
        commandEffect(entry);
    }
    // The host notes every change of the device (GR, GU, GP, GS, an input) as it makes it.
    if (entry.kind == TrafficEntry::Kind::Note) {
        // device() compares with states_ itself, so a note that changed nothing publishes nothing.
        device();
    }
    // During a long step the counts go out every COUNTS_EVERY lines; counts() resets
    // linesSinceCounts_, so a settle in between starts the count again.
    if (++linesSinceCounts_ >= COUNTS_EVERY) {
        counts();
    }
}

// The line of a command comes after the host carried it out: what it changed is in place.
void PageFeed::commandEffect(const TrafficEntry& entry) {
    const ParsedCommand parsed = parseCommand(entry.command);
    const EmulatedHost::Instance* instance = session_.host().instance(entry.instance);
    // A command that does not parse, or names an instance the host does not have, sends nothing.
    if (!parsed.ok() || instance == nullptr) {
        return;
    }
    // Only TP and PS are followed: TP sends the one control, PS the whole panel; any other word
    // sends nothing here.
    if (parsed.word == CommandWord::TP) {
        control(*instance, parsed.panel, parsed.control);
    } else if (parsed.word == CommandWord::PS) {
        panel(*instance, parsed.panel);
    }
}

void PageFeed::control(const EmulatedHost::Instance& instance, const std::string& panelId,
                       const std::string& controlId) {
    const Panel* panel = instance.panel(panelId);
    const Control* control = panel != nullptr ? panel->control(controlId) : nullptr;
    // A panel or control that is not found sends nothing.
    if (control == nullptr) {
        return;
    }
    json event = {{"t", "control"},
                  {"panel", panelId},
                  {"id", controlId},
                  {"text", panel->value(*control, LABEL_PROPERTY)},
                  {"sheet", panel->value(*control, SHEET_PROPERTY)}};
    // The instance is named only when the host's lines name instances, the same rule as for a
    // "panel" event.
    if (session_.host().namesInstances()) {
        event["instance"] = instance.name();
    }
    publish(text(event));
}

void PageFeed::panel(const EmulatedHost::Instance& instance, const std::string& panelId) {
    const Panel* panel = instance.panel(panelId);
    if (panel != nullptr) {
        json event = {{"t", "panel"}, {"panel", panelJson(*panel)}};
        if (session_.host().namesInstances()) {
            event["instance"] = instance.name();
        }
        publish(text(event));
    }
}

// Each of the five compares with what the pages were last told and publishes only a difference;
// counts() here also resets linesSinceCounts_.
void PageFeed::settle() {
    device();
    host();
    script();
    counts();
    coverage();
}

void PageFeed::coverage() {
    json event = pageCoverage(session_);
    if (event.is_null()) {
        return;
    }
    event["t"] = "coverage";
    // Compared as text, so a change anywhere in the areas, figures or lists sends the whole
    // coverage again, and an identical one sends nothing.
    std::string shown = text(event);
    if (shown != coverageShown_) {
        coverageShown_ = shown;
        publish(shown);
    }
}

void PageFeed::device() {
    const GpiDevice& device = session_.host().device();
    json changed = json::array();
    for (int32_t index = GpiDevice::FIRST_INDEX; index <= GpiDevice::LAST_INDEX; ++index) {
        const int32_t state = device.state(index);
        // states_ is indexed by the index itself and starts all zero, so on the first call only
        // the indices whose state is not 0 go out.
        if (states_[static_cast<size_t>(index)] != state) {
            states_[static_cast<size_t>(index)] = state;
            changed.push_back({index, state});
        }
    }
    std::vector<std::pair<int32_t, int32_t>> ranges = watchedRanges(session_.host());
    const bool rangesChanged = ranges != ranges_;
    // Only changed indices go out, as [index, state] pairs, but the watched ranges are sent whole
    // whenever anything goes out.
    if (changed.empty() && !rangesChanged) {
        return;
    }
    ranges_ = std::move(ranges);
    publish(text({{"t", "device"}, {"watched", rangesJson(ranges_)}, {"states", changed}}));
}

void PageFeed::host() {
    json event = hostJson(session_.host(), false);
    event["t"] = "host";
    // Same text comparison as coverage; the host event holds no panels, so a panel change alone
    // does not publish it.
    std::string shown = text(event);
    if (shown != hostShown_) {
        hostShown_ = shown;
        publish(shown);
    }
}

void PageFeed::script() {
    // Published only when the script comes into or goes out of existence; alive_ starts false, so
    // the first settle with a script sends alive true.
    if (alive_ != session_.host().hasScript()) {
        alive_ = session_.host().hasScript();
        publish(text({{"t", "script"}, {"alive", alive_}}));
    }
}

void PageFeed::counts() {
    linesSinceCounts_ = 0;
    const SessionCounts now = session_.counts();
    if (!sameCounts(now, countsShown_)) {
        countsShown_ = now;
        json event = countsJson(now);
        event["t"] = "counts";
        publish(text(event));
    }
}

void PageFeed::listRecording(const Recording& recording, bool changed) {
    // The text is built outside the lock; only the move into listed_ is guarded, so a caller of
    // recordingListed on another thread waits only for that.
    std::string listed = text(recordingJson(recording));
    {
        std::lock_guard<std::mutex> lock(listedMutex_);
        listed_ = std::move(listed);
    }
    if (changed) {
        // The event carries no steps, only that the list changed; the list is what recordingListed
        // returns.
        publish(text({{"t", "recording"}}));
    }
}

std::string PageFeed::recordingListed() const {
    std::lock_guard<std::mutex> lock(listedMutex_);
    return listed_;
}

void PageFeed::moduleReloaded() {
    // Milliseconds since the system clock's epoch, the event's "at".
    const auto at = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    // Kept as well as published, so a page that opens later finds the last reload in its
    // snapshot's "reload"; the error goes in even when the load succeeded.
    moduleShown_ = text({{"t", "module"},
                         {"state", session_.moduleLoaded() ? "reloaded" : "failed"},
                         {"error", session_.moduleError()},
                         {"path", session_.modulePath()},
                         {"at", at.count()}});
    publish(moduleShown_);
}

std::string PageFeed::snapshot() const {
    const EmulatedHost& host = session_.host();
    json panels = json::array();
    for (const auto& [id, panel] : host.panels()) {
        panels.push_back(panelJson(panel));
    }
    json lines = json::array();
    for (const auto& [kind, line] : tail_) {
        lines.push_back({kindName(kind), line});
    }
    const bool loaded = session_.moduleLoaded();
    return text({
        {"seq", feed_.last()},
        {"module", session_.modulePath()},
        {"moduleLoaded", loaded},
        {"moduleError", loaded ? std::string() : session_.moduleError()},
        {"reload", moduleShown_.empty() ? json(nullptr) : json::parse(moduleShown_)},
        {"resources", session_.resources()},
        {"alive", host.hasScript()},
        {"counts", countsJson(session_.counts())},
        {"panels", panels},
        {"device", deviceJson(host)},
        {"lines", lines},
        {"earlier", lines_ - tail_.size()},
        {"host", hostJson(host, true)},
        {"examples", examplesJson(host.panels(), messages_)},
        {"coverage", pageCoverage(session_)},
    });
}

} // namespace tarn_host
