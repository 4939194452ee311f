// The check runner: what comes of a check run in a child process of its own, passed, failed,
// crashed, hung or ended early, and that whatever a check starts ends with it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "check/check_runner.h"

using namespace tarn_host;

#ifndef TEST_OUT
#error "TEST_OUT must name a folder the tests may write to"
#endif

namespace {

const std::string GRANDCHILD_FILE = std::string(TEST_OUT) + "/check_runner_grandchild";
const std::string PIDS_FILE = std::string(TEST_OUT) + "/check_runner_pids";

CheckOutcome passes(const CheckContext&) {
    return {true, "all well"};
}

CheckOutcome failsAfterOutput(const CheckContext&) {
    std::printf("first line\nlast words\n");
    return {false, "it did not hold"};
}

CheckOutcome crashes(const CheckContext&) {
    raise(SIGSEGV);
    return {true, "not reached"};
}

// Notes what it is doing, then crashes or hangs in the second step.
CheckOutcome notesThenCrashes(const CheckContext& context) {
    context.note("step one");
    context.note("step two");
    raise(SIGSEGV);
    return {true, "not reached"};
}

CheckOutcome notesThenHangs(const CheckContext& context) {
    context.note("step two");
    for (;;) {
        pause();
    }
}

// A note says nothing about a check that ends with a verdict.
CheckOutcome notesThenFails(const CheckContext& context) {
    context.note("step two");
    return {false, "it did not hold"};
}

CheckOutcome hangs(const CheckContext&) {
    for (;;) {
        pause();
    }
}

CheckOutcome endsTheProcess(const CheckContext&) {
    std::fflush(stdout);
    _exit(3);
}

// Starts a process that would outlive the check, and names it in a file.
CheckOutcome startsAProcess(const CheckContext&) {
    pid_t grandchild = fork();
    if (grandchild == 0) {
        for (;;) {
            pause();
        }
    }
    std::ofstream(GRANDCHILD_FILE) << grandchild;
    return {true, "started " + std::to_string(grandchild)};
}

// Names its own process, and the process it starts when asked to, then hangs.
void nameProcessesAndHang(bool startOne) {
    pid_t started = 0;
    if (startOne) {
        started = fork();
        if (started == 0) {
            for (;;) {
                pause();
            }
        }
    }
    {
        std::ofstream pids(PIDS_FILE + ".new");
        pids << getpid() << " " << started << "\n";
    }
    std::rename((PIDS_FILE + ".new").c_str(), PIDS_FILE.c_str());
    for (;;) {
        pause();
    }
}

CheckOutcome hangsWithAProcessOfItsOwn(const CheckContext&) {
    nameProcessesAndHang(true);
    return {true, "not reached"};
}

CheckOutcome hangsAlone(const CheckContext&) {
    nameProcessesAndHang(false);
    return {true, "not reached"};
}

CheckDefinition definition(const char* name, bool needsModule,
                           CheckOutcome (*run)(const CheckContext&)) {
    return {name, "a check of the runner's test", needsModule, false, "the hint for a crash", run};
}

// Whether the process is gone (or a zombie no one has reaped yet, which runs no more).
bool ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pidText, name, state;
    return !(stat >> pidText >> name >> state) || state == "Z";
}

bool endsWithin(pid_t pid, std::chrono::seconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ended(pid) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ended(pid);
}

// The processes a hanging check named: its own (the runner's child) and the one it started.
struct Named {
    pid_t check = 0;
    pid_t started = 0;
};

// Runs the check in a runner of its own (a process forked from this one), and waits until the
// check has named its processes.
pid_t startRunner(const CheckDefinition& check, Named& named) {
    std::remove(PIDS_FILE.c_str());
    pid_t runner = fork();
    if (runner == 0) {
        runIsolated(check, CheckContext{}, 60);
        _exit(0);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(std::ifstream(PIDS_FILE) >> named.check >> named.started) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return runner;
}

} // namespace

TEST(CheckRunner, SaysWhatCameOfACheckInItsOwnProcess) {
    struct Case {
        CheckDefinition check;
        CheckStatus status;
        const char* name;
        std::string reason;
        const char* signal;
        const char* output; // what the check wrote
    };
    const Case cases[] = {
        {definition("passes", false, passes), CheckStatus::Passed, "passed", "all well", "", ""},
        {definition("fails", false, failsAfterOutput), CheckStatus::Failed, "failed",
         "it did not hold [last output: last words]", "", "first line\nlast words\n"},
        {definition("crashes", false, crashes), CheckStatus::Crashed, "crashed",
         "SIGSEGV (Segmentation fault): the hint for a crash", "SIGSEGV", ""},
        {definition("hangs", false, hangs), CheckStatus::TimedOut, "timed out",
         "still running after 0.5 s: killed (the script hangs, or is far too slow)", "", ""},
        {definition("exits", false, endsTheProcess), CheckStatus::Crashed, "crashed",
         "the script ended the process with exit status 3, between calls into it, before the "
         "check had its verdict",
         "", ""},
        // A crash or a hang names the step the check had noted last.
        {definition("crashes after a note", false, notesThenCrashes), CheckStatus::Crashed,
         "crashed", "SIGSEGV (Segmentation fault), while step two: the hint for a crash", "SIGSEGV",
         ""},
        {definition("hangs after a note", false, notesThenHangs), CheckStatus::TimedOut,
         "timed out",
         "still running after 0.5 s, while step two: killed (the script hangs, or is far too "
         "slow)",
         "", ""},
        {definition("fails after a note", false, notesThenFails), CheckStatus::Failed, "failed",
         "it did not hold", "", ""},
        {definition("no module", true, passes), CheckStatus::Failed, "failed",
         "cannot load module '" + std::string(TEST_OUT) + "/absent.so': no such file", "", ""},
    };
    CheckContext context;
    context.modulePath = std::string(TEST_OUT) + "/absent.so";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.check.name);
        CheckResult result = runIsolated(c.check, context, 0.5);
        EXPECT_EQ(result.check, &c.check);
        EXPECT_EQ(result.status, c.status);
        EXPECT_STREQ(statusName(result.status), c.name);
        EXPECT_EQ(result.reason, c.reason);
        EXPECT_EQ(result.signal, c.signal);
        EXPECT_EQ(result.output, c.output);
    }
}

TEST(CheckRunner, WhatACheckStartsEndsWithIt) {
    std::remove(GRANDCHILD_FILE.c_str());
    const CheckDefinition check = definition("starts", false, startsAProcess);
    CheckResult result = runIsolated(check, CheckContext{}, 5);
    // A check whose process started another fails, whatever it said, and names it.
    EXPECT_EQ(result.status, CheckStatus::Failed) << result.reason;
    EXPECT_EQ(result.reason, "the script started 1 process (tarn_host_check), still running when "
                             "the check ended: ended");
    pid_t grandchild = 0;
    std::ifstream(GRANDCHILD_FILE) >> grandchild;
    ASSERT_GT(grandchild, 0);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!ended(grandchild) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(ended(grandchild)) << "process " << grandchild << " outlived its check";
}

TEST(CheckRunner, InProcessRunsTheCheckHere) {
    const CheckDefinition check = definition("passes", false, passes);
    CheckResult result = runInProcess(check, CheckContext{});
    EXPECT_EQ(result.status, CheckStatus::Passed);
    EXPECT_EQ(result.reason, "all well");
}

// Interrupted (Ctrl-C, SIGTERM, a closed terminal), the runner kills the process group of the
// running check, and so whatever the check started, then ends by the same signal.
TEST(CheckRunner, AnInterruptedRunnerEndsTheCheckAndWhatItStarted) {
    const CheckDefinition check = definition("hangs", false, hangsWithAProcessOfItsOwn);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        Named named;
        const pid_t runner = startRunner(check, named);
        ASSERT_GT(runner, 0);
        ASSERT_GT(named.check, 0) << "the check did not start";
        kill(runner, signal);
        int status = 0;
        waitpid(runner, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "wait status " << status;
        EXPECT_TRUE(endsWithin(named.check, std::chrono::seconds(5)))
            << "the check's process " << named.check << " outlived its runner";
        EXPECT_TRUE(endsWithin(named.started, std::chrono::seconds(5)))
            << "the process " << named.started << " the check started outlived its runner";
        kill(-named.check, SIGKILL);
    }
}

// A runner killed outright has no say: the check's process ends by itself when its parent is
// gone.
TEST(CheckRunner, TheCheckEndsWhenItsRunnerIsKilled) {
    const CheckDefinition check = definition("hangs", false, hangsAlone);
    Named named;
    const pid_t runner = startRunner(check, named);
    ASSERT_GT(runner, 0);
    ASSERT_GT(named.check, 0) << "the check did not start";
    kill(runner, SIGKILL);
    waitpid(runner, nullptr, 0);
    EXPECT_TRUE(endsWithin(named.check, std::chrono::seconds(5)))
        << "the check's process " << named.check << " outlived its runner";
    kill(-named.check, SIGKILL);
}
