#include "emulator/scenario.h"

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

int32_t deviceIndex(LineReader& reader, const char* what) {
    reader.skipSpace();
    size_t start = reader.pos();
    int32_t index = number(reader, what);
    if (!GpiDevice::exists(index)) {
        fail(start, std::string(what) + " " + std::to_string(index) +
                        " is no index of the device (1 to 256)");
    }
    return index;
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
    step.index = deviceIndex(reader, "index");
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
    step.index = deviceIndex(reader, "index");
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
    {{"state", "INDEX STATE", "index INDEX of the device is in STATE"},
     ExpectKind::State,
     readInput},
    {{"watched", "INDEX", "the script watches INDEX"}, ExpectKind::Watched, readIndex},
    {{"unwatched", "INDEX", "it does not watch INDEX"}, ExpectKind::Unwatched, readIndex},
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
    {{"input", "INDEX STATE", "an input of device 675 changes to STATE (0 to 255)"},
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

bool needsScript(StepKind kind) {
    switch (kind) {
    case StepKind::Press:
    case StepKind::Report:
    case StepKind::Message:
    case StepKind::Timer:
    case StepKind::Kind6:
    case StepKind::Kind7:
    case StepKind::Delete:
        return true;
    default:
        return false;
    }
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
        createsItself_ = step->kind == StepKind::Create;
        alive_ = !createsItself_;
    }
    if (!checkOrder(*step, error)) {
        error = escapeText(error, Escape::Controls);
        return false;
    }
    return true;
}

// The step in the order of the steps before it. Sets an expectation's actionLine.
bool ScenarioReader::checkOrder(Step& step, std::string& error) {
    std::string where =
        name_ + ":" + std::to_string(step.line) + ":" + std::to_string(step.column) + ": ";
    if (step.kind == StepKind::Create && alive_) {
        error = where + "a script exists already (" +
                (changedAt_ == 0 ? std::string("created at the start")
                                 : "created at line " + std::to_string(changedAt_)) +
                "); delete it first";
        return false;
    }
    if (needsScript(step.kind) && !alive_) {
        error = where + "there is no script here (" +
                (changedAt_ == 0 ? std::string("none created yet")
                                 : "deleted at line " + std::to_string(changedAt_)) +
                "); create one first";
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
    if (step.kind == StepKind::Show) {
        return true; // drawing the panel changes nothing an expectation looks at
    }
    if (step.kind == StepKind::Create || step.kind == StepKind::Delete) {
        alive_ = step.kind == StepKind::Create;
        changedAt_ = step.line;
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
