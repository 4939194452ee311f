// CommandHelp: what "tarn-host COMMAND --help" says, in the parts that the man page and the
// completion read apart (manual/manual.h): the text before the options (the usage lines, then
// what the command does), the options of the command's table (option_table.h), and the text
// after them (further entries, the guide, the exit statuses). The usage lines are written by
// hand, as git's are; the options are never written twice.
//
// A command with sub-commands ("tarn-host capture wrap") lists them, each with its own help:
// --help, the man page and the completion follow them down.
//
// All is held by value; helpText() makes the text that --help prints.
#ifndef TARN_HOST_OPTIONS_COMMAND_HELP_H
#define TARN_HOST_OPTIONS_COMMAND_HELP_H

#include <string>
#include <vector>

#include "options/option_table.h"

namespace tarn_host {

struct SubcommandHelp;

struct CommandHelp {
    // "usage: tarn-host run [--module PATH] ...\n\nLoads a script module ...\n": the usage lines
    // up to the first blank line, then paragraphs; blank lines between blocks.
    std::string before;
    std::vector<OptionInfo> options;
    std::string after; // in the same form as before's paragraphs; may be empty
    std::vector<SubcommandHelp> subcommands;
};

struct SubcommandHelp {
    std::string name; // "wrap"
    std::string summary;
    CommandHelp help;
};

// "--module PATH", "--quiet, -q": an option as the help and the man page name it.
std::string optionTerm(const OptionInfo& option);

// The options as --help lists them: each term, and its help in a column that begins at 20, or
// further when a term is long, wrapped to 88 characters.
std::string optionLines(const std::vector<OptionInfo>& options);

// What --help prints: before, the options, the sub-commands with their summaries, after; a blank
// line between each part.
std::string helpText(const CommandHelp& help);

// The help of the sub-command that args begin with ("wrap --quiet": wrap's), followed down;
// help itself when they begin with none.
const CommandHelp& helpFor(const CommandHelp& help, const std::vector<std::string>& args);

} // namespace tarn_host

#endif
