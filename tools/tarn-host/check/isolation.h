// Isolation: a piece of work run in a child process of its own with a time limit, so that
// whatever the work does (crash, hang, exit, start processes of its own) the parent learns what
// became of it and goes on. The child gets no input; its output is caught, and whatever it
// started ends with it.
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
// closed, and a memory limit; the call into the module in progress is kept in a page shared
// with the parent, which reads it however the child ended. The parent adopts the orphans of
// what the work started (process_containment.h) and ends every descendant when the child ends;
// interrupted by SIGINT, SIGTERM or SIGHUP while a child runs, the parent kills the child's
// process group and ends by that signal (a signal that was ignored stays ignored); a parent that
// dies otherwise (SIGKILL) takes its child with it through the parent-death signal, though not
// the processes the child started. Windows (isolation_windows.cpp): the child is this program
// started afresh with the arguments that make it do the same work, in a job object of its own,
// which is ended when the child ends or times out, on Ctrl-C, and when the parent ends in any
// way (the job is closed with it), taking everything the child started; the child reports
// through reportToParent, and a crash is reported with its exception and where it happened.
#ifndef TARN_HOST_CHECK_ISOLATION_H
#define TARN_HOST_CHECK_ISOLATION_H

#include <functional>
#include <memory>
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
    std::string signal;               // it ended by a signal: its name, "SIGSEGV"; or by an
                                      // exception (Windows): "EXCEPTION_ACCESS_VIOLATION"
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
    std::string call;              // the call into the module in progress when the child ended
                                   // ("calling the factory"), empty between calls (POSIX)
    std::string processesLeft;     // processes the child's work started that were still there
                                   // when it ended, all ended now: "2 processes (sh, sleep)"
    bool processesUnended = false; // and some could not be ended (a fork loop)
    std::string outputHead;        // the beginning of its output (16 KiB)
    std::string outputTail;        // the end of its output (4 KiB)
    double seconds = 0;
};

// Runs work in a new child process and waits for it, at most timeout seconds. The child ends
// with exit status 0 when work returns. arguments are those with which this program, started
// afresh, does the same work (the subcommand first); where the child is started afresh, the
// option REPORT_OPTION and its value are added to them, which that program gives to
// reportToParent.
ChildEnd runInChild(const std::function<void(const ReportToParent& report)>& work,
                    const std::vector<std::string>& arguments, double timeout);

// In the child, called by the work: should the child crash from now on, its last record is
// letter followed by the text at text (a NUL-terminated text in the child's memory that the
// work keeps up to date; read at the crash, and sent only when not empty). POSIX: a handler of
// SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT, on a stack of its own (a stack overflow is
// covered), writes the record and lets the signal end the child as before. Windows: the
// report of the crash sends it first. Not for a process that is not a child of runInChild.
void sayWhenCrashing(char letter, const char* text);

constexpr const char* REPORT_OPTION = "--report-to";

// In a child started afresh: the way to report to the parent, given the value of REPORT_OPTION.
// From this call on, a crash of the child is reported to the parent too. Null, with why, when
// the value names no way to the parent (or where children are not started afresh).
std::unique_ptr<ReportToParent> reportToParent(const std::string& value, std::string& why);

// A signal as a sanitizer runtime names a fault it caught ("SEGV", "BUS", "FPE", "ILL",
// "ABRT"): the signal's name and meaning; nullopt for another word.
struct SignalName {
    std::string name;
    std::string description;
};
std::optional<SignalName> faultSignal(const std::string& word);

} // namespace tarn_host

#endif
