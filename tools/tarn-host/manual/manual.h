// The man page tarn-host(1) and the bash completion of tarn-host, made from what the program
// itself holds: its subcommands with their usage texts (usage_text.h), the checks of the battery
// and the words of the scenario language. The build writes both with the hidden options
// "tarn-host --print-man" and "--print-completion" and the SDK installs them, so neither can
// say other than --help does.
#ifndef TARN_HOST_MANUAL_MANUAL_H
#define TARN_HOST_MANUAL_MANUAL_H

#include <string>
#include <vector>

namespace tarn_host {

struct ManualCommand {
    std::string name;
    std::string summary;
    std::string usage; // the text of "tarn-host NAME --help"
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

// A bash completion script: the subcommands, each one's options, check names after --only and
// --skip, files or folders after options whose value is one.
std::string bashCompletion(const ManualInput& input);

// The text as roff running text: backslashes escaped, '-' as \-, and a line that would begin
// with '.' or '\'' guarded.
std::string roffText(const std::string& text);

} // namespace tarn_host

#endif
