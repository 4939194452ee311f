// Isolation: a piece of work run in a child process of its own with a time limit, so that
// whatever the work does (crash, hang, exit, start processes of its own) the parent learns what
// became of it and goes on. The child gets no input; its output is caught, and whatever it
// started ends with it. check runs each check so; serve asks a script of its own for its
// examples so, and replays a recording under run so (a work that starts that program).
//
// The records: each record is framed with a token drawn afresh for each child and known only to
// the parent and the child, and the process id of the child; bytes without it are counted as
// foreign, never read as a word of the child's. So a module that writes into the descriptors of
// the process (the record channel among them) or imitates a record cannot make the child say
// anything; one that reads the child's memory for the token can, and is out of reach of any
// check run in the module's own process.
//
// Children end with their parent. POSIX (isolation_posix.cpp): the child is a fork of this
// process, which runs the work, in a process group of its own, with pipes to the parent, its
// record channel at a descriptor number drawn at random, every other descriptor of the parent
// closed, and a memory limit; what the work is doing (the call into the module in progress) is
// kept in a page shared with the parent, which reads it however the child ended. The parent
// adopts the orphans of what the work started (process_containment.h) and ends every
// descendant when the child ends; interrupted by SIGINT, SIGTERM or SIGHUP while a child runs,
// the parent kills the child's process group and ends by that signal (a signal that was ignored
// stays ignored; the watcher of runContained then ends what left the group); a parent that dies
// otherwise (SIGKILL) takes its child with it through the parent-death signal, though not the
// processes the child started. A parent with other children of its own meanwhile
// (ChildOptions::amongOthers) ends the child's process group alone, and handles interruptions
// itself. Windows (isolation_windows.cpp, isolation_windows_child.cpp): the child is this
// program started afresh with the arguments that make it do the same work, in a job object of
// its own, which is ended when the child ends or times out, on Ctrl-C, and when the parent ends
// in any way (the job is closed with it), taking everything the child started; it inherits its
// own handles alone (the record pipe, a pipe that hands it the token, the shared page of what
// it is doing, its output and input); the child reports through reportToParent, and a crash is
// reported with its exception and where it happened.
#ifndef TARN_HOST_PROCESS_ISOLATION_H
#define TARN_HOST_PROCESS_ISOLATION_H

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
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
    std::string signal;               // it ended by a signal: its name, "SIGSEGV"; or by an
                                      // exception (Windows): "EXCEPTION_ACCESS_VIOLATION"
                                      // (named by crash_name.h)
    std::string signalDescription;    // and what it means, "Segmentation fault"; for an
                                      // exception its code, what it did and where
    std::string exceptionCode;        // an exception's code, "0xC0000005"
    std::string where;                // where an exception happened, "kovalin.dll+0x1a2b"
    std::vector<std::string> records; // what the child itself reported, in order
    // What the tool saw besides the records. None of it is a word of the child's: each is a
    // fault of the module's, which the runner names (never a pass).
    size_t foreignBytes = 0;       // bytes in the record channel that are no record of the child's
                                   // (something wrote into a descriptor it does not own)
    bool channelLost = false;      // the child found its record channel closed or replaced
    bool outOfMemory = false;      // an allocation failed at the child's memory limit
    std::string memoryLimit;       // that limit, "8 GiB"; empty when the child has none
    std::string call;              // what the work was doing when the child ended, as it kept it
                                   // in childNotePage ("calling the factory"); empty when it
                                   // kept nothing there
    std::string processesLeft;     // processes the child's work started that were still there
                                   // when it ended, all ended now: "2 processes (sh, sleep)"
    bool processesUnended = false; // and some could not be ended (a fork loop)
    std::string outputHead;        // the beginning of its output (16 KiB)
    std::string outputTail;        // the end of its output (ChildOptions::outputKept)
    double seconds = 0;
};

// What a caller may ask of runInChild besides the work and its time limit.
struct ChildOptions {
    // Once it is true, the child is ended as at the time limit (the caller is stopping).
    const std::atomic<bool>* cancel = nullptr;
    // The caller has other children of its own meanwhile (POSIX): only the child's process
    // group is ended with it, not every descendant of the caller, and the caller's handling of
    // interruptions stays as it is. What the work moved out of its group is then left to the
    // caller's containment (process_containment.h).
    bool amongOthers = false;
    // How much of the end of the child's output is kept (ChildEnd::outputTail).
    size_t outputKept = 4096;
};

// Runs work in a new child process and waits for it, at most timeout seconds. The child ends
// with exit status 0 when work returns. arguments are those with which this program, started
// afresh, does the same work (the subcommand first); where the child is started afresh, the
// option REPORT_OPTION and its value are added to them, which that program gives to
// reportToParent.
ChildEnd runInChild(const std::function<void(const ReportToParent& report)>& work,
                    const std::vector<std::string>& arguments, double timeout,
                    const ChildOptions& options = {});

// In the child, called by the work: should the child crash from now on, its last record is
// letter followed by the text at text (a NUL-terminated text in the child's memory that the
// work keeps up to date; read at the crash, and sent only when not empty). POSIX: through the
// crash handler (crash_handler.h), which writes the record and lets the signal end the child as
// before. Windows: the report of the crash sends it first. Not for a process that is not a
// child of runInChild.
void sayWhenCrashing(char letter, const char* text);

// In a child: CHILD_NOTE_SIZE bytes shared with the parent, where the work keeps what it is
// doing as a NUL-terminated text, which the parent reads (ChildEnd::call) however the child
// ended. Null where there is none (not a child, or the system gave no shared memory).
constexpr size_t CHILD_NOTE_SIZE = 80;
char* childNotePage();

constexpr const char* REPORT_OPTION = "--report-to";

// In a child started afresh: the way to report to the parent, given the value of REPORT_OPTION.
// From this call on, a crash of the child is reported to the parent too. Null, with why, when
// the value names no way to the parent (or where children are not started afresh).
std::unique_ptr<ReportToParent> reportToParent(const std::string& value, std::string& why);

} // namespace tarn_host

#endif
