// Scenarios: what the host does to a script, one step a line.
//
// A scenario is read and checked whole before any of it runs; a bad step gives
// "NAME:LINE:COLUMN: what is wrong" and nothing of the scenario is applied. See
// the README for the language.
#ifndef TARN_HOST_SCENARIO_H
#define TARN_HOST_SCENARIO_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarn_host {

enum class StepKind {
    Create,  // the factory call; text: the path given to it (empty: the run's resource path)
    Press,   // a control event; texts: id, event, message
    Input,   // an input of the device changes; numbers: index, state
    Report,  // a state report straight to the script; numbers: device, index, state
    Message, // a script message; text: the message
    Timer,   // numbers: timer id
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
    Commands,   // numbers: how many commands it sent
    Reply,      // text: the reply to the last step, a message
    NoReply,    // the last step, a message, got no reply
    Property,   // texts: control, property, value (on panel "1")
    State,      // numbers: index, state of the device
    Watched,    // numbers: an index the script watches
    Unwatched,  // numbers: an index it does not watch
    Warnings,   // numbers: how many warnings the last step gave
    Violations, // numbers: how many contract violations the last step gave
};

struct Step {
    StepKind kind = StepKind::Show;
    ExpectKind expect = ExpectKind::Sent;
    int line = 0;
    int column = 0;
    std::string source; // the line as written, without its comment
    std::vector<std::string> texts;
    std::vector<int32_t> numbers;
    int actionLine = 0; // for an expectation: the line of the step it looks at (0: the start)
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

// The scenario played when tarn-host run is given none.
extern const char* const DEMO_SCENARIO;

} // namespace tarn_host

#endif
