#include "emulator/emulated_host.h"

#include <cstring>
#include <vector>

#include "protocol/host_records.h"
#include "protocol/safe_text.h"
#include "common/text_util.h"
#include "emulator/layout.h"

namespace tarn_host {

namespace {

// The record handed with kinds 6 and 7: host data that no script reads.
int32_t unreadRecord[16] = {};

std::string plural(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

// The callback one instance's script is made with: the host learns by it who is calling.
class EmulatedHost::Link : public tarn_client_callback {
public:
    Link(EmulatedHost& host, Instance& instance) : host_(host), instance_(instance) {}
    char* deliver(void* data, tarn_kind kind) override {
        return host_.deliverFrom(instance_, data, kind);
    }

private:
    EmulatedHost& host_;
    Instance& instance_;
};

EmulatedHost::Instance::Instance(EmulatedHost& host, std::string name, uint32_t serial)
    : name_(std::move(name)), serial_(serial), link_(std::make_unique<Link>(host, *this)) {}

EmulatedHost::Instance::~Instance() = default;

const Panel* EmulatedHost::Instance::panel(const std::string& id) const {
    auto it = panels_.find(id);
    return it == panels_.end() ? nullptr : &it->second;
}

EmulatedHost::EmulatedHost(Traffic& traffic) : traffic_(traffic) {
    devices_.emplace(GPI_DEVICE, GpiDevice(GPI_DEVICE));
}

EmulatedHost::~EmulatedHost() = default;

TrafficEntry EmulatedHost::entry(TrafficEntry::Kind kind, int depth, std::string text) const {
    TrafficEntry e{kind, depth, std::move(text)};
    if (current_ != nullptr) {
        e.instance = current_->name_;
        e.nameInstance = nameInstances_;
    }
    return e;
}

void EmulatedHost::cross(TrafficEntry::Kind kind, int depth, std::string text) {
    traffic_.add(entry(kind, depth, std::move(text)));
}

void EmulatedHost::note(const std::string& text) {
    TrafficEntry e = entry(TrafficEntry::Kind::Note, depth_, text);
    if (inCommand_) {
        pending_.push_back(std::move(e));
    } else {
        traffic_.add(std::move(e));
    }
}

void EmulatedHost::warn(const std::string& text, bool alwaysShown) {
    ++warnings_;
    TrafficEntry e = entry(TrafficEntry::Kind::Warning, depth_, text);
    e.alwaysShown = alwaysShown;
    if (inCommand_) {
        pending_.push_back(std::move(e));
    } else {
        traffic_.add(std::move(e));
    }
}

void EmulatedHost::violate(const std::string& text) {
    ++violations_;
    TrafficEntry e = entry(TrafficEntry::Kind::Violation, depth_, text);
    if (inCommand_) {
        pending_.push_back(std::move(e));
    } else {
        traffic_.add(std::move(e));
    }
}

void EmulatedHost::flushPending() {
    std::vector<TrafficEntry> entries;
    entries.swap(pending_);
    for (TrafficEntry& e : entries) {
        traffic_.add(std::move(e));
    }
}

// Instances ---------------------------------------------------------------------------------

EmulatedHost::Instance* EmulatedHost::findInstance(const std::string& name) const {
    for (const std::unique_ptr<Instance>& instance : instances_) {
        if (instance->name_ == name) {
            return instance.get();
        }
    }
    return nullptr;
}

const EmulatedHost::Instance* EmulatedHost::instance(const std::string& name) const {
    return findInstance(name);
}

EmulatedHost::Instance* EmulatedHost::target() const {
    return addressed_ != nullptr ? addressed_ : lastMade_;
}

bool EmulatedHost::address(const std::string& name) {
    if (name.empty()) {
        addressed_ = nullptr;
        return true;
    }
    Instance* found = findInstance(name);
    if (found == nullptr) {
        return false;
    }
    addressed_ = found;
    return true;
}

bool EmulatedHost::hasScript() const {
    const Instance* to = target();
    return to != nullptr && to->alive();
}

const Panel* EmulatedHost::panel(const std::string& id) const {
    const Instance* to = target();
    return to == nullptr ? nullptr : to->panel(id);
}

const std::map<std::string, Panel>& EmulatedHost::panels() const {
    static const std::map<std::string, Panel> none;
    const Instance* to = target();
    return to == nullptr ? none : to->panels_;
}

bool EmulatedHost::create(ScriptModule& module, const std::string& path) {
    const Instance* to = target();
    return createInstance(to == nullptr ? std::string(MAIN_INSTANCE) : to->name_, module, path);
}

bool EmulatedHost::createInstance(const std::string& name, ScriptModule& module,
                                  const std::string& path) {
    Instance* made = findInstance(name);
    if (made != nullptr && made->alive()) {
        current_ = made;
        warn("a script exists already; nothing created");
        current_ = nullptr;
        return false;
    }
    if (made == nullptr) {
        instances_.push_back(std::make_unique<Instance>(*this, name, ++serials_));
        made = instances_.back().get();
        if (instances_.size() > 1) {
            nameInstances_ = true;
        }
    }
    lastMade_ = made;
    addressed_ = nullptr;
    current_ = made;
    cross(TrafficEntry::Kind::ToScript, 0, "create " + quoteText(path));
    made->detached_ = false;
    tarn_client_callback* script = nullptr;
    ++depth_;
    try {
        script = module.create(made->link_.get(), path.c_str());
        factoryThrew_ = false;
    } catch (...) {
        factoryThrew_ = true;
        violate("an exception left the factory");
    }
    --depth_;
    made->module_ = &module;
    made->resources_ = path;
    made->script_ = script;
    afterCall("the factory call");
    current_ = nullptr;
    if (script == nullptr) {
        queue_.clear();
        return false;
    }
    drainReports();
    return true;
}

std::string noScriptCause(const EmulatedHost& host) {
    return host.factoryThrew() ? std::string("an exception left ") + FACTORY_NAME
                               : std::string(FACTORY_NAME) + " returned null";
}

// Calls into scripts --------------------------------------------------------------------------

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

void EmulatedHost::queueReports(const std::vector<StateReport>& reports) {
    for (const StateReport& report : reports) {
        if (report.watcher >= 1 && report.watcher <= instances_.size()) {
            queue_.push_back({instances_[report.watcher - 1].get(), report});
        }
    }
}

void EmulatedHost::drainReports() {
    size_t delivered = 0;
    size_t dropped = 0;
    Instance* before = current_;
    while (!queue_.empty()) {
        if (delivered == MAX_REPORTS_PER_STEP) {
            violate("more than " + std::to_string(MAX_REPORTS_PER_STEP) +
                    " reports in one step: the script keeps asking for reports; " +
                    std::to_string(queue_.size()) + " dropped");
            queue_.clear();
            break;
        }
        Queued queued = queue_.front();
        queue_.pop_front();
        if (!queued.to->alive()) {
            ++dropped;
            continue;
        }
        deliverReport(*queued.to, queued.report);
        ++delivered;
    }
    current_ = before;
    if (dropped > 0) {
        note("no script: " + plural(dropped, "queued report", "queued reports") + " dropped");
    }
}

void EmulatedHost::deliverReport(Instance& to, const StateReport& report) {
    current_ = &to;
    tarn_state_report_record record{report.device, 0, report.index, report.state};
    cross(TrafficEntry::Kind::ToScript, depth_,
          "report " + std::to_string(report.device) + " " + std::to_string(report.index) + " " +
              std::to_string(report.state));
    char* result = callScript("a state report",
                              [&] { return to.script_->deliver(&record, KIND_STATE_REPORT); });
    checkResult(result, "a state report");
}

void EmulatedHost::press(const std::string& id, const std::string& event,
                         const std::string& message) {
    Instance& to = *target();
    current_ = &to;
    HostControlEvent record(id, event, message, ++eventSerial_);
    std::string shown = "press " + quoteText(id) + " event " + quoteText(event);
    if (!message.empty()) {
        shown += " message " + quoteText(message);
    }
    cross(TrafficEntry::Kind::ToScript, 0, shown);
    // A script may handle ids that are not on its panel, so the event goes to it all the same;
    // but a press of an id the panel does not have is most often a typing error.
    const Panel* main = to.panel(MAIN_PANEL);
    if (main == nullptr) {
        warn(std::string("press: no panel '") + MAIN_PANEL + "' is loaded to have a control " +
             quoteText(id) + "; the event goes to the script all the same");
    } else if (main->control(id) == nullptr) {
        warn(std::string("press: panel '") + MAIN_PANEL + "' has no control " + quoteText(id) +
             "; the event goes to the script all the same");
    }
    char* result = callScript("a control event", [&] {
        return to.script_->deliver(record.record(), KIND_CONTROL_EVENT);
    });
    checkResult(result, "a control event");
    drainReports();
    current_ = nullptr;
}

void EmulatedHost::report(int32_t device, int32_t index, int32_t state) {
    deliverReport(*target(), StateReport{device, index, state});
    drainReports();
    current_ = nullptr;
}

void EmulatedHost::input(int32_t number, int32_t index, int32_t state) {
    auto it = devices_.find(number);
    if (it == devices_.end()) {
        warn("input: there is no device " + std::to_string(number) + "; nothing set");
        return;
    }
    std::string text;
    std::vector<StateReport> reports = it->second.drive(index, state, text);
    if (offline_.count(number) != 0 && !reports.empty()) {
        // The device's note counts the reports it would queue; offline, it queues none.
        text = "device " + std::to_string(number) + ": index " + std::to_string(index) +
               " set to " + std::to_string(state) + ", watched, no report (fault device " +
               std::to_string(number) + " offline)";
        reports.clear();
    }
    note(text);
    queueReports(reports);
    drainReports();
    current_ = nullptr;
}

std::optional<std::string> EmulatedHost::message(const std::string& text) {
    Instance& to = *target();
    current_ = &to;
    cross(TrafficEntry::Kind::ToScript, 0, "message " + quoteText(text));
    // The script may neither change nor keep the text: give it a buffer and look afterwards.
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    char* reply = callScript("a script message", [&] {
        return to.script_->deliver(buffer.data(), KIND_SCRIPT_MESSAGE);
    });
    if (std::strcmp(buffer.data(), text.c_str()) != 0) {
        violate("the script changed the message text it was given");
    }
    std::optional<std::string> answer;
    if (reply == nullptr) {
        cross(TrafficEntry::Kind::ToHost, 0, "reply null");
    } else {
        const uintptr_t at = reinterpret_cast<uintptr_t>(reply);
        const uintptr_t bufferStart = reinterpret_cast<uintptr_t>(buffer.data());
        if (at >= bufferStart && at < bufferStart + buffer.size()) {
            // Not a text of the script's heap: handing it back would have the script free the
            // host's own buffer.
            cross(TrafficEntry::Kind::ToHost, 0, "reply " + pointerText(reply));
            violate("the script answered with a pointer into the message text the host gave it, "
                    "not a reply of its own; it is not handed back");
        } else if (const std::optional<size_t> length = safeTextLength(reply, LONGEST_REPLY_TEXT);
                   !length) {
            cross(TrafficEntry::Kind::ToHost, 0, "reply " + pointerText(reply));
            violate("the script answered with " + pointerText(reply) +
                    ", which is no readable NUL-terminated text; it is not handed back");
        } else {
            std::string copy(reply, *length);
            cross(TrafficEntry::Kind::ToHost, 0, "reply " + quoteText(copy));
            cross(TrafficEntry::Kind::ToScript, 0, "release " + quoteText(copy));
            char* result = callScript("the release of its reply",
                                      [&] { return to.script_->deliver(reply, KIND_RELEASE); });
            checkResult(result, "the release of its reply");
            answer = copy;
        }
    }
    drainReports();
    current_ = nullptr;
    return answer;
}

void EmulatedHost::fireTimer(Instance& to, int32_t id) {
    current_ = &to;
    cross(TrafficEntry::Kind::ToScript, 0, "timer " + std::to_string(id));
    void* word = reinterpret_cast<void*>(static_cast<intptr_t>(id));
    char* result = callScript("a timer", [&] { return to.script_->deliver(word, KIND_TIMER); });
    checkResult(result, "a timer");
    drainReports();
    current_ = nullptr;
}

void EmulatedHost::timer(int32_t id) {
    fireTimer(*target(), id);
}

void EmulatedHost::kind6() {
    Instance& to = *target();
    current_ = &to;
    cross(TrafficEntry::Kind::ToScript, 0, "kind6");
    char* result = callScript("a kind 6 notification",
                              [&] { return to.script_->deliver(unreadRecord, KIND_6); });
    checkResult(result, "a kind 6 notification");
    drainReports();
    current_ = nullptr;
}

void EmulatedHost::kind7() {
    Instance& to = *target();
    current_ = &to;
    cross(TrafficEntry::Kind::ToScript, 0, "kind7");
    char* result = callScript("a kind 7 notification",
                              [&] { return to.script_->deliver(unreadRecord, KIND_7); });
    checkResult(result, "a kind 7 notification");
    drainReports();
    current_ = nullptr;
}

void EmulatedHost::destroy() {
    Instance* to = target();
    if (to == nullptr || !to->alive()) {
        return;
    }
    current_ = to;
    cross(TrafficEntry::Kind::ToScript, 0, "delete");
    to->destroying_ = true;
    callScript("the deletion", [&] {
        to->module_->destroy(to->script_);
        return static_cast<char*>(nullptr);
    });
    to->destroying_ = false;
    to->script_ = nullptr;
    if (!to->timers_.empty()) {
        note("the script is gone: " + plural(to->timers_.size(), "timer", "timers") + " stopped");
        to->timers_.clear();
    }
    size_t dropped = 0;
    for (auto it = queue_.begin(); it != queue_.end();) {
        if (it->to == to) {
            it = queue_.erase(it);
            ++dropped;
        } else {
            ++it;
        }
    }
    if (dropped > 0) {
        note("the script is gone: " + plural(dropped, "queued report", "queued reports") +
             " dropped");
    }
    current_ = nullptr;
}

void EmulatedHost::finish() {
    for (const std::unique_ptr<Instance>& instance : instances_) {
        if (instance->alive()) {
            current_ = instance.get();
            note("end of the run: the host deletes the script");
            addressed_ = instance.get();
            destroy();
        }
    }
    addressed_ = nullptr;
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

// Devices, clock, faults ----------------------------------------------------------------------

bool EmulatedHost::declareDevice(int32_t number, int32_t first, int32_t last, std::string& error) {
    if (devices_.count(number) != 0) {
        error = "device " + std::to_string(number) + " exists already";
        return false;
    }
    if (first > last) {
        error = "device " + std::to_string(number) + ": no index from " + std::to_string(first) +
                " to " + std::to_string(last);
        return false;
    }
    devices_.emplace(number, GpiDevice(number, first, last));
    note("device " + std::to_string(number) + " with the indices " + std::to_string(first) +
         " to " + std::to_string(last));
    return true;
}

const GpiDevice* EmulatedHost::device(int32_t number) const {
    auto it = devices_.find(number);
    return it == devices_.end() ? nullptr : &it->second;
}

void EmulatedHost::startTimer(int32_t id, bool repeating, uint64_t ms) {
    Instance& to = *target();
    current_ = &to;
    const bool replaced = to.timers_.count(id) != 0;
    to.timers_[id] = Timer{now_ + ms, repeating ? ms : 0, ++timerSerials_};
    note("clock " + std::to_string(now_) + " ms: timer " + std::to_string(id) + " started, " +
         (repeating ? "every " : "once in ") + std::to_string(ms) + " ms" +
         (replaced ? " (it replaces the one running)" : ""));
    current_ = nullptr;
}

void EmulatedHost::advance(uint64_t ms) {
    const uint64_t until = now_ + ms;
    size_t fired = 0;
    for (;;) {
        Instance* next = nullptr;
        int32_t nextId = 0;
        const Timer* best = nullptr;
        for (const std::unique_ptr<Instance>& instance : instances_) {
            for (const auto& [id, timer] : instance->timers_) {
                if (timer.due <= until &&
                    (best == nullptr || timer.due < best->due ||
                     (timer.due == best->due && timer.serial < best->serial))) {
                    best = &timer;
                    next = instance.get();
                    nextId = id;
                }
            }
        }
        if (best == nullptr) {
            break;
        }
        if (fired == MAX_TIMER_NOTIFICATIONS) {
            warn("advance: more than " + std::to_string(MAX_TIMER_NOTIFICATIONS) +
                 " timer notifications in one advance; the clock jumps to its end, " +
                 skipTimersDue(until));
            break;
        }
        now_ = best->due;
        Timer& timer = next->timers_[nextId];
        if (timer.period == 0) {
            next->timers_.erase(nextId);
        } else {
            timer.due += timer.period;
        }
        fireTimer(*next, nextId);
        ++fired;
    }
    now_ = until;
    note("clock " + std::to_string(now_) +
         " ms: " + plural(fired, "timer notification", "timer notifications"));
}

// The timers still due by until after an advance gave up: each repeating one resumes at its
// first due time after until, each one started once is ended. Left due, they would fire in the
// next advance, however short, at times the clock has passed.
std::string EmulatedHost::skipTimersDue(uint64_t until) {
    size_t resumed = 0, ended = 0;
    for (const std::unique_ptr<Instance>& instance : instances_) {
        for (auto it = instance->timers_.begin(); it != instance->timers_.end();) {
            Timer& timer = it->second;
            if (timer.due > until) {
                ++it;
            } else if (timer.period == 0) {
                it = instance->timers_.erase(it);
                ++ended;
            } else {
                timer.due += ((until - timer.due) / timer.period + 1) * timer.period;
                ++it;
                ++resumed;
            }
        }
    }
    return plural(resumed, "repeating timer resumes", "repeating timers resume") + " after it, " +
           plural(ended, "timer due once is", "timers due once are") + " ended";
}

void EmulatedHost::fault(const HostFault& fault) {
    switch (fault.kind) {
    case HostFault::Kind::TgNull:
    case HostFault::Kind::TgEmpty:
        tgFault_ = fault;
        break;
    case HostFault::Kind::XiNull:
    case HostFault::Kind::XiEmpty:
    case HostFault::Kind::XiMany:
        xiFault_ = fault;
        break;
    case HostFault::Kind::PsNull:
        psNull_ = true;
        break;
    case HostFault::Kind::GsRefused:
        gsRefused_ = true;
        break;
    case HostFault::Kind::DeviceOffline:
        offline_.insert(fault.device);
        break;
    }
    note("fault from now on: " + faultText(fault));
}

std::vector<std::string> EmulatedHost::faults() const {
    std::vector<std::string> texts;
    for (const std::optional<HostFault>* fault : {&tgFault_, &xiFault_}) {
        if (*fault) {
            texts.push_back(faultText(**fault));
        }
    }
    if (psNull_) {
        texts.push_back(faultText({HostFault::Kind::PsNull}));
    }
    if (gsRefused_) {
        texts.push_back(faultText({HostFault::Kind::GsRefused}));
    }
    for (int32_t device : offline_) {
        texts.push_back(faultText({HostFault::Kind::DeviceOffline, 0, device}));
    }
    return texts;
}

void EmulatedHost::clearFaults() {
    tgFault_.reset();
    xiFault_.reset();
    psNull_ = false;
    gsRefused_ = false;
    offline_.clear();
    note("faults cleared: the host answers as it should");
}

// The script's calls -------------------------------------------------------------------------

char* EmulatedHost::deliverFrom(Instance& from, void* data, tarn_kind kind) {
    if (std::this_thread::get_id() != hostThread_) {
        ++otherThreadCalls_;
        return nullptr;
    }
    Instance* before = current_;
    current_ = &from;
    int depth = depth_;
    if (depth_ == 0) {
        violate("the script called the host while the host was not calling it");
        depth_ = 1; // draw it as nested all the same
    }
    char* result = nullptr;
    // "AS" is the script's last word: nothing may follow it. The crossing itself is still
    // shown and carried out below, so that the traffic says what came.
    const bool afterDetach = from.detached_;
    if (kind == KIND_COMMAND) {
        result = command(static_cast<const char*>(data));
    } else if (kind == KIND_RELEASE) {
        result = release(data);
    } else {
        cross(TrafficEntry::Kind::ToHost, depth_, "kind " + std::to_string(kind));
        violate("a script sends only kinds 0 and 5 to its host; kind " + std::to_string(kind) +
                " ignored");
    }
    const bool secondDetach = kind == KIND_COMMAND && lastCommandAs_;
    if (afterDetach && !secondDetach) { // a second "AS" has its own report
        violate("the script called the host after it had sent \"AS\"");
    }
    depth_ = depth;
    current_ = before;
    return result;
}

char* EmulatedHost::release(void* data) {
    if (data == nullptr) {
        cross(TrafficEntry::Kind::ToHost, depth_, "release null");
        return nullptr;
    }
    std::string text;
    std::string origin;
    switch (ledger_.takeBack(data, text, origin)) {
    case ReplyLedger::TakeBack::Freed:
        // A reply reported as outstanding that comes back late is done with: a later reply at
        // the same address is a new one, to be reported again.
        reportedOutstanding_.erase(data);
        cross(TrafficEntry::Kind::ToHost, depth_, "release " + quoteText(text));
        break;
    case ReplyLedger::TakeBack::Twice:
        cross(TrafficEntry::Kind::ToHost, depth_, "release " + quoteText(text));
        violate("the reply " + quoteText(text) + " to \"" + escapeText(origin) +
                "\" was handed back a second time");
        break;
    case ReplyLedger::TakeBack::NeverGiven:
        cross(TrafficEntry::Kind::ToHost, depth_, "release " + pointerText(data));
        violate("handed back " + pointerText(data) + ", which the host never gave as a reply");
        break;
    case ReplyLedger::TakeBack::NotAReply:
        cross(TrafficEntry::Kind::ToHost, depth_, "release (the result of PS)");
        violate("handed back the result of PS, which is no reply to hand back (only whether it "
                "is null counts)");
        break;
    }
    return nullptr;
}

char* EmulatedHost::command(const char* text) {
    lastCommandAs_ = false;
    if (text == nullptr) {
        cross(TrafficEntry::Kind::ToHost, depth_, "(null command text)");
        violate("a command with a null text");
        return nullptr;
    }
    const std::optional<size_t> length = safeTextLength(text, LONGEST_COMMAND_TEXT);
    if (!length) {
        cross(TrafficEntry::Kind::ToHost, depth_,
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
    TrafficEntry line = entry(TrafficEntry::Kind::ToHost, depth_, escapeText(commandText) + shown);
    line.command = commandText;
    line.isCommand = true;
    traffic_.add(std::move(line));
    flushPending();
    if (parsed.ok() && parsed.word == CommandWord::AS) {
        current_->detached_ = true;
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
        gpi(c, shown);
        return nullptr;
    case CommandWord::ET:
        endTimer(c.timer);
        return nullptr;
    case CommandWord::AS:
        detach();
        return nullptr;
    case CommandWord::Unknown:
        break;
    }
    return nullptr;
}

void EmulatedHost::endTimer(int32_t id) {
    auto it = current_->timers_.find(id);
    if (it == current_->timers_.end()) {
        note("timer " + std::to_string(id) + " ended");
        return;
    }
    current_->timers_.erase(it);
    note("timer " + std::to_string(id) + " ended: the host stops it");
}

// "AS" is right only once, as the last command of the script's deletion; the host takes it
// as the script's last word in any case (command() marks it detached).
void EmulatedHost::detach() {
    if (current_->detached_) {
        violate("\"AS\" a second time: a script detaches once, with its deletion");
    } else if (!current_->destroying_) {
        violate("\"AS\" while the script is not being deleted: a script detaches only "
                "as the last command of its deletion");
    } else {
        note("the script detached from the host");
    }
}

char* EmulatedHost::panelLoad(const ParsedCommand& c, std::string& shown) {
    const std::string& panelId = c.panel;
    const std::string& file = c.file;
    if (psNull_) {
        warn("panel '" + panelId + "' not loaded: the host refuses every layout (fault PS null)",
             true);
        shown = "  => null (fault PS null)";
        return nullptr;
    }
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
    std::map<std::string, Panel>& panels = current_->panels_;
    panels.erase(panelId);
    panels.emplace(panelId, Panel(panelId, std::move(*layout)));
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
    std::map<std::string, Panel>& panels = current_->panels_;
    auto it = panels.find(panelId);
    if (it == panels.end()) {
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
    if (tgFault_) {
        if (tgFault_->kind == HostFault::Kind::TgNull) {
            shown = "  => null (fault TG null)";
            return nullptr;
        }
        shown = "  => \"\" (fault TG empty)";
        return ledger_.give("", text);
    }
    const std::map<std::string, Panel>& panels = current_->panels_;
    auto it = panels.find(panelId);
    if (it == panels.end()) {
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
    if (xiFault_) {
        switch (xiFault_->kind) {
        case HostFault::Kind::XiNull:
            shown = "  => null (fault XI null)";
            return nullptr;
        case HostFault::Kind::XiEmpty:
            shown = "  => \"\" (fault XI empty)";
            return ledger_.give("", text);
        default: {
            std::string many;
            for (int32_t i = 1; i <= xiFault_->count; ++i) {
                many += (i == 1 ? "" : ",") + prefix + std::to_string(i);
            }
            shown = "  => " + shortText(many) + " (fault XI many " +
                    std::to_string(xiFault_->count) + ")";
            return ledger_.give(many, text);
        }
        }
    }
    const std::map<std::string, Panel>& panels = current_->panels_;
    auto it = panels.find(panelId);
    if (it == panels.end()) {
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

void EmulatedHost::gpi(const ParsedCommand& c, std::string& shown) {
    const int32_t deviceNumber = c.device;
    auto found = devices_.find(deviceNumber);
    if (found == devices_.end()) {
        std::string known;
        for (const auto& [number, device] : devices_) {
            known += (known.empty() ? "" : ", ") + std::to_string(number);
        }
        warn(std::string(commandWordName(c.word)) + ": there is no device " +
             std::to_string(deviceNumber) + " (this host simulates device" +
             (devices_.size() == 1 ? " " : "s ") + known + "); ignored");
        return;
    }
    GpiDevice& device = found->second;
    const uint32_t watcher = current_->serial_;
    const bool offline = offline_.count(deviceNumber) != 0;
    std::string text;
    switch (c.word) {
    case CommandWord::GR:
        device.watch(c.first, c.last, c.add, text, watcher);
        break;
    case CommandWord::GU:
        device.unwatch(text, watcher);
        break;
    case CommandWord::GP:
        if (offline) {
            text =
                "device " + std::to_string(deviceNumber) + " is offline: the poll answers nothing";
            shown = "  (fault device " + std::to_string(deviceNumber) + " offline)";
            break;
        }
        queueReports(device.poll(c.first, c.last, text, watcher));
        break;
    case CommandWord::GS:
        if (gsRefused_ || offline) {
            text = "device " + std::to_string(deviceNumber) + ": the drive is refused, nothing set";
            shown = gsRefused_ ? "  (fault GS refused)"
                               : "  (fault device " + std::to_string(deviceNumber) + " offline)";
            break;
        }
        queueReports(device.drive(c.index, c.state, text));
        break;
    default:
        break;
    }
    note(text);
}

} // namespace tarn_host
