// The man page tarn-host(1) and the bash completion of tarn-host, made from what the program
// itself holds: its subcommands with their helps (options/command_help.h: the usage text, read
// as usage_text.h says, and the table of options), the checks of the battery and the words of
// the scenario language. The build writes both with the hidden options "tarn-host --print-man"
// and "--print-completion" and the SDK installs them, so neither can say other than --help does.
#ifndef TARN_HOST_MANUAL_MANUAL_H
#define TARN_HOST_MANUAL_MANUAL_H

#include <string>
#include <vector>

#include "options/command_help.h"

namespace tarn_host {

struct ManualCommand {
    std::string name;
    std::string summary;
    CommandHelp help; // what "tarn-host NAME --help" says
};

struct ManualTerm {
    std::string term;
    std::string description;
};

struct ManualInput {
    std::string version; // "1.0.0.1 (build ...)"
    std::vector<ManualCommand> commands;
    std::vector<ManualTerm> checks;       // name, summary
    std::vector<ManualTerm> steps;        // "press ID [EVENT [MESSAGE]]", summary
    std::vector<ManualTerm> expectations; // "expect sent TEXT", summary
};

// The man page in roff (man(7)), section 1.
std::string manPage(const ManualInput& input);

// A bash completion script: the subcommands (and their sub-commands), each one's options, and
// after an option what its table says its value is (check names, files, folders, modules).
std::string bashCompletion(const ManualInput& input);

// The text as roff running text: backslashes escaped, '-' as \-, and a line that would begin
// with '.' or '\'' guarded.
std::string roffText(const std::string& text);

} // namespace tarn_host

#endif
