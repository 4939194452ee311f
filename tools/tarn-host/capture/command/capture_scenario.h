// "tarn-host capture scenario": a capture written as a scenario that "tarn-host run" plays
// (docs/tarn-host-run.md), so that a field session joins a script's tests.
//
// Each call of the real host into the script is a step: a factory call "instance iN" (the
// capture's instance N), a notification "@iN press", "report", "message", "timer", "kind6",
// "kind7", a deletion "@iN delete". After each step come the expectations that pin what the
// script sent in it (step_pins.h: how many commands, each one, the last; a message's reply),
// the resource path written "<resources>"; before it, the real host's replies to the step's
// "TG", "XI" and "PS" as "answer" steps (host_answer.h), since a real host answers from its own
// panels. The scenario begins with "fault device 675 offline": the real host's device reports
// are "report" steps of their own, and the emulated device adds none. The host's hand-backs of
// the script's replies are not steps: run hands a reply back as soon as it is given. A call the
// real host made inside a command of the script is a step of its own after that command's step.
// What a scenario cannot give (a null record or text, a call from a second thread while one was
// inside a call, a call into a deleted script) is a comment line saying why.
//
// The capture is read as untrusted input, a call at a time (capture_cursor.h), so that memory
// does not grow with it.
#ifndef TARN_HOST_CAPTURE_COMMAND_CAPTURE_SCENARIO_H
#define TARN_HOST_CAPTURE_COMMAND_CAPTURE_SCENARIO_H

#include <cstddef>
#include <cstdio>
#include <string>

#include "capture/capture_cursor.h"

namespace tarn_host {

struct CaptureScenarioCounts {
    size_t steps = 0;
    size_t unwritten = 0; // crossings that are no step (a comment says why)
};

// Writes the scenario of the capture that cursor (opened, nothing read yet) reads to out.
CaptureScenarioCounts writeCaptureScenario(CaptureCursor& cursor, std::FILE* out);

// Writes the scenario of the capture that the file capture is a piece of to out, and one line
// of counts to err. The exit status: 0 written, 2 when the capture cannot be read (one line to
// err says why).
int captureScenario(const std::string& capture, std::FILE* out, std::FILE* err);

} // namespace tarn_host

#endif
