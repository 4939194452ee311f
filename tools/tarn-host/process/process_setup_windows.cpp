#include "process/process_setup.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

namespace tarn_host {

namespace {

constexpr UINT INTERRUPTED = 130; // Ctrl-C, Ctrl-Break: SIGINT on Linux
constexpr UINT HUNG_UP = 129;     // the console closed, a log-off, a shutdown: SIGHUP

// Called by the system on a thread of its own. The program ends at once, as a signal ends it on
// Linux: what is still buffered is not written, since the main thread may hold the stream's lock
// while it waits to write (a full pipe, a paused pager), and flushing would wait for it forever.
BOOL WINAPI endInterrupted(DWORD event) {
    TerminateProcess(GetCurrentProcess(),
                     event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? INTERRUPTED : HUNG_UP);
    return TRUE;
}

} // namespace

void setUpProcess() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetConsoleCtrlHandler(endInterrupted, TRUE);
}

} // namespace tarn_host
