// The man page and the bash completion made from the commands' helps: each option where its
// table puts it, and a command with sub-commands ("capture wrap") followed down in both. The
// completion is loaded in bash and asked, as a shell would.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "manual/manual.h"

namespace tarn_host {
namespace {

// Fills an OptionInfo field by field. As --quiet shows, an empty value means the option takes no
// argument and an empty alias means it has no short form.
OptionInfo option(const std::string& name, const std::string& alias, const std::string& value,
                  Completion completion, const std::string& help) {
    OptionInfo info;
    info.name = name;
    info.alias = alias;
    info.value = value;
    info.completion = completion;
    info.help = help;
    return info;
}

ManualInput input() {
    // The fields are the usage text, the option table, the text after the options (here an
    // exit-status table) and the sub-commands. The help "say\nlittle" is expected on the man page
    // as "say little".
    CommandHelp run{"usage: tarn-host run [--module PATH] [--quiet]\n\nPlays a scenario.\n",
                    {option("--module", "", "PATH", Completion::ModuleFile, "the module"),
                     option("--quiet", "-q", "", Completion::None, "say\nlittle")},
                    "Exit status:\n  0  all well\n",
                    {}};
    CommandHelp wrap{"usage: tarn-host capture wrap [--out FILE]\n\nWraps a module.\n",
                     {option("--out", "", "FILE", Completion::File, "where it goes")},
                     "",
                     {}};
    CommandHelp show{"usage: tarn-host capture show [--only PATTERN] [--port N]\n",
                     {option("--only", "", "PATTERN", Completion::CheckName, "these"),
                      option("--port", "", "N", Completion::Number, "the port")},
                     "",
                     {}};
    // capture has no options of its own, only the two sub-commands that the completion must follow
    // down.
    CommandHelp capture{"usage: tarn-host capture COMMAND\n\nCaptures.\n", {}, "", {}};
    capture.subcommands = {{"wrap", "wrap a module", wrap}, {"show", "show a capture", show}};
    ManualInput manual;
    manual.version = "1.2.3";
    manual.commands = {{"run", "play a scenario", run}, {"capture", "capture traffic", capture}};
    // These check names are what a CheckName option completes: "st" is expected to offer only
    // storm.random.
    manual.checks = {{"storm.random", "a storm"}, {"factory.null-host", "no host"}};
    return manual;
}

// Returns where part starts in text. If part is absent it records a failure showing the whole text
// and returns npos. The positions feed the ordering checks below.
size_t at(const std::string& text, const std::string& part) {
    const size_t found = text.find(part);
    EXPECT_NE(found, std::string::npos) << "no " << part << " in\n" << text;
    return found;
}

TEST(ManPage, ListsEachCommandsOptionsBetweenItsDescriptionAndWhatFollows) {
    const std::string page = manPage(input());
    const size_t description = at(page, ".PP\nPlays a scenario.\n");
    // Option names appear in roff as bold .TP items, with each hyphen escaped as "\-".
    const size_t module = at(page, ".TP\n.B \\-\\-module PATH\nthe module\n");
    const size_t quiet = at(page, ".TP\n.B \\-\\-quiet, \\-q\nsay little\n");
    // The trailing text is laid out like the options: its heading as a paragraph, then each code
    // and its meaning as a .TP item.
    const size_t after = at(page, ".PP\nExit status:\n.TP\n.B 0\nall well\n");
    EXPECT_LT(description, module);
    EXPECT_LT(module, quiet);
    EXPECT_LT(quiet, after);
    // The sub-commands: listed in their command's section, each with a section and a synopsis.
    const size_t listed = at(page, ".PP\nCommands:\n.TP\n.B wrap\nwrap a module\n");
    const size_t section = at(page, ".SS \"tarn-host capture wrap\"\n");
    EXPECT_LT(listed, section);
    at(page, ".TP\n.B \\-\\-out FILE\nwhere it goes\n");
    at(page, ".SS \"tarn-host capture show\"\n");
    // The synopsis has the command's words in bold and its options in roman, with "usage: "
    // dropped.
    at(page, "\\fBtarn\\-host capture wrap\\fR [\\-\\-out FILE]\n");
}

// What bash completes for words, the last one being completed.
std::set<std::string> completed(const std::string& script, const std::vector<std::string>& words) {
    // Builds a bash script that sources the completion, sets COMP_WORDS and COMP_CWORD, calls
    // _tarn_host and prints COMPREPLY one entry per line.
    std::string program = "source '" + script + "'\nCOMP_WORDS=(";
    for (const std::string& word : words) {
        program += " '" + word + "'";
    }
    // COMP_CWORD is the index of the last word: {"tarn-host", ""} gives 1.
    program += ")\nCOMP_CWORD=" + std::to_string(words.size() - 1) +
               "\n_tarn_host\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
    const std::string file = std::string(TEST_OUT) + "/manual-completion-case.sh";
    std::ofstream(file) << program;
    // --norc and --noprofile keep the user's bash setup out of the answer.
    FILE* bash = popen(("bash --norc --noprofile '" + file + "'").c_str(), "r");
    std::set<std::string> offered;
    char line[4096];
    while (bash != nullptr && std::fgets(line, sizeof line, bash) != nullptr) {
        std::string word(line);
        word.erase(word.find_last_not_of('\n') + 1);
        // An empty COMPREPLY makes printf print a single blank line. Skipping empty lines turns
        // that into the empty set the "--port" case expects.
        if (!word.empty()) {
            offered.insert(word);
        }
    }
    // Fails the test if bash did not start or did not exit with status 0.
    EXPECT_TRUE(bash != nullptr && pclose(bash) == 0);
    return offered;
}

TEST(BashCompletion, OffersWhatTheTablesSayAndFollowsSubcommandsDown) {
    const std::string script = std::string(TEST_OUT) + "/manual-completion.bash";
    std::ofstream(script) << bashCompletion(input());
    const std::string folder = std::string(TEST_OUT) + "/manual-completion";
    // The folder is made anew so it holds only a.so and b.txt. A ModuleFile option is expected to
    // offer only a.so, while a File option offers both.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/a.so").close();
    std::ofstream(folder + "/b.txt").close();
    using Set = std::set<std::string>;
    // --version is offered only at the top level, while --help is offered at every level. A Number
    // option offers nothing.
    const std::pair<std::vector<std::string>, Set> cases[] = {
        {{"tarn-host", ""}, {"run", "capture", "--help", "--version"}},
        {{"tarn-host", "run", "-"}, {"--help", "--module", "--quiet", "-q"}},
        {{"tarn-host", "run", "--module", folder + "/"}, {folder + "/a.so"}},
        {{"tarn-host", "capture", ""}, {"wrap", "show", "--help"}},
        {{"tarn-host", "capture", "wrap", "-"}, {"--help", "--out"}},
        {{"tarn-host", "capture", "wrap", "--out", folder + "/"},
         {folder + "/a.so", folder + "/b.txt"}},
        {{"tarn-host", "capture", "show", "--only", "st"}, {"storm.random"}},
        {{"tarn-host", "capture", "show", "--port", ""}, {}},
    };
    for (const auto& [words, offered] : cases) {
        // On a mismatch, the command and the word being completed are printed.
        EXPECT_EQ(completed(script, words), offered) << words[1] << " ... " << words.back();
    }
}

} // namespace
} // namespace tarn_host
