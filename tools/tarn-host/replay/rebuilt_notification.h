// RebuiltNotification: the data a host hands a script with a notification, made again from a
// captured crossing, for replay to hand the module under test: a state report or a control
// event record with the fields as captured (host words included), the control event's texts
// and its message parse as the record held them (head, sub-tokens, value, the count as it was,
// whether it had a value), a script message's text, a timer id in the data word, a record of
// the host's own for kinds 6 and 7 (nobody reads it; the captured pointer is the other
// process's). A null record, text or parse stays null.
//
// The captured texts were stored decoded, never as the other process's memory, so a capture of
// one platform makes the records of another. The object owns every byte its data points at;
// data() lives as long as it does. A hand-back (kind 5) is not made here: its pointer is one the
// module under test gave, which replay keeps.
#ifndef TARN_HOST_REPLAY_REBUILT_NOTIFICATION_H
#define TARN_HOST_REPLAY_REBUILT_NOTIFICATION_H

#include <cstdint>
#include <deque>
#include <string>

#include "capture/capture_events.h"
#include "protocol/host_records.h"
#include "tarn_records.h"

namespace tarn_host {

class RebuiltNotification {
public:
    // The notification of crossing, a host's call of the script's deliver (side Host), of any
    // kind but 5.
    explicit RebuiltNotification(const CaptureCrossing& crossing);
    RebuiltNotification(const RebuiltNotification&) = delete;
    RebuiltNotification& operator=(const RebuiltNotification&) = delete;

    // What deliver is given as its data.
    void* data() const { return data_; }

private:
    // A text of the capture as a NUL-terminated copy of our own; null stays null.
    const char* keep(const CaptureText& text);
    void controlEvent(const CaptureCrossing& crossing);

    void* data_ = nullptr;
    std::deque<std::string> texts_;
    tarn_state_report_record report_{};
    tarn_control_event_record event_{};
    HostMessageParse parse_{};
    int32_t unread_[16] = {}; // kinds 6, 7 and unknown kinds: a record nobody reads
};

} // namespace tarn_host

#endif
