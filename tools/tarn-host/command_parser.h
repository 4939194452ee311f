// The command texts a script sends to its host (kind 0), parsed strictly.
//
// A command is a two-letter word, then its arguments, each after exactly one space. Text
// arguments stand between single quotes and are not escaped, so a quote inside a text is taken
// as part of it unless it is followed by the end of the command or by " '" (the start of the
// next argument). Numbers are signed decimal without leading zeros. Anything else makes the
// command malformed, and the parse says why.
//
//   PS 'panel' 'file' ['extra']       texts: panel, file[, extra]
//   TP 'property=value' 'panel' 'control'   texts: property, value, panel, control
//   TG 'panel' 'control' 'property'   texts: panel, control, property
//   XI 'panel' 'prefix'               texts: panel, prefix
//   GR device first last ['ADD']      numbers: device, first, last; add
//   GP device first last              numbers: device, first, last
//   GS device index state flag        numbers: device, index, state (0-255), flag (0 or 1)
//   GU device                         numbers: device
//   ET timer                          numbers: timer
//   AS                                nothing
#ifndef TARN_HOST_COMMAND_PARSER_H
#define TARN_HOST_COMMAND_PARSER_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarn_host {

enum class CommandWord { PS, TP, TG, XI, GR, GP, GS, GU, ET, AS, Unknown };

struct ParsedCommand {
    CommandWord word = CommandWord::Unknown;
    std::string wordText;           // the word as sent, even when unknown
    std::vector<std::string> texts; // text arguments, in the order listed above
    std::vector<int32_t> numbers;   // numeric arguments, in the order listed above
    bool add = false;               // GR with 'ADD'
    std::string error;              // why the command is malformed; empty when it is not

    bool ok() const { return error.empty() && word != CommandWord::Unknown; }
};

ParsedCommand parseCommand(std::string_view text);

const char* commandWordName(CommandWord word);

} // namespace tarn_host

#endif
