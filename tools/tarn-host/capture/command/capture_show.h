// "tarn-host capture show": a capture as a transcript in run's form, each line after the time
// (seconds since the capture began) and the thread, with the findings, the capture module's
// notes, and one closing line that says how the capture ends.
#ifndef TARN_HOST_CAPTURE_COMMAND_CAPTURE_SHOW_H
#define TARN_HOST_CAPTURE_COMMAND_CAPTURE_SHOW_H

#include <cstdio>
#include <string>

namespace tarn_host {

struct ShowOptions {
    std::string capture;
    bool transcript = false; // the crossings alone, as run's --record writes them
};

// Prints the capture to out. The exit status: 0 when it was read to where it ends (however it
// ends), 2 when it cannot be opened or is no capture (one line to err says why).
int showCapture(const ShowOptions& options, FILE* out, FILE* err);

} // namespace tarn_host

#endif
