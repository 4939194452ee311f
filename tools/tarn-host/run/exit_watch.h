// ExitWatch: a run whose script ends the process is told apart from a run that ended by itself.
//
// A script may end the program from inside any call (exit with any status, _exit, a signal it
// raises, a crash), and the program must then not end as if the run had: the line of counts
// would be missing and the exit status might read as all well. On Linux, watchRun() forks: the
// run goes on in the child, the parent waits for it. When the run ends it says so (finish());
// a child that ended otherwise has its end named by the parent, which the script cannot reach,
// in one line on standard error with what was being played (run_position.h):
//   - an exit or _exit: "the script ended the process (exit status N) ..." and status 1 (an
//     exit in the module's static destructors at the program's end is seen too: the run's
//     process registers a last handler before it loads the module);
//   - a signal: "the script crashed (SIGSEGV, Segmentation fault) in ...", and the parent ends
//     by the same signal, so that a shell or CI job sees the crash's status.
// The child's standard output and its transcript are written a line at a time, so that the
// traffic up to the end is in them (crash_report.h flushes them on a crash, too).
//
// The child ignores SIGPIPE, so that a script writing into a pipe nobody reads gets an error
// instead of ending the run, and the run checks at its end that its standard output and error
// are still the descriptors they were (a script may close or replace them): when they are not,
// or a write to standard output failed, the parent names it and the status is 1.
//
// The child is ended (SIGKILL) when the parent ends first.
//
// Other commands that load a module and must not be ended by it unnamed (replay) share the
// watch: watchCommand() names the command in its lines ("tarn-host replay: ..."), a hang limit
// makes the watching process end a run that shows no progress (RunPosition::progress) for that
// long and name it as hanging, and endRunNow() ends the run at once, from inside a call of the
// module, with a status of its own (a first difference found), as a run that ended by itself.
//
// In the Windows build (a DLL, under Wine too) there is no fork: watchFromStart(), called first
// thing, starts the program again with the same command line and standard handles, and the
// memory of the run's position shared through an inherited handle named in the environment
// variable TARN_HOST_RUN_WATCH; this process then waits for that one and judges its end, as the
// parent on Linux does. The run's process reads its options, scenario (standard input included)
// and transcript itself, and says through watchRun() when it reaches the point where the module
// may end it; before that its status is passed on as it is (help, usage errors). After it:
//   - an exit code that is an exception's (0xC0000005...): "the script crashed
//     (EXCEPTION_ACCESS_VIOLATION, access violation) in ...", and the program ends with that
//     code (the crash report's line is this one, crash_report.h);
//   - any other end before finishRun (ExitProcess or exit with any status inside a call):
//     "the script ended the process (exit status N) in ..., during the call: ...", status 1;
//   - an end with another status than finishRun's: named, never 0;
//   - Ctrl-C (0xC000013A): passed on without a line.
// The run's process writes standard output unbuffered, a whole line at a time, and its
// transcript a line at a time, so that the traffic up to the end is in them. The run's process
// is put in a job of its own, held by the watching one, within runContained's job
// (process_containment.h): it ends with the watching process however that ends (Ctrl-C
// included), and what its module left running is named and ended once it has ended.
// exit_watch_posix.cpp, exit_watch_windows.cpp.
#ifndef TARN_HOST_RUN_EXIT_WATCH_H
#define TARN_HOST_RUN_EXIT_WATCH_H

#include <optional>
#include <string>

namespace tarn_host {

// Windows: in the program as started by the user, starts the run's process and, once it has
// ended, returns the program's exit status; in the run's process, nullopt. A watch that cannot
// be set up runs unwatched, saying so in one line. POSIX: nullopt (watchRun forks).
std::optional<int> watchFromStart();

// In the watching parent, once the run's process has ended: the program's exit status. In the
// process that goes on with the run: nullopt. A watch that cannot be set up (no fork) runs
// unwatched, saying so in one line.
std::optional<int> watchRun();

// Whether this process's run is watched by a parent (which then names its end).
bool runWatched();

// The command the watch names in its lines ("run", the default; "replay"). Set before
// watchFromStart() and watchRun(); name must live as long as the program.
void watchCommand(const char* name);
// That name ("run"), as the watch and the crash report begin their lines with "tarn-host NAME:".
const char* watchedCommand();

// From the next watchRun() on, the watching process ends the run's process when its position
// (run_position.h) has not moved for seconds, names it "the script did not return for N
// seconds (it hangs) ...", and exits with status 1. 0 (the default): no limit.
void setHangLimit(unsigned seconds);
unsigned hangLimitSeconds();

// What a command does before it loads module: judges the file (a file that is no module is one
// line on standard error and the status 2 at once, moduleFileError), then watchRun().
std::optional<int> watchModuleRun(const std::string& module);

// Ends the run's process at once with status, as a run that ended by itself with it: standard
// output and error are flushed, and neither the module's code (its destructors, the loader's
// unloading) nor anything else runs after. For a command that stops inside a call of the
// module. Unwatched, the process ends in the same way.
[[noreturn]] void endRunNow(int status);

// The run ended by itself with status: tells the watching parent so, and returns the status the
// run's process ends with.
int finishRun(int status);

} // namespace tarn_host

#endif
