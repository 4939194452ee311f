// The interruptions of a parent of runInChild (isolation_posix.cpp): a child has a process
// group of its own, so Ctrl-C at the terminal does not reach it, and it would outlive a parent
// that was interrupted. While a child runs, the parent's handler of the signals that interrupt
// a program (SIGINT, SIGTERM, SIGHUP) kills the child's group, then ends the parent by the same
// signal, as it would have ended without the handler (the shell shows 130 for SIGINT, 143 for
// SIGTERM, 129 for SIGHUP). A signal that was ignored when the handlers were put in place stays
// ignored. POSIX only.
#ifndef TARN_HOST_PROCESS_INTERRUPTIONS_POSIX_H
#define TARN_HOST_PROCESS_INTERRUPTIONS_POSIX_H

#include <signal.h>
#include <sys/types.h>

namespace tarn_host {

// The signals that interrupt a program, as a set to block.
sigset_t interruptionSet();

// Puts the handler in place, once per process.
void handleInterruptions();

// The child the handler kills with its group; 0 for none (once it is reaped, its id may be
// another process's).
void watchForInterruption(pid_t child);

// In a new child: the interruptions as they were before the parent's handler.
void restoreInterruptions();

} // namespace tarn_host

#endif
