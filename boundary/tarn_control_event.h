// tarn_control_event: the handler's view of a host's control-event record.
//
// It holds the host's pointer and nothing else. Every accessor returns a fresh copy of the text
// as it is at the moment of the call, so what a handler keeps never points into the record.
// The view itself is valid only while the handler runs. A null record, a null text pointer or a
// missing attached message reads as the empty text.
#ifndef TARN_CONTROL_EVENT_H
#define TARN_CONTROL_EVENT_H

#include "tarn_records.h"
#include "tarn_string.h"

class tarn_control_event {
public:
    explicit tarn_control_event(const void* record)
        : record_(static_cast<const tarn_control_event_record*>(record)) {}

    tarn_string event() const { return tarn_string(record_ != nullptr ? record_->event : nullptr); }
    tarn_string id() const { return tarn_string(record_ != nullptr ? record_->id : nullptr); }
    tarn_string messageHead() const {
        const tarn_message_parse* message = attached();
        return tarn_string(message != nullptr ? message->head : nullptr);
    }
    tarn_string messageValue() const {
        const tarn_message_parse* message = attached();
        return tarn_string(message != nullptr ? message->value : nullptr);
    }

private:
    const tarn_message_parse* attached() const {
        return record_ != nullptr ? record_->message : nullptr;
    }

    const tarn_control_event_record* record_;
};

#endif
