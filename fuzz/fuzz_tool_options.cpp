// Fuzz target: the option reader every subcommand of tarn-host reads its arguments with. An
// input is the arguments, separated by NUL bytes; each option read is taken as a flag or as an
// option with a value, as the bits of the input's first byte choose. There are never more
// options than arguments; a value from the next argument is never an option ("--record
// --quiet" is a missing value); an error is one line, shown escaped.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/option_reader.h"
#include "tool_text_checks.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::keepReportChannel();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const uint8_t choices = data[0];
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::vector<std::string> args = fuzz::nulFields(input);
    tarn_host::OptionReader reader(args);
    size_t options = 0;
    while (reader.next()) {
        ++options;
        FUZZ_CHECK(options <= args.size(), "more options than arguments");
        const std::string& option = reader.option();
        if ((choices >> (options % 8)) & 1) {
            std::string value;
            std::string error;
            const bool emptyAllowed = (choices & 1) != 0;
            if (reader.value(value, error, emptyAllowed)) {
                FUZZ_CHECK(emptyAllowed || !value.empty(), "an empty value for " + option);
                // A value taken from the next argument never looks like an option; one given
                // with '=' is taken as written.
                bool written = false;
                for (const std::string& arg : args) {
                    written = written || arg == option + "=" + value;
                }
                FUZZ_CHECK(written || !tarn_host::looksLikeOption(value),
                           "the option " + fuzz::shown(value) + " taken for a value");
            } else {
                FUZZ_CHECK(!error.empty(), "a missing value without a reason");
                FUZZ_CHECK_SHOWN(error, false);
                break;
            }
        }
    }
    FUZZ_CHECK_SHOWN(reader.error(), false);
    return 0;
}
