// Whether tarn-host's output to standard output is coloured: only on a terminal that can show
// colours, and not when the user asked for none. Asks the operating system (terminal_posix.cpp).
#ifndef TARN_HOST_COMMON_TERMINAL_H
#define TARN_HOST_COMMON_TERMINAL_H

namespace tarn_host {

// Standard output is a terminal, NO_COLOR is not set and TERM is not "dumb".
bool useColour();

} // namespace tarn_host

#endif
