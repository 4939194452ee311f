// Step: one step of a scenario, something the host does to a script or a check of what the
// script did, as the reader gives it (scenario.h) and the runner plays it (scenario_runner.h).
// A page's action in serve is one too. Plain data; the words of the language, the fields each
// step takes and the rules it follows are in the table of steps (step_table.h).
#ifndef TARN_HOST_EMULATOR_STEP_H
#define TARN_HOST_EMULATOR_STEP_H

#include <cstdint>
#include <string>

#include "emulator/host_fault.h"

namespace tarn_host {

enum class StepKind {
    Create,    // the factory call: path, pathGiven
    Press,     // a control event: id, event, message
    PressEach, // a control event to each control of the script's panels: event, message
    Input,     // an input of a device changes: device, index, state
    Report,    // a state report straight to the script: device, index, state
    Message,   // a script message: text
    Timer,     // a timer notification: timer
    Kind6,
    Kind7,
    Show,   // draws the panel
    Delete, // deletes the script
    Expect, // a check; see ExpectKind
    // The host model: instances, devices, the clock and faults.
    Instance,   // a new script instance: name, path and pathGiven (another module)
    Device,     // a GPI device declared: device, first, last
    TimerStart, // the host starts a timer of the instance: timer, repeating, ms
    Advance,    // the host's clock moves on: ms
    Fault,      // the host answers badly from now on: fault; faultClear ends every fault
    Reload,     // the scripts deleted, the module loaded again (path, pathGiven: another
                // file) and the scripts made again; the host keeps its state
    Answer,     // the host's reply to the next step's next command answerTo ("TG", "XI", "PS"),
                // instead of its own: answerHow "null", "text" (the reply in text) or "loaded"
};

enum class ExpectKind {
    Sent,       // text: a command the last step made the script send
    NotSent,    // text: a command it did not send
    Last,       // text: the last command it sent
    Commands,   // count: how many commands it sent ("nothing": 0)
    Reply,      // text: the reply to the last step, a message
    NoReply,    // the last step, a message, got no reply
    Property,   // id, property, value: a control of panel "1"
    State,      // device, index, state: the state of a device index
    Watched,    // device, index: an index the script watches
    Unwatched,  // device, index: an index it does not watch
    Warnings,   // count: how many host warnings the last step gave
    Violations, // count: how many contract violations the last step gave
};

// One step. Each kind sets the fields its comment above names; the others stay empty.
struct Step {
    StepKind kind = StepKind::Show;
    ExpectKind expect = ExpectKind::Sent;
    int line = 0;
    int column = 0;
    std::string source;   // the line as written, without its comment
    int actionLine = 0;   // for an expectation: the line of the step it looks at (0: the start)
    std::string instance; // "@NAME" before the word: the instance the step is for; empty: the
                          // instance made last (an expectation of commands: every instance)

    std::string path;       // create: the path for the factory; reload: the module file
    bool pathGiven = false; // create: a path was written (`create ""` gives the empty one);
                            // without it the factory gets the run's resource path
    std::string id;         // press, expect property: a control id
    std::string event;      // press: the event text ("1" when none is written)
    std::string message;    // press: the text the host parses into the event's message record
    std::string text;       // message: its text; expect sent/not-sent/last: a command text;
                            // expect reply: the reply; answer: the reply the host gives
    std::string property;   // expect property
    std::string value;      // expect property
    int32_t device = 0;
    int32_t index = 0;
    int indexColumn = 0; // input, expect state/watched/unwatched: where the index was written
    int32_t state = 0;
    int32_t timer = 0;
    int32_t count = 0;      // expect commands, nothing, warnings, violations
    std::string name;       // instance: its name
    int32_t first = 0;      // device: its first index
    int32_t last = 0;       // device: its last index
    bool repeating = false; // timer-start: every (true) or once
    int64_t ms = 0;         // timer-start, advance: host milliseconds
    HostFault fault;        // fault
    bool faultClear = false;
    std::string answerTo;  // answer: the command word
    std::string answerHow; // answer: "null", "text" or "loaded"
};

} // namespace tarn_host

#endif
