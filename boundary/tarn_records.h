// The host's notification records, shared in memory with a host built apart from us.
//
// The host owns every record and everything it points at; a record is valid only during the
// deliver call that carries it, and the component only ever reads it. The field order is fixed;
// the offsets are those of the 32-bit host (checked below), and 64-bit builds use the natural
// layout of the same declaration.
#ifndef TARN_RECORDS_H
#define TARN_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#include "tarn_message_parse.h"

// KIND_STATE_REPORT: a device reports the state of one of its indices.
struct tarn_state_report_record {
    int32_t device;
    int32_t hostWord; // host data, not read
    int32_t index;    // signed
    int32_t state;    // zero or non-zero
};

// KIND_CONTROL_EVENT: a control of a panel raised an event.
struct tarn_control_event_record {
    int32_t hostWord0;                 // host data, not read
    int32_t hostWord1;                 // host data, not read
    const char* event;                 // the event text, such as "1"
    const char* id;                    // the id of the control, such as "Out_07"
    const tarn_message_parse* message; // the host's parse attached to the event
};

static_assert(offsetof(tarn_state_report_record, device) == 0, "state report layout");
static_assert(offsetof(tarn_state_report_record, index) == 8, "state report layout");
static_assert(offsetof(tarn_state_report_record, state) == 12, "state report layout");
static_assert(sizeof(tarn_state_report_record) == 16, "state report layout");

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(tarn_control_event_record, event) == 8, "control event layout");
static_assert(offsetof(tarn_control_event_record, id) == 12, "control event layout");
static_assert(offsetof(tarn_control_event_record, message) == 16, "control event layout");
static_assert(sizeof(tarn_control_event_record) == 20, "control event layout");
#else
static_assert(offsetof(tarn_control_event_record, event) == 8, "control event layout");
static_assert(offsetof(tarn_control_event_record, id) == 16, "control event layout");
static_assert(offsetof(tarn_control_event_record, message) == 24, "control event layout");
static_assert(sizeof(tarn_control_event_record) == 32, "control event layout");
#endif

#endif
