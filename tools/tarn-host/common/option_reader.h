// OptionReader: reads a subcommand's arguments one by one, as flags ("--quiet") and options
// with a value ("--record FILE"), with the one rule every subcommand shares for a missing
// value. It holds a reference to the arguments, which must outlive it.
//
// The value of an option is the argument after it. When that argument is missing, or looks
// like an option itself ("--quiet", "--", or a dash and one letter such as "-q"), the value is
// missing: "--record --quiet" is a usage error, not a file named "--quiet". A file whose name
// starts with "--" is named "./--name". A lone "-" and a negative number ("-3") are values.
#ifndef TARN_HOST_COMMON_OPTION_READER_H
#define TARN_HOST_COMMON_OPTION_READER_H

#include <cstddef>
#include <string>
#include <vector>

namespace tarn_host {

class OptionReader {
public:
    explicit OptionReader(const std::vector<std::string>& args) : args_(args) {}

    // Moves to the next argument; false when none is left.
    bool next();

    // The argument moved to last ("--module").
    const std::string& option() const { return args_[at_]; }

    // Takes the argument after the current one as the current option's value. False, with
    // error set to one line naming the option, when the value is missing or empty (unless
    // emptyAllowed).
    bool value(std::string& out, std::string& error, bool emptyAllowed = false);

private:
    const std::vector<std::string>& args_;
    size_t at_ = 0;
    bool started_ = false;
};

// Whether an argument looks like an option rather than a value.
bool looksLikeOption(const std::string& argument);

} // namespace tarn_host

#endif
