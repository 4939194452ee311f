/*
 * Judges a command text in two stages: a lexical pass checks the two-letter word and splits the
 * arguments on single spaces, and only when that finds nothing does parseCommand decide whether
 * the word is known and its arguments fit. The first fault found becomes the problem, and
 * knownWord stays false whenever the lexical pass fails.
 */
#include "check/command_form.h"

#include "protocol/command_parser.h"

namespace tarn_host {

namespace {

bool upper(char c) {
    return c >= 'A' && c <= 'Z';
}

// Printable ASCII only: space, DEL, bytes above 0x7f and the single quote are refused.
bool bareCharacter(unsigned char c) {
    return c > 0x20 && c < 0x7f && c != '\'';
}

// The argument that starts at pos (after its one space): where it ends; problem set to why it
// is malformed, when it is.
size_t argumentEnd(std::string_view text, size_t pos, const std::string& number,
                   std::string& problem) {
    if (pos == text.size()) {
        problem = "a space at the end of the command";
        return pos;
    }
    if (text[pos] == ' ') {
        problem = "more than one space before argument " + number;
        return pos;
    }
    // A quote closes only where the end or a space follows it: in 'a'b c' the quote after a is
    // followed by b, so the scan runs on to the last quote.
    if (text[pos] == '\'') {
        for (size_t scan = pos + 1; scan < text.size(); ++scan) {
            if (text[scan] == '\'' && (scan + 1 == text.size() || text[scan + 1] == ' ')) {
                return scan + 1;
            }
        }
        problem = "the quoted text of argument " + number + " is not closed";
        return pos;
    }
    size_t end = text.find(' ', pos);
    if (end == std::string_view::npos) {
        end = text.size();
    }
    for (size_t i = pos; i < end; ++i) {
        if (!bareCharacter(static_cast<unsigned char>(text[i]))) {
            problem = "argument " + number +
                      (text[i] == '\'' ? " has a quote but is no quoted text"
                                       : " holds a control or non-ASCII byte outside quotes");
            return pos;
        }
    }
    return end;
}

// Why the command word is malformed; empty when it is not.
std::string wordProblem(std::string_view text) {
    if (text.empty()) {
        return "empty command text";
    }
    if (text.size() < 2 || !upper(text[0]) || !upper(text[1])) {
        return "the command word is not two upper-case letters";
    }
    if (text.size() > 2 && text[2] != ' ') {
        return "the command word is longer than two letters or not followed by a space";
    }
    return "";
}

} // namespace

CommandForm commandFormOf(std::string_view text) {
    CommandForm form;
    form.problem = wordProblem(text);
    size_t pos = 2;
    // pos is always a space or the end; for "AB x 'y z'" the first argument starts at 3 and ends
    // at 4, the second starts at 5 and ends at 10, the size, so the loop stops.
    for (int argument = 1; form.problem.empty() && pos < text.size(); ++argument) {
        // text[pos] is the one space before this argument
        pos = argumentEnd(text, pos + 1, std::to_string(argument), form.problem);
    }
    if (!form.problem.empty()) {
        return form;
    }
    // Reached only for lexically sound text; a parse error is kept only for a known word, so an
    // unknown word with any arguments is not faulted.
    ParsedCommand parsed = parseCommand(text);
    form.knownWord = parsed.word != CommandWord::Unknown;
    if (form.knownWord && !parsed.ok()) {
        form.problem = parsed.error;
    }
    return form;
}

} // namespace tarn_host
