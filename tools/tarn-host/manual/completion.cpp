#include "manual/manual.h"

#include "manual/usage_text.h"

namespace tarn_host {

namespace {

// What follows an option whose value is ARGUMENT: check names, folders, files or nothing to
// offer (a number, an address).
enum class ValueKind { Check, Folder, File, Other };

ValueKind valueKind(const std::string& option, const std::string& argument) {
    if (option == "--only" || option == "--skip") {
        return ValueKind::Check;
    }
    if (argument == "DIR") {
        return ValueKind::Folder;
    }
    if (argument == "PATH" || argument == "FILE" || argument.rfind("FILE", 0) == 0) {
        return ValueKind::File;
    }
    return ValueKind::Other;
}

std::string joined(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& word : words) {
        out += (out.empty() ? "" : " ") + word;
    }
    return out;
}

// The case arm of one subcommand: its options, and what each option's value completes to.
std::string commandArm(const ManualCommand& command) {
    std::vector<std::string> names = {"--help"};
    std::vector<std::string> checks;
    std::vector<std::string> folders;
    std::vector<std::string> files;
    std::vector<std::string> others;
    for (const UsageOption& option : usageOptions(readUsageText(command.usage))) {
        for (const std::string& name : option.names) {
            names.push_back(name);
            if (option.argument.empty()) {
                continue;
            }
            switch (valueKind(name, option.argument)) {
            case ValueKind::Check:
                checks.push_back(name);
                break;
            case ValueKind::Folder:
                folders.push_back(name);
                break;
            case ValueKind::File:
                files.push_back(name);
                break;
            case ValueKind::Other:
                others.push_back(name);
                break;
            }
        }
    }
    auto pattern = [](const std::vector<std::string>& words) {
        std::string out;
        for (const std::string& word : words) {
            out += (out.empty() ? "" : "|") + word;
        }
        return out.empty() ? std::string("--no-such-option") : out;
    };
    std::string arm = "    " + command.name + ")\n";
    arm += "        options=\"" + joined(names) + "\"\n";
    arm += "        case \"$prev\" in\n";
    arm += "        " + pattern(checks) +
           ") COMPREPLY=($(compgen -W \"$checks\" -- \"$cur\")); return ;;\n";
    arm += "        " + pattern(folders) +
           ") compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -d -- \"$cur\")); "
           "return ;;\n";
    arm += "        " + pattern(files) +
           ") compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -f -- \"$cur\")); "
           "return ;;\n";
    arm += "        " + pattern(others) + ") return ;;\n";
    arm += "        esac\n        ;;\n";
    return arm;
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
                      ", written by \"tarn-host --print-completion\" from the program's own usage "
                      "texts and checks.\n";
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
        out += commandArm(command);
    }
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
