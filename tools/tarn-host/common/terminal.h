// What tarn-host's output may hold, decided in one place for the lines of check and the traffic
// and panels of run alike. Colour only on a terminal that can show it, and not when the user
// asked for none (NO_COLOR set and not empty, https://no-color.org); UTF-8 where the user's
// locale takes it. The rules are plain C++ (terminal.cpp); whether a stream is a terminal, and
// the environment, are asked of the operating system (terminal_posix.cpp, terminal_windows.cpp).
#ifndef TARN_HOST_COMMON_TERMINAL_H
#define TARN_HOST_COMMON_TERMINAL_H

#include <optional>

namespace tarn_host {

enum class OutputStream { Standard, Error };

// The rule itself: colour when the stream is a terminal, NO_COLOR is unset or empty, and TERM
// is not "dumb". noColour and term are the variables' values, null when unset.
bool colourWanted(bool terminal, const char* noColour, const char* term);

// The rule for the stream at hand, with this process's environment. In the Windows build,
// COLOUR_VARIABLE decides when it is set ("1" colour, "0" none): the Linux tarn-host sets it
// when it hands a command to the Windows build under Wine, whose output it relays.
bool useColour(OutputStream stream = OutputStream::Standard);

constexpr const char* COLOUR_VARIABLE = "TARN_HOST_COLOUR";

// The rule for UTF-8: the first of LC_ALL, LC_CTYPE and LANG that is set and not empty names
// the UTF-8 character set ("C.UTF-8", "en_GB.utf8"); the values are null when unset. nullopt
// when none is set.
std::optional<bool> localeNamesUtf8(const char* lcAll, const char* lcCtype, const char* lang);

// Whether text beyond ASCII may be written to standard output as UTF-8: the rule above with
// this process's environment; where no locale variable is set, false, and in the Windows build
// whether standard output is a console set to UTF-8.
bool localeIsUtf8();

} // namespace tarn_host

#endif
