/*
 * Cuts a message text into a HostMessageParse over a private copy, writing NULs at each separator
 * so that the pieces point into it. HostControlEvent keeps the texts and that parse alive for as
 * long as its record points at them.
 */
#include "protocol/host_records.h"

#include <cstring>

namespace tarn_host {

namespace {
const char HOST_EMPTY_TEXT[1] = {0};
}

HostParse::HostParse(const std::string& text) {
    record_.head = HOST_EMPTY_TEXT;
    for (const char*& token : record_.subTokens) {
        token = HOST_EMPTY_TEXT;
    }
    record_.value = HOST_EMPTY_TEXT;
    record_.subTokenCount = 0;
    record_.hasValue = 0;
    std::memset(record_.fill, 0, sizeof record_.fill);
    record_.ownedCopy = nullptr;
    if (text.empty()) {
        return;
    }
    copy_.reset(new char[text.size() + 1]);
    std::memcpy(copy_.get(), text.c_str(), text.size() + 1);
    char* copy = copy_.get();
    record_.ownedCopy = copy;
    // Example "a.b=c.d": head "a", one sub-token "b", value "c.d". A '=' ends the scan, so dots
    // after it stay in the value. Once MAX_SUB_TOKENS sub-tokens are set, the scan also stops, and
    // any later '.' or '=' stays in the last sub-token.
    for (size_t i = 0; i < text.size(); ++i) {
        if (record_.subTokenCount == MAX_SUB_TOKENS) {
            break;
        }
        if (copy[i] == '.') {
            copy[i] = '\0';
            record_.subTokens[record_.subTokenCount++] = copy + i + 1;
        } else if (copy[i] == '=') {
            copy[i] = '\0';
            record_.hasValue = 1;
            record_.value = copy + i + 1;
            break;
        }
    }
    record_.head = copy;
}

// The record points into id_, event_ and parse_. The class cannot be copied or moved, so those
// pointers stay valid.
HostControlEvent::HostControlEvent(const std::string& id, const std::string& event,
                                   const std::string& message, int32_t serial)
    : id_(id), event_(event), parse_(message) {
    record_.hostWord0 = serial; // a running number of the host's events
    record_.hostWord1 = 0;
    record_.event = event_.c_str();
    record_.id = id_.c_str();
    record_.message = parse_.shared();
}

} // namespace tarn_host
