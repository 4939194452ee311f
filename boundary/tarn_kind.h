// tarn_kind: the kind of a message that crosses the host boundary, a signed 32-bit integer.
//
// Kind 0 carries a command from a script to its host, kinds 1 to 7 carry notifications from
// the host to a script, and kind 5 hands a reply text back to the side that allocated it.
#ifndef TARN_KIND_H
#define TARN_KIND_H

#include <stdint.h>

typedef int32_t tarn_kind;

constexpr tarn_kind KIND_COMMAND = 0;        // script to host: a command text
constexpr tarn_kind KIND_STATE_REPORT = 1;   // host to script: a state-report record
constexpr tarn_kind KIND_CONTROL_EVENT = 2;  // host to script: a control-event record
constexpr tarn_kind KIND_SCRIPT_MESSAGE = 3; // host to script: a message text, answered
constexpr tarn_kind KIND_TIMER = 4;          // host to script: the timer id in the data word
constexpr tarn_kind KIND_RELEASE = 5;        // either side: a reply text handed back
constexpr tarn_kind KIND_6 = 6;              // host to script: a record nobody reads
constexpr tarn_kind KIND_7 = 7;              // host to script: a record nobody reads

#endif
