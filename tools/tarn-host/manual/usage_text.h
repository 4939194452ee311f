// A subcommand's usage text (what "tarn-host COMMAND --help" prints) read as the table it is:
// the synopsis lines, the paragraphs, the options with their argument and description, other
// two-column entries (scenario steps, exit statuses) and literal lines. The man page and the
// bash completion are made from it (man_page.h, completion.h), so they say what --help says.
//
// The form read is the one every usage text keeps: "usage:" lines up to the first blank line;
// then blocks separated by blank lines. A line indented by two spaces whose text splits at a run
// of two or more spaces is an entry, term and description (a line indented further continues
// the description); other lines are prose, and an indented prose line is shown as written.
#ifndef TARN_HOST_MANUAL_USAGE_TEXT_H
#define TARN_HOST_MANUAL_USAGE_TEXT_H

#include <string>
#include <vector>

namespace tarn_host {

struct UsageEntry {
    std::string term;        // "--module PATH", "--quiet, -q", "press ID [EVENT]", "0"
    std::string description; // its lines joined by spaces
};

struct UsageBlock {
    enum class Kind { Prose, Entries, Literal } kind = Kind::Prose;
    std::string heading; // a prose line ending in ':' just before entries ("Exit status:")
    std::string text;    // prose: the lines joined by spaces; literal: the lines as written
    std::vector<UsageEntry> entries;
};

struct UsageText {
    std::vector<std::string> synopsis; // after "usage: ", each line
    std::vector<UsageBlock> blocks;
};

UsageText readUsageText(const std::string& text);

// An option of a usage text: its names ("--quiet", "-q") and the word for its value ("PATH",
// empty for a flag).
struct UsageOption {
    std::vector<std::string> names;
    std::string argument;
};

// The options among the entries of the text: the entries whose term begins with '-'.
std::vector<UsageOption> usageOptions(const UsageText& usage);

} // namespace tarn_host

#endif
