/*
 * Builds a command's options from chained declarations, each entry pairing the OptionInfo that
 * help shows with a Reader that stores the value in a caller's variable. parse() and lastValueOf()
 * both run readArguments, which walks the arguments with an OptionReader and looks each one up by
 * name or alias. It hands values to a take callback and other arguments to a word callback, and
 * the two functions differ only in those callbacks. alias, emptyAllowed and given change the entry
 * declared last, so each must follow the flag, text or value call it qualifies.
 */
#include "options/option_table.h"

#include "common/text_util.h"
#include "options/option_reader.h"

namespace tarn_host {

namespace {

using Take = std::function<bool(size_t option, const std::string& value, std::string& error)>;
using TakeWord = std::function<bool(const std::string& word, std::string& error)>;

// Returns options.size() when nothing matches. The empty-alias guard keeps an empty argument from
// matching an option that has no alias.
size_t indexOf(const std::vector<OptionInfo>& options, const std::string& argument) {
    size_t at = 0;
    while (at < options.size() && options[at].name != argument &&
           (options[at].alias.empty() || options[at].alias != argument)) {
        ++at;
    }
    return at;
}

std::string shown(const std::string& argument) {
    return "'" + escapeText(argument, Escape::Controls) + "'";
}

// The one reading of a command line that parse() and lastValueOf() share: take is called for
// each option with its value (empty for a flag), word for each argument that is no option.
bool readArguments(const std::vector<OptionInfo>& options, const std::vector<std::string>& args,
                   const Take& take, const TakeWord& word, std::string& error) {
    OptionReader reader(args);
    while (reader.next()) {
        const std::string& argument = reader.option();
        const size_t at = indexOf(options, argument);
        // A word matches no option and does not look like one, such as "foo", "-" or "-3".
        if (at == options.size() && !looksLikeOption(argument)) {
            if (!word(argument, error)) {
                return false;
            }
            continue;
        }
        // This argument looks like an option but is not in the table, such as "--fast" or "-x".
        if (at == options.size()) {
            error = "unknown option " + shown(argument);
            return false;
        }
        std::string value;
        // Only an option with a value word takes a value. A flag's reader gets an empty string.
        // For "--quiet=1", the flag's reader runs before next() reports the attached value as an
        // error.
        if (!options[at].value.empty() && !reader.value(value, error, options[at].emptyAllowed)) {
            return false;
        }
        if (!take(at, value, error)) {
            return false;
        }
    }
    // The reader's error is empty only when the arguments ran out, so the result is true only
    // then.
    error = reader.error();
    return error.empty();
}

} // namespace

OptionTable& OptionTable::flag(const std::string& name, bool& target, const std::string& help,
                               bool to) {
    // The lambda keeps a reference to target, so target must outlive parse().
    entries_.push_back({OptionInfo{name, "", "", Completion::None, help, false},
                        [&target, to](const std::string&, std::string&) {
                            target = to;
                            return true;
                        }});
    return *this;
}

OptionTable& OptionTable::text(const std::string& name, const std::string& value,
                               Completion completion, std::string& target,
                               const std::string& help) {
    // this-> is needed because the parameter named value hides the member function.
    return this->value(name, value, completion, help,
                       [&target](const std::string& text, std::string&) {
                           target = text;
                           return true;
                       });
}

OptionTable& OptionTable::value(const std::string& name, const std::string& value,
                                Completion completion, const std::string& help, Reader read) {
    entries_.push_back({OptionInfo{name, "", value, completion, help, false}, std::move(read)});
    return *this;
}

OptionTable& OptionTable::alias(const std::string& alias) {
    entries_.back().info.alias = alias;
    return *this;
}

OptionTable& OptionTable::emptyAllowed() {
    entries_.back().info.emptyAllowed = true;
    return *this;
}

OptionTable& OptionTable::given(bool& flag) {
    // The previous reader is moved into the new lambda. flag is set before that reader is called,
    // so a value the reader refuses still marks the option as given.
    Reader read = std::move(entries_.back().read);
    entries_.back().read = [read, &flag](const std::string& value, std::string& error) {
        flag = true;
        return read(value, error);
    };
    return *this;
}

OptionTable& OptionTable::words(std::vector<std::string>& target) {
    // Only the pointer is kept, so target must outlive parse().
    words_ = &target;
    return *this;
}

std::vector<OptionInfo> OptionTable::options() const {
    std::vector<OptionInfo> options;
    for (const Entry& entry : entries_) {
        options.push_back(entry.info);
    }
    return options;
}

bool OptionTable::parse(const std::vector<std::string>& args, std::string& error) const {
    // An index from readArguments is also an index into entries_, because options() copies the
    // entries in order.
    auto take = [this](size_t option, const std::string& value, std::string& why) {
        return entries_[option].read(value, why);
    };
    auto word = [this](const std::string& argument, std::string& why) {
        if (words_ == nullptr) {
            // "-x1" is an option misspelt rather than a word.
            const bool dashed = argument.size() > 1 && argument[0] == '-';
            why = (dashed ? "unknown option " : "unexpected argument ") + shown(argument);
            return false;
        }
        words_->push_back(argument);
        return true;
    };
    return readArguments(options(), args, take, word, error);
}

std::optional<std::string> lastValueOf(const std::vector<OptionInfo>& options,
                                       const std::vector<std::string>& args,
                                       const std::string& name) {
    std::optional<std::string> last;
    // The alias is resolved by indexOf, so a value given through an alias counts for name. A later
    // occurrence overwrites an earlier one: "--module a --module b" gives "b". For a flag, the
    // value is an empty string.
    auto take = [&](size_t option, const std::string& value, std::string&) {
        if (options[option].name == name) {
            last = value;
        }
        return true;
    };
    auto word = [](const std::string&, std::string&) { return true; };
    std::string error;
    // Nothing is set while reading, because no reader is called. Any read error yields null, even
    // when the option was given before the error.
    if (!readArguments(options, args, take, word, error)) {
        return std::nullopt;
    }
    return last;
}

} // namespace tarn_host
