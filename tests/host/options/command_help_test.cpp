// A command's help: the options' lines made from the table (the column, the wrap, the breaks a
// help asks for), the parts of --help in order, and the help of a sub-command.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options/command_help.h"

using namespace tarn_host;

namespace {

OptionInfo option(const std::string& name, const std::string& alias, const std::string& value,
                  const std::string& help) {
    OptionInfo info;
    info.name = name;
    info.alias = alias;
    info.value = value;
    info.help = help;
    return info;
}

} // namespace

TEST(CommandHelp, NamesAnOptionWithItsAliasAndValue) {
    EXPECT_EQ(optionTerm(option("--module", "", "PATH", "")), "--module PATH");
    EXPECT_EQ(optionTerm(option("--quiet", "-q", "", "")), "--quiet, -q");
    EXPECT_EQ(optionTerm(option("--out", "-o", "FILE", "")), "--out, -o FILE");
    EXPECT_EQ(optionTerm(option("--list", "", "", "")), "--list");
}

TEST(CommandHelp, ListsTheOptionsInAColumnWrappedTo88) {
    const std::string long_help =
        "the module to load (default: kovalin.so next to tarn-host, and kovalin.dll in its "
        "Windows build, tarn-host.exe)";
    EXPECT_EQ(optionLines({option("--module", "", "PATH", long_help),
                           option("--quiet", "-q", "", "say little")}),
              "  --module PATH     the module to load (default: kovalin.so next to tarn-host, and\n"
              "                    kovalin.dll in its Windows build, tarn-host.exe)\n"
              "  --quiet, -q       say little\n");
    // A term too long for the column moves the column, two spaces after it; a '\n' breaks a
    // line where the wrap would not; an option without help leaves no spaces behind.
    EXPECT_EQ(optionLines({option("--timeout", "", "SECONDS", "the limit\nin seconds"),
                           option("--in-process", "", "", "")}),
              "  --timeout SECONDS  the limit\n"
              "                     in seconds\n"
              "  --in-process\n");
    // A word longer than the line is a line of its own.
    const std::string word(80, 'x');
    EXPECT_EQ(optionLines({option("--x", "", "", "a " + word)}),
              "  --x               a\n                    " + word + "\n");
}

TEST(CommandHelp, PrintsItsPartsWithABlankLineBetween) {
    CommandHelp help;
    help.before = "usage: tarn-host demo [--quiet]\n\nDoes a thing.\n";
    EXPECT_EQ(helpText(help), help.before);
    help.options = {option("--quiet", "-q", "", "say little")};
    help.after = "Exit status:\n  0  all well\n";
    EXPECT_EQ(helpText(help), "usage: tarn-host demo [--quiet]\n\nDoes a thing.\n\n"
                              "  --quiet, -q       say little\n\n"
                              "Exit status:\n  0  all well\n");
    help.subcommands.push_back({"wrap", "wrap a module", CommandHelp{"usage: wrap\n", {}, "", {}}});
    EXPECT_EQ(helpText(help), "usage: tarn-host demo [--quiet]\n\nDoes a thing.\n\n"
                              "  --quiet, -q       say little\n\n"
                              "Commands:\n"
                              "  wrap              wrap a module\n\n"
                              "Exit status:\n  0  all well\n");
}

TEST(CommandHelp, ASubcommandsHelpIsFoundByItsName) {
    CommandHelp show{"usage: tarn-host capture show\n", {}, "", {}};
    CommandHelp wrap{"usage: tarn-host capture wrap\n", {}, "", {}};
    CommandHelp capture{"usage: tarn-host capture\n", {}, "", {}};
    capture.subcommands = {{"wrap", "", wrap}, {"show", "", show}};
    EXPECT_EQ(helpFor(capture, {"show", "--help"}).before, show.before);
    EXPECT_EQ(helpFor(capture, {"wrap"}).before, wrap.before);
    EXPECT_EQ(helpFor(capture, {"--help", "wrap"}).before, capture.before);
    EXPECT_EQ(helpFor(capture, {}).before, capture.before);
}
