// What tarn-host sets up in its own process before a subcommand runs. In the Windows build:
// standard input, output and error in binary mode, so that what it prints and reads is the
// same bytes as on Linux (no "\r\n" for "\n"); no error dialogs from the system (a module
// that cannot be loaded or that crashes ends in a message or an exit status, never in a window
// waiting for a click); and an interrupted program ends with the status a shell shows on Linux
// for the matching signal: 130 for Ctrl-C or Ctrl-Break (SIGINT), 129 for a closed console, a
// log-off or a shutdown (SIGHUP), never 0, which would read as all well (left to itself, Wine
// ends a program with 0 on Ctrl-C). A part that must clean up first (check's running child)
// puts a console handler of its own in place later, which the system calls first, and returns
// FALSE from it so that this one ends the program. Nothing on Linux, where the signals end the
// program themselves. process_setup_posix.cpp, process_setup_windows.cpp.
#ifndef TARN_HOST_PROCESS_PROCESS_SETUP_H
#define TARN_HOST_PROCESS_PROCESS_SETUP_H

namespace tarn_host {

void setUpProcess();

} // namespace tarn_host

#endif
