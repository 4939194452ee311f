// Fuzz target: the table of options every subcommand of tarn-host parses its arguments with
// (options/option_table.h), over the option reader. An input is the arguments, separated by NUL
// bytes, read by a table of flags (one with an alias), values (one that may be empty, one whose
// reader refuses what is no number), and words when the input's first byte is odd. Never more
// options taken than arguments; a value from the next argument is never an option ("--record
// --quiet" is a missing value); an error is one line, shown escaped; the module that tarn-host
// reads before a command runs (lastValueOf) is the one the command's parse takes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "options/option_reader.h"
#include "options/option_table.h"
#include "tool_text_checks.h"

namespace {

struct Taken {
    std::string option;
    std::string value;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::keepReportChannel();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const bool takesWords = (data[0] & 1) != 0;
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::vector<std::string> args = fuzz::nulFields(input);

    std::vector<Taken> taken;
    std::optional<std::string> module;
    std::vector<std::string> words;
    bool quiet = false;
    bool watch = true;
    auto into = [&taken](const char* option) {
        return [&taken, option](const std::string& value, std::string&) {
            taken.push_back({option, value});
            return true;
        };
    };
    tarn_host::OptionTable table;
    table.flag("--quiet", quiet, "").alias("-q");
    table.flag("--no-watch", watch, "", false);
    table.value("--module", "PATH", tarn_host::Completion::ModuleFile, "",
                [&taken, &module](const std::string& value, std::string&) {
                    taken.push_back({"--module", value});
                    module = value;
                    return true;
                });
    table.value("--record", "FILE", tarn_host::Completion::File, "", into("--record"));
    table.value("--resources", "DIR", tarn_host::Completion::Folder, "", into("--resources"))
        .emptyAllowed();
    table.value("--count", "N", tarn_host::Completion::Number, "",
                [&taken](const std::string& value, std::string& error) {
                    if (value.find_first_not_of("0123456789") != std::string::npos) {
                        error = "--count takes a number";
                        return false;
                    }
                    taken.push_back({"--count", value});
                    return true;
                });
    if (takesWords) {
        table.words(words);
    }

    std::string error;
    const bool parsed = table.parse(args, error);
    FUZZ_CHECK(parsed == error.empty(), "a parse that failed without a reason, or the reverse");
    FUZZ_CHECK_SHOWN(error, false);
    FUZZ_CHECK(taken.size() + words.size() <= args.size(), "more taken than arguments");
    FUZZ_CHECK(takesWords || words.empty(), "words taken by a command that takes none");
    for (const Taken& value : taken) {
        FUZZ_CHECK(!value.value.empty() || value.option == "--resources",
                   "an empty value for " + value.option);
        // A value taken from the next argument never looks like an option; one given with '='
        // is taken as written.
        bool written = false;
        for (const std::string& arg : args) {
            written = written || arg == value.option + "=" + value.value;
        }
        FUZZ_CHECK(written || !tarn_host::looksLikeOption(value.value),
                   "the option " + fuzz::shown(value.value) + " taken for a value");
    }
    if (parsed) {
        FUZZ_CHECK(tarn_host::lastValueOf(table.options(), args, "--module") == module,
                   "tarn-host and the command read different modules");
    }
    return 0;
}
