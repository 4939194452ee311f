#include "emulator/emulated_host.h"

#include <cstring>
#include <vector>

#include "common/host_records.h"
#include "common/safe_text.h"
#include "common/text_util.h"
#include "emulator/layout.h"

namespace tarn_host {

namespace {

// The record handed with kinds 6 and 7: host data that no script reads.
int32_t unreadRecord[16] = {};

} // namespace

EmulatedHost::EmulatedHost(Traffic& traffic) : traffic_(traffic), device_(GPI_DEVICE) {}

EmulatedHost::~EmulatedHost() = default;

void EmulatedHost::note(const std::string& text) {
    TrafficEntry entry{TrafficEntry::Kind::Note, depth_, text};
    if (inCommand_) {
        pending_.push_back(entry);
    } else {
        traffic_.add(entry);
    }
}

void EmulatedHost::warn(const std::string& text, bool alwaysShown) {
    ++warnings_;
    TrafficEntry entry{TrafficEntry::Kind::Warning, depth_, text};
    entry.alwaysShown = alwaysShown;
    if (inCommand_) {
        pending_.push_back(entry);
    } else {
        traffic_.add(entry);
    }
}

void EmulatedHost::violate(const std::string& text) {
    ++violations_;
    TrafficEntry entry{TrafficEntry::Kind::Violation, depth_, text};
    if (inCommand_) {
        pending_.push_back(entry);
    } else {
        traffic_.add(entry);
    }
}

void EmulatedHost::flushPending() {
    std::vector<TrafficEntry> entries;
    entries.swap(pending_);
    for (TrafficEntry& entry : entries) {
        traffic_.add(std::move(entry));
    }
}

template <typename Call> char* EmulatedHost::callScript(const std::string& what, Call call) {
    char* result = nullptr;
    ++depth_;
    try {
        result = call();
    } catch (...) {
        --depth_;
        violate("an exception left the script during " + what);
        afterCall(what);
        return nullptr;
    }
    --depth_;
    afterCall(what);
    return result;
}

void EmulatedHost::reportOtherThreads(const std::string& until) {
    const size_t calls = otherThreadCalls_.exchange(0);
    if (calls > 0) {
        violate("the script called the host from a thread other than the one the host calls it "
                "on (" +
                std::to_string(calls) + (calls == 1 ? " call" : " calls") + " up to " + until +
                "); the host is called by one thread at a time: ignored");
    }
}

void EmulatedHost::afterCall(const std::string& what) {
    reportOtherThreads("the end of " + what);
    for (const ReplyLedger::Outstanding& out : ledger_.outstanding()) {
        if (reportedOutstanding_.insert(out.pointer).second) {
            violate("the reply " + quoteText(out.text) + " to \"" + escapeText(out.origin) +
                    "\" was not handed back before " + what + " returned");
        }
    }
}

void EmulatedHost::checkResult(char* result, const std::string& what) {
    if (result != nullptr) {
        violate("the script answered " + what + " with a non-null result (" + pointerText(result) +
                "); it is left alone");
    }
}

void EmulatedHost::drainReports() {
    size_t delivered = 0;
    while (!queue_.empty()) {
        if (script_ == nullptr) {
            note("no script: " + std::to_string(queue_.size()) + " queued report" +
                 (queue_.size() == 1 ? "" : "s") + " dropped");
            queue_.clear();
            return;
        }
        if (delivered == MAX_REPORTS_PER_STEP) {
            violate("more than " + std::to_string(MAX_REPORTS_PER_STEP) +
                    " reports in one step: the script keeps asking for reports; " +
                    std::to_string(queue_.size()) + " dropped");
            queue_.clear();
            return;
        }
        StateReport report = queue_.front();
        queue_.pop_front();
        deliverReport(report);
        ++delivered;
    }
}

void EmulatedHost::deliverReport(const StateReport& report) {
    tarn_state_report_record record{report.device, 0, report.index, report.state};
    traffic_.crossing(TrafficEntry::Kind::ToScript, depth_,
                      "report " + std::to_string(report.device) + " " +
                          std::to_string(report.index) + " " + std::to_string(report.state));
    char* result =
        callScript("a state report", [&] { return script_->deliver(&record, KIND_STATE_REPORT); });
    checkResult(result, "a state report");
}

bool EmulatedHost::create(ScriptModule& module, const std::string& path) {
    if (script_ != nullptr) {
        warn("a script exists already; nothing created");
        return false;
    }
    traffic_.crossing(TrafficEntry::Kind::ToScript, 0, "create " + quoteText(path));
    detached_ = false;
    tarn_client_callback* made = nullptr;
    ++depth_;
    try {
        made = module.create(this, path.c_str());
        factoryThrew_ = false;
    } catch (...) {
        factoryThrew_ = true;
        violate("an exception left the factory");
    }
    --depth_;
    module_ = &module;
    script_ = made;
    afterCall("the factory call");
    if (made == nullptr) {
        queue_.clear();
        return false;
    }
    drainReports();
    return true;
}

void EmulatedHost::press(const std::string& id, const std::string& event,
                         const std::string& message) {
    HostControlEvent record(id, event, message, ++eventSerial_);
    std::string shown = "press " + quoteText(id) + " event " + quoteText(event);
    if (!message.empty()) {
        shown += " message " + quoteText(message);
    }
    traffic_.crossing(TrafficEntry::Kind::ToScript, 0, shown);
    // A script may handle ids that are not on its panel, so the event goes to it all the same;
    // but a press of an id the panel does not have is most often a typing error.
    const Panel* main = panel(MAIN_PANEL);
    if (main == nullptr) {
        warn(std::string("press: no panel '") + MAIN_PANEL + "' is loaded to have a control " +
             quoteText(id) + "; the event goes to the script all the same");
    } else if (main->control(id) == nullptr) {
        warn(std::string("press: panel '") + MAIN_PANEL + "' has no control " + quoteText(id) +
             "; the event goes to the script all the same");
    }
    char* result = callScript(
        "a control event", [&] { return script_->deliver(record.record(), KIND_CONTROL_EVENT); });
    checkResult(result, "a control event");
    drainReports();
}

void EmulatedHost::report(int32_t device, int32_t index, int32_t state) {
    deliverReport(StateReport{device, index, state});
    drainReports();
}

void EmulatedHost::input(int32_t index, int32_t state) {
    std::string text;
    std::vector<StateReport> reports = device_.drive(index, state, text);
    note(text);
    queue_.insert(queue_.end(), reports.begin(), reports.end());
    drainReports();
}

std::optional<std::string> EmulatedHost::message(const std::string& text) {
    traffic_.crossing(TrafficEntry::Kind::ToScript, 0, "message " + quoteText(text));
    // The script may neither change nor keep the text: give it a buffer and look afterwards.
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    char* reply = callScript("a script message",
                             [&] { return script_->deliver(buffer.data(), KIND_SCRIPT_MESSAGE); });
    if (std::strcmp(buffer.data(), text.c_str()) != 0) {
        violate("the script changed the message text it was given");
    }
    if (reply == nullptr) {
        traffic_.crossing(TrafficEntry::Kind::ToHost, 0, "reply null");
        drainReports();
        return std::nullopt;
    }
    const uintptr_t at = reinterpret_cast<uintptr_t>(reply);
    const uintptr_t bufferStart = reinterpret_cast<uintptr_t>(buffer.data());
    if (at >= bufferStart && at < bufferStart + buffer.size()) {
        // Not a text of the script's heap: handing it back would have the script free the
        // host's own buffer.
        traffic_.crossing(TrafficEntry::Kind::ToHost, 0, "reply " + pointerText(reply));
        violate("the script answered with a pointer into the message text the host gave it, "
                "not a reply of its own; it is not handed back");
        drainReports();
        return std::nullopt;
    }
    const std::optional<size_t> length = safeTextLength(reply, LONGEST_REPLY_TEXT);
    if (!length) {
        traffic_.crossing(TrafficEntry::Kind::ToHost, 0, "reply " + pointerText(reply));
        violate("the script answered with " + pointerText(reply) +
                ", which is no readable NUL-terminated text; it is not handed back");
        drainReports();
        return std::nullopt;
    }
    std::string copy(reply, *length);
    traffic_.crossing(TrafficEntry::Kind::ToHost, 0, "reply " + quoteText(copy));
    traffic_.crossing(TrafficEntry::Kind::ToScript, 0, "release " + quoteText(copy));
    char* result = callScript("the release of its reply",
                              [&] { return script_->deliver(reply, KIND_RELEASE); });
    checkResult(result, "the release of its reply");
    drainReports();
    return copy;
}

void EmulatedHost::timer(int32_t id) {
    traffic_.crossing(TrafficEntry::Kind::ToScript, 0, "timer " + std::to_string(id));
    void* word = reinterpret_cast<void*>(static_cast<intptr_t>(id));
    char* result = callScript("a timer", [&] { return script_->deliver(word, KIND_TIMER); });
    checkResult(result, "a timer");
    drainReports();
}

void EmulatedHost::kind6() {
    traffic_.crossing(TrafficEntry::Kind::ToScript, 0, "kind6");
    char* result =
        callScript("a kind 6 notification", [&] { return script_->deliver(unreadRecord, KIND_6); });
    checkResult(result, "a kind 6 notification");
    drainReports();
}

void EmulatedHost::kind7() {
    traffic_.crossing(TrafficEntry::Kind::ToScript, 0, "kind7");
    char* result =
        callScript("a kind 7 notification", [&] { return script_->deliver(unreadRecord, KIND_7); });
    checkResult(result, "a kind 7 notification");
    drainReports();
}

void EmulatedHost::destroy() {
    if (script_ == nullptr) {
        return;
    }
    traffic_.crossing(TrafficEntry::Kind::ToScript, 0, "delete");
    destroying_ = true;
    callScript("the deletion", [&] {
        module_->destroy(script_);
        return static_cast<char*>(nullptr);
    });
    destroying_ = false;
    script_ = nullptr;
    if (!queue_.empty()) {
        note("the script is gone: " + std::to_string(queue_.size()) + " queued report" +
             (queue_.size() == 1 ? "" : "s") + " dropped");
        queue_.clear();
    }
}

void EmulatedHost::finish() {
    if (script_ != nullptr) {
        note("end of the run: the host deletes the script");
        destroy();
    }
    reportOtherThreads("the end of the run");
    for (const ReplyLedger::Outstanding& out : ledger_.reclaimAll()) {
        if (reportedOutstanding_.count(out.pointer) == 0) {
            violate("the reply " + quoteText(out.text) + " to \"" + escapeText(out.origin) +
                    "\" was never handed back");
        } else {
            note("freed the reply " + quoteText(out.text) + " at the end of the run");
        }
    }
    reportedOutstanding_.clear();
}

std::string noScriptCause(const EmulatedHost& host) {
    return host.factoryThrew() ? std::string("an exception left ") + FACTORY_NAME
                               : std::string(FACTORY_NAME) + " returned null";
}

const Panel* EmulatedHost::panel(const std::string& id) const {
    auto it = panels_.find(id);
    return it == panels_.end() ? nullptr : &it->second;
}

// The script's calls -------------------------------------------------------------------------

char* EmulatedHost::deliver(void* data, tarn_kind kind) {
    if (std::this_thread::get_id() != hostThread_) {
        ++otherThreadCalls_;
        return nullptr;
    }
    int depth = depth_;
    if (depth_ == 0) {
        violate("the script called the host while the host was not calling it");
        depth_ = 1; // draw it as nested all the same
    }
    char* result = nullptr;
    // "AS" is the script's last word: nothing may follow it. The crossing itself is still
    // shown and carried out below, so that the traffic says what came.
    const bool afterDetach = detached_;
    if (kind == KIND_COMMAND) {
        result = command(static_cast<const char*>(data));
    } else if (kind == KIND_RELEASE) {
        result = release(data);
    } else {
        traffic_.crossing(TrafficEntry::Kind::ToHost, depth_, "kind " + std::to_string(kind));
        violate("a script sends only kinds 0 and 5 to its host; kind " + std::to_string(kind) +
                " ignored");
    }
    const bool secondDetach = kind == KIND_COMMAND && lastCommandAs_;
    if (afterDetach && !secondDetach) { // a second "AS" has its own report
        violate("the script called the host after it had sent \"AS\"");
    }
    depth_ = depth;
    return result;
}

char* EmulatedHost::release(void* data) {
    if (data == nullptr) {
        traffic_.crossing(TrafficEntry::Kind::ToHost, depth_, "release null");
        return nullptr;
    }
    std::string text;
    std::string origin;
    switch (ledger_.takeBack(data, text, origin)) {
    case ReplyLedger::TakeBack::Freed:
        // A reply reported as outstanding that comes back late is done with: a later reply at
        // the same address is a new one, to be reported again.
        reportedOutstanding_.erase(data);
        traffic_.crossing(TrafficEntry::Kind::ToHost, depth_, "release " + quoteText(text));
        break;
    case ReplyLedger::TakeBack::Twice:
        traffic_.crossing(TrafficEntry::Kind::ToHost, depth_, "release " + quoteText(text));
        violate("the reply " + quoteText(text) + " to \"" + escapeText(origin) +
                "\" was handed back a second time");
        break;
    case ReplyLedger::TakeBack::NeverGiven:
        traffic_.crossing(TrafficEntry::Kind::ToHost, depth_, "release " + pointerText(data));
        violate("handed back " + pointerText(data) + ", which the host never gave as a reply");
        break;
    case ReplyLedger::TakeBack::NotAReply:
        traffic_.crossing(TrafficEntry::Kind::ToHost, depth_, "release (the result of PS)");
        violate("handed back the result of PS, which is no reply to hand back (only whether it "
                "is null counts)");
        break;
    }
    return nullptr;
}

char* EmulatedHost::command(const char* text) {
    lastCommandAs_ = false;
    if (text == nullptr) {
        traffic_.crossing(TrafficEntry::Kind::ToHost, depth_, "(null command text)");
        violate("a command with a null text");
        return nullptr;
    }
    const std::optional<size_t> length = safeTextLength(text, LONGEST_COMMAND_TEXT);
    if (!length) {
        traffic_.crossing(TrafficEntry::Kind::ToHost, depth_,
                          "(unreadable command text " + pointerText(text) + ")");
        violate("a command text that is no readable NUL-terminated text (" + pointerText(text) +
                "): ignored");
        return nullptr;
    }
    std::string commandText(text, *length);
    lastCommandAs_ = commandText == "AS";
    ParsedCommand parsed = parseCommand(commandText);
    std::string shown;
    char* reply = nullptr;
    inCommand_ = true;
    if (!parsed.ok()) {
        warn((parsed.word == CommandWord::Unknown ? "unknown command \"" : "malformed command \"") +
             escapeText(parsed.wordText) + "\": " + parsed.error + "; ignored");
    } else {
        reply = carryOut(parsed, commandText, shown);
    }
    inCommand_ = false;
    traffic_.command(depth_, commandText, escapeText(commandText) + shown);
    flushPending();
    if (parsed.ok() && parsed.word == CommandWord::AS) {
        detached_ = true;
    }
    return reply;
}

char* EmulatedHost::carryOut(const ParsedCommand& c, const std::string& text, std::string& shown) {
    switch (c.word) {
    case CommandWord::PS:
        return panelLoad(c, shown);
    case CommandWord::TP:
        return textSet(c);
    case CommandWord::TG:
        return textGet(c, text, shown);
    case CommandWord::XI:
        return controlFind(c, text, shown);
    case CommandWord::GR:
    case CommandWord::GP:
    case CommandWord::GS:
    case CommandWord::GU:
        gpi(c);
        return nullptr;
    case CommandWord::ET:
        note("timer " + std::to_string(c.timer) + " ended");
        return nullptr;
    case CommandWord::AS:
        detach();
        return nullptr;
    case CommandWord::Unknown:
        break;
    }
    return nullptr;
}

// "AS" is right only once, as the last command of the script's deletion; the host takes it
// as the script's last word in any case (command() marks it detached).
void EmulatedHost::detach() {
    if (detached_) {
        violate("\"AS\" a second time: a script detaches once, with its deletion");
    } else if (!destroying_) {
        violate("\"AS\" while the script is not being deleted: a script detaches only "
                "as the last command of its deletion");
    } else {
        note("the script detached from the host");
    }
}

char* EmulatedHost::panelLoad(const ParsedCommand& c, std::string& shown) {
    const std::string& panelId = c.panel;
    const std::string& file = c.file;
    std::string error;
    std::optional<Layout> layout = loadLayout(file, error);
    if (!layout) {
        // Everything the script does with the panel fails after this: the one warning that
        // says why is shown even where warnings are not.
        warn("panel '" + escapeText(panelId) +
                 "' not loaded: " + escapeText(error, Escape::Controls),
             true);
        shown = "  => null";
        return nullptr;
    }
    size_t controls = layout->controls.size();
    panels_.erase(panelId);
    panels_.emplace(panelId, Panel(panelId, std::move(*layout)));
    note("panel '" + escapeText(panelId) + "' loaded from " + escapeText(file) + ": " +
         std::to_string(controls) + " controls");
    if (c.hasExtra) {
        note("the third argument " + quoteText(c.extra) + " means nothing to this host");
    }
    shown = "  => loaded";
    return const_cast<char*>(ledger_.token("loaded"));
}

char* EmulatedHost::textSet(const ParsedCommand& c) {
    const std::string& property = c.property;
    const std::string& value = c.value;
    const std::string& panelId = c.panel;
    const std::string& control = c.control;
    auto it = panels_.find(panelId);
    if (it == panels_.end()) {
        warn("TP: no panel '" + escapeText(panelId) + "' is loaded; nothing changed");
        return nullptr;
    }
    switch (it->second.set(control, property, value)) {
    case Panel::SetResult::NoControl:
        warn("TP: panel '" + escapeText(panelId) + "' has no control '" + escapeText(control) +
             "'; nothing changed");
        break;
    case Panel::SetResult::NoProperty:
        warn("TP: controls have no property '" + escapeText(property) + "'; nothing changed");
        break;
    case Panel::SetResult::Set:
        if (property == SHEET_PROPERTY && it->second.layout().sheet(value) == nullptr) {
            warn("TP: '" + escapeText(value) + "' is no sheet of the layout; " +
                 escapeText(control) + " is drawn without one");
        }
        break;
    }
    return nullptr;
}

char* EmulatedHost::textGet(const ParsedCommand& c, const std::string& text, std::string& shown) {
    const std::string& panelId = c.panel;
    const std::string& control = c.control;
    const std::string& property = c.property;
    shown = "  => null";
    auto it = panels_.find(panelId);
    if (it == panels_.end()) {
        warn("TG: no panel '" + escapeText(panelId) + "' is loaded; no reply");
        return nullptr;
    }
    std::optional<std::string> answer;
    if (property == "all") {
        answer = it->second.getAll(control);
    } else {
        std::optional<std::string> value = it->second.get(control, property);
        if (value) {
            answer = property + "=" + *value;
        }
    }
    if (!answer) {
        if (it->second.control(control) == nullptr) {
            warn("TG: panel '" + escapeText(panelId) + "' has no control '" + escapeText(control) +
                 "'; no reply");
        } else {
            warn("TG: controls have no property '" + escapeText(property) + "'; no reply");
        }
        return nullptr;
    }
    shown = "  => " + quoteText(*answer);
    return ledger_.give(*answer, text);
}

char* EmulatedHost::controlFind(const ParsedCommand& c, const std::string& text,
                                std::string& shown) {
    const std::string& panelId = c.panel;
    const std::string& prefix = c.prefix;
    shown = "  => null";
    auto it = panels_.find(panelId);
    if (it == panels_.end()) {
        warn("XI: no panel '" + escapeText(panelId) + "' is loaded; no reply");
        return nullptr;
    }
    std::vector<std::string> ids = it->second.find(prefix);
    if (ids.empty()) {
        note("XI: no control id begins with '" + escapeText(prefix) + "'; no reply");
        return nullptr;
    }
    std::string joined;
    for (size_t i = 0; i < ids.size(); ++i) {
        joined += (i == 0 ? "" : ",") + ids[i];
    }
    shown = "  => " + quoteText(joined);
    return ledger_.give(joined, text);
}

void EmulatedHost::gpi(const ParsedCommand& c) {
    int32_t deviceNumber = c.device;
    if (deviceNumber != device_.number()) {
        warn(std::string(commandWordName(c.word)) + ": there is no device " +
             std::to_string(deviceNumber) + " (this host simulates device " +
             std::to_string(device_.number()) + "); ignored");
        return;
    }
    std::string text;
    switch (c.word) {
    case CommandWord::GR:
        device_.watch(c.first, c.last, c.add, text);
        break;
    case CommandWord::GU:
        device_.unwatch(text);
        break;
    case CommandWord::GP: {
        std::vector<StateReport> reports = device_.poll(c.first, c.last, text);
        queue_.insert(queue_.end(), reports.begin(), reports.end());
        break;
    }
    case CommandWord::GS: {
        std::vector<StateReport> reports = device_.drive(c.index, c.state, text);
        queue_.insert(queue_.end(), reports.begin(), reports.end());
        break;
    }
    default:
        break;
    }
    note(text);
}

} // namespace tarn_host
