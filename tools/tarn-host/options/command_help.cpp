/*
 * Builds the text that --help prints from a CommandHelp. Options and sub-commands become rows of a
 * term and a description, laid out by entryLines. entryLines chooses one description column for
 * the whole list, and wrapped breaks each description into lines at that column. helpFor follows
 * the leading arguments down through the sub-commands to choose whose help is shown.
 */
#include "options/command_help.h"

#include <algorithm>

namespace tarn_host {

namespace {

// The width of --help, and where the descriptions of its entries begin at the least.
constexpr size_t WIDTH = 88;
constexpr size_t COLUMN = 20;

// One row of a listing: the term on the left and its description in the column.
struct Entry {
    std::string term;
    std::string description;
};

// The description's words from column on, each line as full as WIDTH allows; a '\n' in it
// begins a new line.
std::vector<std::string> wrapped(const std::string& description, size_t column) {
    std::vector<std::string> lines;
    std::string line;
    size_t at = 0;
    // The test is <= rather than < so that the word after the last separator is still read. For "a
    // b", the loop reads "a" at 0 and "b" at 2, then at becomes 4 and the loop stops.
    while (at <= description.size()) {
        size_t end = description.find_first_of(" \n", at);
        if (end == std::string::npos) {
            end = description.size();
        }
        const std::string word = description.substr(at, end - at);
        // The 1 is the joining space. With column 20, a 60-character line and an 8-character word,
        // 20+60+1+8=89 is over 88, so the word starts a new line. A word too long for any line
        // still goes on a line alone, because it is placed on the empty line.
        if (!word.empty() && !line.empty() && column + line.size() + 1 + word.size() > WIDTH) {
            lines.push_back(line);
            line.clear();
        }
        // Repeated spaces give empty words, which are skipped.
        if (!word.empty()) {
            line += (line.empty() ? "" : " ") + word;
        }
        // A '\n' ends the line even when it is empty, so "\n\n" leaves a blank line.
        if (end < description.size() && description[end] == '\n') {
            lines.push_back(line);
            line.clear();
        }
        at = end + 1;
    }
    // The last line is kept even if empty, so an empty description still yields one line, and the
    // term is printed.
    lines.push_back(line);
    return lines;
}

std::string entryLines(const std::vector<Entry>& entries) {
    size_t column = COLUMN;
    for (const Entry& entry : entries) {
        // The column is a two-space indent, the term and a two-space gap: a 20-character term
        // moves the column to 24.
        column = std::max(column, 2 + entry.term.size() + 2);
    }
    std::string text;
    for (const Entry& entry : entries) {
        const std::vector<std::string> lines = wrapped(entry.description, column);
        for (size_t i = 0; i < lines.size(); ++i) {
            // Continuation lines start empty. An empty wrapped line is not padded, so it leaves no
            // trailing spaces.
            std::string line = i == 0 ? "  " + entry.term : "";
            if (!lines[i].empty()) {
                line.resize(column, ' ');
                line += lines[i];
            }
            text += line + "\n";
        }
    }
    return text;
}

} // namespace

std::string optionTerm(const OptionInfo& option) {
    std::string term = option.name;
    if (!option.alias.empty()) {
        term += ", " + option.alias;
    }
    if (!option.value.empty()) {
        term += " " + option.value;
    }
    return term;
}

std::string optionLines(const std::vector<OptionInfo>& options) {
    std::vector<Entry> entries;
    for (const OptionInfo& option : options) {
        entries.push_back({optionTerm(option), option.help});
    }
    return entryLines(entries);
}

std::string helpText(const CommandHelp& help) {
    std::string text = help.before;
    if (!help.options.empty()) {
        text += "\n" + optionLines(help.options);
    }
    if (!help.subcommands.empty()) {
        std::vector<Entry> entries;
        for (const SubcommandHelp& subcommand : help.subcommands) {
            entries.push_back({subcommand.name, subcommand.summary});
        }
        text += "\nCommands:\n" + entryLines(entries);
    }
    if (!help.after.empty()) {
        text += "\n" + help.after;
    }
    return text;
}

// The descent stops at the first argument that names no sub-command. For "wrap --quiet", "wrap" is
// followed and "--quiet" matches none of wrap's sub-commands, so wrap's help is returned.
const CommandHelp& helpFor(const CommandHelp& help, const std::vector<std::string>& args) {
    if (args.empty()) {
        return help;
    }
    for (const SubcommandHelp& subcommand : help.subcommands) {
        if (subcommand.name == args[0]) {
            return helpFor(subcommand.help, {args.begin() + 1, args.end()});
        }
    }
    return help;
}

} // namespace tarn_host
