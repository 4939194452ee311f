// OptionReader: reads a subcommand's arguments one by one, as flags ("--quiet") and options
// with a value ("--record FILE"), with the one rule every subcommand shares for a missing
// value. It holds a reference to the arguments, which must outlive it.
//
// The value of an option is the argument after it. When that argument is missing, or looks
// like an option itself ("--quiet", "--", or a dash and one letter such as "-q"), the value is
// missing: "--record --quiet" is a usage error, not a file named "--quiet". A file whose name
// starts with "--" is named "./--name". A lone "-" and a negative number ("-3") are values.
//
// A value may also be attached with '=' ("--record=FILE", "--resources="), as GNU tools take
// it; it is then taken as written. An attached value given to a flag ("--quiet=1") is an error,
// which next() reports by returning false with error() set: a caller checks error() after its
// loop.
#ifndef TARN_HOST_OPTIONS_OPTION_READER_H
#define TARN_HOST_OPTIONS_OPTION_READER_H

#include <cstddef>
#include <string>
#include <vector>

namespace tarn_host {

class OptionReader {
public:
    explicit OptionReader(const std::vector<std::string>& args) : args_(args) {}

    // Moves to the next argument; false when none is left.
    bool next();

    // The option moved to last ("--module", also for "--module=PATH").
    const std::string& option() const { return option_; }

    // Takes the current option's value: the one attached with '=', or else the argument after
    // it. False, with error set to one line naming the option, when the value is missing or
    // empty (unless emptyAllowed).
    bool value(std::string& out, std::string& error, bool emptyAllowed = false);

    // Why next() stopped early: an attached value that the option before did not take; empty
    // when the arguments were read to their end.
    const std::string& error() const { return error_; }

private:
    const std::vector<std::string>& args_;
    size_t at_ = 0;
    bool started_ = false;
    std::string option_;
    std::string attached_; // the value given with '=', while hasAttached_
    bool hasAttached_ = false;
    std::string error_;
};

// Whether an argument looks like an option rather than a value.
bool looksLikeOption(const std::string& argument);

} // namespace tarn_host

#endif
