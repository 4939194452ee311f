// The prose of a subcommand's help (options/command_help.h: the text before its options and the
// text after them) read as the table it is: the synopsis lines, the paragraphs, two-column
// entries (scenario steps, exit statuses) and literal lines. The man page is made from it
// (manual.h), with the options from the command's table, so that it says what --help says.
//
// The form read is the one every help keeps: "usage:" lines up to the first blank line; then
// blocks separated by blank lines. A line indented by two spaces whose text splits at a run of
// two or more spaces is an entry, term and description (a line indented further continues the
// description); other lines are prose, and an indented prose line is shown as written.
#ifndef TARN_HOST_MANUAL_USAGE_TEXT_H
#define TARN_HOST_MANUAL_USAGE_TEXT_H

#include <string>
#include <vector>

namespace tarn_host {

struct UsageEntry {
    std::string term;        // "press ID [EVENT]", "0"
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

// A help's text before its options: the synopsis, then the blocks.
UsageText readUsageText(const std::string& text);

// Blocks alone, as the text after a help's options holds them.
std::vector<UsageBlock> readUsageBlocks(const std::string& text);

} // namespace tarn_host

#endif
