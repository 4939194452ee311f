/*
 * Parses a scenario text line by line into Steps, then checks their order. Each line goes through
 * a `LineReader`, which splits it into bare words and double-quoted texts with escapes.
 * `parseLine` picks the step by its first word and reads its arguments into the step's texts and
 * numbers, and `parseExpect` does the same after "expect". Any error throws a `ScenarioError` with
 * its column, which `parseScenario` turns into one "NAME:LINE:COLUMN: message" line. Only after
 * every line has parsed does a second pass check script existence and link expectations to the
 * step they look at.
 */
#include "scenario.h"

#include "gpi_device.h"
#include "text_util.h"

namespace tarn_host {

namespace {

// Thrown by `fail` and caught only in `parseScenario`, which adds the name and line number; column
// already counts from 1.
struct ScenarioError {
    int column;
    std::string message;
};

// Turns a 0-based byte position into a 1-based column: a failure at position 0 reports column 1.
[[noreturn]] void fail(size_t pos, const std::string& message) {
    throw ScenarioError{static_cast<int>(pos) + 1, message};
}

// '\r' counts as space, so a line from a CRLF file ends before it and its last token does not keep
// it.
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
        // A '#' ends the line only where a token would start; inside a bare word such as a#b it
        // stays part of the word.
        return pos_ == line_.size() || line_[pos_] == '#';
    }

    size_t pos() const { return pos_; }

    // A word or a double-quoted text. start receives where it began.
    std::string token(size_t& start) {
        // A quoted text is unescaped by `quoted`; a bare word runs to the next space. On the line
        // 'press ok "a b"', three calls give "press", "ok" and "a b".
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
        // `given` is false only when nothing or a comment remains, so `create` gives no path while
        // `create ""` gives the empty one.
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
        // `end` stays one past the last non-space byte, which cuts trailing spaces. The '#' test
        // comes first, so line_[scan - 1] is only read past pos_, where pos_ itself is no '#'.
        // Example: 'a#b # note' gives "a#b".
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
        // The whole line is consumed, so the trailing-token check in `parseLine` passes after a
        // bare rest.
        pos_ = line_.size();
        return text;
    }

private:
    // Called with pos_ on the opening quote; returns the unescaped text with pos_ just past the
    // closing quote. A space or the line end must follow, so "a"b is rejected.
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
                    // Each digit is bounds-checked on its own, so a line ending in \x or \x4 fails
                    // instead of reading past the end. \x4A gives high 4, low 10 and the byte 74;
                    // \x00 is refused.
                    int high = pos_ + 2 < line_.size() ? hex(line_[pos_ + 2]) : -1;
                    int low = pos_ + 3 < line_.size() ? hex(line_[pos_ + 3]) : -1;
                    if (high < 0 || low < 0 || (high == 0 && low == 0)) {
                        fail(pos_, "\\x takes two hex digits, not 00");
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
        // Reached when the line ends inside the quotes; the error column is that of the opening
        // quote.
        fail(open, "the quoted text has no closing quote");
    }

    const std::string& line_;
    size_t pos_ = 0;
};

// A missing argument is reported where the line or its comment ends. A bad value is reported at
// the token's start; `parseLooseInt32` decides what counts as a 32-bit whole number.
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
    // The start is taken after skipping space, so a range error points at the number itself.
    size_t start = reader.pos();
    int32_t index = number(reader, what);
    if (!GpiDevice::exists(index)) {
        fail(start, std::string(what) + " " + std::to_string(index) +
                        " is no index of the device (1 to 256)");
    }
    return index;
}

// Reads a single word or quoted text and leaves anything after it to the caller.
std::string text(LineReader& reader, const char* what) {
    if (reader.atEnd()) {
        fail(reader.pos(), std::string("missing ") + what);
    }
    size_t start = 0;
    return reader.token(start);
}

// Unlike `text`, this accepts bare text with spaces; only a quoted "" can give an empty value.
std::string restText(LineReader& reader, const char* what) {
    size_t start = 0;
    bool given = false;
    std::string value = reader.rest(start, given);
    if (!given) {
        fail(start, std::string("missing ") + what + " (write \"\" for an empty one)");
    }
    return value;
}

// Sets step.expect and appends the arguments in the order the ExpectKind comments name them;
// "nothing" stores the same as "commands 0".
void parseExpect(LineReader& reader, Step& step) {
    size_t start = 0;
    reader.skipSpace();
    if (reader.atEnd()) {
        fail(reader.pos(), "expect what? (sent, not-sent, last, commands, reply, no-reply, "
                           "property, state, watched, unwatched, warnings, violations)");
    }
    std::string what = reader.token(start);
    if (what == "sent") {
        step.expect = ExpectKind::Sent;
        step.texts.push_back(restText(reader, "command text"));
    } else if (what == "not-sent") {
        step.expect = ExpectKind::NotSent;
        step.texts.push_back(restText(reader, "command text"));
    } else if (what == "last") {
        step.expect = ExpectKind::Last;
        step.texts.push_back(restText(reader, "command text"));
    } else if (what == "commands") {
        step.expect = ExpectKind::Commands;
        reader.skipSpace();
        size_t at = reader.pos();
        step.numbers.push_back(number(reader, "count"));
        // A count is read as a signed number, so a negative one is refused here, at the number's
        // column.
        if (step.numbers[0] < 0) {
            fail(at, "a count is not negative");
        }
    } else if (what == "nothing") {
        step.expect = ExpectKind::Commands;
        step.numbers.push_back(0);
    } else if (what == "reply") {
        step.expect = ExpectKind::Reply;
        step.texts.push_back(restText(reader, "reply text"));
    } else if (what == "no-reply") {
        step.expect = ExpectKind::NoReply;
    } else if (what == "property") {
        step.expect = ExpectKind::Property;
        // The id and the property name are single tokens; the value takes the rest of the line and
        // may contain spaces.
        step.texts.push_back(text(reader, "control id"));
        step.texts.push_back(text(reader, "property name"));
        step.texts.push_back(restText(reader, "value"));
    } else if (what == "state") {
        step.expect = ExpectKind::State;
        step.numbers.push_back(deviceIndex(reader, "index"));
        step.numbers.push_back(number(reader, "state"));
    } else if (what == "watched" || what == "unwatched") {
        step.expect = what == "watched" ? ExpectKind::Watched : ExpectKind::Unwatched;
        step.numbers.push_back(deviceIndex(reader, "index"));
    } else if (what == "warnings" || what == "violations") {
        step.expect = what == "warnings" ? ExpectKind::Warnings : ExpectKind::Violations;
        reader.skipSpace();
        size_t at = reader.pos();
        step.numbers.push_back(number(reader, "count"));
        if (step.numbers[0] < 0) {
            fail(at, "a count is not negative");
        }
    } else {
        fail(start, "unknown expectation '" + what +
                        "' (known: sent, not-sent, last, commands, nothing, reply, no-reply, "
                        "property, state, watched, unwatched, warnings, violations)");
    }
}

// One line: nullopt for a blank or comment line.
std::optional<Step> parseLine(const std::string& line, int lineNumber) {
    // Blank and comment lines give no step, but `parseScenario` still counts them, so line numbers
    // match the file.
    LineReader reader(line);
    if (reader.atEnd()) {
        return std::nullopt;
    }
    Step step;
    step.line = lineNumber;
    size_t start = 0;
    std::string name = reader.token(start);
    // The step's column is where its first word starts, after any leading space.
    step.column = static_cast<int>(start) + 1;
    if (name == "create") {
        step.kind = StepKind::Create;
        size_t at = 0;
        bool given = false;
        // `rest` is used directly rather than `restText`, because a missing path is allowed here.
        step.texts.push_back(reader.rest(at, given));
        // Whether a path was written at all: `create ""` hands the factory the empty path.
        step.numbers.push_back(given ? 1 : 0);
    } else if (name == "press") {
        step.kind = StepKind::Press;
        step.texts.push_back(text(reader, "control id"));
        // Event and message are optional in that order: the event defaults to "1" and the message
        // to empty, and no message can be given without an event.
        step.texts.push_back(reader.atEnd() ? std::string("1") : text(reader, "event"));
        step.texts.push_back(reader.atEnd() ? std::string() : text(reader, "message"));
    } else if (name == "input") {
        step.kind = StepKind::Input;
        step.numbers.push_back(deviceIndex(reader, "index"));
        step.numbers.push_back(number(reader, "state"));
    } else if (name == "report") {
        step.kind = StepKind::Report;
        step.numbers.push_back(number(reader, "device"));
        step.numbers.push_back(number(reader, "index"));
        step.numbers.push_back(number(reader, "state"));
    } else if (name == "message") {
        step.kind = StepKind::Message;
        step.texts.push_back(restText(reader, "message text"));
    } else if (name == "timer") {
        step.kind = StepKind::Timer;
        step.numbers.push_back(number(reader, "timer id"));
    } else if (name == "kind6") {
        step.kind = StepKind::Kind6;
    } else if (name == "kind7") {
        step.kind = StepKind::Kind7;
    } else if (name == "show") {
        step.kind = StepKind::Show;
    } else if (name == "delete") {
        step.kind = StepKind::Delete;
    } else if (name == "expect") {
        step.kind = StepKind::Expect;
        parseExpect(reader, step);
    } else {
        fail(start, "unknown step '" + escapeText(name) +
                        "' (known: create, press, input, report, message, timer, kind6, kind7, "
                        "show, delete, expect)");
    }
    // Any leftover token is an error at its own column; 'show now' fails at the column of "now".
    if (!reader.atEnd()) {
        size_t at = reader.pos();
        size_t ignored = 0;
        std::string extra = reader.token(ignored);
        fail(at, "unexpected '" + escapeText(extra) + "' after the step");
    }
    // The line as written, without comment and surrounding space, for messages.
    size_t first = line.find_first_not_of(" \t");
    // `first` cannot be npos here, since a line that gave a step holds a character other than
    // space or tab.
    step.source = line.substr(first);
    while (!step.source.empty() && isSpace(step.source.back())) {
        step.source.pop_back();
    }
    return step;
}

// The steps that act on a script object. Create, input, show and expect are left out, so they pass
// the existence check.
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

} // namespace

std::optional<Scenario> parseScenario(const std::string& text, const std::string& name,
                                      std::string& error) {
    Scenario scenario;
    scenario.name = name;
    int lineNumber = 0;
    size_t pos = 0;
    try {
        // Uses <= so that a text ending in '\n' gives a final empty line and an empty text gives
        // one empty line; both parse to no step.
        while (pos <= text.size()) {
            size_t end = text.find('\n', pos);
            if (end == std::string::npos) {
                end = text.size();
            }
            std::string line = text.substr(pos, end - pos);
            ++lineNumber;
            // A NUL byte is refused per line, at the column of its byte position, before the line
            // is parsed.
            if (line.find('\0') != std::string::npos) {
                throw ScenarioError{static_cast<int>(line.find('\0')) + 1,
                                    "a NUL byte in the scenario"};
            }
            std::optional<Step> step = parseLine(line, lineNumber);
            if (step) {
                scenario.steps.push_back(std::move(*step));
            }
            pos = end + 1;
        }
    } catch (const ScenarioError& e) {
        error = name + ":" + std::to_string(lineNumber) + ":" + std::to_string(e.column) + ": " +
                e.message;
        return std::nullopt;
    }

    // The steps in order: a script must exist where one is needed, expectations about a reply
    // must follow a message.
    scenario.createsItself = !scenario.steps.empty() && scenario.steps[0].kind == StepKind::Create;
    // Without a leading create the script is taken to exist from the start, so any later create
    // needs a delete first.
    bool alive = !scenario.createsItself;
    int changedAt = 0; // the line where the script was last created or deleted (0: the start)
    int actionLine = 0;
    // actionLine and actionKind follow the latest step that acts; show and expect steps do not
    // move them.
    StepKind actionKind = StepKind::Create;
    for (Step& step : scenario.steps) {
        std::string where =
            name + ":" + std::to_string(step.line) + ":" + std::to_string(step.column) + ": ";
        if (step.kind == StepKind::Create && alive) {
            error = where + "a script exists already (" +
                    (changedAt == 0 ? std::string("created at the start")
                                    : "created at line " + std::to_string(changedAt)) +
                    "); delete it first";
            return std::nullopt;
        }
        if (needsScript(step.kind) && !alive) {
            error = where + "there is no script here (" +
                    (changedAt == 0 ? std::string("none created yet")
                                    : "deleted at line " + std::to_string(changedAt)) +
                    "); create one first";
            return std::nullopt;
        }
        if (step.kind == StepKind::Expect) {
            // Each expectation records the line of the latest acting step, or 0 when none came
            // before. With 'message hi', 'show', 'expect reply ok', the expectation gets the
            // message's line.
            step.actionLine = actionLine;
            if ((step.expect == ExpectKind::Reply || step.expect == ExpectKind::NoReply) &&
                (actionLine == 0 || actionKind != StepKind::Message)) {
                error = where + "expect " +
                        (step.expect == ExpectKind::Reply ? "reply" : "no-reply") +
                        " looks at the step before it, which is no message";
                return std::nullopt;
            }
            continue;
        }
        if (step.kind == StepKind::Show) {
            continue; // drawing the panel changes nothing an expectation looks at
        }
        if (step.kind == StepKind::Create || step.kind == StepKind::Delete) {
            // Create and delete flip alive and remember their line for the messages of later order
            // errors.
            alive = step.kind == StepKind::Create;
            changedAt = step.line;
        }
        actionLine = step.line;
        actionKind = step.kind;
    }
    return scenario;
}

} // namespace tarn_host
