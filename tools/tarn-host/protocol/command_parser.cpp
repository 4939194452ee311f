/*
 * Parses one command text into a ParsedCommand. parseCommand cuts off the word, looks it up in
 * WORDS, and hands the rest either to parseTexts (quoted arguments, split by splitQuoted) or to
 * parseNumbers (numbers, split by splitNumbers, routed to fields by numberFields). Every failure
 * stops the parse and sets error, so ok() is false. Fields filled before the failure keep their
 * values.
 */
#include "protocol/command_parser.h"

#include <vector>

#include "common/text_util.h"

namespace tarn_host {

namespace {

struct WordEntry {
    const char* name;
    CommandWord word;
};

// One table serves both parseCommand and commandWordName. A word missing from it stays Unknown.
constexpr WordEntry WORDS[] = {
    {"PS", CommandWord::PS}, {"TP", CommandWord::TP}, {"TG", CommandWord::TG},
    {"XI", CommandWord::XI}, {"GR", CommandWord::GR}, {"GP", CommandWord::GP},
    {"GS", CommandWord::GS}, {"GU", CommandWord::GU}, {"ET", CommandWord::ET},
    {"AS", CommandWord::AS},
};

// Splits " 'a' 'b' 'c'" into its quoted pieces. A quote closes a piece only when the end of
// the text or " '" follows it, so quotes inside a piece survive.
bool splitQuoted(std::string_view rest, std::vector<std::string>& pieces, std::string& error) {
    // Example with rest " 'it's' 'x'": the quote at 4 is followed by "s", so it stays in the text.
    // The quote at 6 is followed by " '", so it closes "it's". Then pos is 7, and the quote at 10
    // ends the text, which closes "x". An empty rest gives no pieces and succeeds.
    size_t pos = 0;
    while (pos < rest.size()) {
        if (rest.compare(pos, 2, " '") != 0) {
            error = "expected \" '\" at argument " + std::to_string(pieces.size() + 1);
            return false;
        }
        size_t start = pos + 2;
        size_t scan = start;
        size_t close = std::string_view::npos;
        while (scan < rest.size()) {
            if (rest[scan] == '\'' &&
                (scan + 1 == rest.size() || rest.compare(scan + 1, 2, " '") == 0)) {
                close = scan;
                break;
            }
            ++scan;
        }
        if (close == std::string_view::npos) {
            error = "argument " + std::to_string(pieces.size() + 1) + " has no closing quote";
            return false;
        }
        pieces.emplace_back(rest.substr(start, close - start));
        // pos lands on the space of the next " '", or on the end.
        pos = close + 1;
    }
    return true;
}

bool splitNumbers(std::string_view rest, std::vector<std::string>& tokens, std::string& error) {
    size_t pos = 0;
    while (pos < rest.size()) {
        if (rest[pos] != ' ') {
            error = "expected one space before argument " + std::to_string(tokens.size() + 1);
            return false;
        }
        size_t start = pos + 1;
        size_t end = rest.find(' ', start);
        // Both two spaces and a trailing space give end == start. For " 3  4", the second token
        // starts at 3, where the next space also is, so argument 2 is reported empty.
        if (end == std::string_view::npos) {
            end = rest.size();
        }
        if (end == start) {
            error = "empty argument " + std::to_string(tokens.size() + 1) + " (two spaces?)";
            return false;
        }
        tokens.emplace_back(rest.substr(start, end - start));
        pos = end;
    }
    return true;
}

// The quoted arguments of PS, TP, TG and XI into their fields.
void parseTexts(ParsedCommand& command, std::string_view rest) {
    std::vector<std::string> pieces;
    if (!splitQuoted(rest, pieces, command.error)) {
        return;
    }
    switch (command.word) {
    case CommandWord::PS:
        if (pieces.size() < 2 || pieces.size() > 3) {
            command.error =
                "PS takes 2 or 3 quoted arguments, got " + std::to_string(pieces.size());
            return;
        }
        command.panel = pieces[0];
        command.file = pieces[1];
        command.hasExtra = pieces.size() == 3;
        if (command.hasExtra) {
            command.extra = pieces[2];
        }
        return;
    case CommandWord::TP: {
        if (pieces.size() < 3) {
            command.error = "TP takes 3 quoted arguments, got " + std::to_string(pieces.size());
            return;
        }
        // The value is the one free text: a "' '" inside it splits it, so the pieces before
        // the last two belong together.
        std::string assignment = pieces[0];
        // For pieces "a=x", "y", "p", "c", the assignment is "a=x' 'y", the panel is "p" and the
        // control is "c". The value is then "x' 'y", cut at the first '=', so a property never
        // holds '='.
        for (size_t i = 1; i + 2 < pieces.size(); ++i) {
            assignment += "' '" + pieces[i];
        }
        size_t eq = assignment.find('=');
        if (eq == std::string::npos) {
            command.error = "TP's first argument has no '=' between property and value";
            return;
        }
        command.property = assignment.substr(0, eq);
        command.value = assignment.substr(eq + 1);
        command.panel = pieces[pieces.size() - 2];
        command.control = pieces[pieces.size() - 1];
        return;
    }
    case CommandWord::TG:
        if (pieces.size() != 3) {
            command.error = "TG takes 3 quoted arguments, got " + std::to_string(pieces.size());
            return;
        }
        command.panel = pieces[0];
        command.control = pieces[1];
        command.property = pieces[2];
        return;
    case CommandWord::XI:
        if (pieces.size() != 2) {
            command.error = "XI takes 2 quoted arguments, got " + std::to_string(pieces.size());
            return;
        }
        command.panel = pieces[0];
        command.prefix = pieces[1];
        return;
    default:
        return;
    }
}

// The fields each numeric command's arguments go to, in order.
std::vector<int32_t ParsedCommand::*> numberFields(CommandWord word) {
    switch (word) {
    case CommandWord::GR:
    case CommandWord::GP:
        return {&ParsedCommand::device, &ParsedCommand::first, &ParsedCommand::last};
    case CommandWord::GS:
        return {&ParsedCommand::device, &ParsedCommand::index, &ParsedCommand::state,
                &ParsedCommand::flag};
    case CommandWord::GU:
        return {&ParsedCommand::device};
    case CommandWord::ET:
        return {&ParsedCommand::timer};
    default:
        return {};
    }
}

// The numeric arguments of GR, GP, GS, GU, ET and AS into their fields.
void parseNumbers(ParsedCommand& command, std::string_view rest) {
    std::vector<std::string> tokens;
    if (!splitNumbers(rest, tokens, command.error)) {
        return;
    }
    // 'ADD' counts only as GR's fourth token, written with its quotes. It is dropped before the
    // count check, so GR accepts three or four tokens.
    if (command.word == CommandWord::GR && tokens.size() == 4 && tokens[3] == "'ADD'") {
        command.add = true;
        tokens.pop_back();
    }
    const std::vector<int32_t ParsedCommand::*> fields = numberFields(command.word);
    const size_t wanted = fields.size();
    if (tokens.size() != wanted) {
        // Example for GR with two tokens: "GR takes 3 numbers and an optional 'ADD', got 2
        // arguments".
        command.error = std::string(command.wordText) + " takes " + std::to_string(wanted) +
                        " number" + (wanted == 1 ? "" : "s") +
                        (command.word == CommandWord::GR ? " and an optional 'ADD'" : "") +
                        ", got " + std::to_string(tokens.size()) + " argument" +
                        (tokens.size() == 1 ? "" : "s");
        return;
    }
    for (size_t i = 0; i < tokens.size(); ++i) {
        std::optional<int32_t> value = parseStrictInt32(tokens[i]);
        if (!value) {
            command.error = "argument " + std::to_string(i + 1) + " '" + tokens[i] +
                            "' is not a decimal 32-bit number";
            return;
        }
        command.*fields[i] = *value;
    }
    // The ranges are checked only after every token parsed. The message quotes the token as sent.
    if (command.word == CommandWord::GS) {
        if (command.state < 0 || command.state > 255) {
            command.error = "GS state " + tokens[2] + " is outside 0 to 255";
        } else if (command.flag != 0 && command.flag != 1) {
            command.error = "GS flag " + tokens[3] + " is neither 0 nor 1";
        }
    }
}

} // namespace

ParsedCommand parseCommand(std::string_view text) {
    ParsedCommand command;
    size_t space = text.find(' ');
    std::string_view word = text.substr(0, space);
    // The rest keeps its leading space, because both splitters expect one before each argument.
    // With no space at all, the rest is empty, which both read as no arguments.
    std::string_view rest =
        space == std::string_view::npos ? std::string_view() : text.substr(space);
    command.wordText = std::string(word);
    for (const WordEntry& entry : WORDS) {
        if (word == entry.name) {
            command.word = entry.word;
        }
    }
    if (command.word == CommandWord::Unknown) {
        // The word is empty for an empty text or one that starts with a space, such as " PS".
        command.error = word.empty() ? "empty command" : "unknown command word";
        return command;
    }
    switch (command.word) {
    case CommandWord::PS:
    case CommandWord::TP:
    case CommandWord::TG:
    case CommandWord::XI:
        parseTexts(command, rest);
        break;
    default:
        parseNumbers(command, rest);
        break;
    }
    return command;
}

const char* commandWordName(CommandWord word) {
    for (const WordEntry& entry : WORDS) {
        if (entry.word == word) {
            return entry.name;
        }
    }
    // Reached for Unknown, which has no entry in WORDS.
    return "??";
}

} // namespace tarn_host
