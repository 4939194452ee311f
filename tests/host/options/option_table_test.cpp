// A command's table of options: the parse (flags, aliases, values, words, every usage error in
// the one wording), the description it gives --help and the manual, and the module a command
// line names as the table reads it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options/option_table.h"

using namespace tarn_host;

namespace {

// Holds what one parse sets; resourcesGiven is kept apart so that an empty --resources can be told
// from a missing one.
struct Options {
    bool quiet = false;
    bool watch = true;
    std::string module;
    std::string resources;
    bool resourcesGiven = false;
    int count = 0;
    std::vector<std::string> words;
};

// Builds the table on the fields of options, which must outlive it because each entry writes
// straight into them; words decides whether bare arguments are taken.
OptionTable tableOf(Options& options, bool words) {
    OptionTable table;
    table.flag("--quiet", options.quiet, "say little").alias("-q");
    // The last argument is the value stored when the flag is given, so watch starts true and
    // --no-watch makes it false.
    table.flag("--no-watch", options.watch, "do not watch", false);
    table.text("--module", "PATH", Completion::ModuleFile, options.module, "the module");
    // emptyAllowed lets "--resources ''" pass, where "--module ''" is refused, and given marks
    // resourcesGiven whenever the option appears.
    table.text("--resources", "DIR", Completion::Folder, options.resources, "the folder")
        .emptyAllowed()
        .given(options.resourcesGiven);
    // A value with a callback: returning false fails the parse with the callback's own error, so
    // "--count x" gives "--count takes a number, not 'x'".
    table.value("--count", "N", Completion::Number, "how many",
                [&options](const std::string& value, std::string& error) {
                    if (value.find_first_not_of("0123456789") != std::string::npos) {
                        error = "--count takes a number, not '" + value + "'";
                        return false;
                    }
                    options.count = std::stoi(value);
                    return true;
                });
    // Without words, a bare argument such as "a" is refused as "unexpected argument 'a'".
    if (words) {
        table.words(options.words);
    }
    return table;
}

// What parsing args set, or "error: " and the error.
std::string parsed(const std::vector<std::string>& args, bool words = false) {
    // A fresh Options for each call keeps one case from leaking into the next.
    Options options;
    std::string error;
    if (!tableOf(options, words).parse(args, error)) {
        return "error: " + error;
    }
    // The text always reads in one order: flags, module, resources, count, then each word in
    // brackets, so {"-q", "--no-watch"} gives "quiet no-watch module= resources=(none) count=0".
    std::string set =
        std::string(options.quiet ? "quiet " : "") + (options.watch ? "" : "no-watch ");
    set += "module=" + options.module +
           (options.resourcesGiven ? " resources=" + options.resources : " resources=(none)") +
           " count=" + std::to_string(options.count);
    for (const std::string& word : options.words) {
        set += " [" + word + "]";
    }
    return set;
}

// What an empty command line gives; the flag cases put their words in front of it.
const std::string NOTHING = "module= resources=(none) count=0";

} // namespace

TEST(OptionTable, ParsesFlagsAliasesAndValues) {
    // A later value replaces an earlier one, and a value after '=' is taken as written, even
    // "--quiet".
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, NOTHING},
        {{"--quiet"}, "quiet " + NOTHING},
        {{"-q", "--no-watch"}, "quiet no-watch " + NOTHING},
        {{"--module", "a.so", "--count", "3"}, "module=a.so resources=(none) count=3"},
        {{"--module", "a.so", "--module=b.so"}, "module=b.so resources=(none) count=0"},
        {{"--resources", ""}, "module= resources= count=0"},
        {{"--resources="}, "module= resources= count=0"},
        {{"--module=--quiet"}, "module=--quiet resources=(none) count=0"},
    };
    for (const auto& [args, set] : cases) {
        EXPECT_EQ(parsed(args), set) << (args.empty() ? "(none)" : args[0]);
    }
}

// Every command words these the same way; the first wrong argument is the one named.
TEST(OptionTable, RefusesWithOneLineInTheOneWording) {
    // An unknown option is named without its "=value", and a control byte in it is shown escaped,
    // as "\x01" becomes "\\x01".
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--fast"}, "unknown option '--fast'"},
        {{"--fast=1"}, "unknown option '--fast'"},
        {{"-x"}, "unknown option '-x'"},
        {{"-x1"}, "unknown option '-x1'"},
        {{"foo"}, "unexpected argument 'foo'"},
        {{"-"}, "unexpected argument '-'"},
        {{"--module"}, "--module needs a value"},
        {{"--module", "--quiet"}, "--module needs a value ('--quiet' is an option)"},
        {{"--module", ""}, "--module needs a value, not an empty one"},
        {{"--quiet=1"}, "--quiet takes no value ('--quiet=1')"},
        {{"--count", "x"}, "--count takes a number, not 'x'"},
        {{"--fast", "--module"}, "unknown option '--fast'"},
        {{"--quiet", "--count", "1", "--a\x01"}, "unknown option '--a\\x01'"},
    };
    for (const auto& [args, error] : cases) {
        EXPECT_EQ(parsed(args), "error: " + error) << args[0];
    }
}

// With words taken, "-" and "-3" are words rather than options, while "--fast" is still refused.
TEST(OptionTable, TakesWordsOnlyWhereTheCommandDoes) {
    EXPECT_EQ(parsed({"a", "-q", "-", "-3"}, true), "quiet " + NOTHING + " [a] [-] [-3]");
    EXPECT_EQ(parsed({"a", "--fast"}, true), "error: unknown option '--fast'");
    EXPECT_EQ(parsed({"a"}, false), "error: unexpected argument 'a'");
}

TEST(OptionTable, DescribesItsOptionsAsDeclared) {
    Options options;
    const std::vector<OptionInfo> info = tableOf(options, false).options();
    // Five entries, one per declared option; the alias "-q" is folded into the first entry, not
    // counted on its own.
    ASSERT_EQ(info.size(), 5u);
    EXPECT_EQ(info[0].name, "--quiet");
    EXPECT_EQ(info[0].alias, "-q");
    EXPECT_EQ(info[0].value, "");
    EXPECT_EQ(info[0].completion, Completion::None);
    EXPECT_EQ(info[2].value, "PATH");
    EXPECT_EQ(info[2].completion, Completion::ModuleFile);
    EXPECT_EQ(info[2].help, "the module");
    EXPECT_FALSE(info[2].emptyAllowed);
    EXPECT_TRUE(info[3].emptyAllowed);
    EXPECT_EQ(info[4].completion, Completion::Number);
}

// How tarn-host finds the module a command line names before the command runs: the table's
// reading, so that a value is never taken for an option, nor an option for a value.
TEST(OptionTable, TheModuleIsTheValueOfTheLastModuleOption) {
    Options options;
    const std::vector<OptionInfo> info = tableOf(options, false).options();
    using Args = std::vector<std::string>;
    // lastValueOf does not run the --count callback, so "--count x" still gives a.dll, but any
    // line the table itself refuses gives no module, even after a --module value.
    const std::pair<Args, std::optional<std::string>> cases[] = {
        {{"--module", "a.dll"}, "a.dll"},
        {{"-q", "--module", "a.dll", "--count", "x"}, "a.dll"}, // the count is the command's
        {{"--module", "a.dll", "--module", "b.so"}, "b.so"},
        {{"--module=a.dll", "--quiet"}, "a.dll"},
        {{"--module", "a.dll", "--module=b.dll"}, "b.dll"},
        {{"--module=a.dll", "--module", "b.so"}, "b.so"},
        {{"word", "--module", "a.dll"}, "a.dll"},
        {{"--resources", "", "--module", "a.dll"}, "a.dll"},
        {{"--quiet"}, std::nullopt},
        {{}, std::nullopt},
        // A command line the command refuses names no module: the command says why.
        {{"--resources", "--module", "a.dll"}, std::nullopt},
        {{"--module", "a.dll", "--fast"}, std::nullopt},
        {{"--module"}, std::nullopt},
        {{"--module", "a.dll", "--quiet=1"}, std::nullopt},
    };
    for (const auto& [args, module] : cases) {
        EXPECT_EQ(lastValueOf(info, args, "--module"), module)
            << (args.empty() ? "(none)" : args[0] + " ...");
    }
}
