// Crash names: the one place that names how a process crashed or was ended, for every line that
// says so (run's watch and crash report, check's children): a signal by its name and meaning
// ("SIGSEGV", "Segmentation fault"), a Windows exception code by its name and meaning
// ("EXCEPTION_ACCESS_VIOLATION", "access violation"), as the system's own tools name them.
//
// The known names are constants that live as long as the program, so that a crash handler can
// write them without allocating; the functions that return a std::string are for the lines a
// parent writes. The exception codes are plain numbers, named on every platform.
#ifndef TARN_HOST_PROCESS_CRASH_NAME_H
#define TARN_HOST_PROCESS_CRASH_NAME_H

#include <cstdint>
#include <string>

namespace tarn_host {

struct CrashName {
    const char* name;        // "SIGSEGV", "EXCEPTION_ACCESS_VIOLATION"
    const char* description; // "Segmentation fault", "access violation"
};

// ---- Windows exceptions -------------------------------------------------------------------

// The exception whose code is code, among those a crashing module most likely raises; null for
// another. Allocates nothing.
const CrashName* knownException(uint32_t code);

// Whether a process's exit code is an exception's rather than a status given to exit: a known
// exception, or any status of the error class (0xC.......).
bool isExceptionCode(uint32_t code);

// The code as the lines show it, "0xC0000005".
std::string exceptionCodeText(uint32_t code);

// The exception's name, or "exception 0xC0000123" for one without a name here.
std::string exceptionName(uint32_t code);

// ---- signals ------------------------------------------------------------------------------

// A fault as a sanitizer runtime words it in its report ("SEGV", "BUS", "FPE", "ILL", "ABRT"):
// the signal's name and meaning; null for another word.
const CrashName* faultSignal(const std::string& word);

#ifndef _WIN32
// The signal whose number is number, among those that end a process; null for another. fault,
// when given, says whether it is a fault of the program's own code (SIGSEGV...) rather than a
// signal sent to it (SIGTERM...). Allocates nothing.
const CrashName* knownSignal(int number, bool* fault = nullptr);

// The signal's name and meaning, for any signal: as knownSignal names it, else as the system
// does ("SIGWINCH", "Window changed"; "signal 40" where it has no name).
std::string signalName(int number);
std::string signalDescription(int number);
#endif

} // namespace tarn_host

#endif
