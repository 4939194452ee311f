// OptionTable: the options of one command, each declared once (its name, short alias, the word
// for its value, its help, what the shell completes its value with), as git's parse-options
// declares them. The command's parser is the table's parse(); its --help lists the table's
// options (command_help.h), and the man page and the bash completion are made from the same
// options (manual/manual.h), so the four cannot disagree. A new command, or a sub-command of
// one, is one table more.
//
// A command builds its table over the variables that its options set (run/run_options.h is
// the model) and parses its arguments with it. The table holds references to those variables
// and to the readers that set them, which must outlive parse(); options() is a copy of the
// description alone, which is what --help and the manual keep.
//
// Reading follows the option reader (option_reader.h): a value is the argument after its option
// or attached with '=', never an argument that looks like an option. Every command words its
// usage errors the same way: "unknown option '--fast'", "unexpected argument 'foo'" (a word
// where the command takes none), "--module needs a value", "--quiet takes no value".
#ifndef TARN_HOST_OPTIONS_OPTION_TABLE_H
#define TARN_HOST_OPTIONS_OPTION_TABLE_H

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarn_host {

// What the shell offers for an option's value.
enum class Completion {
    None,       // a flag: it has no value
    Text,       // nothing: a value to type, such as an address
    Number,     // nothing: a number
    File,       // files and folders
    Folder,     // folders
    ModuleFile, // folders, and the files named *.so or *.dll
    CheckName,  // the names of check's checks
};

// One option as --help, the man page and the completion show it.
struct OptionInfo {
    std::string name;  // "--module"
    std::string alias; // "-q", or empty
    std::string value; // the word for its value ("PATH"); empty for a flag
    Completion completion = Completion::None;
    // Wrapped to the width of --help; a '\n' breaks the line where the wrap would not.
    std::string help;
    bool emptyAllowed = false; // an empty value is a value (an empty resource path)
};

class OptionTable {
public:
    // Takes an option's value into the command's options; false, with error set to one line
    // ("--seed takes a number from 0 to ..."), refuses it.
    using Reader = std::function<bool(const std::string& value, std::string& error)>;

    // A flag: given, it sets target to `to`.
    OptionTable& flag(const std::string& name, bool& target, const std::string& help,
                      bool to = true);
    // An option whose value is taken as written.
    OptionTable& text(const std::string& name, const std::string& value, Completion completion,
                      std::string& target, const std::string& help);
    // An option whose value read takes (a number, a list, a value with a rule of its own).
    OptionTable& value(const std::string& name, const std::string& value, Completion completion,
                       const std::string& help, Reader read);
    // The short alias of the option declared last.
    OptionTable& alias(const std::string& alias);
    // The option declared last takes an empty value.
    OptionTable& emptyAllowed();
    // The option declared last sets flag when it is given (a default that depends on whether
    // it was, as the resource path's does).
    OptionTable& given(bool& flag);
    // The command takes words besides its options, in order into target (new's NAME [DIR]);
    // without this, a word is a usage error.
    OptionTable& words(std::vector<std::string>& target);

    // Reads args in order, each value given to its option's reader as it is read. False, with
    // error set to one line (arguments in it escaped), at the first argument that is wrong.
    bool parse(const std::vector<std::string>& args, std::string& error) const;

    std::vector<OptionInfo> options() const;

private:
    struct Entry {
        OptionInfo info;
        Reader read; // for a flag, called with an empty value
    };
    std::vector<Entry> entries_;
    std::vector<std::string>* words_ = nullptr;
};

// The value of the last option `name` in args (its alias included), read by the rules of parse()
// without taking anything: how tarn-host finds the module a command names before the command
// runs. Null when args give no such option or cannot be read (parse() then says why). Words
// are passed over: whether a command takes them is the command's business.
std::optional<std::string> lastValueOf(const std::vector<OptionInfo>& options,
                                       const std::vector<std::string>& args,
                                       const std::string& name);

} // namespace tarn_host

#endif
