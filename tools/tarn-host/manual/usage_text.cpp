/*
 * Parses a command's plain-text help into a synopsis and blocks. readUsageText takes the lines up
 * to the first empty line as the synopsis. readBlocks then cuts the rest at blank lines, and
 * readBlock sorts each piece's lines by indent. A two-space line with a two-space gap is an entry,
 * and deeper lines right after an entry continue it. Other indented lines are literal, and lines
 * with less indent are prose.
 */
#include "manual/usage_text.h"

#include <sstream>

namespace tarn_host {

namespace {

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    // getline yields no empty line after a final newline, so "a\n" and "a" both give one line.
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

size_t indentOf(const std::string& line) {
    const size_t first = line.find_first_not_of(' ');
    return first == std::string::npos ? line.size() : first;
}

// Splits "  TERM   DESCRIPTION" at its first run of two or more spaces after the indent.
bool splitEntry(const std::string& line, UsageEntry& entry) {
    const size_t start = indentOf(line);
    const size_t gap = line.find("  ", start);
    // Only an indent of exactly two makes an entry. Example: "  --module PATH   load it" gives the
    // term "--module PATH" and the description "load it", since a single space does not end the
    // term.
    if (start != 2 || gap == std::string::npos) {
        return false;
    }
    const size_t description = line.find_first_not_of(' ', gap);
    if (description == std::string::npos) {
        return false;
    }
    entry.term = line.substr(start, gap - start);
    entry.description = line.substr(description);
    return true;
}

void appendWords(std::string& to, const std::string& line) {
    const size_t start = indentOf(line);
    if (start == line.size()) {
        return;
    }
    if (!to.empty()) {
        to += ' ';
    }
    to += line.substr(start);
}

// One block of lines between blank lines, as prose, entries (a heading line may come before
// them) and literal lines.
void readBlock(const std::vector<std::string>& lines, std::vector<UsageBlock>& blocks) {
    UsageBlock* current = nullptr;
    auto begin = [&](UsageBlock::Kind kind) {
        if (current == nullptr || current->kind != kind) {
            blocks.push_back(UsageBlock{});
            blocks.back().kind = kind;
            current = &blocks.back();
        }
        return current;
    };
    for (const std::string& line : lines) {
        UsageEntry entry;
        const size_t indent = indentOf(line);
        if (splitEntry(line, entry)) {
            const bool fresh = current == nullptr || current->kind != UsageBlock::Kind::Entries;
            std::string heading;
            // A prose line ending in ':' just before the first entry becomes the entries' heading,
            // so "Options:" followed by "  --x  y" gives one entries block headed "Options:".
            if (fresh && current != nullptr && current->kind == UsageBlock::Kind::Prose &&
                !current->text.empty() && current->text.back() == ':') {
                heading = current->text;
                // pop_back leaves current dangling, so it is cleared and begin starts the entries
                // block afresh.
                blocks.pop_back();
                current = nullptr;
            }
            begin(UsageBlock::Kind::Entries)->entries.push_back(entry);
            if (fresh) {
                current->heading = heading;
            }
        } else if (indent > 2 && current != nullptr && current->kind == UsageBlock::Kind::Entries) {
            appendWords(current->entries.back().description, line);
        } else if (indent >= 2) {
            UsageBlock* block = begin(UsageBlock::Kind::Literal);
            // Only the two-space margin is removed, so deeper indentation inside a literal
            // survives.
            block->text += (block->text.empty() ? "" : "\n") + line.substr(2);
        } else {
            appendWords(begin(UsageBlock::Kind::Prose)->text, line);
        }
    }
}

// The blocks of lines from `from` on, each ended by a blank line.
std::vector<UsageBlock> readBlocks(const std::vector<std::string>& lines, size_t from) {
    std::vector<UsageBlock> blocks;
    std::vector<std::string> block;
    // The position at lines.size() acts as one more blank line, so the last block is read with no
    // blank after it, and runs of blank lines make no empty blocks.
    for (size_t at = from; at <= lines.size(); ++at) {
        if (at == lines.size() || lines[at].find_first_not_of(' ') == std::string::npos) {
            if (!block.empty()) {
                readBlock(block, blocks);
            }
            block.clear();
        } else {
            block.push_back(lines[at]);
        }
    }
    return blocks;
}

} // namespace

std::vector<UsageBlock> readUsageBlocks(const std::string& text) {
    return readBlocks(linesOf(text), 0);
}

UsageText readUsageText(const std::string& text) {
    UsageText usage;
    std::vector<std::string> lines = linesOf(text);
    size_t at = 0;
    const std::string prefix = "usage: ";
    // The synopsis stops only at a truly empty line. "usage: tarn-host run [OPTIONS]" becomes
    // "tarn-host run [OPTIONS]", and an indented line after it loses its indent.
    for (; at < lines.size() && !lines[at].empty(); ++at) {
        const std::string& line = lines[at];
        usage.synopsis.push_back(line.rfind(prefix, 0) == 0 ? line.substr(prefix.size())
                                                            : line.substr(indentOf(line)));
    }
    usage.blocks = readBlocks(lines, at);
    return usage;
}

} // namespace tarn_host
