// The names of a crash: signals and Windows exceptions as every line of tarn-host names them,
// the system's own words for a signal not in the table, exit codes told apart from exceptions.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>

#include "process/crash_name.h"

using namespace tarn_host;

// Every row is checked four ways: knownException finds an entry with that name and description,
// exceptionName gives the same name, and isExceptionCode accepts the code.
TEST(CrashName, NamesExceptionsByTheirCodes) {
    const struct {
        uint32_t code;
        const char* name;
        const char* description;
    } cases[] = {
        {0xC0000005, "EXCEPTION_ACCESS_VIOLATION", "access violation"},
        {0xC00000FD, "EXCEPTION_STACK_OVERFLOW", "stack overflow"},
        {0xC0000094, "EXCEPTION_INT_DIVIDE_BY_ZERO", "integer divide by zero"},
        {0x80000003, "EXCEPTION_BREAKPOINT", "breakpoint"},
        {0xE06D7363, "CPP_EXCEPTION", "a C++ exception (MSVC) that nothing caught"},
    };
    for (const auto& c : cases) {
        // knownException returns a pointer into its table, or null, as for the unlisted code
        // further down.
        const CrashName* known = knownException(c.code);
        ASSERT_NE(known, nullptr) << c.name;
        EXPECT_STREQ(known->name, c.name);
        EXPECT_STREQ(known->description, c.description);
        EXPECT_EQ(exceptionName(c.code), c.name);
        EXPECT_TRUE(isExceptionCode(c.code)) << c.name;
    }
    // A code missing from the table has no entry, yet exceptionName still names it: "exception "
    // followed by the code in the form exceptionCodeText gives.
    EXPECT_EQ(knownException(0xC0000123), nullptr);
    EXPECT_EQ(exceptionName(0xC0000123), "exception 0xC0000123");
    EXPECT_EQ(exceptionCodeText(0xC0000005), "0xC0000005");
    // exceptionCodeText pads to eight upper-case hex digits after "0x", so 5 becomes "0x00000005".
    EXPECT_EQ(exceptionCodeText(5), "0x00000005");
}

TEST(CrashName, TellsAnExceptionFromAnExitStatus) {
    // Codes absent from the table can still count as exceptions, while small exit statuses such as
    // 0, 1 or 255, and some high-bit codes such as 0x80000123, do not.
    for (uint32_t code : {0xC0000123u, 0xC000013Au, 0x80000004u}) {
        EXPECT_TRUE(isExceptionCode(code)) << exceptionCodeText(code);
    }
    for (uint32_t code : {0u, 1u, 2u, 255u, 0x80000123u, 0x40000000u}) {
        EXPECT_FALSE(isExceptionCode(code)) << exceptionCodeText(code);
    }
}

// faultSignal takes the name without its "SIG" prefix and matches it whole, so a longer name or
// the empty string finds nothing.
TEST(CrashName, NamesTheFaultsASanitizerReports) {
    const CrashName* segv = faultSignal("SEGV");
    ASSERT_NE(segv, nullptr);
    EXPECT_STREQ(segv->name, "SIGSEGV");
    EXPECT_STREQ(segv->description, "Segmentation fault");
    EXPECT_STREQ(faultSignal("FPE")->name, "SIGFPE");
    EXPECT_EQ(faultSignal("SEGVX"), nullptr);
    EXPECT_EQ(faultSignal(""), nullptr);
}

TEST(CrashName, NamesSignalsAsTheSystemDoes) {
    for (int number : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGKILL, SIGTERM, SIGPIPE}) {
        SCOPED_TRACE(number);
        // sigabbrev_np and strsignal are the C library's own abbreviations and descriptions, so
        // the names given here must agree with them word for word.
        EXPECT_EQ(signalName(number), std::string("SIG") + sigabbrev_np(number));
        EXPECT_EQ(signalDescription(number), strsignal(number));
    }
    bool fault = false;
    // knownSignal writes into fault whether the signal counts as a fault: true for SIGSEGV, then
    // false again for SIGTERM, and false for a signal it does not list.
    EXPECT_STREQ(knownSignal(SIGSEGV, &fault)->name, "SIGSEGV");
    EXPECT_TRUE(fault);
    EXPECT_STREQ(knownSignal(SIGTERM, &fault)->description, "Terminated");
    EXPECT_FALSE(fault);
    // A signal not in the table is named by the system.
    EXPECT_EQ(knownSignal(SIGWINCH, &fault), nullptr);
    EXPECT_FALSE(fault);
    EXPECT_EQ(signalName(SIGWINCH), "SIGWINCH");
    EXPECT_EQ(signalDescription(SIGWINCH), strsignal(SIGWINCH));
    // A real-time signal may be named with either a "SIG" or a "signal " prefix, so either one
    // passes.
    EXPECT_EQ(signalName(SIGRTMIN + 3).rfind("SIG", 0) == 0 ||
                  signalName(SIGRTMIN + 3).rfind("signal ", 0) == 0,
              true);
}
