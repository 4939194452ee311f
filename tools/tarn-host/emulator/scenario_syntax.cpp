/*
 * Turns one scenario text line into a Step, or reports a syntax error with a 1-based column.
 * LineReader walks the line byte by byte, reading words, quoted texts with escapes, and the rest
 * of the line. Table-driven StepRule and StepField entries decide which fields a step reads, and
 * readField dispatches on each field's type and then runs the field's own check. Any failure,
 * however deep, throws ScenarioError. readStepLine and readFieldText catch it and turn it into a
 * SyntaxError or a message, so a line either yields a whole step or none.
 */
#include "emulator/scenario_syntax.h"

#include <string_view>

#include "common/text_util.h"
#include "emulator/gpi_device.h"

namespace tarn_host {

namespace {

// Thrown from deep in a line and caught where the line was begun: the line holds no step.
struct ScenarioError {
    // 1-based column of the error.
    int column;
    std::string message;
};

[[noreturn]] void fail(size_t pos, const std::string& message) {
    // Converts the 0-based byte position into the 1-based column that messages show.
    throw ScenarioError{static_cast<int>(pos) + 1, message};
}

// Reads the pieces of one line; positions count bytes from 0 (columns from 1 in messages).
class LineReader {
public:
    // Keeps a reference to the line, so the string must outlive the reader, as it does in
    // parseLine and readFieldText.
    explicit LineReader(const std::string& line) : line_(line) {}

    void skipSpace() {
        while (pos_ < line_.size() && isScenarioSpace(line_[pos_])) {
            ++pos_;
        }
    }

    // True when only spaces or a comment are left.
    bool atEnd() {
        skipSpace();
        // A '#' counts as a comment only where a token would start; inside a word, as in "a#b",
        // token() keeps it.
        return pos_ == line_.size() || line_[pos_] == '#';
    }

    size_t pos() const { return pos_; }

    // A word or a double-quoted text. start receives where it began.
    std::string token(size_t& start) {
        skipSpace();
        start = pos_;
        // A token that starts with a quote is read as quoted text, escapes included; anything else
        // runs to the next space. At the end of the line the result is an empty string.
        if (pos_ < line_.size() && line_[pos_] == '"') {
            return readQuoted();
        }
        size_t begin = pos_;
        while (pos_ < line_.size() && !isScenarioSpace(line_[pos_])) {
            ++pos_;
        }
        return line_.substr(begin, pos_ - begin);
    }

    // The rest of the line: a double-quoted text standing alone, or the bare text up to a
    // comment (a '#' after a space) with trailing spaces cut.
    std::string rest(size_t& start, bool& given) {
        skipSpace();
        start = pos_;
        // given is false when only space or a comment remains; callers use it to tell a missing
        // value from "" written out.
        given = !(pos_ == line_.size() || line_[pos_] == '#');
        if (!given) {
            return std::string();
        }
        if (line_[pos_] == '"') {
            std::string text = readQuoted();
            if (!atEnd()) {
                fail(pos_, "nothing may follow the quoted text");
            }
            return text;
        }
        size_t end = pos_;
        for (size_t scan = pos_; scan < line_.size(); ++scan) {
            // Only a '#' preceded by space starts a comment. scan - 1 is safe because the first
            // scanned byte is never '#'. Example: "hi there # note" gives "hi there", while "a#b"
            // stays "a#b".
            if (line_[scan] == '#' && isScenarioSpace(line_[scan - 1])) {
                break;
            }
            if (!isScenarioSpace(line_[scan])) {
                // end follows the last byte that is not a space, which cuts trailing spaces.
                end = scan + 1;
            }
        }
        std::string text = line_.substr(pos_, end - pos_);
        // Marks the whole line as used, so nothingMayFollow succeeds after a bare rest.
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
        // When the line ends before count bytes, the message says so. Example: "\x4" at the end of
        // the line reports the one digit and then "the end of the line".
        return quoteText(found) + (found.size() < count ? " and the end of the line" : "");
    }

    // The escape at pos_ (a backslash), added to text; pos_ moves past it.
    void escape(std::string& text) {
        if (pos_ + 1 >= line_.size()) {
            fail(pos_, "a backslash ends the line");
        }
        const char e = line_[pos_ + 1];
        if (e == '\\' || e == '"' || e == 'n' || e == 't') {
            text += e == 'n' ? '\n' : e == 't' ? '\t' : e;
            pos_ += 2;
            return;
        }
        if (e != 'x') {
            fail(pos_, std::string("unknown escape \\") + e + " (known: \\\\ \\\" \\n \\t \\xNN)");
        }
        const int high = pos_ + 2 < line_.size() ? hexDigitValue(line_[pos_ + 2]) : -1;
        const int low = pos_ + 3 < line_.size() ? hexDigitValue(line_[pos_ + 3]) : -1;
        // \x00 is refused, just as parseLine refuses a NUL byte anywhere in the line.
        if (high < 0 || low < 0 || (high == 0 && low == 0)) {
            fail(pos_, "\\x takes two hex digits, not 00; found " + foundAfter(pos_ + 2, 2));
        }
        // Two digits make one byte. Example: \x7f gives 7*16+15 = 127.
        text += static_cast<char>(high * 16 + low);
        pos_ += 4;
    }

    std::string readQuoted() {
        const size_t open = pos_;
        ++pos_;
        std::string text;
        while (pos_ < line_.size()) {
            const char c = line_[pos_];
            if (c == '"') {
                ++pos_;
                // A closing quote directly followed by text, as in "a"b, is an error rather than a
                // join.
                if (pos_ < line_.size() && !isScenarioSpace(line_[pos_])) {
                    fail(pos_, "a space must follow the closing quote");
                }
                return text;
            }
            if (c == '\\') {
                escape(text);
                continue;
            }
            text += c;
            ++pos_;
        }
        // An unclosed quote is reported at the column of the opening quote.
        fail(open, "the quoted text has no closing quote");
    }

    const std::string& line_;
    size_t pos_ = 0;
};

int32_t number(LineReader& reader, const char* what) {
    // Checking atEnd first reports a "missing" message instead of trying to parse an empty token.
    if (reader.atEnd()) {
        fail(reader.pos(), std::string("missing ") + what);
    }
    size_t start = 0;
    std::string text = reader.token(start);
    // A nullopt from parseLooseInt32 is reported at the token's start.
    std::optional<int32_t> value = parseLooseInt32(text);
    if (!value) {
        fail(start, std::string(what) + " '" + text + "' is not a whole number (32-bit)");
    }
    return *value;
}

// "INDEX" of the default device or "DEVICE:INDEX" of another: the step's device and index, and
// where the index was written (whether the device has it is the order checker's to say).
void deviceIndex(LineReader& reader, const char* what, Step& step) {
    if (reader.atEnd()) {
        fail(reader.pos(), std::string("missing ") + what);
    }
    size_t start = 0;
    std::string text = reader.token(start);
    step.device = GpiDevice::DEFAULT_NUMBER;
    // Example: "3:7" sets device 3, index 7, and places indexAt two bytes after start. Without a
    // colon the default device is used.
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
    // Stored 1-based, so a later check can point at the index itself.
    step.indexColumn = static_cast<int>(indexAt) + 1;
}

std::string word(LineReader& reader, const char* what) {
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
    // An empty text is accepted only when written as "".
    if (!given) {
        fail(start, std::string("missing ") + what + " (write \"\" for an empty one)");
    }
    return value;
}

// A number within the field's range; at is where it begins.
int32_t rangedNumber(LineReader& reader, const StepField& field, size_t at) {
    const int32_t value = number(reader, field.what);
    if (value >= field.min && value <= field.max) {
        return value;
    }
    // Only State and Count have their own messages. Any other ranged type, such as Milliseconds,
    // gets the "N or more" message.
    switch (field.type) {
    case FieldType::State:
        fail(at, "state " + std::to_string(value) + " is outside " + std::to_string(field.min) +
                     " to " + std::to_string(field.max));
    case FieldType::Count:
        fail(at, "a count is not negative");
    default:
        fail(at, std::string(field.what) + " are " + std::to_string(field.min) + " or more");
    }
}

std::string instanceName(LineReader& reader) {
    if (reader.atEnd()) {
        fail(reader.pos(), "missing instance name");
    }
    size_t start = 0;
    std::string name = reader.token(start);
    if (std::optional<NameFault> fault = instanceNameFault(name)) {
        // The fault's offset within the name is added to the token's start, so the column points
        // at the offending character.
        fail(start + fault->at, fault->message);
    }
    return name;
}

bool everyOrOnce(LineReader& reader, size_t at) {
    const std::string how = word(reader, "every or once");
    if (how != "every" && how != "once") {
        fail(at, "'" + escapeText(how) + "': a timer runs every MS or once after MS");
    }
    return how == "every";
}

// The faults a host can be given, as a message lists them.
std::string knownFaults() {
    std::string known;
    for (const CommandFault& fault : COMMAND_FAULTS) {
        known += std::string(fault.command) + " " + fault.how +
                 (fault.kind == HostFault::Kind::XiMany ? " N" : "") + ", ";
    }
    return known + "device D offline, clear";
}

void deviceFault(LineReader& reader, Step& step) {
    step.fault.kind = HostFault::Kind::DeviceOffline;
    step.fault.device = number(reader, "device");
    reader.skipSpace();
    const size_t after = reader.pos();
    if (word(reader, "offline") != "offline") {
        fail(after, "a device fails as 'offline'");
    }
}

// "clear", or a command and how it fails.
void fault(LineReader& reader, Step& step) {
    const std::string known = knownFaults();
    reader.skipSpace();
    const size_t at = reader.pos();
    const std::string what = word(reader, ("fault (" + known + ")").c_str());
    // "clear" and "device" are checked before the table. "device" then reads its number and the
    // word "offline".
    if (what == "clear" || what == "device") {
        step.faultClear = what == "clear";
        if (what == "device") {
            deviceFault(reader, step);
        }
        return;
    }
    reader.skipSpace();
    const size_t howAt = reader.pos();
    const std::string how = reader.atEnd() ? std::string() : word(reader, "how it fails");
    bool commandKnown = false;
    for (const CommandFault& k : COMMAND_FAULTS) {
        // Remembers whether the command appeared at all, so the error can point at the wrong "how"
        // rather than at the command.
        commandKnown = commandKnown || what == k.command;
        if (what != k.command || how != k.how) {
            continue;
        }
        step.fault.kind = k.kind;
        if (k.kind == HostFault::Kind::XiMany) {
            reader.skipSpace();
            const size_t countAt = reader.pos();
            step.fault.count = number(reader, "count of ids");
            // The count is range-checked here, at its own column, before the field's general check
            // runs.
            if (step.fault.count < 1 || step.fault.count > HostFault::MAX_MANY) {
                fail(countAt, "XI many takes 1 to " + std::to_string(HostFault::MAX_MANY) + " ids");
            }
        }
        return;
    }
    if (commandKnown) {
        fail(howAt, "no fault '" + escapeText(what + " " + how) + "' (known: " + known + ")");
    }
    fail(at, "unknown fault '" + escapeText(what) + "' (known: " + known + ")");
}

// One field into step, then the field's own rule on it.
void readField(LineReader& reader, const StepField& field, Step& step) {
    reader.skipSpace();
    const size_t at = reader.pos();
    switch (field.type) {
    case FieldType::Word:
        step.*field.text =
            field.fallback != nullptr && reader.atEnd() ? field.fallback : word(reader, field.what);
        break;
    case FieldType::RestText:
        step.*field.text = restText(reader, field.what);
        break;
    case FieldType::Path: {
        size_t start = 0;
        // A Path field is optional: pathGiven records whether one was written.
        step.path = reader.rest(start, step.pathGiven);
        break;
    }
    case FieldType::Int:
        step.*field.number = number(reader, field.what);
        break;
    case FieldType::State:
    case FieldType::Count:
        step.*field.number = rangedNumber(reader, field, at);
        break;
    case FieldType::Milliseconds:
        step.ms = rangedNumber(reader, field, at);
        break;
    case FieldType::DeviceIndex:
        deviceIndex(reader, field.what, step);
        break;
    case FieldType::InstanceName:
        step.*field.text = instanceName(reader);
        break;
    case FieldType::EveryOrOnce:
        step.repeating = everyOrOnce(reader, at);
        break;
    case FieldType::Fault:
        fault(reader, step);
        break;
    }
    // The field's own rule runs after reading and may look at anything already set in step; its
    // error points at the field's start.
    if (field.check != nullptr) {
        if (std::optional<std::string> wrong = field.check(step)) {
            fail(at, *wrong);
        }
    }
}

void readFields(LineReader& reader, const StepRule& rule, Step& step) {
    for (const StepField& field : rule.fields) {
        readField(reader, field, step);
    }
}

void readExpect(LineReader& reader, Step& step) {
    const std::string known = wordsOf(expectationRules());
    reader.skipSpace();
    if (reader.atEnd()) {
        // The message lists the known expectation words so the writer can pick one.
        fail(reader.pos(), "expect what? (" + known + ")");
    }
    size_t start = 0;
    const std::string what = reader.token(start);
    const StepRule* rule = expectationRuleNamed(what);
    if (rule == nullptr) {
        fail(start, "unknown expectation '" + what + "' (known: " + known + ")");
    }
    step.expect = rule->expect;
    readFields(reader, *rule, step);
}

void nothingMayFollow(LineReader& reader) {
    if (!reader.atEnd()) {
        const size_t at = reader.pos();
        size_t ignored = 0;
        // Only the first leftover token is named.
        fail(at, "unexpected '" + escapeText(reader.token(ignored)) + "' after the step");
    }
}

// The word of the step, after the instance it names, if any ("@NAME").
const StepRule& stepWord(LineReader& reader, Step& step) {
    size_t start = 0;
    std::string name = reader.token(start);
    // The column is that of the first token, which is "@NAME" when one is given.
    step.column = static_cast<int>(start) + 1;
    if (!name.empty() && name[0] == '@') {
        step.instance = name.substr(1);
        if (std::optional<NameFault> fault = instanceNameFault(step.instance)) {
            fail(start + 1 + fault->at, fault->message);
        }
        if (reader.atEnd()) {
            // "@NAME" with nothing after it is refused, so an instance prefix always comes with a
            // step word.
            fail(reader.pos(), "a step must follow " + escapeText(name));
        }
        name = reader.token(start);
    }
    const StepRule* rule = stepRuleNamed(name);
    if (rule == nullptr) {
        fail(start,
             "unknown step '" + escapeText(name) + "' (known: " + wordsOf(stepRules()) + ")");
    }
    return *rule;
}

// One line: nullopt for a blank or comment line.
std::optional<Step> parseLine(const std::string& line, int lineNumber) {
    // A NUL byte fails the whole line before reading starts, at its own column.
    if (line.find('\0') != std::string::npos) {
        throw ScenarioError{static_cast<int>(line.find('\0')) + 1, "a NUL byte in the scenario"};
    }
    LineReader reader(line);
    if (reader.atEnd()) {
        return std::nullopt;
    }
    Step step;
    step.line = lineNumber;
    const StepRule& rule = stepWord(reader, step);
    step.kind = rule.kind;
    if (rule.kind == StepKind::Expect) {
        readExpect(reader, step);
    } else {
        readFields(reader, rule, step);
    }
    nothingMayFollow(reader);
    // The line as written, without comment and surrounding space, for messages.
    step.source = line.substr(line.find_first_not_of(" \t"));
    while (!step.source.empty() && isScenarioSpace(step.source.back())) {
        step.source.pop_back();
    }
    return step;
}

} // namespace

bool isScenarioSpace(char c) {
    // Counting '\r' as space lets lines with CRLF endings read the same as LF lines.
    return c == ' ' || c == '\t' || c == '\r';
}

std::optional<NameFault> instanceNameFault(const std::string& name) {
    // Characters are checked before emptiness, so a bad character is reported at its own offset.
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
        if (!ok) {
            return NameFault{i, "an instance name holds letters, digits, '_', '-' and '.', not " +
                                    quoteText(std::string(1, c))};
        }
    }
    if (name.empty()) {
        return NameFault{0, "missing instance name"};
    }
    return std::nullopt;
}

bool readStepLine(const std::string& line, int lineNumber, std::optional<Step>& step,
                  SyntaxError& error) {
    // Reset first, so step stays empty when the line fails; a blank line returns true with no
    // step.
    step.reset();
    try {
        step = parseLine(line, lineNumber);
    } catch (const ScenarioError& e) {
        error = SyntaxError{e.column, e.message};
        return false;
    }
    return true;
}

std::optional<std::string> readFieldText(const StepField& field, const std::string& text,
                                         Step& step) {
    // Reads one field from standalone text with the same rules a scenario line uses, and refuses
    // anything left over after it.
    LineReader reader(text);
    try {
        readField(reader, field, step);
        nothingMayFollow(reader);
    } catch (const ScenarioError& e) {
        return escapeText(e.message, Escape::Controls);
    }
    return std::nullopt;
}

} // namespace tarn_host
