// Scenarios: what the host does to a script, one step a line.
//
// A scenario is read and checked whole before any of it runs; a bad step gives
// "NAME:LINE:COLUMN: what is wrong" and nothing of the scenario is applied. The language is
// described in docs/tarn-host-run.md. Its words are two tables, the steps and the expectations
// after "expect": the parser reads by them, and its messages and "tarn-host run --help" list
// them.
//
// A ScenarioReader takes the text a line at a time and gives each step as it is read, so that
// a scenario of any length is checked, and then played, without being held whole: the run
// reads it twice, once to check it and once to play it.
#ifndef TARN_HOST_EMULATOR_SCENARIO_H
#define TARN_HOST_EMULATOR_SCENARIO_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "emulator/host_fault.h"

namespace tarn_host {

enum class StepKind {
    Create,  // the factory call: path, pathGiven
    Press,   // a control event: id, event, message
    Input,   // an input of a device changes: device, index, state
    Report,  // a state report straight to the script: device, index, state
    Message, // a script message: text
    Timer,   // a timer notification: timer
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
                            // expect reply: the reply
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
};

struct Scenario {
    std::string name;
    std::vector<Step> steps;
    bool createsItself = false;  // the first step is "create", or the scenario makes instances:
                                 // no implicit creation before it
    bool makesInstances = false; // it has "instance" steps
};

// Reads a scenario named name line by line, checking each step and the order of the steps
// so far: a script must exist where one is needed, expectations about a reply must follow a
// message.
class ScenarioReader {
public:
    explicit ScenarioReader(std::string name) : name_(std::move(name)) {}

    // The next line of the text (lines are numbered from 1 in the order given). step receives
    // the step the line holds, nullopt for a blank or comment line. False, with error set to
    // one "NAME:LINE:COLUMN: message" line, when the line is bad or its step out of order.
    bool read(const std::string& line, std::optional<Step>& step, std::string& error);

    const std::string& name() const { return name_; }
    // Steps read so far.
    size_t steps() const { return steps_; }
    // The first step is "create", or an "instance" step came: no script is created before
    // the first step. Known for sure once the whole scenario was read.
    bool createsItself() const { return createsItself_ || makesInstances_; }
    // The scenario has "instance" steps (so far).
    bool makesInstances() const { return makesInstances_; }
    // The modules "instance NAME PATH" steps named so far, in order, each once.
    const std::vector<std::string>& modulePaths() const { return modulePaths_; }

private:
    // What the reader knows of one instance so far.
    struct InstanceSeen {
        bool alive = false;
        int changedAt = 0; // the line where it was last made or deleted (0: the start)
    };
    bool checkOrder(Step& step, std::string& error);
    bool checkTarget(Step& step, const std::string& where, std::string& error);
    bool checkDevices(const Step& step, const std::string& where, std::string& error);

    std::string name_;
    int lineNumber_ = 0;
    size_t steps_ = 0;
    bool createsItself_ = false;
    bool makesInstances_ = false;
    int usedStartScript_ = 0; // the first line that used the script made at the start
    std::map<std::string, InstanceSeen> instances_;
    std::string lastMade_;                                   // empty: none made yet
    std::map<int32_t, std::pair<int32_t, int32_t>> devices_; // declared, with their indices
    std::vector<std::string> modulePaths_;
    int actionLine_ = 0; // the line of the last step that acted (0: the creation)
    StepKind actionKind_ = StepKind::Create;
};

// Parses and checks a whole text held in memory. On failure returns nullopt and sets error to
// one "NAME:LINE:COLUMN: message" line.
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
