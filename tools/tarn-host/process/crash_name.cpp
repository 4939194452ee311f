/*
 * Names Windows exception codes and sanitizer fault words by looking each up in one of two
 * constant tables, whose entries pair a key with a CrashName of string literals. knownException
 * and faultSignal return pointers into those tables, so a crash handler can use them without
 * allocating. exceptionCodeText and exceptionName build std::string lines for a parent, the latter
 * falling back to the hex text for a code that is not in the table.
 */
#include "process/crash_name.h"

#include <cstdio>

namespace tarn_host {

namespace {

// One row of the exception table: the 32-bit code a process ends with, which knownException
// matches exactly.
struct ExceptionEntry {
    uint32_t code;
    CrashName name;
};

// The exceptions a crashing module most likely raises, with the names Windows gives them.
const ExceptionEntry EXCEPTIONS[] = {
    {0xC0000005, {"EXCEPTION_ACCESS_VIOLATION", "access violation"}},
    {0xC00000FD, {"EXCEPTION_STACK_OVERFLOW", "stack overflow"}},
    {0xC000001D, {"EXCEPTION_ILLEGAL_INSTRUCTION", "illegal instruction"}},
    {0xC0000096, {"EXCEPTION_PRIV_INSTRUCTION", "privileged instruction"}},
    {0xC0000094, {"EXCEPTION_INT_DIVIDE_BY_ZERO", "integer divide by zero"}},
    {0xC0000095, {"EXCEPTION_INT_OVERFLOW", "integer overflow"}},
    {0x80000003, {"EXCEPTION_BREAKPOINT", "breakpoint"}},
    {0x80000004, {"EXCEPTION_SINGLE_STEP", "single step"}},
    {0x80000002, {"EXCEPTION_DATATYPE_MISALIGNMENT", "misaligned data"}},
    {0x80000001, {"EXCEPTION_GUARD_PAGE", "guard page touched"}},
    {0xC0000006, {"EXCEPTION_IN_PAGE_ERROR", "page could not be read in"}},
    {0xC0000008, {"EXCEPTION_INVALID_HANDLE", "invalid handle"}},
    {0xC000008C, {"EXCEPTION_ARRAY_BOUNDS_EXCEEDED", "array bounds exceeded"}},
    {0xC000008D, {"EXCEPTION_FLT_DENORMAL_OPERAND", "floating-point denormal operand"}},
    {0xC000008E, {"EXCEPTION_FLT_DIVIDE_BY_ZERO", "floating-point divide by zero"}},
    {0xC000008F, {"EXCEPTION_FLT_INEXACT_RESULT", "floating-point inexact result"}},
    {0xC0000090, {"EXCEPTION_FLT_INVALID_OPERATION", "floating-point invalid operation"}},
    {0xC0000091, {"EXCEPTION_FLT_OVERFLOW", "floating-point overflow"}},
    {0xC0000092, {"EXCEPTION_FLT_STACK_CHECK", "floating-point stack check"}},
    {0xC0000093, {"EXCEPTION_FLT_UNDERFLOW", "floating-point underflow"}},
    {0xC0000025, {"EXCEPTION_NONCONTINUABLE_EXCEPTION", "continued after a fatal exception"}},
    {0xC0000026, {"EXCEPTION_INVALID_DISPOSITION", "invalid exception disposition"}},
    {0xC0000374, {"STATUS_HEAP_CORRUPTION", "heap corruption"}},
    {0xC0000409, {"STATUS_STACK_BUFFER_OVERRUN", "fail-fast exit (a stack buffer overrun?)"}},
    {0xC0000417, {"STATUS_INVALID_CRUNTIME_PARAMETER", "invalid C runtime parameter"}},
    {0xE06D7363, {"CPP_EXCEPTION", "a C++ exception (MSVC) that nothing caught"}},
};

// The faults a sanitizer runtime catches, by the word of its report, named as the signals are.
const struct {
    // The fault word as the sanitizer report spells it, compared whole and case-sensitively, so
    // "SEGV" matches but "segv" or "SEGV:" does not.
    const char* word;
    CrashName name;
} FAULTS[] = {
    {"SEGV", {"SIGSEGV", "Segmentation fault"}},
    {"BUS", {"SIGBUS", "Bus error"}},
    {"FPE", {"SIGFPE", "Floating point exception"}},
    {"ILL", {"SIGILL", "Illegal instruction"}},
    {"ABRT", {"SIGABRT", "Aborted"}},
};

} // namespace

// A linear scan in table order. The returned pointer points into EXCEPTIONS and stays valid for
// the whole program.
const CrashName* knownException(uint32_t code) {
    for (const ExceptionEntry& known : EXCEPTIONS) {
        if (known.code == code) {
            return &known.name;
        }
    }
    return nullptr;
}

bool isExceptionCode(uint32_t code) {
    // A known code counts even outside the error class. For example, 0x80000003 (breakpoint) gives
    // true through the table, 0xC0000123 gives true through its top nibble alone, and an exit
    // status of 1 gives false.
    return knownException(code) != nullptr || (code & 0xF0000000) == 0xC0000000;
}

std::string exceptionCodeText(uint32_t code) {
    // Sixteen characters hold "0x", eight upper-case hex digits and the terminating NUL with room
    // to spare; %08 pads a small code such as 5 to "0x00000005".
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(code));
    return text;
}

std::string exceptionName(uint32_t code) {
    const CrashName* known = knownException(code);
    return known != nullptr ? known->name : "exception " + exceptionCodeText(code);
}

const CrashName* faultSignal(const std::string& word) {
    for (const auto& fault : FAULTS) {
        if (word == fault.word) {
            return &fault.name;
        }
    }
    return nullptr;
}

} // namespace tarn_host
