// Whether tarn-host's output is coloured: the one place where it is decided, for the lines of
// check and the traffic and panels of run alike. Colour only on a terminal that can show it,
// and not when the user asked for none (NO_COLOR set and not empty, https://no-color.org).
// The rule is plain C++ (terminal.cpp); whether a stream is a terminal is asked of the
// operating system (terminal_posix.cpp, terminal_windows.cpp).
#ifndef TARN_HOST_COMMON_TERMINAL_H
#define TARN_HOST_COMMON_TERMINAL_H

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

} // namespace tarn_host

#endif
