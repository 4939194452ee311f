// The table of steps: every word of the scenario language with its fields and its rules, written
// once. The reader reads a step's arguments by its fields (scenario_syntax.h) and the writer
// writes them back by the same fields (scenario_writer.h); the order checker and the host's
// admission apply its rules (scenario.h, step_admission.h); the runner keeps the expectation
// window by them (scenario_runner.h); serve reads a page's action, which is a step, from a JSON
// body by the fields of its word. A new step word is an entry here, its reading and playing.
//
// The expectations after "expect" are a second table of the same shape. Both tables are constant
// data, built on first use: the entries and the texts they point at live as long as the program.
#ifndef TARN_HOST_EMULATOR_STEP_TABLE_H
#define TARN_HOST_EMULATOR_STEP_TABLE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/step.h"

namespace tarn_host {

// The most bytes a page's action may give a text field: a control id, an event text, the text of
// a script message or of a control event's message. A scenario read from a file has no such
// limits.
constexpr size_t MAX_CONTROL_ID = 256;
constexpr size_t MAX_EVENT = 256;
constexpr size_t MAX_MESSAGE = 4096;

// How a field is written in a scenario, and what it holds.
enum class FieldType {
    Word,         // one word or a quoted text (a control id, an event): Step::*text
    RestText,     // the rest of the line, bare or quoted (a message, a command): Step::*text
    Path,         // the rest of the line, may be left out: Step::path and Step::pathGiven
    Int,          // a whole number (32-bit): Step::*number
    State,        // a state of a device index, min to max: Step::*number
    Count,        // a count, min or more: Step::*number
    Milliseconds, // host milliseconds, min or more: Step::ms
    DeviceIndex,  // "[D:]INDEX", an index of the default device or of D: Step::device and index
    InstanceName, // a name of letters, digits, '_', '-' and '.': Step::*text
    EveryOrOnce,  // "every" or "once": Step::repeating
    Fault,        // a fault as "fault" writes it ("TG null", "device D offline") or "clear"
};

// One field of a step.
struct StepField {
    FieldType type = FieldType::Int;
    const char* name = ""; // as a page's action names it: "id", "index", "ms"
    const char* what = ""; // as a message names it: "control id", "timer id"
    std::string Step::*text = nullptr;
    int32_t Step::*number = nullptr;
    int64_t min = INT32_MIN; // the values taken (Int, State, Count, Milliseconds)
    int64_t max = INT32_MAX;
    const char* range = "";         // those values in words, for a page: "a state is 0 to 255"
    const char* fallback = nullptr; // Word: the value when it is left out; null: it must be given
    size_t longest = 0;             // texts: the most bytes a page's action may give
    // A rule on the value that its type does not say, given the step as read up to this field:
    // why the value is not taken, or nullopt.
    std::optional<std::string> (*check)(const Step& step) = nullptr;

    // Whether a step may leave it out (a Path, a Word with a fallback).
    bool optional() const { return type == FieldType::Path || fallback != nullptr; }
};

// A word of the scenario language as it is listed for a user.
struct StepSyntax {
    const char* word;      // "press"
    const char* arguments; // "ID [EVENT [MESSAGE]]"
    const char* summary;   // what the host does, or what must hold
};

// One step word, or one expectation word after "expect".
struct StepRule {
    StepSyntax syntax;
    StepKind kind = StepKind::Show;
    ExpectKind expect = ExpectKind::Sent; // the expectations' table: the kind of check
    std::vector<StepField> fields;        // in the order they are written
    bool needsScript = false;             // the instance it is for must have a script
    bool hostWide = false;                // the host's as a whole: for no one instance, no "@NAME"
    bool keepsWindow = false; // changes nothing an expectation looks at: the window stays the
                              // last action's
    bool onPage = false;      // a page may ask for it: serve's action of the same name
};

// The steps and the expectations, in the order they are listed.
const std::vector<StepRule>& stepRules();
const std::vector<StepRule>& expectationRules();
const StepRule* stepRuleNamed(std::string_view word);
const StepRule* expectationRuleNamed(std::string_view word);
const StepRule& stepRuleOf(StepKind kind);
// The entry of a step: its word's, or for an expectation its expectation word's ("commands"
// for one of "nothing").
const StepRule& ruleOf(const Step& step);
// A step of the kind with every field that may be left out at its value when it is (an event
// "1", the default device).
Step blankStep(StepKind kind);

// The rules of a step, by its entry.
bool needsScript(const Step& step);
bool hostWide(const Step& step);
bool keepsWindow(StepKind kind);
// The device a step names, which the host must have: an index's, or the one a fault takes
// offline; nullopt when it names none.
std::optional<int32_t> deviceNamed(const Step& step);
// Whether it names an index of that device, which must be one of its indices.
bool namesIndex(const Step& step);

// The words of the tables as listed for a user: the help, and the messages that name them.
const std::vector<StepSyntax>& scenarioSteps();
const std::vector<StepSyntax>& expectations();
// "a, b, c".
std::string wordsOf(const std::vector<StepRule>& rules);

} // namespace tarn_host

#endif
