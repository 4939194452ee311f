// tarn-host check: the program run on the shipped module, on a sound test panel and on test
// panels broken on purpose (each must fail the one check meant to catch it, and only that one),
// its options, and the parts it is built from.
#include <gtest/gtest.h>

#include <elf.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "check_elf.h"
#include "check_form.h"
#include "check_host.h"
#include "checks.h"

using nlohmann::json;

namespace {

// Both folders come from build-time macros: MODULES holds the compiled test panels, and OUT
// receives the JSON reports and the hand-made files that these tests write.
const std::string MODULES = CHECK_MODULES;
const std::string OUT = CHECK_OUT;

// Builds the path of a test panel inside MODULES, e.g. module("sound_panel") gives MODULES +
// "/sound_panel.so".
std::string module(const std::string& name) {
    return MODULES + "/" + name + ".so";
}

// Wraps the text in single quotes for the shell. Each embedded quote becomes '\'' (close, escaped
// quote, reopen), so it's turns into 'it'\''s' and reaches the tool as one argument.
std::string shellQuote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

struct ToolRun {
    // Stays -1 when popen fails or the tool dies by a signal, so no expectation of 0, 1 or 2 can
    // pass by accident.
    int status = -1;
    std::string output; // standard output, then standard error
};

// Runs "TARN_HOST check" with every argument quoted. The command ends in 2>&1, so error messages
// land in the same pipe and the usage-error tests can search one string.
ToolRun runCheck(const std::vector<std::string>& args) {
    std::string command = shellQuote(TARN_HOST) + " check";
    for (const std::string& arg : args) {
        command += " " + shellQuote(arg);
    }
    command += " 2>&1";
    ToolRun run;
    FILE* pipe = popen(command.c_str(), "r");
    // ADD_FAILURE is non-fatal: the test goes on with an empty output and status -1, and its own
    // expectations then fail as well.
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run " << command;
        return run;
    }
    char buffer[4096];
    size_t n;
    // Reads until end of file, which comes only once the tool has closed its output, normally when
    // it exits.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        run.output.append(buffer, n);
    }
    // pclose waits for the shell and returns its wait status. Only a normal exit yields an exit
    // code; anything else is kept as -1.
    int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Parsing with exceptions off returns a discarded value for a missing, empty or broken file
// instead of throwing. is_object() is then false, which the callers assert on before indexing.
json readReport(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return json::parse(text.str(), nullptr, false);
}

// The names in allChecks() order, the order the report and --list are expected to follow.
std::vector<std::string> allNames() {
    std::vector<std::string> names;
    for (const tarn_host::CheckDefinition& check : tarn_host::allChecks()) {
        names.push_back(check.name);
    }
    return names;
}

// Matches whole lines only, so looking for "2 passed, 0 failed" does not accept an output line "12
// passed, 0 failed".
bool hasLine(const std::string& output, const std::string& line) {
    std::istringstream in(output);
    std::string each;
    while (std::getline(in, each)) {
        if (each == line) {
            return true;
        }
    }
    return false;
}

// ---- the broken modules: each fails its own check and no other ----------------------------

struct BrokenCase {
    // File stem of the panel under MODULES; it also names the report file and the test.
    const char* module;
    // The one check this panel must fail; every other check must report "passed".
    const char* check;
    // Expected status text of that check in the report, e.g. "failed", "crashed" or "timed out".
    const char* status;
    const char* reason; // a piece of the reason
    // Extra arguments appended to the command line after the fixed ones.
    std::vector<std::string> extra;
    // The piece in a sanitizer build, where the runtime finds the fault first (null: the same).
    const char* sanitizedReason = nullptr;
};

// The hang case puts CHECK_HANG_TIMEOUT both into --timeout and, through literal concatenation,
// into the expected reason, so the two cannot drift apart.
const BrokenCase BROKEN[] = {
    {"broken_never_hands_back",
     "replies.handed-back",
     "failed",
     "was not handed back before the call that asked for it returned",
     {}},
    {"broken_hands_back_twice", "replies.handed-back", "failed", "was handed back twice", {}},
    {"broken_sends_after_detach",
     "detach.last",
     "failed",
     "command \"GU 675\" was sent after \"AS\"",
     {}},
    {"broken_crashes_on_kind",
     "kinds.out-of-range",
     "crashed",
     "SIGSEGV (",
     {},
     "UndefinedBehaviorSanitizer: store to null pointer"},
    {"broken_hangs_on_kind",
     "kinds.out-of-range",
     "timed out",
     "still running after " CHECK_HANG_TIMEOUT " s",
     {"--timeout", CHECK_HANG_TIMEOUT}},
    {"broken_leaks", "memory.flat", "failed", "memory grew over 1000 objects", {}},
    {"broken_extra_export",
     "exports.factory-only",
     "failed",
     "exports 1 symbol besides the factory: test_panel_version",
     {}},
};

// Makes gtest print a case as its module name instead of the raw bytes of the struct.
void PrintTo(const BrokenCase& c, std::ostream* out) {
    *out << c.module;
}

class BrokenModule : public ::testing::TestWithParam<BrokenCase> {};

// The seed is fixed at 1 so that any random check runs the same way each time. The tool must exit
// with 1, and with N checks in all the summary line must read "N-1 passed, 1 failed".
TEST_P(BrokenModule, FailsItsOwnCheckAndOnlyThat) {
    const BrokenCase& c = GetParam();
    std::string report = OUT + "/" + c.module + ".json";
    std::vector<std::string> args = {"--module", module(c.module), "--seed", "1", "--json", report};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    ToolRun run = runCheck(args);
    EXPECT_EQ(run.status, 1) << run.output;
    size_t total = tarn_host::allChecks().size();
    EXPECT_TRUE(hasLine(run.output, std::to_string(total - 1) + " passed, 1 failed")) << run.output;

    json result = readReport(report);
    ASSERT_TRUE(result.is_object()) << "no readable report";
    // Report counts must agree with the printed summary: with 20 checks, passed is 19 and failed
    // is 1.
    EXPECT_EQ(result["passed"], total - 1);
    EXPECT_EQ(result["failed"], 1);
    // Fatal here, so the loop below is known to visit every check, not just the ones that happen
    // to be present.
    ASSERT_EQ(result["checks"].size(), total);
    for (const json& check : result["checks"]) {
        std::string name = check["name"];
        if (name == c.check) {
            EXPECT_EQ(check["status"], c.status) << check.dump();
            EXPECT_EQ(check["passed"], false);
            // In a sanitizer build (CHECK_SANITIZED true) the sanitized piece is used when one is
            // given; otherwise the ordinary reason is used.
            const char* piece =
                CHECK_SANITIZED && c.sanitizedReason != nullptr ? c.sanitizedReason : c.reason;
            EXPECT_NE(check["reason"].get<std::string>().find(piece), std::string::npos)
                << check["reason"];
        } else {
            EXPECT_EQ(check["status"], "passed") << name << ": " << check["reason"];
        }
    }
}

// The module name becomes the test name suffix, which is why the table's stems contain only
// letters and underscores.
INSTANTIATE_TEST_SUITE_P(Matrix, BrokenModule, ::testing::ValuesIn(BROKEN),
                         [](const ::testing::TestParamInfo<BrokenCase>& info) {
                             return std::string(info.param.module);
                         });

// ---- sound modules pass everything ----------------------------------------------------------

struct SoundCase {
    const char* name;
    // A std::string rather than a pointer, because one case takes its path from module(), which
    // builds a new string.
    std::string path;
    // Matched against the reason of replies.handed-back only, since that reason differs between a
    // panel that asks for replies and one that never does.
    const char* repliesReason; // a piece of the reason of replies.handed-back
};

void PrintTo(const SoundCase& c, std::ostream* out) {
    *out << c.name;
}

class SoundModule : public ::testing::TestWithParam<SoundCase> {};

// A sound panel must exit with 0 and pass every check, list them in allChecks() order, echo its
// own path, and report no negative times.
TEST_P(SoundModule, PassesEveryCheck) {
    const SoundCase& c = GetParam();
    std::string report = OUT + "/" + c.name + ".json";
    ToolRun run = runCheck({"--module", c.path, "--json", report});
    EXPECT_EQ(run.status, 0) << run.output;
    size_t total = tarn_host::allChecks().size();
    EXPECT_TRUE(hasLine(run.output, std::to_string(total) + " passed, 0 failed")) << run.output;
    json result = readReport(report);
    ASSERT_TRUE(result.is_object());
    std::vector<std::string> names;
    for (const json& check : result["checks"]) {
        names.push_back(check["name"]);
        EXPECT_EQ(check["status"], "passed") << check.dump();
        // Each check's "seconds" must be present and at least zero; get<double>() throws on a
        // missing or non-numeric field.
        EXPECT_GE(check["seconds"].get<double>(), 0.0);
        if (check["name"] == "replies.handed-back") {
            EXPECT_NE(check["reason"].get<std::string>().find(c.repliesReason), std::string::npos)
                << check["reason"];
        }
    }
    EXPECT_EQ(names, allNames());
    EXPECT_EQ(result["module"], c.path);
    EXPECT_GE(result["seconds"].get<double>(), 0.0);
}

INSTANTIATE_TEST_SUITE_P(
    Modules, SoundModule,
    ::testing::Values(
        // kovalin never asks for a reply: the check passes and says so.
        SoundCase{"kovalin", KOVALIN_MODULE, "sent no \"TG\" or \"XI\" command"},
        // The test panel has the alarm group actions on: replies go both ways.
        SoundCase{"sound_panel", module("sound_panel"), "were each handed back once"}),
    [](const ::testing::TestParamInfo<SoundCase>& info) { return std::string(info.param.name); });

// ---- options ----------------------------------------------------------------------------------

TEST(CheckOptions, ListNamesEveryCheckInOrder) {
    // Each --list line begins with a check name and may go on after a space; substr up to npos
    // keeps a line that has no space whole.
    ToolRun run = runCheck({"--list"});
    EXPECT_EQ(run.status, 0);
    std::istringstream in(run.output);
    std::string line;
    std::vector<std::string> names;
    while (std::getline(in, line)) {
        names.push_back(line.substr(0, line.find(' ')));
    }
    EXPECT_EQ(names, allNames());
}

TEST(CheckOptions, OnlyAndSkipChooseChecks) {
    std::string report = OUT + "/only-skip.json";
    // "factory" matches both factory checks by the first part of their names; the skip takes
    // one back out; a glob adds the storm.
    ToolRun run = runCheck({"--module", KOVALIN_MODULE, "--only", "factory,storm.*", "--skip",
                            "factory.path-copied", "--json", report});
    // Two checks out of the whole set: the exit status is still 0, because every chosen check
    // passed.
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(hasLine(run.output, "2 passed, 0 failed")) << run.output;
    json result = readReport(report);
    // The size is asserted before indexing so that a shorter list fails cleanly instead of reading
    // past the end.
    ASSERT_EQ(result["checks"].size(), 2u);
    EXPECT_EQ(result["checks"][0]["name"], "factory.null-host");
    EXPECT_EQ(result["checks"][1]["name"], "storm.random");
}

// Exit code 2 marks a bad command line, apart from 1 for a run in which checks failed. The message
// may appear anywhere in the merged output.
TEST(CheckOptions, UsageErrorsExitWithTwo) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"--only", "nothing-like-this"}, "no check matches --only 'nothing-like-this'"},
        {{"--only", "storm", "--skip", "storm"}, "leave no check to run"},
        {{"--fast"}, "unknown option '--fast'"},
        {{"--timeout", "0"}, "--timeout takes a number of seconds above 0"},
        {{"--timeout", "soon"}, "--timeout takes a number of seconds above 0"},
        {{"--seed", "-3"}, "--seed takes a number"},
        {{"--seed"}, "--seed needs a value"},
        {{"--json", "/nonexistent-folder/report.json"}, "cannot write the report"},
    };
    for (const Case& c : cases) {
        ToolRun run = runCheck(c.args);
        // Each case has at least one argument, so c.args[0] is safe and identifies the failing
        // case in the message.
        EXPECT_EQ(run.status, 2) << c.args[0] << "\n" << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    }
}

// Two runs with the same seed must print exactly the same output. A run with another seed is only
// checked for naming that seed.
TEST(CheckOptions, TheSeedRepeatsTheRandomChecks) {
    std::vector<std::string> args = {"--module", module("sound_panel"), "--seed", "42",
                                     "--only",   "storm,commands"};
    ToolRun first = runCheck(args);
    ToolRun second = runCheck(args);
    EXPECT_EQ(first.status, 0) << first.output;
    EXPECT_NE(first.output.find("seed 42 (--seed 42 repeats the random checks)"), std::string::npos)
        << first.output;
    // The reasons name the seed and the counts of what the random run sent back, which only
    // the seed decides.
    EXPECT_NE(first.output.find("; seed 42\n"), std::string::npos) << first.output;
    EXPECT_EQ(first.output, second.output);
    ToolRun other =
        runCheck({"--module", module("sound_panel"), "--seed", "43", "--only", "storm"});
    EXPECT_NE(other.output.find("; seed 43\n"), std::string::npos) << other.output;
}

// The three names are prefixes, so each picks up every check whose name begins with it. The run
// must still come to exactly three passed checks.
TEST(CheckOptions, InProcessRunsWithoutChildren) {
    ToolRun run = runCheck(
        {"--module", module("sound_panel"), "--in-process", "--only", "kinds,release,detach"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("in this process, no time limit"), std::string::npos);
    EXPECT_TRUE(hasLine(run.output, "3 passed, 0 failed")) << run.output;
}

// A module that cannot be loaded is not a usage error: every check is run, each one fails, and the
// exit code is 1.
TEST(CheckOptions, AMissingModuleFailsEveryCheckAndTheRunGoesOn) {
    std::string report = OUT + "/missing.json";
    ToolRun run = runCheck({"--module", MODULES + "/absent.so", "--json", report});
    EXPECT_EQ(run.status, 1);
    size_t total = tarn_host::allChecks().size();
    EXPECT_TRUE(hasLine(run.output, "0 passed, " + std::to_string(total) + " failed"))
        << run.output;
    json result = readReport(report);
    for (const json& check : result["checks"]) {
        EXPECT_EQ(check["status"], "failed");
        std::string reason = check["reason"];
        // Either wording is accepted for the missing file, since the report passes on whatever
        // reason the tool gives.
        EXPECT_TRUE(reason.find("no such file") != std::string::npos ||
                    reason.find("cannot open") != std::string::npos)
            << reason;
    }
}

// ---- the parts --------------------------------------------------------------------------------

TEST(CommandForm, JudgesEachText) {
    struct Case {
        const char* text;
        // An empty piece means the text must come back with no problem at all and with knownWord
        // equal to known.
        const char* problem; // a piece of the problem; empty: well-formed
        // Checked for every well-formed text. For a faulty text it is checked only when true, so a
        // false value there asserts nothing.
        bool known;
    };
    const Case cases[] = {
        {"AS", "", true},
        {"GU 675", "", true},
        {"ET -1", "", true},
        {"GR 675 1 148 'ADD'", "", true},
        {"TP 'text=it's' '1' 'Out_01'", "", true},
        {"PS '1' 'panels/kovalin.tarn_ui' 'x'", "", true},
        {"TP 'text= two  spaces ' '1' 'Out_01'", "", true},
        {"ZZ 'any text' 12 x", "", false},
        {"", "empty command text", false},
        {"as", "not two upper-case letters", false},
        {"A", "not two upper-case letters", false},
        {"ASX", "longer than two letters", false},
        {"AS\n", "longer than two letters", false},
        {"GU  675", "more than one space before argument 1", false},
        {"GU 675 ", "a space at the end", false},
        {"TP 'text=1' '1' 'Out_01", "quoted text of argument 3 is not closed", false},
        {"XI '1' 'alm_'x", "quoted text of argument 2 is not closed", false},
        {"ZZ a'b", "has a quote but is no quoted text", false},
        {"GU 67\x01", "control or non-ASCII byte", false},
        {"GU 0675", "is not a decimal 32-bit number", true},
        {"GS 675 1 300 1", "outside 0 to 255", true},
        {"TG '1' 'alm_1'", "TG takes 3 quoted arguments", true},
        {"TP 'text' '1' 'Out_01'", "no '='", true},
    };
    for (const Case& c : cases) {
        tarn_host::CommandForm form = tarn_host::judgeCommandForm(c.text);
        // Testing the first byte tells apart the empty problem pieces of the well-formed texts.
        if (c.problem[0] == '\0') {
            EXPECT_EQ(form.problem, "") << c.text;
            EXPECT_EQ(form.knownWord, c.known) << c.text;
        } else {
            EXPECT_NE(form.problem.find(c.problem), std::string::npos)
                << c.text << ": " << form.problem;
            if (c.known) {
                EXPECT_TRUE(form.knownWord) << c.text;
            }
        }
    }
}

// Joins each symbol into "name:type", e.g. "load_tarn_client_script:function", so one comparison
// covers both parts.
std::vector<std::string> exportedNames(const tarn_host::ElfExports& exports) {
    std::vector<std::string> names;
    for (const tarn_host::ElfSymbol& symbol : exports.symbols) {
        names.push_back(symbol.name + ":" + symbol.type);
    }
    return names;
}

TEST(ElfExports, ReadsTheDynamicSymbols) {
    using Names = std::vector<std::string>;
    tarn_host::ElfExports kovalin = tarn_host::readElfExports(KOVALIN_MODULE);
    EXPECT_EQ(kovalin.error, "");
    EXPECT_EQ(exportedNames(kovalin), Names{"load_tarn_client_script:function"});
    tarn_host::ElfExports extra = tarn_host::readElfExports(module("broken_extra_export"));
    EXPECT_EQ(extra.error, "");
    // Compared as sets, because the order in which the two symbols are read is not fixed by this
    // test.
    std::vector<std::string> names = exportedNames(extra);
    EXPECT_EQ(
        std::set<std::string>(names.begin(), names.end()),
        (std::set<std::string>{"load_tarn_client_script:function", "test_panel_version:function"}));
}

TEST(ElfExports, SectionHeadersAreNotNeeded) {
    // The loader reads the program headers only: a file whose section headers are gone (or
    // say something else) exports what it exports.
    std::ifstream whole(KOVALIN_MODULE, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(whole)), std::istreambuf_iterator<char>());
    // 0x40 is the size of a 64-bit ELF header, so the fields overwritten below lie inside the
    // bytes that were read.
    ASSERT_GT(bytes.size(), 0x40u);
    // The EI_CLASS byte decides between the 32-bit and 64-bit header layouts, which put these
    // fields at different offsets.
    const bool wide = bytes[EI_CLASS] == ELFCLASS64;
    std::memset(&bytes[wide ? 0x28 : 0x20], 0, wide ? 8 : 4); // e_shoff
    std::memset(&bytes[wide ? 0x3C : 0x30], 0, 4);            // e_shnum and e_shstrndx
    const std::string path = OUT + "/no-sections.so";
    // The temporary stream is flushed and closed at the end of this statement, before
    // readElfExports opens the file.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    tarn_host::ElfExports exports = tarn_host::readElfExports(path);
    EXPECT_EQ(exports.error, "");
    EXPECT_EQ(exportedNames(exports), std::vector<std::string>{"load_tarn_client_script:function"});
}

TEST(ElfExports, ADamagedOrForeignFileIsAnError) {
    std::ifstream whole(KOVALIN_MODULE, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(whole)), std::istreambuf_iterator<char>());
    // The cut-tables case keeps the first 4096 bytes, so the file must be longer than that for the
    // cut to remove anything.
    ASSERT_GT(bytes.size(), 4096u);
    struct Case {
        const char* name;
        std::string contents; // empty: no file at all
        const char* error;
    };
    std::string noSegments = bytes;
    const bool wide = bytes[EI_CLASS] == ELFCLASS64;
    // With e_phoff zeroed, the header no longer points at any program headers.
    std::memset(&noSegments[wide ? 0x20 : 0x1C], 0, wide ? 8 : 4); // e_phoff
    const Case cases[] = {
        {"cut-header.so", bytes.substr(0, 20), "cut short"},
        {"cut-tables.so", bytes.substr(0, 4096), "outside the file"},
        {"no-segments.so", noSegments, "no program headers"},
        {"text.so", "not a module at all\n", "not an ELF file"},
        {"absent.so", "", "cannot open"},
    };
    for (const Case& c : cases) {
        std::string path = OUT + "/" + c.name;
        // Removing first makes "absent.so" truly absent and keeps stale files from earlier runs
        // out of the other cases; an empty contents string writes nothing.
        std::remove(path.c_str());
        if (!c.contents.empty()) {
            std::ofstream(path, std::ios::binary) << c.contents;
        }
        tarn_host::ElfExports exports = tarn_host::readElfExports(path);
        EXPECT_NE(exports.error.find(c.error), std::string::npos)
            << c.name << ": " << exports.error;
        // On every error the symbol list must be empty, not partly filled.
        EXPECT_TRUE(exports.symbols.empty()) << c.name;
    }
}

TEST(SafeTextLength, ReadsOnlyReadableMemory) {
    // Per the comment below, a guard page follows the 16 usable bytes, so reading past them would
    // fault unless safeTextLength stops first.
    tarn_host::GuardedBlock block(16);
    ASSERT_TRUE(block.ok());
    char* text = reinterpret_cast<char*>(block.data());
    std::memset(text, 'x', 16); // no NUL before the guard page
    EXPECT_EQ(tarn_host::safeTextLength(text, 1 << 20), std::nullopt);
    text[5] = '\0';
    EXPECT_EQ(tarn_host::safeTextLength(text, 1 << 20), std::optional<size_t>(5));
    // The NUL sits at index 5, so the length is 5, which exceeds the limit of 4; that yields
    // nullopt rather than a cut-off length.
    EXPECT_EQ(tarn_host::safeTextLength(text, 4), std::nullopt); // longer than the limit
    EXPECT_EQ(tarn_host::safeTextLength(nullptr, 10), std::nullopt);
    EXPECT_EQ(tarn_host::safeTextLength(tarn_host::unreadablePointer(), 10), std::nullopt);
    // Once the block is made unreadable, the NUL written above no longer counts: nothing there can
    // be read.
    block.noAccess();
    EXPECT_EQ(tarn_host::safeTextLength(text, 1 << 20), std::nullopt);
    // A text that runs over many pages is read whole.
    std::string long_text(3 * 4096 + 17, 'y');
    EXPECT_EQ(tarn_host::safeTextLength(long_text.c_str(), 1 << 20),
              std::optional<size_t>(long_text.size()));
}

// The check host's own judgement of what a script sends it.
TEST(CheckHost, NotesBreachesOfTheReplyRuleAndOfTheDetach) {
    // The Calling phase records reply breaches in order. Releasing the TG reply once is fine and
    // releasing it again is noted. Releasing the PS result and releasing a pointer the host never
    // gave out are each noted. Kind 9 lands in formProblems instead. The second TG reply, never
    // released, is noted only by end().
    tarn_host::CheckHost host;
    host.begin(tarn_host::CheckHost::Phase::Calling);
    char tg[] = "TG '1' 'alm_1' 'value'";
    // The command text is handed over as a writable char array, as a script would pass it.
    char* reply = host.deliver(tg, KIND_COMMAND);
    ASSERT_NE(reply, nullptr);
    EXPECT_STREQ(reply, "value=1");
    char ps[] = "PS '1' 'x.tarn_ui'";
    char* token = host.deliver(ps, KIND_COMMAND);
    EXPECT_NE(token, nullptr);
    host.deliver(reply, KIND_RELEASE);
    EXPECT_TRUE(host.replyProblems().empty());
    host.deliver(reply, KIND_RELEASE);
    host.deliver(token, KIND_RELEASE);
    char foreign[] = "mine";
    host.deliver(foreign, KIND_RELEASE);
    host.deliver(foreign, 9);
    char* kept = host.deliver(tg, KIND_COMMAND);
    EXPECT_NE(kept, nullptr);
    host.end();
    const std::vector<std::string>& problems = host.replyProblems();
    // Exactly four: the first release of the reply adds none, and kind 9 is kept out of this list.
    ASSERT_EQ(problems.size(), 4u);
    EXPECT_NE(problems[0].find("handed back twice"), std::string::npos) << problems[0];
    EXPECT_NE(problems[1].find("result of \"PS\""), std::string::npos) << problems[1];
    EXPECT_NE(problems[2].find("never gave out"), std::string::npos) << problems[2];
    EXPECT_NE(problems[3].find("not handed back before the call"), std::string::npos)
        << problems[3];
    ASSERT_EQ(host.formProblems().size(), 1u);
    EXPECT_NE(host.formProblems()[0].find("kind 9"), std::string::npos);

    // In the Destroying phase, "AS" sent inside the deletion sets detachedInDeletion. "GU 675"
    // after it is one detach problem, and the same command after end() is a second one that also
    // counts one crossing after deletion.
    host.begin(tarn_host::CheckHost::Phase::Destroying);
    char as[] = "AS";
    char gu[] = "GU 675";
    host.deliver(as, KIND_COMMAND);
    host.deliver(gu, KIND_COMMAND);
    host.end();
    host.deliver(gu, KIND_COMMAND);
    EXPECT_TRUE(host.detachedInDeletion());
    ASSERT_EQ(host.detachProblems().size(), 2u);
    EXPECT_NE(host.detachProblems()[0].find("\"GU 675\" was sent after \"AS\""), std::string::npos)
        << host.detachProblems()[0];
    EXPECT_NE(host.detachProblems()[1].find("after the deletion had returned"), std::string::npos)
        << host.detachProblems()[1];
    EXPECT_EQ(host.crossingsAfterDeletion(), 1u);
}

} // namespace
