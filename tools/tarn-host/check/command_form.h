// The form of a command text, as tarn-host check reads it for any script.
//
// Every command is a two-letter upper-case command word, then its arguments, each after exactly
// one space. An argument is either a quoted text, which opens with a single quote and is closed
// by a single quote that the end of the command or a space follows, or a bare word of printable
// characters without quotes. The ten command words the host knows are held, beyond that, to
// their own argument lists (protocol/command_parser.h); a word the host does not know is
// well-formed when its text is, and is reported as unknown.
#ifndef TARN_HOST_CHECK_COMMAND_FORM_H
#define TARN_HOST_CHECK_COMMAND_FORM_H

#include <string>
#include <string_view>

namespace tarn_host {

struct CommandForm {
    std::string problem; // why the text is malformed; empty when it is well-formed
    bool knownWord = false;
};

CommandForm commandFormOf(std::string_view text);

} // namespace tarn_host

#endif
