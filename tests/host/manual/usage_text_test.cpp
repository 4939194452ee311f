// Usage texts read as tables: synopsis, prose, entries under a heading, literal lines.
#include <gtest/gtest.h>

#include <string>

#include "manual/usage_text.h"

namespace tarn_host {
namespace {

// The synopsis goes on over an indented line, and blank lines separate the blocks. An option's
// description goes on over a further-indented line.
const char* const TEXT = "usage: tarn-host demo [--module PATH] [--quiet]\n"
                         "                      [--only PATTERN]\n\n"
                         "Does a thing to a module,\n"
                         "over two lines.\n\n"
                         "  --module PATH     the module (default: a\n"
                         "                    long one)\n"
                         "  --quiet, -q       say little\n"
                         "  --only PATTERN    only these\n\n"
                         "  cmake -B build && ctest\n\n"
                         "Exit status:\n"
                         "  0  all well\n"
                         "  2  a usage error\n";

TEST(UsageText, ReadsTheBlocks) {
    const UsageText usage = readUsageText(TEXT);
    // "usage: " is dropped and the continuation line's leading spaces are trimmed.
    ASSERT_EQ(usage.synopsis.size(), 2u);
    EXPECT_EQ(usage.synopsis[0], "tarn-host demo [--module PATH] [--quiet]");
    EXPECT_EQ(usage.synopsis[1], "[--only PATTERN]");
    ASSERT_EQ(usage.blocks.size(), 4u);
    EXPECT_EQ(usage.blocks[0].kind, UsageBlock::Kind::Prose);
    // Lines of prose are joined with a single space.
    EXPECT_EQ(usage.blocks[0].text, "Does a thing to a module, over two lines.");
    ASSERT_EQ(usage.blocks[1].kind, UsageBlock::Kind::Entries);
    ASSERT_EQ(usage.blocks[1].entries.size(), 3u);
    EXPECT_EQ(usage.blocks[1].entries[0].term, "--module PATH");
    EXPECT_EQ(usage.blocks[1].entries[0].description, "the module (default: a long one)");
    // The indented command is expected back as one Literal block, without its indentation.
    EXPECT_EQ(usage.blocks[2].kind, UsageBlock::Kind::Literal);
    EXPECT_EQ(usage.blocks[2].text, "cmake -B build && ctest");
    ASSERT_EQ(usage.blocks[3].kind, UsageBlock::Kind::Entries);
    // The heading line is kept with its colon; the option entries before it have no heading
    // checked.
    EXPECT_EQ(usage.blocks[3].heading, "Exit status:");
    ASSERT_EQ(usage.blocks[3].entries.size(), 2u);
    EXPECT_EQ(usage.blocks[3].entries[1].term, "2");
    EXPECT_EQ(usage.blocks[3].entries[1].description, "a usage error");
}

// readUsageBlocks starts at the first block, with no synopsis. Here entries follow their heading
// on the very next line.
TEST(UsageText, ReadsBlocksWithoutASynopsis) {
    const std::vector<UsageBlock> blocks =
        readUsageBlocks("Scenario steps:\n  press ID   a press\n\nThe guide is here.\n");
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].kind, UsageBlock::Kind::Entries);
    EXPECT_EQ(blocks[0].heading, "Scenario steps:");
    EXPECT_EQ(blocks[0].entries[0].term, "press ID");
    EXPECT_EQ(blocks[1].kind, UsageBlock::Kind::Prose);
    EXPECT_EQ(blocks[1].text, "The guide is here.");
}

} // namespace
} // namespace tarn_host
