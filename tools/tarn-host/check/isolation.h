// Isolation: a piece of work run in a child process of its own with a time limit, so that
// whatever the work does (crash, hang, exit, start processes of its own) the parent learns what
// became of it and goes on. The child gets no input; its output is caught, and whatever it
// started ends with it.
//
// Children end with their parent: interrupted by SIGINT, SIGTERM or SIGHUP while a child runs,
// the parent kills the child's process group and ends by that signal (a signal that was
// ignored stays ignored); a parent that dies otherwise (SIGKILL) takes its child with it, though
// not the processes the child started. POSIX: fork, a process group per child, pipes, the
// parent-death signal (isolation_posix.cpp).
#ifndef TARN_HOST_CHECK_ISOLATION_H
#define TARN_HOST_CHECK_ISOLATION_H

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarn_host {

// How the work sends its word to the parent: one record a call. Records of processes that the
// work starts are not the child's and are dropped.
using ReportToParent = std::function<void(const std::string& record)>;

// What became of a child.
struct ChildEnd {
    std::string startError; // the child could not be started: why (nothing else is set then)
    bool timedOut = false;  // it was killed at the time limit
    bool exited = false;    // it ended by exiting, with exitStatus
    int exitStatus = 0;
    std::string signal;               // it ended by a signal: its name, "SIGSEGV"
    std::string signalDescription;    // and what it means, "Segmentation fault"
    std::vector<std::string> records; // what the child itself reported, in order
    std::string outputHead;           // the beginning of its output (16 KiB)
    std::string outputTail;           // the end of its output (4 KiB)
    double seconds = 0;
};

// Runs work in a new child process and waits for it, at most timeout seconds. The child ends
// with exit status 0 when work returns.
ChildEnd runInChild(const std::function<void(const ReportToParent& report)>& work, double timeout);

// A signal as a sanitizer runtime names a fault it caught ("SEGV", "BUS", "FPE", "ILL",
// "ABRT"): the signal's name and meaning; nullopt for another word.
struct SignalName {
    std::string name;
    std::string description;
};
std::optional<SignalName> faultSignal(const std::string& word);

} // namespace tarn_host

#endif
