// The crash handler: its last words are said on a crash, a stack overflow included, and the
// process then ends by the crash's signal as it would have without them; once the handler is
// gone, a crash goes to the handler that was there before it, without them.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "process/crash_handler.h"

using namespace tarn_host;

namespace {

int wordsOut = -1;

void sayWhich(int signal) {
    const char word = static_cast<char>('A' + signal);
    (void)!write(wordsOut, &word, 1);
}

// The handler that was there before the crash handler (in a sanitizer build it stands in for
// the sanitizer's own): says 'P' and ends with status 42.
void previousHandler(int) {
    (void)!write(wordsOut, "P", 1);
    _exit(42);
}

// Recursion deeper than any stack, which the compiler cannot turn into a loop.
volatile int deepest = 1 << 30;
int overflow(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    return depth < deepest ? overflow(depth + 1) + frame[0] : 0;
}

struct Outcome {
    std::string words; // what the last words wrote
    int status = 0;
};

// In a child: a handler (kept or ended first) over previousHandler, then the crash.
Outcome crashInChild(void (*crash)(), bool keepHandler) {
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        wordsOut = ends[1];
        struct sigaction previous {};
        previous.sa_handler = previousHandler;
        sigaction(SIGSEGV, &previous, nullptr);
        {
            CrashHandler handler(sayWhich);
            if (keepHandler) {
                crash();
            }
        }
        crash();
        _exit(0);
    }
    close(ends[1]);
    Outcome outcome;
    char buffer[16];
    ssize_t n;
    while ((n = read(ends[0], buffer, sizeof buffer)) > 0) {
        outcome.words.append(buffer, static_cast<size_t>(n));
    }
    close(ends[0]);
    waitpid(child, &outcome.status, 0);
    return outcome;
}

} // namespace

TEST(CrashHandler, SaysItsLastWordsThenEndsByTheSignal) {
    const struct {
        const char* name;
        void (*crash)();
        int signal;
    } cases[] = {
        {"segmentation fault", [] { raise(SIGSEGV); }, SIGSEGV},
        {"abort", [] { abort(); }, SIGABRT},
        {"stack overflow", [] { overflow(0); }, SIGSEGV},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = crashInChild(c.crash, true);
        EXPECT_EQ(outcome.words, std::string(1, static_cast<char>('A' + c.signal)));
        ASSERT_TRUE(WIFSIGNALED(outcome.status));
        EXPECT_EQ(WTERMSIG(outcome.status), c.signal);
    }
}

TEST(CrashHandler, OnceEndedACrashIsNoLongerItsToSay) {
    const Outcome outcome = crashInChild([] { raise(SIGSEGV); }, false);
    EXPECT_EQ(outcome.words, "P");
    ASSERT_TRUE(WIFEXITED(outcome.status));
    EXPECT_EQ(WEXITSTATUS(outcome.status), 42);
}
