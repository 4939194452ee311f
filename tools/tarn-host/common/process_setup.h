// What tarn-host sets up in its own process before a subcommand runs. In the Windows build:
// standard input, output and error in binary mode, so that what it prints and reads is the
// same bytes as on Linux (no "\r\n" for "\n"), and no error dialogs from the system (a module
// that cannot be loaded or that crashes ends in a message or an exit status, never in a window
// waiting for a click). Nothing on Linux. process_setup_posix.cpp, process_setup_windows.cpp.
#ifndef TARN_HOST_COMMON_PROCESS_SETUP_H
#define TARN_HOST_COMMON_PROCESS_SETUP_H

namespace tarn_host {

void setUpProcess();

} // namespace tarn_host

#endif
