#include "tarn_script_helper.h"

#include "tarn_platform.h"

tarn_script_helper::tarn_script_helper(tarn_client_callback* host, const char* path)
    : host(host), resourcePath(path), alarmGroupHandling(false), detaching(false) {
    // Keep the signature marker referenced from code every script runs, so that linking
    // a module with section garbage collection still carries it.
    const char* volatile marker = TARN_SIGNATURE_MARKER;
    (void)marker;
}

tarn_script_helper::~tarn_script_helper() {
    // The script's own part is gone: from here on the handler slots have no overriders, and a
    // host that notifies the object while it is being detached must not reach them.
    detaching = true;
    hostDetach();
}

void* tarn_script_helper::operator new(size_t size) noexcept {
    return tarn_platform_alloc(size);
}

void tarn_script_helper::operator delete(void* block) noexcept {
    tarn_platform_free(block);
}

void tarn_script_helper::onKind7(tarn_kind7_notice&) {}

void tarn_script_helper::onKind6(tarn_kind6_notice&) {}

char* tarn_script_helper::deliverScriptMessage(const char* text) {
    char* result = nullptr;
    tarn_message_parse parse(text);
    tarn_script_message message(&parse);
    {
        tarn_string reply = onScriptMessage(message);
        // A long reply already lies in a heap block of its own, NUL-terminated: that block goes
        // to the host as it is. A short one, inside its object, is copied into a new buffer.
        result = reply.takeHeapText();
        const unsigned length = reply.length();
        if (result == nullptr && length != 0) {
            result = static_cast<char*>(tarn_platform_alloc(static_cast<size_t>(length) + 1));
            if (result != nullptr) {
                tarn_platform_copy(result, static_cast<const char*>(reply), length);
                result[length] = '\0';
            }
        }
    }
    return result;
}

char* tarn_script_helper::deliver(void* data, tarn_kind kind) {
    if (detaching && kind != KIND_RELEASE) {
        return nullptr; // a notification during "AS": nobody left to handle it
    }
    switch (kind) {
    case KIND_STATE_REPORT: {
        if (data == nullptr) {
            return nullptr; // a host that breaks its contract: nothing to report
        }
        tarn_state_report report(data);
        (void)onStateReport(report);
        return nullptr;
    }
    case KIND_CONTROL_EVENT: {
        if (data == nullptr) {
            return nullptr;
        }
        tarn_control_event event(data);
        if (!alarmGroupHandling || !alarmGroupFilter(event)) {
            onControlEvent(event);
        }
        return nullptr;
    }
    case KIND_SCRIPT_MESSAGE:
        return deliverScriptMessage(static_cast<const char*>(data));
    case KIND_TIMER: {
        // The id travels in the data word itself: its low 32 bits, read as signed.
        const uint32_t low = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
        onTimer(static_cast<int32_t>(low));
        return nullptr;
    }
    case KIND_RELEASE:
        // Only our own script-message replies come back here; null frees nothing.
        tarn_platform_free(data);
        return nullptr;
    case KIND_6: {
        tarn_kind6_notice notice(data);
        onKind6(notice);
        return nullptr;
    }
    case KIND_7: {
        tarn_kind7_notice notice(data);
        onKind7(notice);
        return nullptr;
    }
    default:
        return nullptr; // KIND_COMMAND and every unknown kind
    }
}
