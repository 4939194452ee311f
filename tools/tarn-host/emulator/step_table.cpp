/*
 * Builds two constant tables, one of step words and one of the expectation words that follow
 * "expect", from small field-making helpers, and answers lookups on them. Each entry is made by
 * rule() and given its flags by with(), or by expectation() in the expectation table. The step
 * table is the script-side list followed by the host-side list. Both tables are built on the first
 * call of stepRules or expectationRules, and every lookup walks them in order, so the first entry
 * that matches a word or kind wins. A field's check sees the step as read up to that field, so it
 * may rely only on fields listed before it.
 */
#include "emulator/step_table.h"

#include "emulator/gpi_device.h"
#include "emulator/host_answer.h"

namespace tarn_host {

namespace {

// The fields, by type.
StepField ofType(FieldType type, const char* name, const char* what, size_t longest = 0) {
    // Every other field maker starts here; numbers leave longest at 0, which sets no byte limit.
    StepField field;
    field.type = type;
    field.name = name;
    field.what = what;
    field.longest = longest;
    return field;
}

// A null fallback means the word must be given. An empty-string fallback, as for a message, still
// makes the field optional, because optional() tests the pointer and not the text.
StepField word(const char* name, const char* what, std::string Step::*text, size_t longest,
               const char* fallback = nullptr) {
    StepField field = ofType(FieldType::Word, name, what, longest);
    field.text = text;
    field.fallback = fallback;
    return field;
}

StepField restText(const char* name, const char* what, std::string Step::*text, size_t longest) {
    // Built through word() without a fallback and then retyped, so the rest of the line can never
    // be left out.
    StepField field = word(name, what, text, longest);
    field.type = FieldType::RestText;
    return field;
}

// max keeps its INT32_MAX default unless a caller narrows it. The default min takes any 32-bit
// value, while Count and State pass 0. The report step passes empty range texts because it is not
// on a page.
StepField integer(const char* name, const char* what, int32_t Step::*number, const char* range,
                  FieldType type = FieldType::Int, int64_t min = INT32_MIN) {
    StepField field = ofType(type, name, what);
    field.number = number;
    field.range = range;
    field.min = min;
    return field;
}

StepField state() {
    StepField field =
        integer("state", "state", &Step::state, "a state is 0 to 255", FieldType::State, 0);
    // With min 0 from integer(), this gives the 0-to-255 range that the range text states.
    field.max = 255; // as "GS" sets it
    return field;
}

StepField count() {
    return integer("count", "count", &Step::count, "a count is not negative", FieldType::Count, 0);
}

StepField milliseconds(int64_t min, const char* range) {
    // number stays null because, by the FieldType comments, a Milliseconds value lands in
    // Step::ms. Code that fills it must go by type, not through the member pointer.
    return integer("ms", "milliseconds", nullptr, range, FieldType::Milliseconds, min);
}

StepField deviceIndex() {
    // number points at the index only; the "D:" part goes to Step::device, which blankStep sets to
    // the default device when it is left out.
    return integer("index", "index", &Step::index, "an index is a 32-bit number",
                   FieldType::DeviceIndex);
}

StepField path(std::optional<std::string> (*check)(const Step&) = nullptr) {
    // No member pointer is set: a Path fills Step::path and Step::pathGiven, and it is always
    // optional.
    StepField field = ofType(FieldType::Path, "path", "path");
    field.check = check;
    return field;
}

StepField instanceName() {
    // Typed InstanceName rather than Word, so it has no fallback and must be given; its byte limit
    // reuses MAX_CONTROL_ID.
    StepField field = ofType(FieldType::InstanceName, "name", "instance name", MAX_CONTROL_ID);
    field.text = &Step::name;
    return field;
}

// The rules of values that their types do not say.
std::optional<std::string> instancePathGiven(const Step& step) {
    // pathGiven tells a path that was left out apart from one written but empty; only the second
    // is refused.
    if (step.pathGiven && step.path.empty()) {
        return std::string("an empty module path (leave it out for the run's module)");
    }
    return std::nullopt;
}

std::optional<std::string> reloadPathGiven(const Step& step) {
    if (step.pathGiven && step.path.empty()) {
        return std::string("an empty module path (leave it out to load the module's own file "
                           "again)");
    }
    return std::nullopt;
}

std::optional<std::string> notTheDefaultDevice(const Step& step) {
    // The default device always exists, so a device step may not declare it again. The message
    // quotes that device's index range.
    if (step.device == GpiDevice::DEFAULT_NUMBER) {
        return "device " + std::to_string(GpiDevice::DEFAULT_NUMBER) + " exists already (indices " +
               std::to_string(GpiDevice::FIRST_INDEX) + " to " +
               std::to_string(GpiDevice::LAST_INDEX) + ")";
    }
    return std::nullopt;
}

std::optional<std::string> notBelowFirst(const Step& step) {
    // Relies on "first" being read before "last". Equal values pass, declaring a device of one
    // index.
    if (step.last < step.first) {
        return std::string("the last index is below the first");
    }
    return std::nullopt;
}

std::optional<std::string> answeredCommand(const Step& step) {
    // Only TG, XI and PS can be answered; answerForms() lists the accepted forms for the message.
    if (!isAnsweredCommand(step.answerTo)) {
        return "an answer is given to TG, XI or PS, not '" + step.answerTo + "' (" + answerForms() +
               ")";
    }
    return std::nullopt;
}

std::optional<std::string> answerHow(const Step& step) {
    // Checks the command and form as a pair, so it runs after the command field has been read and
    // checked.
    if (!isAnswerForm(step.answerTo, step.answerHow)) {
        return step.answerTo + " is not answered '" + step.answerHow + "' (" + answerForms() + ")";
    }
    return std::nullopt;
}

std::optional<std::string> answerReply(const Step& step) {
    // Only the "text" form takes a reply. A reply that is left out falls back to "" and so passes
    // for every form.
    if (step.answerHow != "text" && !step.text.empty()) {
        return "'" + step.answerHow + "' takes no reply text";
    }
    return std::nullopt;
}

// Attaches a rule to a field whose maker takes no check parameter.
StepField checked(StepField field, std::optional<std::string> (*check)(const Step&)) {
    field.check = check;
    return field;
}

StepRule rule(StepSyntax syntax, StepKind kind, std::vector<StepField> fields) {
    // The flags stay at their false defaults until with() or expectation() sets them.
    StepRule entry;
    entry.syntax = syntax;
    entry.kind = kind;
    entry.fields = std::move(fields);
    return entry;
}

// The flags of a rule, written after it in the tables.
struct Flags {
    // Brace-initialised in this member order: {needsScript, hostWide, keepsWindow, onPage}.
    bool needsScript = false;
    bool hostWide = false;
    bool keepsWindow = false;
    bool onPage = false;
};
// A page action that needs a script.
constexpr Flags SCRIPT_PAGE{true, false, false, true};
// A page action for the host as a whole.
constexpr Flags HOST_PAGE{false, true, false, true};

StepRule with(StepRule entry, Flags flags) {
    entry.needsScript = flags.needsScript;
    entry.hostWide = flags.hostWide;
    entry.keepsWindow = flags.keepsWindow;
    entry.onPage = flags.onPage;
    return entry;
}

// This order is the order the words are listed to a user, and these entries come first in the step
// table.
std::vector<StepRule> scriptSteps() {
    return {
        with(rule({"create", "[PATH]", "calls the factory with PATH, or the run's resource path"},
                  StepKind::Create, {path()}),
             {false, false, false, true}),
        with(rule({"press", "ID [EVENT [MESSAGE]]",
                   "a control event (kind 2); EVENT is 1 when not given"},
                  StepKind::Press,
                  {word("id", "control id", &Step::id, MAX_CONTROL_ID),
                   word("event", "event", &Step::event, MAX_EVENT, "1"),
                   word("message", "message", &Step::message, MAX_MESSAGE, "")}),
             SCRIPT_PAGE),
        with(rule({"press-each", "[EVENT [MESSAGE]]",
                   "a control event to each control of the script's panels, in layout order"},
                  StepKind::PressEach,
                  {word("event", "event", &Step::event, MAX_EVENT, "1"),
                   word("message", "message", &Step::message, MAX_MESSAGE, "")}),
             {true, false, false, false}),
        with(rule({"input", "[D:]INDEX STATE",
                   "an input of device 675 (or D) changes to STATE (0 to 255)"},
                  StepKind::Input, {deviceIndex(), state()}),
             HOST_PAGE),
        with(
            rule({"report", "DEVICE INDEX STATE", "a state report (kind 1) straight to the script"},
                 StepKind::Report,
                 {integer("device", "device", &Step::device, ""),
                  integer("index", "index", &Step::index, ""),
                  integer("state", "state", &Step::state, "")}),
            {true, false, false, false}),
        with(rule({"message", "TEXT", "a script message (kind 3); a reply is handed back"},
                  StepKind::Message, {restText("text", "message text", &Step::text, MAX_MESSAGE)}),
             SCRIPT_PAGE),
        with(rule({"timer", "ID", "a timer notification (kind 4)"}, StepKind::Timer,
                  {integer("id", "timer id", &Step::timer, "a timer id is a 32-bit number")}),
             SCRIPT_PAGE),
        with(rule({"kind6", "", "a notification of kind 6"}, StepKind::Kind6, {}), SCRIPT_PAGE),
        with(rule({"kind7", "", "a notification of kind 7"}, StepKind::Kind7, {}), SCRIPT_PAGE),
        with(rule({"show", "", "draws the panel"}, StepKind::Show, {}), {false, true, true, false}),
        with(rule({"delete", "", "deletes the script"}, StepKind::Delete, {}), SCRIPT_PAGE),
        with(rule({"expect", "WHAT ...", "a check of the last step, the panel or the device"},
                  StepKind::Expect, {}),
             {false, false, true, false}),
    };
}

// Appended after the script steps by buildSteps.
std::vector<StepRule> hostSteps() {
    return {
        with(rule({"instance", "NAME [PATH]",
                   "a new script instance, of the run's module or of PATH"},
                  StepKind::Instance, {instanceName(), path(instancePathGiven)}),
             HOST_PAGE),
        with(
            rule({"device", "D FIRST LAST", "declares GPI device D with the indices FIRST to LAST"},
                 StepKind::Device,
                 {checked(integer("device", "device", &Step::device, "a device is a 32-bit number"),
                          notTheDefaultDevice),
                  integer("first", "first index", &Step::first, "an index is a 32-bit number"),
                  checked(integer("last", "last index", &Step::last, "an index is a 32-bit number"),
                          notBelowFirst)}),
            {false, true, true, true}),
        with(rule({"timer-start", "ID every|once MS",
                   "the host starts timer ID, every MS or once in MS"},
                  StepKind::TimerStart,
                  {integer("id", "timer id", &Step::timer, "a timer id is a 32-bit number"),
                   ofType(FieldType::EveryOrOnce, "repeating", "every or once"),
                   milliseconds(1, "1 ms or more")}),
             {true, false, true, true}),
        with(rule({"advance", "MS", "the host's clock moves on MS; due timers fire in order"},
                  StepKind::Advance, {milliseconds(0, "0 ms or more")}),
             HOST_PAGE),
        with(rule({"fault", "WHAT | clear",
                   "the host answers badly from now on (TG null, XI many N ...)"},
                  StepKind::Fault, {ofType(FieldType::Fault, "fault", "fault", MAX_EVENT)}),
             {false, true, true, true}),
        with(rule({"reload", "[PATH]",
                   "deletes the scripts, loads the module again (or PATH) and makes them again"},
                  StepKind::Reload, {path(reloadPathGiven)}),
             {false, true, false, false}),
        // Not a page's: no limits on the texts.
        with(rule({"answer", "TG|XI|PS HOW [REPLY]",
                   "the next step's next TG, XI or PS is answered so: text REPLY, null, loaded"},
                  StepKind::Answer,
                  {checked(word("command", "command", &Step::answerTo, 0), answeredCommand),
                   checked(word("how", "how it is answered", &Step::answerHow, 0), answerHow),
                   checked(word("reply", "reply", &Step::text, 0, ""), answerReply)}),
             {false, true, true, false}),
    };
}

// Every expectation keeps the window, since a check changes nothing that a later check looks at.
// needsScript and onPage stay false, and only "state" passes hostWide.
StepRule expectation(StepSyntax syntax, ExpectKind kind, std::vector<StepField> fields,
                     bool hostWide = false) {
    StepRule entry = rule(syntax, StepKind::Expect, std::move(fields));
    entry.expect = kind;
    entry.hostWide = hostWide;
    entry.keepsWindow = true;
    return entry;
}

std::vector<StepRule> buildExpectations() {
    // Not a page's: no limits on the texts.
    auto command = [] { return restText("text", "command text", &Step::text, 0); };
    // ruleOf returns the first entry with a step's ExpectKind, so "commands" must stay above
    // "nothing", which shares its kind but has no count field.
    return {
        expectation({"sent", "TEXT", "the last step made the script send the command TEXT"},
                    ExpectKind::Sent, {command()}),
        expectation({"not-sent", "TEXT", "it did not send TEXT"}, ExpectKind::NotSent, {command()}),
        expectation({"last", "TEXT", "TEXT was the last command it sent"}, ExpectKind::Last,
                    {command()}),
        expectation({"commands", "N", "it sent N commands"}, ExpectKind::Commands, {count()}),
        expectation({"nothing", "", "it sent no command"}, ExpectKind::Commands, {}),
        expectation({"reply", "TEXT", "the last step, a message, was answered with TEXT"},
                    ExpectKind::Reply, {restText("text", "reply text", &Step::text, 0)}),
        expectation({"no-reply", "", "the last step, a message, got no reply"}, ExpectKind::NoReply,
                    {}),
        expectation({"property", "ID NAME VALUE", "control ID of panel 1 has NAME set to VALUE"},
                    ExpectKind::Property,
                    {word("id", "control id", &Step::id, 0),
                     word("property", "property name", &Step::property, 0),
                     restText("value", "value", &Step::value, 0)}),
        expectation({"state", "[D:]INDEX STATE", "index INDEX of device 675 (or D) is in STATE"},
                    ExpectKind::State, {deviceIndex(), state()}, true),
        expectation({"watched", "[D:]INDEX", "the script watches INDEX (of device D)"},
                    ExpectKind::Watched, {deviceIndex()}),
        expectation({"unwatched", "[D:]INDEX", "it does not watch INDEX"}, ExpectKind::Unwatched,
                    {deviceIndex()}),
        expectation({"warnings", "N", "the last step gave N host warnings"}, ExpectKind::Warnings,
                    {count()}),
        expectation({"violations", "N", "the last step gave N contract violations"},
                    ExpectKind::Violations, {count()}),
    };
}

std::vector<StepRule> buildSteps() {
    // The script steps come first, so named() and stepRuleOf search them before the host steps.
    std::vector<StepRule> steps = scriptSteps();
    // The temporary returned by hostSteps() lives until the loop ends, so moving its entries out
    // is well defined.
    for (StepRule& entry : hostSteps()) {
        steps.push_back(std::move(entry));
    }
    return steps;
}

// A linear search that returns the first entry whose word matches, or nullptr for an unknown word.
// The pointer refers into a static table and stays valid.
const StepRule* named(const std::vector<StepRule>& rules, std::string_view word) {
    for (const StepRule& entry : rules) {
        if (word == entry.syntax.word) {
            return &entry;
        }
    }
    return nullptr;
}

std::vector<StepSyntax> syntaxOf(const std::vector<StepRule>& rules) {
    std::vector<StepSyntax> syntax;
    for (const StepRule& entry : rules) {
        syntax.push_back(entry.syntax);
    }
    return syntax;
}

bool hasField(const Step& step, FieldType type) {
    // Goes through ruleOf, so an expectation is judged by its own fields: "expect state" has a
    // DeviceIndex, while "expect sent" has none.
    for (const StepField& field : ruleOf(step).fields) {
        if (field.type == type) {
            return true;
        }
    }
    return false;
}

} // namespace

const std::vector<StepRule>& stepRules() {
    // A function-local static, built once on first use; the pointers handed out by the lookups
    // stay valid for the rest of the program.
    static const std::vector<StepRule> rules = buildSteps();
    return rules;
}

const std::vector<StepRule>& expectationRules() {
    static const std::vector<StepRule> rules = buildExpectations();
    return rules;
}

const StepRule* stepRuleNamed(std::string_view word) {
    return named(stepRules(), word);
}

const StepRule* expectationRuleNamed(std::string_view word) {
    return named(expectationRules(), word);
}

// For StepKind::Expect this finds the bare "expect" entry, which has no fields.
const StepRule& stepRuleOf(StepKind kind) {
    for (const StepRule& entry : stepRules()) {
        if (entry.kind == kind) {
            return entry;
        }
    }
    return stepRules().front(); // every kind has its entry (the tests check it)
}

const StepRule& ruleOf(const Step& step) {
    // An expectation is matched by step.expect. If no expectation entry has that kind, the search
    // falls through to the bare "expect" step entry.
    if (step.kind == StepKind::Expect) {
        for (const StepRule& entry : expectationRules()) {
            if (entry.expect == step.expect) {
                return entry;
            }
        }
    }
    return stepRuleOf(step.kind);
}

Step blankStep(StepKind kind) {
    Step step;
    step.kind = kind;
    // Uses the word's entry, not ruleOf, so blankStep(Expect) fills nothing. For example,
    // blankStep(Press) gets event "1" and message "", and blankStep(Input) gets the default
    // device.
    for (const StepField& field : stepRuleOf(kind).fields) {
        if (field.type == FieldType::Word && field.fallback != nullptr) {
            // Written through the field's member pointer, so every Word with a fallback needs a
            // non-null text pointer.
            step.*field.text = field.fallback;
        } else if (field.type == FieldType::DeviceIndex) {
            step.device = GpiDevice::DEFAULT_NUMBER;
        }
    }
    return step;
}

bool needsScript(const Step& step) {
    return ruleOf(step).needsScript;
}

bool hostWide(const Step& step) {
    return ruleOf(step).hostWide;
}

// Takes a kind, not a step, so every expect step reads the "expect" entry, which keeps the window.
bool keepsWindow(StepKind kind) {
    return stepRuleOf(kind).keepsWindow;
}

bool namesIndex(const Step& step) {
    return hasField(step, FieldType::DeviceIndex);
}

std::optional<int32_t> deviceNamed(const Step& step) {
    // An index step always names a device, either written as "D:" or the default one. "input 12
    // 200" therefore names the default device.
    if (namesIndex(step)) {
        return step.device;
    }
    // A fault names a device only when it takes one offline, for example "device 5 offline" names
    // 5. "clear" and the TG, XI and PS faults name none.
    if (hasField(step, FieldType::Fault) && !step.faultClear &&
        step.fault.kind == HostFault::Kind::DeviceOffline) {
        return step.fault.device;
    }
    return std::nullopt;
}

const std::vector<StepSyntax>& scenarioSteps() {
    // A copy of each entry's syntax in table order, built once.
    static const std::vector<StepSyntax> steps = syntaxOf(stepRules());
    return steps;
}

const std::vector<StepSyntax>& expectations() {
    static const std::vector<StepSyntax> words = syntaxOf(expectationRules());
    return words;
}

// Not cached: the string is rebuilt on every call. Entries "create" and "press" give "create,
// press".
std::string wordsOf(const std::vector<StepRule>& rules) {
    std::string words;
    for (const StepRule& entry : rules) {
        // The separator goes in only once something has been written, so there is no leading
        // comma.
        words += (words.empty() ? "" : ", ") + std::string(entry.syntax.word);
    }
    return words;
}

} // namespace tarn_host
