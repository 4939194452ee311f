// The command texts a script sends to its host (kind 0), parsed strictly.
//
// A command is a two-letter word, then its arguments, each after exactly one space. Text
// arguments stand between single quotes and are not escaped, so a quote inside a text is taken
// as part of it unless it is followed by the end of the command or by " '" (the start of the
// next argument). Numbers are signed decimal without leading zeros. Anything else makes the
// command malformed, and the parse says why.
//
//   PS 'panel' 'file' ['extra']            panel, file, extra (hasExtra)
//   TP 'property=value' 'panel' 'control'  property, value, panel, control
//   TG 'panel' 'control' 'property'        panel, control, property
//   XI 'panel' 'prefix'                    panel, prefix
//   GR device first last ['ADD']           device, first, last, add
//   GP device first last                   device, first, last
//   GS device index state flag             device, index, state (0-255), flag (0 or 1)
//   GU device                              device
//   ET timer                               timer
//   AS                                     nothing
#ifndef TARN_HOST_PROTOCOL_COMMAND_PARSER_H
#define TARN_HOST_PROTOCOL_COMMAND_PARSER_H

#include <cstdint>
#include <string>
#include <string_view>

namespace tarn_host {

enum class CommandWord { PS, TP, TG, XI, GR, GP, GS, GU, ET, AS, Unknown };

// A parsed command: the fields its word has (listed above) are set, the others left empty.
struct ParsedCommand {
    CommandWord word = CommandWord::Unknown;
    std::string wordText; // the word as sent, even when unknown
    std::string error;    // why the command is malformed; empty when it is not

    std::string panel;
    std::string file;  // PS: the layout file
    std::string extra; // PS: the third argument, when hasExtra
    bool hasExtra = false;
    std::string property; // TP: the property set; TG: the property asked for ("all": every one)
    std::string value;    // TP: the value set
    std::string control;
    std::string prefix; // XI: the start of the control ids asked for

    int32_t device = 0;
    int32_t first = 0; // GR, GP: the index range
    int32_t last = 0;
    bool add = false; // GR with 'ADD': the range joins the watched ones
    int32_t index = 0;
    int32_t state = 0;
    int32_t flag = 0;
    int32_t timer = 0;

    bool ok() const { return error.empty() && word != CommandWord::Unknown; }
};

ParsedCommand parseCommand(std::string_view text);

const char* commandWordName(CommandWord word);

} // namespace tarn_host

#endif
