/*
 * Builds the shell command that reruns one check. It quotes each argument with shellWord unless
 * the argument is made only of the characters that plainShellCharacter accepts.
 */
#include "report/rerun_line.h"

#include "common/files.h"

namespace tarn_host {

namespace {

bool plainShellCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
           c == '.' || c == '_' || c == '-' || c == '+' || c == ',' || c == ':' || c == '@' ||
           c == '%';
}

} // namespace

std::string shellWord(std::string_view argument) {
    // An empty argument is never plain, so it becomes '' and still stays one word.
    bool plain = !argument.empty();
    for (char c : argument) {
        plain = plain && plainShellCharacter(c);
    }
    if (plain) {
        return std::string(argument);
    }
    std::string word = "'";
    for (char c : argument) {
        if (c == '\'') {
            // A single quote ends the quoted run, adds an escaped quote and reopens it, so it's
            // becomes 'it'\''s'.
            word += "'\\''";
        } else {
            word.push_back(c);
        }
    }
    return word + "'";
}

std::string rerunCheckLine(const std::string& module, const std::string& check, uint64_t seed) {
    const std::string program = commandProgram();
    // The seed is digits only and needs no quoting.
    return (program.empty() ? std::string("tarn-host") : shellWord(program)) + " check --module " +
           shellWord(module) + " --only " + shellWord(check) + " --seed " + std::to_string(seed);
}

} // namespace tarn_host
