/*
 * Drives one script object through its module. create calls the factory; send turns a Notification
 * into the record its kind expects and passes it to call; destroy deletes the object. Each call is
 * bracketed by begin and end on the CheckHost when there is one. It is also marked with markCall
 * or markDelivery, then clearDelivery, so that a crash names the call under way. Results are
 * looked at only as far as safeTextLength allows, and what was wrong goes to resultProblems_, kept
 * to its first entries by addProblem.
 */
#include "check/script_driver.h"

#include <cstdint>
#include <exception>

#include "check/delivery_mark.h"
#include "check/guarded_memory.h"
#include "check/problem_list.h"
#include "protocol/host_records.h"
#include "common/text_util.h"

namespace tarn_host {

ScriptDriver::~ScriptDriver() {
    // Not while an exception out of the script is on its way: the object's state is unknown,
    // and the call the exception left stays marked for the one who catches it.
    if (object_ != nullptr && std::uncaught_exceptions() == 0) {
        destroy();
    }
}

bool ScriptDriver::create(const char* path) {
    if (host_ != nullptr) {
        host_->begin(CheckHost::Phase::Creating);
    }
    markCall("calling the factory");
    // A null result leaves object_ null, so the destructor then deletes nothing.
    object_ = module_.create(host_, path);
    clearDelivery();
    if (host_ != nullptr) {
        host_->end();
    }
    return object_ != nullptr;
}

char* ScriptDriver::call(void* data, tarn_kind kind) {
    if (host_ != nullptr) {
        host_->begin(CheckHost::Phase::Calling);
    }
    // Marked, so that a crash of the check's process names the delivery it fell over in.
    markDelivery(kind, data);
    // object_ must be non-null here: call, and so send and raw, need a create that succeeded
    // first.
    char* result = object_->deliver(data, kind);
    clearDelivery();
    if (host_ != nullptr) {
        host_->end();
    }
    return result;
}

char* ScriptDriver::raw(void* data, tarn_kind kind) {
    return call(data, kind);
}

char* ScriptDriver::send(const Notification& n, std::optional<std::string>* reply) {
    if (reply != nullptr) {
        reply->reset();
    }
    char* result = nullptr;
    switch (n.kind) {
    case Notification::Kind::StateReport: {
        // The record's second field is always 0 here; the notification gives only device, index
        // and state.
        tarn_state_report_record record{n.device, 0, n.index, n.state};
        result = call(&record, KIND_STATE_REPORT);
        break;
    }
    case Notification::Kind::ControlEvent: {
        // event owns the record that event.record() points into, and it lives until deliver has
        // returned.
        HostControlEvent event(n.id, n.event, n.message, 1);
        result = call(event.record(), KIND_CONTROL_EVENT);
        break;
    }
    case Notification::Kind::Message:
        return sendMessage(n, reply);
    case Notification::Kind::Timer:
        // A timer's id travels in the pointer value itself; nothing is behind it.
        result = call(reinterpret_cast<void*>(static_cast<intptr_t>(n.timer)), KIND_TIMER);
        break;
    case Notification::Kind::Kind6:
    case Notification::Kind::Kind7: {
        // A copy, so the script gets writable bytes and whatever it writes does not reach
        // n.record; an empty record goes as null.
        std::vector<unsigned char> record = n.record;
        result = call(record.empty() ? nullptr : record.data(),
                      n.kind == Notification::Kind::Kind6 ? KIND_6 : KIND_7);
        break;
    }
    case Notification::Kind::ReleaseNull:
        result = call(nullptr, KIND_RELEASE);
        break;
    }
    // Messages returned earlier. For every other kind, a non-null result is noted (up to
    // KEPT_PROBLEMS) and still returned.
    if (result != nullptr) {
        addProblem(resultProblems_,
                   n.describe() + " gave a non-null result (" + pointerText(result) + ")");
    }
    return result;
}

// A script message: its reply, when there is one, is read as far as it is readable memory,
// copied, and handed back with kind 5.
char* ScriptDriver::sendMessage(const Notification& n, std::optional<std::string>* reply) {
    // Copied into a string the driver owns, so the reply pointer can be compared with it below;
    // text.data() is NUL-terminated.
    std::string text = n.text;
    char* result = call(text.data(), KIND_SCRIPT_MESSAGE);
    if (result == nullptr) {
        return nullptr;
    }
    // A reply that is the host's own buffer is noted and is not handed back with kind 5.
    if (result == text.data()) {
        addProblem(resultProblems_, "the reply to " + n.describe() +
                                        " is the host's own message text, not a new text");
        return result;
    }
    // Gives no length when no NUL is found in readable memory within LONGEST_REPLY_TEXT bytes;
    // such a reply is neither copied nor handed back.
    std::optional<size_t> length = safeTextLength(result, LONGEST_REPLY_TEXT);
    if (!length) {
        addProblem(resultProblems_, "the reply to " + n.describe() +
                                        " is no readable NUL-terminated text (" +
                                        pointerText(result) + ")");
        return result;
    }
    if (reply != nullptr) {
        *reply = std::string(result, *length);
    }
    // The hand-back also goes through call, so it is bracketed and marked like any delivery.
    char* released = call(result, KIND_RELEASE);
    if (released != nullptr) {
        addProblem(resultProblems_, "handing back the reply to " + n.describe() +
                                        " with kind 5 gave a non-null result");
    }
    return result;
}

void ScriptDriver::destroy() {
    if (host_ != nullptr) {
        host_->begin(CheckHost::Phase::Destroying);
    }
    markCall("deleting the script object");
    module_.destroy(object_);
    clearDelivery();
    // Cleared after the deletion, so the destructor does not delete the object a second time.
    object_ = nullptr;
    if (host_ != nullptr) {
        host_->end();
    }
}

} // namespace tarn_host
