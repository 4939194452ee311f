// The option reader: flags and values read in order, and a missing value never taken from the
// option that follows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options/option_reader.h"

using namespace tarn_host;

namespace {

// Reads args as a subcommand would: "--quiet" a flag, "--resources" a value that may be empty,
// every other option a value. The result lists what was read, "--name=value" for a value, or
// the error.
std::string readAll(const std::vector<std::string>& args) {
    OptionReader reader(args);
    std::string read;
    while (reader.next()) {
        const std::string option = reader.option();
        if (option == "--quiet") {
            read += option + " ";
            continue;
        }
        std::string value, error;
        if (!reader.value(value, error, option == "--resources")) {
            return "error: " + error;
        }
        read += option + "=" + value + " ";
    }
    if (!reader.error().empty()) {
        return "error: " + reader.error();
    }
    return read;
}

} // namespace

TEST(OptionReader, ReadsFlagsAndValuesAndRefusesAnOptionAsAValue) {
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{}, ""},
        {{"--quiet"}, "--quiet "},
        {{"--record", "out.transcript", "--quiet"}, "--record=out.transcript --quiet "},
        {{"--json", "-"}, "--json=- "},
        {{"--seed", "-3"}, "--seed=-3 "},
        {{"--record", "./--quiet"}, "--record=./--quiet "},
        {{"--resources", ""}, "--resources= "},
        {{"--record"}, "error: --record needs a value"},
        {{"--record", "--quiet"}, "error: --record needs a value ('--quiet' is an option)"},
        {{"--module", "--"}, "error: --module needs a value ('--' is an option)"},
        {{"--record", "-q"}, "error: --record needs a value ('-q' is an option)"},
        {{"--json", ""}, "error: --json needs a value, not an empty one"},
        // A value attached with '=' is taken as written, even one that looks like an option.
        {{"--record=out.transcript", "--quiet"}, "--record=out.transcript --quiet "},
        {{"--record=--quiet"}, "--record=--quiet "},
        {{"--seed=-3", "--json=-"}, "--seed=-3 --json=- "},
        {{"--module=a=b.so"}, "--module=a=b.so "},
        {{"--resources="}, "--resources= "},
        {{"--json="}, "error: --json needs a value, not an empty one"},
        {{"--quiet=1", "--record", "x"}, "error: --quiet takes no value ('--quiet=1')"},
        {{"--record", "x", "--quiet=yes"}, "error: --quiet takes no value ('--quiet=yes')"},
        {{"--record", "--x=1"}, "error: --record needs a value ('--x=1' is an option)"},
        {{"--=x"}, "error: --=x needs a value"},
    };
    for (const auto& [args, read] : cases) {
        EXPECT_EQ(readAll(args), read) << (args.empty() ? "(none)" : args[0]);
    }
}
