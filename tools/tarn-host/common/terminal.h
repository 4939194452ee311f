// Whether tarn-host's output to standard output is coloured: only on a terminal that can show
// colours, and not when the user asked for none. Asks the operating system (terminal_posix.cpp,
// terminal_windows.cpp).
#ifndef TARN_HOST_COMMON_TERMINAL_H
#define TARN_HOST_COMMON_TERMINAL_H

namespace tarn_host {

// Standard output is a terminal, NO_COLOR is not set and TERM is not "dumb". In the Windows
// build, COLOUR_VARIABLE decides when it is set ("1" colour, "0" none): the Linux tarn-host sets
// it when it hands a command to the Windows build under Wine, whose output it relays.
bool useColour();

constexpr const char* COLOUR_VARIABLE = "TARN_HOST_COLOUR";

} // namespace tarn_host

#endif
