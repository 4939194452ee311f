// StopSignal on Windows: the console's events. Ctrl-C and Ctrl-Break are answered by stopping
// serve, which then ends by itself (the scripts deleted, exit status 0); the console closing, a
// log-off or a shutdown stop it too, and the handler then waits: the system ends the process
// once the handler returns (or a few seconds after the event, whichever comes first), so it is
// the program's own end, when serve has wound up, that ends it, with serve's exit status.
// The handler stays in place for the rest of the program, and the process's own one
// (process/process_setup.h), which ends the program at once with 130 or 129, is not reached.
#include "serve/stop_signal.h"

#include <windows.h>

namespace tarn_host {

namespace {

std::mutex stopping;
// What an event calls, until the first one or until the StopSignal ends.
std::function<void(int)> pendingStop;

BOOL WINAPI onConsoleEvent(DWORD event) {
    {
        // Called under the lock, so that the destructor waits for a call under way.
        std::lock_guard<std::mutex> lock(stopping);
        std::function<void(int)> stop;
        stop.swap(pendingStop);
        if (stop) {
            stop(static_cast<int>(event));
        }
    }
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
        Sleep(INFINITE);
    }
    return TRUE;
}

} // namespace

StopSignal::StopSignal(std::function<void(int)> onStop) {
    {
        std::lock_guard<std::mutex> lock(stopping);
        pendingStop = std::move(onStop);
    }
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

StopSignal::~StopSignal() {
    std::lock_guard<std::mutex> lock(stopping);
    pendingStop = nullptr;
}

} // namespace tarn_host
