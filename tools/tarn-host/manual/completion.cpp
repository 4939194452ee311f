/*
 * Writes the bash completion script as text. bashCompletion emits one function that offers the
 * command names at the first word, then dispatches on that word to one case arm per command, each
 * built by commandArm. commandArm recurses into sub-commands one word deeper. Each arm sets the
 * shell variable options, which the function's last case offers after a word beginning with '-'.
 * After an option that takes a value, the replies from VALUE_ARMS answer instead, and they return
 * before the option names are reached.
 */
#include "manual/manual.h"

namespace tarn_host {

namespace {

// The separator goes in only once out holds text, so {"run", "check"} gives "run check" and an
// empty list gives an empty string.
std::string joined(const std::vector<std::string>& words, const char* separator = " ") {
    std::string out;
    for (const std::string& word : words) {
        out += (out.empty() ? "" : separator) + word;
    }
    return out;
}

// What the shell offers after an option of each kind that takes a value, in the order the arms
// are written; a kind that offers nothing ends the completion.
struct ValueArm {
    Completion kind;
    const char* reply;
};

// Order matters here: commandArm merges only neighbouring arms whose replies are equal, so Number
// and Text, both a bare return that offers nothing, must stay adjacent to share one pattern.
const ValueArm VALUE_ARMS[] = {
    {Completion::CheckName, "COMPREPLY=($(compgen -W \"$checks\" -- \"$cur\")); return ;;"},
    {Completion::Folder,
     "compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -d -- \"$cur\")); return ;;"},
    {Completion::ModuleFile,
     "compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -d -- \"$cur\") "
     "$(compgen -f -X '!*.so' -- \"$cur\") $(compgen -f -X '!*.dll' -- \"$cur\")); "
     "return ;;"},
    {Completion::File,
     "compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -f -- \"$cur\")); return ;;"},
    {Completion::Number, "return ;;"},
    {Completion::Text, "return ;;"},
};

// The names of the options whose value is of kind.
std::vector<std::string> namesOfKind(const std::vector<OptionInfo>& options, Completion kind) {
    std::vector<std::string> names;
    for (const OptionInfo& option : options) {
        // An option without a value takes no word after it, so it never appears in a value
        // pattern; its alias shares the pattern with its name.
        if (!option.value.empty() && option.completion == kind) {
            names.push_back(option.name);
            if (!option.alias.empty()) {
                names.push_back(option.alias);
            }
        }
    }
    return names;
}

// The case arm of the command named by COMP_WORDS[depth]: its options and what each one's value
// completes to; for a command with sub-commands, their names at the next word and their arms.
std::string commandArm(const std::string& name, const CommandHelp& help, size_t depth) {
    // Each level of sub-command nests four spaces deeper, and depth is also the index of this
    // command's own word in COMP_WORDS.
    const std::string in(4 * depth, ' ');
    std::vector<std::string> names = {"--help"};
    for (const OptionInfo& option : help.options) {
        names.push_back(option.name);
        if (!option.alias.empty()) {
            names.push_back(option.alias);
        }
    }
    std::string arm = in + name + ")\n";
    // A nested arm assigns options again after its parent does, so the deepest matching command's
    // options are the ones the final '-*' case offers.
    arm += in + "    options=\"" + joined(names) + "\"\n";
    if (!help.subcommands.empty()) {
        std::vector<std::string> subcommands;
        std::string arms;
        for (const SubcommandHelp& subcommand : help.subcommands) {
            subcommands.push_back(subcommand.name);
            arms += commandArm(subcommand.name, subcommand.help, depth + 1);
        }
        const std::string next = std::to_string(depth + 1);
        // Right after the command word, the shell offers its sub-commands together with its own
        // options; past that word, the nested case dispatches on the chosen sub-command.
        arm += in + "    if [ \"$COMP_CWORD\" -eq " + next + " ]; then\n";
        arm += in + "        COMPREPLY=($(compgen -W \"" + joined(subcommands) + " " +
               joined(names) + "\" -- \"$cur\"))\n";
        arm += in + "        return\n" + in + "    fi\n";
        arm += in + "    case \"${COMP_WORDS[" + next + "]}\" in\n" + arms + in + "    esac\n";
    }
    // One pattern a reply: the kinds that offer the same share it.
    std::vector<std::pair<std::string, std::vector<std::string>>> replies;
    for (const ValueArm& kind : VALUE_ARMS) {
        const std::vector<std::string> named = namesOfKind(help.options, kind.kind);
        // Example: if --count is of kind Number and --label of kind Text, both reply "return ;;",
        // so they join one pattern, "--count|--label) return ;;".
        if (replies.empty() || replies.back().first != kind.reply) {
            replies.push_back({kind.reply, {}});
        }
        replies.back().second.insert(replies.back().second.end(), named.begin(), named.end());
    }
    std::string values;
    for (const auto& [reply, named] : replies) {
        // A reply that no option of this command uses is left out, since an empty pattern before
        // ')' is not valid bash.
        if (!named.empty()) {
            values += in + "    " + joined(named, "|") + ") " + reply + "\n";
        }
    }
    if (!values.empty()) {
        arm += in + "    case \"$prev\" in\n" + values + in + "    esac\n";
    }
    return arm + in + "    ;;\n";
}

} // namespace

std::string bashCompletion(const ManualInput& input) {
    std::vector<std::string> commands;
    std::vector<std::string> checks;
    for (const ManualCommand& command : input.commands) {
        commands.push_back(command.name);
    }
    for (const ManualTerm& check : input.checks) {
        checks.push_back(check.term);
    }
    std::string out = "# bash completion of tarn-host " + input.version +
                      ", written by \"tarn-host --print-completion\" from the program's own tables "
                      "of options and checks.\n";
    out += "_tarn_host() {\n"
           "    local cur=\"${COMP_WORDS[COMP_CWORD]}\" prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n"
           "    local checks=\"" +
           joined(checks) +
           "\" options=\"\"\n"
           "    COMPREPLY=()\n"
           "    if [ \"$COMP_CWORD\" -eq 1 ]; then\n"
           "        COMPREPLY=($(compgen -W \"" +
           joined(commands) +
           " --help --version\" -- \"$cur\"))\n"
           "        return\n"
           "    fi\n"
           "    case \"${COMP_WORDS[1]}\" in\n";
    for (const ManualCommand& command : input.commands) {
        out += commandArm(command.name, command.help, 1);
    }
    // An unknown command word completes to nothing. Otherwise, if no value arm returned, a word
    // beginning with '-' completes from the options the matched arm set, and any other word gets
    // no reply.
    out += "    *) return ;;\n"
           "    esac\n"
           "    case \"$cur\" in\n"
           "    -*) COMPREPLY=($(compgen -W \"$options\" -- \"$cur\")) ;;\n"
           "    esac\n"
           "}\n"
           "complete -F _tarn_host tarn-host\n";
    return out;
}

} // namespace tarn_host
