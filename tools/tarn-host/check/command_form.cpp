#include "check/command_form.h"

#include "protocol/command_parser.h"

namespace tarn_host {

namespace {

bool upper(char c) {
    return c >= 'A' && c <= 'Z';
}

bool bareCharacter(unsigned char c) {
    return c > 0x20 && c < 0x7f && c != '\'';
}

} // namespace

CommandForm judgeCommandForm(std::string_view text) {
    CommandForm form;
    if (text.empty()) {
        form.problem = "empty command text";
        return form;
    }
    if (text.size() < 2 || !upper(text[0]) || !upper(text[1])) {
        form.problem = "the command word is not two upper-case letters";
        return form;
    }
    if (text.size() > 2 && text[2] != ' ') {
        form.problem = "the command word is longer than two letters or not followed by a space";
        return form;
    }
    size_t pos = 2;
    int argument = 0;
    while (pos < text.size()) {
        ++argument; // text[pos] is the one space before this argument
        ++pos;
        std::string number = std::to_string(argument);
        if (pos == text.size()) {
            form.problem = "a space at the end of the command";
            return form;
        }
        if (text[pos] == ' ') {
            form.problem = "more than one space before argument " + number;
            return form;
        }
        if (text[pos] == '\'') {
            size_t close = std::string_view::npos;
            for (size_t scan = pos + 1; scan < text.size(); ++scan) {
                if (text[scan] == '\'' && (scan + 1 == text.size() || text[scan + 1] == ' ')) {
                    close = scan;
                    break;
                }
            }
            if (close == std::string_view::npos) {
                form.problem = "the quoted text of argument " + number + " is not closed";
                return form;
            }
            pos = close + 1;
            continue;
        }
        size_t end = text.find(' ', pos);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        for (size_t i = pos; i < end; ++i) {
            if (!bareCharacter(static_cast<unsigned char>(text[i]))) {
                form.problem =
                    "argument " + number +
                    (text[i] == '\'' ? " has a quote but is no quoted text"
                                     : " holds a control or non-ASCII byte outside quotes");
                return form;
            }
        }
        pos = end;
    }
    ParsedCommand parsed = parseCommand(text);
    form.knownWord = parsed.word != CommandWord::Unknown;
    if (form.knownWord && !parsed.ok()) {
        form.problem = parsed.error;
    }
    return form;
}

} // namespace tarn_host
