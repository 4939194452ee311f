// Scenarios: what the host does to a script, one step a line.
//
// A scenario is read and checked whole before any of it runs; a bad step gives
// "NAME:LINE:COLUMN: what is wrong" and nothing of the scenario is applied. The language is
// described in docs/tarn-host-run.md. Its words are two tables, the steps and the expectations
// after "expect": the parser reads by them, and its messages and "tarn-host run --help" list
// them.
#ifndef TARN_HOST_RUN_SCENARIO_H
#define TARN_HOST_RUN_SCENARIO_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarn_host {

enum class StepKind {
    Create,  // the factory call: path, pathGiven
    Press,   // a control event: id, event, message
    Input,   // an input of the device changes: index, state
    Report,  // a state report straight to the script: device, index, state
    Message, // a script message: text
    Timer,   // a timer notification: timer
    Kind6,
    Kind7,
    Show,   // draws the panel
    Delete, // deletes the script
    Expect, // a check; see ExpectKind
};

enum class ExpectKind {
    Sent,       // text: a command the last step made the script send
    NotSent,    // text: a command it did not send
    Last,       // text: the last command it sent
    Commands,   // count: how many commands it sent ("nothing": 0)
    Reply,      // text: the reply to the last step, a message
    NoReply,    // the last step, a message, got no reply
    Property,   // id, property, value: a control of panel "1"
    State,      // index, state: the state of a device index
    Watched,    // index: an index the script watches
    Unwatched,  // index: an index it does not watch
    Warnings,   // count: how many host warnings the last step gave
    Violations, // count: how many contract violations the last step gave
};

// One step. Each kind sets the fields its comment above names; the others stay empty.
struct Step {
    StepKind kind = StepKind::Show;
    ExpectKind expect = ExpectKind::Sent;
    int line = 0;
    int column = 0;
    std::string source; // the line as written, without its comment
    int actionLine = 0; // for an expectation: the line of the step it looks at (0: the start)

    std::string path;       // create: the path for the factory
    bool pathGiven = false; // create: a path was written (`create ""` gives the empty one);
                            // without it the factory gets the run's resource path
    std::string id;         // press, expect property: a control id
    std::string event;      // press: the event text ("1" when none is written)
    std::string message;    // press: the text the host parses into the event's message record
    std::string text;       // message: its text; expect sent/not-sent/last: a command text;
                            // expect reply: the reply
    std::string property;   // expect property
    std::string value;      // expect property
    int32_t device = 0;
    int32_t index = 0;
    int32_t state = 0;
    int32_t timer = 0;
    int32_t count = 0; // expect commands, nothing, warnings, violations
};

struct Scenario {
    std::string name;
    std::vector<Step> steps;
    bool createsItself = false; // the first step is "create": no implicit creation before it
};

// Parses and checks text. On failure returns nullopt and sets error to one
// "NAME:LINE:COLUMN: message" line.
std::optional<Scenario> parseScenario(const std::string& text, const std::string& name,
                                      std::string& error);

// A word of the scenario language as it is listed for a user.
struct StepSyntax {
    const char* word;      // "press"
    const char* arguments; // "ID [EVENT [MESSAGE]]"
    const char* summary;   // what the host does, or what must hold
};

// The steps, and the expectations that follow "expect", in the order they are listed.
const std::vector<StepSyntax>& scenarioSteps();
const std::vector<StepSyntax>& expectations();

} // namespace tarn_host

#endif
