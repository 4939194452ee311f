/*
 * Makes the host's calls into scripts. Each notification sets current_ to the receiving instance,
 * writes its line, calls the script through callScript, delivers whatever reports the call queued
 * through drainReports, then clears current_. callScript keeps depth_ balanced even when the
 * script throws; afterCall then reports calls from other threads and replies the ledger still
 * holds. Device reports wait in queue_ and go out one at a time after the outer call has returned,
 * so a script is never called from inside one of its own calls. destroy and finish end scripts,
 * stop their timers and drop the reports queued for them.
 */
#include "emulator/emulated_host.h"

#include <cstring>
#include <vector>

#include "common/text_util.h"
#include "emulator/host_observer.h"
#include "protocol/host_records.h"
#include "protocol/safe_text.h"

namespace tarn_host {

namespace {

// The record handed with kinds 6 and 7: host data that no script reads.
int32_t unreadRecord[16] = {};

} // namespace

// Both paths restore depth_ and run afterCall exactly once. An exception is caught, recorded as a
// violation and turned into a null result.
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
    // exchange(0) reads and resets the count in one atomic step, so a call made from another
    // thread meanwhile is counted toward the next report instead of being lost.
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
    // reportedOutstanding_ remembers each pointer already reported, so a reply held through many
    // calls is reported once, not after every call.
    for (const ReplyLedger::Outstanding& out : ledger_.outstanding()) {
        if (reportedOutstanding_.insert(out.pointer).second) {
            violate("the reply " + quoteText(out.text) + " to \"" + escapeText(out.origin) +
                    "\" was not handed back before " + what + " returned");
        }
    }
}

void EmulatedHost::checkResult(char* result, const std::string& what) {
    // Notifications answered here expect null; a non-null result is only reported, never read,
    // freed or handed back.
    if (result != nullptr) {
        violate("the script answered " + what + " with a non-null result (" + pointerText(result) +
                "); it is left alone");
    }
}

void EmulatedHost::queueReports(const std::vector<StateReport>& reports) {
    for (const StateReport& report : reports) {
        // watcher is an instance serial, and serials start at 1 in creation order, so watcher 2 is
        // instances_[1]. A number outside 1 to size is skipped.
        if (report.watcher >= 1 && report.watcher <= instances_.size()) {
            queue_.push_back({instances_[report.watcher - 1].get(), report});
        }
    }
}

void EmulatedHost::drainReports() {
    size_t delivered = 0;
    size_t dropped = 0;
    // deliverReport sets current_ to each receiver in turn, so the caller's value is saved here
    // and restored after the loop.
    Instance* before = current_;
    while (!queue_.empty()) {
        // A script that answers every report by polling again would keep this loop going without
        // end; after MAX_REPORTS_PER_STEP deliveries the rest of the queue is dropped.
        if (delivered == MAX_REPORTS_PER_STEP) {
            violate("more than " + std::to_string(MAX_REPORTS_PER_STEP) +
                    " reports in one step: the script keeps asking for reports; " +
                    std::to_string(queue_.size()) + " dropped");
            queue_.clear();
            break;
        }
        // The element is copied before pop_front because delivering it may push new reports onto
        // the same deque.
        Queued queued = queue_.front();
        queue_.pop_front();
        // Reports for an instance whose script has been deleted in the meantime are counted and
        // dropped instead of being delivered.
        if (!queued.to->alive()) {
            ++dropped;
            continue;
        }
        deliverReport(*queued.to, queued.report);
        ++delivered;
    }
    current_ = before;
    if (dropped > 0) {
        note("no script: " + counted(dropped, "queued report", "queued reports") + " dropped");
    }
}

void EmulatedHost::deliverReport(Instance& to, const StateReport& report) {
    current_ = &to;
    // The record lives on this stack frame, so it is valid only until the script's deliver call
    // returns.
    tarn_state_report_record record{report.device, 0, report.index, report.state};
    cross(TrafficEntry::Kind::ToScript, depth_,
          "report " + std::to_string(report.device) + " " + std::to_string(report.index) + " " +
              std::to_string(report.state));
    char* result = callScript("a state report",
                              [&] { return to.script_->deliver(&record, KIND_STATE_REPORT); });
    checkResult(result, "a state report");
    if (observer_ != nullptr) {
        observer_->notified(to, KIND_STATE_REPORT);
        observer_->reported(to, report);
    }
}

void EmulatedHost::press(const std::string& id, const std::string& event,
                         const std::string& message) {
    // The caller must make sure a script exists (hasScript()): both the instance and its script_
    // are dereferenced without a check.
    Instance& to = *target();
    current_ = &to;
    // Each control event gets the next serial of the host, the first press of a run getting 1.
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
    if (observer_ != nullptr) {
        observer_->notified(to, KIND_CONTROL_EVENT);
        observer_->pressed(to, id);
    }
    drainReports();
    current_ = nullptr;
}

void EmulatedHost::pressEach(const std::string& event, const std::string& message) {
    Instance& to = *target();
    // The ids first: a press may have the script load another layout in a panel's place.
    std::vector<std::string> ids;
    for (const auto& [panelId, panel] : to.panels_) {
        for (const Control& control : panel.layout().controls) {
            ids.push_back(control.id);
        }
    }
    if (ids.empty()) {
        current_ = &to;
        note("press-each: the script has no panel with a control to press; no control event");
        current_ = nullptr;
        return;
    }
    for (const std::string& id : ids) {
        if (!to.alive()) {
            break; // a press deleted it (a script cannot, but a host does not count on it)
        }
        press(id, event, message);
    }
}

void EmulatedHost::report(int32_t device, int32_t index, int32_t state) {
    // The report goes to the target at once and at top level; any reports it makes the script
    // queue are drained after it.
    deliverReport(*target(), StateReport{device, index, state});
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
    if (observer_ != nullptr) {
        observer_->notified(to, KIND_SCRIPT_MESSAGE);
        observer_->messaged(to, text);
    }
    if (std::strcmp(buffer.data(), text.c_str()) != 0) {
        violate("the script changed the message text it was given");
    }
    std::optional<std::string> answer;
    if (reply == nullptr) {
        cross(TrafficEntry::Kind::ToHost, 0, "reply null");
    } else {
        const uintptr_t at = reinterpret_cast<uintptr_t>(reply);
        const uintptr_t bufferStart = reinterpret_cast<uintptr_t>(buffer.data());
        // The buffer's range is its start up to text length plus one. For "myParam=hello", a reply
        // at buffer.data() + 3 lies inside it and is refused.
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
            // Copied before the release, because after the hand-back the script may free the text.
            std::string copy(reply, *length);
            cross(TrafficEntry::Kind::ToHost, 0, "reply " + quoteText(copy));
            cross(TrafficEntry::Kind::ToScript, 0, "release " + quoteText(copy));
            char* result = callScript("the release of its reply",
                                      [&] { return to.script_->deliver(reply, KIND_RELEASE); });
            checkResult(result, "the release of its reply");
            if (observer_ != nullptr) {
                observer_->notified(to, KIND_RELEASE);
            }
            // Only a reply that was read and handed back is returned; a null or refused reply
            // gives nullopt.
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
    // The id travels as the pointer's value itself, not as the address of data: timer 1 is passed
    // as the address 1.
    void* word = reinterpret_cast<void*>(static_cast<intptr_t>(id));
    char* result = callScript("a timer", [&] { return to.script_->deliver(word, KIND_TIMER); });
    checkResult(result, "a timer");
    if (observer_ != nullptr) {
        observer_->notified(to, KIND_TIMER);
        observer_->timerFired(to, id);
    }
    drainReports();
    current_ = nullptr;
}

void EmulatedHost::timer(int32_t id) {
    fireTimer(*target(), id);
}

void EmulatedHost::plainNotification(tarn_kind kind, const char* shown, const std::string& what) {
    Instance& to = *target();
    current_ = &to;
    cross(TrafficEntry::Kind::ToScript, 0, shown);
    // Kinds 6 and 7 both receive the same zero-filled shared record.
    char* result = callScript(what, [&] { return to.script_->deliver(unreadRecord, kind); });
    checkResult(result, what);
    if (observer_ != nullptr) {
        observer_->notified(to, kind);
    }
    drainReports();
    current_ = nullptr;
}

void EmulatedHost::kind6() {
    plainNotification(KIND_6, "kind6", "a kind 6 notification");
}

void EmulatedHost::kind7() {
    plainNotification(KIND_7, "kind7", "a kind 7 notification");
}

void EmulatedHost::destroy() {
    Instance* to = target();
    // A missing instance, or one already deleted, produces nothing, not even a traffic line.
    if (to == nullptr || !to->alive()) {
        return;
    }
    current_ = to;
    cross(TrafficEntry::Kind::ToScript, 0, "delete");
    // destroying_ is true only for the span of the module's destroy call.
    to->destroying_ = true;
    callScript("the deletion", [&] {
        to->module_->destroy(to->script_);
        return static_cast<char*>(nullptr);
    });
    to->destroying_ = false;
    // script_ is cleared only after the call, so alive() stays true while the script runs its own
    // deletion.
    to->script_ = nullptr;
    if (!to->timers_.empty()) {
        note("the script is gone: " + counted(to->timers_.size(), "timer", "timers") + " stopped");
        to->timers_.clear();
    }
    size_t dropped = 0;
    // Only this instance's queued reports are erased; reports for other instances stay for the
    // next drain.
    for (auto it = queue_.begin(); it != queue_.end();) {
        if (it->to == to) {
            it = queue_.erase(it);
            ++dropped;
        } else {
            ++it;
        }
    }
    if (dropped > 0) {
        note("the script is gone: " + counted(dropped, "queued report", "queued reports") +
             " dropped");
    }
    current_ = nullptr;
}

void EmulatedHost::finish() {
    // destroy acts on the addressed instance, so each live instance is addressed in turn, in
    // creation order.
    for (const std::unique_ptr<Instance>& instance : instances_) {
        if (instance->alive()) {
            current_ = instance.get();
            note("end of the run: the host deletes the script");
            addressed_ = instance.get();
            destroy();
        }
    }
    // Addressing falls back to the instance made last.
    addressed_ = nullptr;
    reportOtherThreads("the end of the run");
    for (const ReplyLedger::Outstanding& out : ledger_.reclaimAll()) {
        // A reply afterCall already reported as outstanding gets only a note here; any other
        // unreturned reply is a violation.
        if (reportedOutstanding_.count(out.pointer) == 0) {
            violate("the reply " + quoteText(out.text) + " to \"" + escapeText(out.origin) +
                    "\" was never handed back");
        } else {
            note("freed the reply " + quoteText(out.text) + " at the end of the run");
        }
    }
    // Emptied once the ledger has reclaimed everything, so pointer values reused in a later run
    // are not taken for replies already reported.
    reportedOutstanding_.clear();
}

} // namespace tarn_host
