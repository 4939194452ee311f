// The records the host builds for its notifications, laid out as the script expects them.
//
// HostMessageParse has the memory layout of tarn_message_parse (checked below) but is the
// host's own: the host fills it with its own parse of an event's message text and owns the
// copy the pieces point into. The component's constructor for tarn_message_parse lives inside
// the module and is never called from here; the host only hands the module a pointer to a
// record of the same shape.
#ifndef TARN_HOST_PROTOCOL_HOST_RECORDS_H
#define TARN_HOST_PROTOCOL_HOST_RECORDS_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "tarn_records.h"

namespace tarn_host {

struct HostMessageParse {
    const char* head;
    const char* subTokens[MAX_SUB_TOKENS];
    const char* value;
    int32_t subTokenCount;
    uint8_t hasValue;
    uint8_t fill[3];
    char* ownedCopy;
};

static_assert(sizeof(HostMessageParse) == sizeof(tarn_message_parse), "message parse layout");
static_assert(offsetof(HostMessageParse, head) == offsetof(tarn_message_parse, head), "layout");
static_assert(offsetof(HostMessageParse, subTokens) == offsetof(tarn_message_parse, subTokens),
              "message parse layout");
static_assert(offsetof(HostMessageParse, value) == offsetof(tarn_message_parse, value), "layout");
static_assert(offsetof(HostMessageParse, subTokenCount) ==
                  offsetof(tarn_message_parse, subTokenCount),
              "message parse layout");
static_assert(offsetof(HostMessageParse, hasValue) == offsetof(tarn_message_parse, hasValue),
              "message parse layout");
static_assert(offsetof(HostMessageParse, ownedCopy) == offsetof(tarn_message_parse, ownedCopy),
              "message parse layout");

// A parse of a message text in the shared layout, with the copy it points into. The text is
// cut as the script's own parser cuts it: the head before the first separator, a sub-token
// after each '.', the value after the first '=', at most MAX_SUB_TOKENS sub-tokens; every
// unset text points at one empty text.
class HostParse {
public:
    explicit HostParse(const std::string& text);
    HostParse(const HostParse&) = delete;
    HostParse& operator=(const HostParse&) = delete;

    const HostMessageParse& record() const { return record_; }
    // The record as the module's type, to attach to a control event.
    const tarn_message_parse* shared() const {
        return reinterpret_cast<const tarn_message_parse*>(&record_);
    }

private:
    std::unique_ptr<char[]> copy_;
    HostMessageParse record_;
};

// A control-event record with the texts and the parse it points at, alive as long as it is.
class HostControlEvent {
public:
    HostControlEvent(const std::string& id, const std::string& event, const std::string& message,
                     int32_t serial);
    HostControlEvent(const HostControlEvent&) = delete;
    HostControlEvent& operator=(const HostControlEvent&) = delete;

    tarn_control_event_record* record() { return &record_; }

private:
    std::string id_;
    std::string event_;
    HostParse parse_;
    tarn_control_event_record record_;
};

} // namespace tarn_host

#endif
