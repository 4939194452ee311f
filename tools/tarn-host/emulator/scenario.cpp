#include "emulator/scenario.h"

#include <algorithm>
#include <string_view>

#include "common/text_util.h"
#include "emulator/gpi_device.h"

namespace tarn_host {

namespace {

struct ScenarioError {
    int column;
    std::string message;
};

[[noreturn]] void fail(size_t pos, const std::string& message) {
    throw ScenarioError{static_cast<int>(pos) + 1, message};
}

constexpr int32_t DEFAULT_DEVICE = 675;
constexpr const char* MAIN_NAME = "main";
// The indices of device 675.
struct GpiDeviceRange {
    static constexpr int32_t FIRST = GpiDevice::FIRST_INDEX;
    static constexpr int32_t LAST = GpiDevice::LAST_INDEX;
};
// The longest control list "fault XI many N" makes the host answer with.
constexpr int32_t MAX_XI_MANY = 100000;

void checkInstanceName(const std::string& name, size_t start) {
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
        if (!ok) {
            fail(start + i, "an instance name holds letters, digits, '_', '-' and '.', not " +
                                quoteText(std::string(1, c)));
        }
    }
    if (name.empty()) {
        fail(start, "missing instance name");
    }
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// Reads the pieces of one line; positions count bytes from 0 (columns from 1 in messages).
class LineReader {
public:
    explicit LineReader(const std::string& line) : line_(line) {}

    void skipSpace() {
        while (pos_ < line_.size() && isSpace(line_[pos_])) {
            ++pos_;
        }
    }

    // True when only spaces or a comment are left.
    bool atEnd() {
        skipSpace();
        return pos_ == line_.size() || line_[pos_] == '#';
    }

    size_t pos() const { return pos_; }

    // A word or a double-quoted text. start receives where it began.
    std::string token(size_t& start) {
        skipSpace();
        start = pos_;
        if (pos_ < line_.size() && line_[pos_] == '"') {
            return quoted();
        }
        size_t begin = pos_;
        while (pos_ < line_.size() && !isSpace(line_[pos_])) {
            ++pos_;
        }
        return line_.substr(begin, pos_ - begin);
    }

    // The rest of the line: a double-quoted text standing alone, or the bare text up to a
    // comment (a '#' after a space) with trailing spaces cut.
    std::string rest(size_t& start, bool& given) {
        skipSpace();
        start = pos_;
        given = !(pos_ == line_.size() || line_[pos_] == '#');
        if (!given) {
            return std::string();
        }
        if (line_[pos_] == '"') {
            std::string text = quoted();
            if (!atEnd()) {
                fail(pos_, "nothing may follow the quoted text");
            }
            return text;
        }
        size_t end = pos_;
        size_t scan = pos_;
        while (scan < line_.size()) {
            if (line_[scan] == '#' && isSpace(line_[scan - 1])) {
                break;
            }
            if (!isSpace(line_[scan])) {
                end = scan + 1;
            }
            ++scan;
        }
        std::string text = line_.substr(pos_, end - pos_);
        pos_ = line_.size();
        return text;
    }

private:
    // What the line holds at pos for a message: up to count characters, quoted and escaped,
    // and where the line ends before them, that it ends.
    std::string foundAfter(size_t pos, size_t count) const {
        std::string_view found =
            pos < line_.size() ? std::string_view(line_).substr(pos, count) : std::string_view();
        if (found.empty()) {
            return "the end of the line";
        }
        return quoteText(found) + (found.size() < count ? " and the end of the line" : "");
    }

    std::string quoted() {
        size_t open = pos_;
        ++pos_;
        std::string text;
        while (pos_ < line_.size()) {
            char c = line_[pos_];
            if (c == '"') {
                ++pos_;
                if (pos_ < line_.size() && !isSpace(line_[pos_])) {
                    fail(pos_, "a space must follow the closing quote");
                }
                return text;
            }
            if (c == '\\') {
                if (pos_ + 1 >= line_.size()) {
                    fail(pos_, "a backslash ends the line");
                }
                char e = line_[pos_ + 1];
                switch (e) {
                case '\\':
                case '"':
                    text += e;
                    pos_ += 2;
                    continue;
                case 'n':
                    text += '\n';
                    pos_ += 2;
                    continue;
                case 't':
                    text += '\t';
                    pos_ += 2;
                    continue;
                case 'x': {
                    auto hex = [](char h) -> int {
                        if (h >= '0' && h <= '9') {
                            return h - '0';
                        }
                        if (h >= 'a' && h <= 'f') {
                            return h - 'a' + 10;
                        }
                        if (h >= 'A' && h <= 'F') {
                            return h - 'A' + 10;
                        }
                        return -1;
                    };
                    int high = pos_ + 2 < line_.size() ? hex(line_[pos_ + 2]) : -1;
                    int low = pos_ + 3 < line_.size() ? hex(line_[pos_ + 3]) : -1;
                    if (high < 0 || low < 0 || (high == 0 && low == 0)) {
                        fail(pos_,
                             "\\x takes two hex digits, not 00; found " + foundAfter(pos_ + 2, 2));
                    }
                    text += static_cast<char>(high * 16 + low);
                    pos_ += 4;
                    continue;
                }
                default:
                    fail(pos_, std::string("unknown escape \\") + e +
                                   " (known: \\\\ \\\" \\n \\t \\xNN)");
                }
            }
            text += c;
            ++pos_;
        }
        fail(open, "the quoted text has no closing quote");
    }

    const std::string& line_;
    size_t pos_ = 0;
};

int32_t number(LineReader& reader, const char* what) {
    if (reader.atEnd()) {
        fail(reader.pos(), std::string("missing ") + what);
    }
    size_t start = 0;
    std::string text = reader.token(start);
    std::optional<int32_t> value = parseLooseInt32(text);
    if (!value) {
        fail(start, std::string(what) + " '" + text + "' is not a whole number (32-bit)");
    }
    return *value;
}

// "INDEX" of device 675 or "DEVICE:INDEX" of another: the step's device and index, and where the
// index was written (whether the device has it is checked against the devices declared).
void deviceIndex(LineReader& reader, const char* what, Step& step) {
    if (reader.atEnd()) {
        fail(reader.pos(), std::string("missing ") + what);
    }
    size_t start = 0;
    std::string text = reader.token(start);
    step.device = DEFAULT_DEVICE;
    const size_t colon = text.find(':');
    size_t indexAt = start;
    if (colon != std::string::npos) {
        std::optional<int32_t> device = parseLooseInt32(text.substr(0, colon));
        if (!device) {
            fail(start, "device '" + escapeText(text.substr(0, colon)) +
                            "' is not a whole number (32-bit)");
        }
        step.device = *device;
        indexAt = start + colon + 1;
        text = text.substr(colon + 1);
    }
    std::optional<int32_t> value = parseLooseInt32(text);
    if (!value) {
        fail(indexAt,
             std::string(what) + " '" + escapeText(text) + "' is not a whole number (32-bit)");
    }
    step.index = *value;
    step.indexColumn = static_cast<int>(indexAt) + 1;
}

std::string text(LineReader& reader, const char* what) {
    if (reader.atEnd()) {
        fail(reader.pos(), std::string("missing ") + what);
    }
    size_t start = 0;
    return reader.token(start);
}

std::string restText(LineReader& reader, const char* what) {
    size_t start = 0;
    bool given = false;
    std::string value = reader.rest(start, given);
    if (!given) {
        fail(start, std::string("missing ") + what + " (write \"\" for an empty one)");
    }
    return value;
}

int32_t count(LineReader& reader) {
    reader.skipSpace();
    size_t at = reader.pos();
    int32_t value = number(reader, "count");
    if (value < 0) {
        fail(at, "a count is not negative");
    }
    return value;
}

// The readers of each word's arguments.
void readNothing(LineReader&, Step&) {}

void readCreate(LineReader& reader, Step& step) {
    size_t at = 0;
    step.path = reader.rest(at, step.pathGiven);
}

void readPress(LineReader& reader, Step& step) {
    step.id = text(reader, "control id");
    step.event = reader.atEnd() ? std::string("1") : text(reader, "event");
    step.message = reader.atEnd() ? std::string() : text(reader, "message");
}

// A state of a device index: 0 to 255, as "GS" sets it.
int32_t deviceState(LineReader& reader) {
    reader.skipSpace();
    size_t start = reader.pos();
    int32_t state = number(reader, "state");
    if (state < 0 || state > 255) {
        fail(start, "state " + std::to_string(state) + " is outside 0 to 255");
    }
    return state;
}

void readInput(LineReader& reader, Step& step) {
    deviceIndex(reader, "index", step);
    step.state = deviceState(reader);
}

void readReport(LineReader& reader, Step& step) {
    step.device = number(reader, "device");
    step.index = number(reader, "index");
    step.state = number(reader, "state");
}

void readMessage(LineReader& reader, Step& step) {
    step.text = restText(reader, "message text");
}

void readTimer(LineReader& reader, Step& step) {
    step.timer = number(reader, "timer id");
}

void readCommandText(LineReader& reader, Step& step) {
    step.text = restText(reader, "command text");
}

void readCount(LineReader& reader, Step& step) {
    step.count = count(reader);
}

void readReply(LineReader& reader, Step& step) {
    step.text = restText(reader, "reply text");
}

void readProperty(LineReader& reader, Step& step) {
    step.id = text(reader, "control id");
    step.property = text(reader, "property name");
    step.value = restText(reader, "value");
}

void readIndex(LineReader& reader, Step& step) {
    deviceIndex(reader, "index", step);
}

// A name of an instance: letters, digits, '_', '-' and '.'.
std::string instanceName(LineReader& reader) {
    if (reader.atEnd()) {
        fail(reader.pos(), "missing instance name");
    }
    size_t start = 0;
    std::string name = reader.token(start);
    checkInstanceName(name, start);
    return name;
}

void readInstance(LineReader& reader, Step& step) {
    step.name = instanceName(reader);
    size_t at = 0;
    step.path = reader.rest(at, step.pathGiven);
    if (step.pathGiven && step.path.empty()) {
        fail(at, "an empty module path (leave it out for the run's module)");
    }
}

void readReload(LineReader& reader, Step& step) {
    size_t at = 0;
    step.path = reader.rest(at, step.pathGiven);
    if (step.pathGiven && step.path.empty()) {
        fail(at, "an empty module path (leave it out to load the module's own file again)");
    }
}

void readDevice(LineReader& reader, Step& step) {
    reader.skipSpace();
    size_t at = reader.pos();
    step.device = number(reader, "device");
    if (step.device == DEFAULT_DEVICE) {
        fail(at, "device 675 exists already (indices 1 to 256)");
    }
    step.first = number(reader, "first index");
    reader.skipSpace();
    at = reader.pos();
    step.last = number(reader, "last index");
    if (step.last < step.first) {
        fail(at, "the last index is below the first");
    }
}

// Host milliseconds: a whole number from min up.
int64_t milliseconds(LineReader& reader, int32_t min) {
    reader.skipSpace();
    size_t at = reader.pos();
    int32_t ms = number(reader, "milliseconds");
    if (ms < min) {
        fail(at, "milliseconds are " + std::to_string(min) + " or more");
    }
    return ms;
}

void readTimerStart(LineReader& reader, Step& step) {
    step.timer = number(reader, "timer id");
    reader.skipSpace();
    const size_t at = reader.pos();
    const std::string how = text(reader, "every or once");
    if (how != "every" && how != "once") {
        fail(at, "'" + escapeText(how) + "': a timer runs every MS or once after MS");
    }
    step.repeating = how == "every";
    step.ms = milliseconds(reader, 1);
}

void readAdvance(LineReader& reader, Step& step) {
    step.ms = milliseconds(reader, 0);
}

// The faults a host can be given: "clear", or a command and how it fails.
void readFault(LineReader& reader, Step& step) {
    const char* const known =
        "TG null, TG empty, XI null, XI empty, XI many N, PS null, GS refused, device D offline, "
        "clear";
    reader.skipSpace();
    size_t at = reader.pos();
    const std::string what =
        text(reader, std::string("fault (" + std::string(known) + ")").c_str());
    if (what == "clear") {
        step.faultClear = true;
        return;
    }
    if (what == "device") {
        step.fault.kind = HostFault::Kind::DeviceOffline;
        step.fault.device = number(reader, "device");
        size_t after = 0;
        reader.skipSpace();
        after = reader.pos();
        if (text(reader, "offline") != "offline") {
            fail(after, "a device fails as 'offline'");
        }
        return;
    }
    reader.skipSpace();
    size_t howAt = reader.pos();
    const std::string how = reader.atEnd() ? std::string() : text(reader, "how it fails");
    struct Known {
        const char* command;
        const char* how;
        HostFault::Kind kind;
    };
    static const Known KNOWN[] = {
        {"TG", "null", HostFault::Kind::TgNull},       {"TG", "empty", HostFault::Kind::TgEmpty},
        {"XI", "null", HostFault::Kind::XiNull},       {"XI", "empty", HostFault::Kind::XiEmpty},
        {"XI", "many", HostFault::Kind::XiMany},       {"PS", "null", HostFault::Kind::PsNull},
        {"GS", "refused", HostFault::Kind::GsRefused},
    };
    bool commandKnown = false;
    for (const Known& k : KNOWN) {
        commandKnown = commandKnown || what == k.command;
        if (what == k.command && how == k.how) {
            step.fault.kind = k.kind;
            if (k.kind == HostFault::Kind::XiMany) {
                reader.skipSpace();
                size_t countAt = reader.pos();
                step.fault.count = number(reader, "count of ids");
                if (step.fault.count < 1 || step.fault.count > MAX_XI_MANY) {
                    fail(countAt, "XI many takes 1 to " + std::to_string(MAX_XI_MANY) + " ids");
                }
            }
            return;
        }
    }
    if (commandKnown) {
        fail(howAt, "no fault '" + escapeText(what + " " + how) + "' (known: " + known + ")");
    }
    fail(at, "unknown fault '" + escapeText(what) + "' (known: " + known + ")");
}

using Reader = void (*)(LineReader& reader, Step& step);

struct ExpectEntry {
    StepSyntax syntax;
    ExpectKind kind;
    Reader read;
};

// The expectations, in the order they are listed.
const ExpectEntry EXPECTATIONS[] = {
    {{"sent", "TEXT", "the last step made the script send the command TEXT"},
     ExpectKind::Sent,
     readCommandText},
    {{"not-sent", "TEXT", "it did not send TEXT"}, ExpectKind::NotSent, readCommandText},
    {{"last", "TEXT", "TEXT was the last command it sent"}, ExpectKind::Last, readCommandText},
    {{"commands", "N", "it sent N commands"}, ExpectKind::Commands, readCount},
    {{"nothing", "", "it sent no command"}, ExpectKind::Commands, readNothing},
    {{"reply", "TEXT", "the last step, a message, was answered with TEXT"},
     ExpectKind::Reply,
     readReply},
    {{"no-reply", "", "the last step, a message, got no reply"}, ExpectKind::NoReply, readNothing},
    {{"property", "ID NAME VALUE", "control ID of panel 1 has NAME set to VALUE"},
     ExpectKind::Property,
     readProperty},
    {{"state", "[D:]INDEX STATE", "index INDEX of device 675 (or D) is in STATE"},
     ExpectKind::State,
     readInput},
    {{"watched", "[D:]INDEX", "the script watches INDEX (of device D)"},
     ExpectKind::Watched,
     readIndex},
    {{"unwatched", "[D:]INDEX", "it does not watch INDEX"}, ExpectKind::Unwatched, readIndex},
    {{"warnings", "N", "the last step gave N host warnings"}, ExpectKind::Warnings, readCount},
    {{"violations", "N", "the last step gave N contract violations"},
     ExpectKind::Violations,
     readCount},
};

void readExpect(LineReader& reader, Step& step);

struct StepEntry {
    StepSyntax syntax;
    StepKind kind;
    Reader read;
};

// The steps, in the order they are listed.
const StepEntry STEPS[] = {
    {{"create", "[PATH]", "calls the factory with PATH, or the run's resource path"},
     StepKind::Create,
     readCreate},
    {{"press", "ID [EVENT [MESSAGE]]", "a control event (kind 2); EVENT is 1 when not given"},
     StepKind::Press,
     readPress},
    {{"input", "[D:]INDEX STATE", "an input of device 675 (or D) changes to STATE (0 to 255)"},
     StepKind::Input,
     readInput},
    {{"report", "DEVICE INDEX STATE", "a state report (kind 1) straight to the script"},
     StepKind::Report,
     readReport},
    {{"message", "TEXT", "a script message (kind 3); a reply is handed back"},
     StepKind::Message,
     readMessage},
    {{"timer", "ID", "a timer notification (kind 4)"}, StepKind::Timer, readTimer},
    {{"kind6", "", "a notification of kind 6"}, StepKind::Kind6, readNothing},
    {{"kind7", "", "a notification of kind 7"}, StepKind::Kind7, readNothing},
    {{"show", "", "draws the panel"}, StepKind::Show, readNothing},
    {{"delete", "", "deletes the script"}, StepKind::Delete, readNothing},
    {{"expect", "WHAT ...", "a check of the last step, the panel or the device"},
     StepKind::Expect,
     readExpect},
    {{"instance", "NAME [PATH]", "a new script instance, of the run's module or of PATH"},
     StepKind::Instance,
     readInstance},
    {{"device", "D FIRST LAST", "declares GPI device D with the indices FIRST to LAST"},
     StepKind::Device,
     readDevice},
    {{"timer-start", "ID every|once MS", "the host starts timer ID, every MS or once in MS"},
     StepKind::TimerStart,
     readTimerStart},
    {{"advance", "MS", "the host's clock moves on MS; due timers fire in order"},
     StepKind::Advance,
     readAdvance},
    {{"fault", "WHAT | clear", "the host answers badly from now on (TG null, XI many N ...)"},
     StepKind::Fault,
     readFault},
    {{"reload", "[PATH]",
      "deletes the scripts, loads the module again (or PATH) and makes them again"},
     StepKind::Reload,
     readReload},
};

// The words of a table, "a, b, c".
template <typename Entry, size_t N> std::string wordsOf(const Entry (&table)[N]) {
    std::string words;
    for (const Entry& entry : table) {
        words += (words.empty() ? "" : ", ") + std::string(entry.syntax.word);
    }
    return words;
}

template <typename Entry, size_t N>
const Entry* findWord(const Entry (&table)[N], const std::string& word) {
    for (const Entry& entry : table) {
        if (word == entry.syntax.word) {
            return &entry;
        }
    }
    return nullptr;
}

void readExpect(LineReader& reader, Step& step) {
    size_t start = 0;
    reader.skipSpace();
    if (reader.atEnd()) {
        fail(reader.pos(), "expect what? (" + wordsOf(EXPECTATIONS) + ")");
    }
    std::string what = reader.token(start);
    const ExpectEntry* entry = findWord(EXPECTATIONS, what);
    if (entry == nullptr) {
        fail(start, "unknown expectation '" + what + "' (known: " + wordsOf(EXPECTATIONS) + ")");
    }
    step.expect = entry->kind;
    entry->read(reader, step);
}

// One line: nullopt for a blank or comment line.
std::optional<Step> parseLine(const std::string& line, int lineNumber) {
    LineReader reader(line);
    if (reader.atEnd()) {
        return std::nullopt;
    }
    Step step;
    step.line = lineNumber;
    size_t start = 0;
    std::string name = reader.token(start);
    step.column = static_cast<int>(start) + 1;
    if (!name.empty() && name[0] == '@') {
        step.instance = name.substr(1);
        checkInstanceName(step.instance, start + 1);
        if (reader.atEnd()) {
            fail(reader.pos(), "a step must follow " + escapeText(name));
        }
        name = reader.token(start);
    }
    const StepEntry* entry = findWord(STEPS, name);
    if (entry == nullptr) {
        fail(start, "unknown step '" + escapeText(name) + "' (known: " + wordsOf(STEPS) + ")");
    }
    step.kind = entry->kind;
    entry->read(reader, step);
    if (!reader.atEnd()) {
        size_t at = reader.pos();
        size_t ignored = 0;
        std::string extra = reader.token(ignored);
        fail(at, "unexpected '" + escapeText(extra) + "' after the step");
    }
    // The line as written, without comment and surrounding space, for messages.
    size_t first = line.find_first_not_of(" \t");
    step.source = line.substr(first);
    while (!step.source.empty() && isSpace(step.source.back())) {
        step.source.pop_back();
    }
    return step;
}

const char* expectWord(ExpectKind kind) {
    for (const ExpectEntry& entry : EXPECTATIONS) {
        if (entry.kind == kind) {
            return entry.syntax.word;
        }
    }
    return "?";
}

bool needsScript(const Step& step) {
    switch (step.kind) {
    case StepKind::Press:
    case StepKind::Report:
    case StepKind::Message:
    case StepKind::Timer:
    case StepKind::Kind6:
    case StepKind::Kind7:
    case StepKind::Delete:
    case StepKind::TimerStart:
        return true;
    default:
        return false;
    }
}

// Steps of the host as a whole, which no "@NAME" may address.
bool hostWide(const Step& step) {
    switch (step.kind) {
    case StepKind::Input:
    case StepKind::Show:
    case StepKind::Instance:
    case StepKind::Device:
    case StepKind::Advance:
    case StepKind::Fault:
    case StepKind::Reload:
        return true;
    case StepKind::Expect:
        return step.expect == ExpectKind::State;
    default:
        return false;
    }
}

// Steps that look at or act on an instance: before the first "instance" step, the script made
// at the start.
bool usesInstance(const Step& step) {
    return !hostWide(step);
}

// Steps that change nothing an expectation looks at: the window stays the last action's.
bool keepsWindow(StepKind kind) {
    return kind == StepKind::Show || kind == StepKind::Device || kind == StepKind::Fault ||
           kind == StepKind::TimerStart;
}

template <typename Entry, size_t N> std::vector<StepSyntax> syntaxOf(const Entry (&table)[N]) {
    std::vector<StepSyntax> syntax;
    for (const Entry& entry : table) {
        syntax.push_back(entry.syntax);
    }
    return syntax;
}

} // namespace

bool ScenarioReader::read(const std::string& line, std::optional<Step>& step, std::string& error) {
    ++lineNumber_;
    step.reset();
    try {
        if (line.find('\0') != std::string::npos) {
            throw ScenarioError{static_cast<int>(line.find('\0')) + 1,
                                "a NUL byte in the scenario"};
        }
        step = parseLine(line, lineNumber_);
    } catch (const ScenarioError& e) {
        // The message quotes what the line holds: shown escaped, as every text from a file.
        error = escapeText(name_ + ":" + std::to_string(lineNumber_) + ":" +
                               std::to_string(e.column) + ": " + e.message,
                           Escape::Controls);
        return false;
    }
    if (!step) {
        return true;
    }
    if (steps_++ == 0) {
        // Without "create" first, the script "main" is made before the first step (unless an
        // "instance" step comes first).
        createsItself_ = step->kind == StepKind::Create || step->kind == StepKind::Instance;
        if (!createsItself_) {
            instances_[MAIN_NAME] = InstanceSeen{true, 0};
            lastMade_ = MAIN_NAME;
        }
    }
    if (!checkOrder(*step, error)) {
        error = escapeText(error, Escape::Controls);
        return false;
    }
    return true;
}

// The instance a step is for: the one it names, or the one made last. Checks that it exists,
// and is alive where the step needs a script.
bool ScenarioReader::checkTarget(Step& step, const std::string& where, std::string& error) {
    if (!step.instance.empty() && hostWide(step)) {
        error = where + "@" + step.instance + ": this step is the host's, for no one instance";
        return false;
    }
    if (step.kind == StepKind::Instance || hostWide(step)) {
        return true;
    }
    const std::string name = step.instance.empty() ? lastMade_ : step.instance;
    auto it = instances_.find(name);
    if (!step.instance.empty() && it == instances_.end()) {
        error = where + "there is no instance '" + step.instance + "'" +
                (instances_.empty() ? std::string(" (none was made yet)") : std::string());
        return false;
    }
    // Legacy phrasing for the one script of a scenario without instances; an instance named.
    const std::string script =
        makesInstances_ || !step.instance.empty()
            ? "instance '" + (name.empty() ? std::string(MAIN_NAME) : name) + "'"
            : std::string();
    const bool alive = it != instances_.end() && it->second.alive;
    const int changedAt = it == instances_.end() ? 0 : it->second.changedAt;
    if (step.kind == StepKind::Create && alive) {
        error = where +
                (script.empty() ? std::string("a script exists already (")
                                : script + " has a script already (") +
                (changedAt == 0 ? std::string("created at the start")
                                : "created at line " + std::to_string(changedAt)) +
                "); delete it first";
        return false;
    }
    if (needsScript(step) && !alive) {
        error = where +
                (script.empty() ? std::string("there is no script here (")
                                : script + " has no script here (") +
                (it == instances_.end() ? std::string("none created yet")
                                        : "deleted at line " + std::to_string(changedAt)) +
                "); create one first";
        return false;
    }
    return true;
}

// The devices a step names must be declared, and have its index.
bool ScenarioReader::checkDevices(const Step& step, const std::string& where, std::string& error) {
    const bool namesIndex =
        step.kind == StepKind::Input ||
        (step.kind == StepKind::Expect &&
         (step.expect == ExpectKind::State || step.expect == ExpectKind::Watched ||
          step.expect == ExpectKind::Unwatched));
    const bool namesDevice = namesIndex || (step.kind == StepKind::Fault && !step.faultClear &&
                                            step.fault.kind == HostFault::Kind::DeviceOffline);
    if (step.kind == StepKind::Device) {
        if (devices_.count(step.device) != 0) {
            error = where + "device " + std::to_string(step.device) + " is declared already";
            return false;
        }
        devices_[step.device] = {step.first, step.last};
        return true;
    }
    if (!namesDevice) {
        return true;
    }
    const int32_t device = step.kind == StepKind::Fault ? step.fault.device : step.device;
    std::pair<int32_t, int32_t> range{GpiDeviceRange::FIRST, GpiDeviceRange::LAST};
    if (device != DEFAULT_DEVICE) {
        auto it = devices_.find(device);
        if (it == devices_.end()) {
            error = where + "there is no device " + std::to_string(device) +
                    " (declare it first: device " + std::to_string(device) + " FIRST LAST)";
            return false;
        }
        range = it->second;
    }
    if (namesIndex && (step.index < range.first || step.index > range.second)) {
        const std::string which = device == DEFAULT_DEVICE ? std::string("the device")
                                                           : "device " + std::to_string(device);
        error = name_ + ":" + std::to_string(step.line) + ":" + std::to_string(step.indexColumn) +
                ": index " + std::to_string(step.index) + " is no index of " + which + " (" +
                std::to_string(range.first) + " to " + std::to_string(range.second) + ")";
        return false;
    }
    return true;
}

// The step in the order of the steps before it. Sets an expectation's actionLine.
bool ScenarioReader::checkOrder(Step& step, std::string& error) {
    std::string where =
        name_ + ":" + std::to_string(step.line) + ":" + std::to_string(step.column) + ": ";
    if (step.kind == StepKind::Instance) {
        if (!step.instance.empty()) {
            error = where + "@" + step.instance +
                    ": an instance is made by the host, for no one instance";
            return false;
        }
        if (!makesInstances_ && usedStartScript_ != 0) {
            error = where + "a scenario with instance steps starts with no script, but line " +
                    std::to_string(usedStartScript_) +
                    " used the one made at the start: make the instances first";
            return false;
        }
        auto start = instances_.find(MAIN_NAME);
        if (!makesInstances_ && start != instances_.end() && start->second.changedAt == 0) {
            instances_.erase(start);
            if (lastMade_ == MAIN_NAME) {
                lastMade_.clear();
            }
        }
        makesInstances_ = true;
        auto it = instances_.find(step.name);
        if (it != instances_.end() && it->second.alive) {
            error = where + "instance '" + step.name + "' exists already (" +
                    (it->second.changedAt == 0
                         ? std::string("made at the start")
                         : "made at line " + std::to_string(it->second.changedAt)) +
                    ")";
            return false;
        }
        instances_[step.name] = InstanceSeen{true, step.line};
        lastMade_ = step.name;
        if (step.pathGiven &&
            std::find(modulePaths_.begin(), modulePaths_.end(), step.path) == modulePaths_.end()) {
            modulePaths_.push_back(step.path);
        }
        actionLine_ = step.line;
        actionKind_ = step.kind;
        return true;
    }
    if (!makesInstances_ && usedStartScript_ == 0 && !createsItself_ && usesInstance(step)) {
        usedStartScript_ = step.line;
    }
    if (!checkTarget(step, where, error) || !checkDevices(step, where, error)) {
        return false;
    }
    if (step.kind == StepKind::Expect) {
        step.actionLine = actionLine_;
        if ((step.expect == ExpectKind::Reply || step.expect == ExpectKind::NoReply) &&
            (actionLine_ == 0 || actionKind_ != StepKind::Message)) {
            error = where + "expect " + expectWord(step.expect) +
                    " looks at the step before it, which is no message";
            return false;
        }
        return true;
    }
    if (keepsWindow(step.kind)) {
        return true; // changes nothing an expectation looks at
    }
    if (step.kind == StepKind::Create || step.kind == StepKind::Delete) {
        const std::string name = step.instance.empty()
                                     ? (lastMade_.empty() ? std::string(MAIN_NAME) : lastMade_)
                                     : step.instance;
        instances_[name] = InstanceSeen{step.kind == StepKind::Create, step.line};
        if (lastMade_.empty()) {
            lastMade_ = name;
        }
    }
    actionLine_ = step.line;
    actionKind_ = step.kind;
    return true;
}

std::optional<Scenario> parseScenario(const std::string& text, const std::string& name,
                                      std::string& error) {
    Scenario scenario;
    scenario.name = name;
    ScenarioReader reader(name);
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::optional<Step> step;
        if (!reader.read(text.substr(pos, end - pos), step, error)) {
            return std::nullopt;
        }
        if (step) {
            scenario.steps.push_back(std::move(*step));
        }
        pos = end + 1;
    }
    scenario.createsItself = reader.createsItself();
    scenario.makesInstances = reader.makesInstances();
    return scenario;
}

const std::vector<StepSyntax>& scenarioSteps() {
    static const std::vector<StepSyntax> steps = syntaxOf(STEPS);
    return steps;
}

const std::vector<StepSyntax>& expectations() {
    static const std::vector<StepSyntax> words = syntaxOf(EXPECTATIONS);
    return words;
}

} // namespace tarn_host
