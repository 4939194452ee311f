// Process containment: nothing a module starts outlives the tarn-host command that loaded it.
//
// A module is native code; it may start processes, and those may leave the process group and
// the session (fork and setsid, a double fork), where a kill of the group does not reach them.
//
// Linux (process_containment_posix.cpp): the process that starts children becomes a child
// subreaper (prctl PR_SET_CHILD_SUBREAPER), so that every orphaned descendant, whatever group
// or session it went to, is re-parented to it instead of to init; endDescendants then finds
// every descendant in /proc, kills it and reaps it, round after round until none is left. This
// works for root and for an unprivileged user alike (no namespace is needed). runContained
// puts a watcher in front of a command that loads a module in its own process (run, serve): the
// command runs in a forked worker, and the watcher, which loads nothing, ends every process
// left once the worker has ended, however it ended (returned, exit or _exit inside a call,
// crashed, killed), and ends as the worker did.
//
// Windows (process_containment_windows.cpp): runContained puts the process in a job object that
// is closed, and every process in it ended, when the process ends (Wine honours the job's
// kill-on-close); when the command returns, it ends and names the processes left in that job.
// check's children (isolation_windows.cpp) and the watched run's process (run/exit_watch.h)
// have jobs of their own, whose processes endJobProcesses names and ends once the child has
// ended: Wine lists a job's processes reliably only for the children of a process put in the
// job itself, not for those of the processes it starts.
//
// What containment cannot cover: a process that the module has another program start for it
// (a service manager, a scheduler), and, on Linux, descendants of a watcher that is itself
// killed by SIGKILL (they go to init, as without it).
#ifndef TARN_HOST_PROCESS_PROCESS_CONTAINMENT_H
#define TARN_HOST_PROCESS_PROCESS_CONTAINMENT_H

#include <functional>
#include <string>
#include <vector>

namespace tarn_host {

// Makes this process the one its orphaned descendants go to. Idempotent, and to be called by
// each process that is to adopt them (a fork does not inherit it); false where the system
// cannot (then only what stays a descendant is found).
bool adoptOrphans();

// A process found and ended by endDescendants.
struct EndedProcess {
    int pid = 0;
    std::string name; // its command name, as the system keeps it ("sleep")
};

// Kills every descendant of this process but except (a child that the caller reaps itself,
// 0 for none), reaps those that are this process's children, and returns what it found, in
// the order found. Bounded: it gives up after some rounds of a process that forks faster than
// it is killed, and then says so in unended.
std::vector<EndedProcess> endDescendants(int except, bool* unended = nullptr);

#ifdef _WIN32
// The environment variable that marks the process of a watched run (run/exit_watch.h): it is
// contained by its watcher's job, and runContained makes none of its own there.
constexpr wchar_t RUN_WATCH_VARIABLE[] = L"TARN_HOST_RUN_WATCH";

// Ends every process still running in job (a job object's handle) but except and this process,
// waiting a moment for each, and returns what it ended; bounded as endDescendants is.
std::vector<EndedProcess> endJobProcesses(void* job, unsigned long except, bool* unended = nullptr);
// endJobProcesses, and the line on standard error that names what it ended, if anything
// ("tarn-host: the script left 1 process (cmd.exe) running; ended").
void endProcessesLeft(void* job, unsigned long except);
#endif

// "3 processes (sh, sleep)": the names of ended processes, each once, for a reason line.
std::string processesText(const std::vector<EndedProcess>& processes);

// Runs command, which loads a module, so that nothing the module starts outlives it; returns
// command's result (Linux: the watcher ends by the worker's signal when it died by one).
int runContained(const std::function<int()>& command);

} // namespace tarn_host

#endif
