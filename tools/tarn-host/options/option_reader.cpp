/*
 * Steps through command-line arguments. It splits "--name=value" into the option and its attached
 * value, and it hands out an option's value either from the attached part or from the next
 * argument. A following argument is refused as a value when it looks like an option.
 */
#include "options/option_reader.h"

#include "common/text_util.h"

namespace tarn_host {

bool looksLikeOption(const std::string& argument) {
    // Any "--" prefix counts, "--" alone included.
    if (argument.compare(0, 2, "--") == 0) {
        return true;
    }
    // This is a dash and exactly one ASCII letter: "-q" is an option, while "-3", "-" and "-qq"
    // are not.
    const bool letter = argument.size() == 2 && ((argument[1] >= 'a' && argument[1] <= 'z') ||
                                                 (argument[1] >= 'A' && argument[1] <= 'Z'));
    return argument[0] == '-' && letter;
}

bool OptionReader::next() {
    // hasAttached_ still set means value() was not called for the previous option, so it was a
    // flag given "=value". at_ still points at that argument.
    if (hasAttached_) {
        error_ = escapeText(option_ + " takes no value ('" + args_[at_] + "')", Escape::Controls);
        return false;
    }
    // The first call reads args_[0] without advancing.
    if (started_) {
        ++at_;
    }
    started_ = true;
    if (at_ >= args_.size()) {
        return false;
    }
    const std::string& argument = args_[at_];
    const size_t equals = argument.find('=');
    // equals > 2 keeps "--=x" whole, since splitting it would leave an empty option name.
    hasAttached_ = argument.compare(0, 2, "--") == 0 && equals != std::string::npos && equals > 2;
    option_ = hasAttached_ ? argument.substr(0, equals) : argument;
    attached_ = hasAttached_ ? argument.substr(equals + 1) : std::string();
    return true;
}

bool OptionReader::value(std::string& out, std::string& error, bool emptyAllowed) {
    // The arguments are shown escaped in a message, as every text from outside.
    const std::string name = escapeText(option(), Escape::Controls);
    if (hasAttached_) {
        // Clearing this marks the attached value as taken, so the next call to next() does not
        // report it.
        hasAttached_ = false;
        if (attached_.empty() && !emptyAllowed) {
            error = name + " needs a value, not an empty one";
            return false;
        }
        out = attached_;
        return true;
    }
    if (at_ + 1 >= args_.size()) {
        error = name + " needs a value";
        return false;
    }
    const std::string& candidate = args_[at_ + 1];
    if (looksLikeOption(candidate)) {
        error = name + " needs a value ('" + escapeText(candidate, Escape::Controls) +
                "' is an option)";
        return false;
    }
    if (candidate.empty() && !emptyAllowed) {
        error = name + " needs a value, not an empty one";
        return false;
    }
    out = candidate;
    // This steps past the value's argument, so the next call to next() does not read it as an
    // option or a word.
    ++at_;
    return true;
}

} // namespace tarn_host
