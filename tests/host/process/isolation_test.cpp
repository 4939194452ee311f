// A piece of work in a child process with a time limit: what it reports comes back, a crash is
// named by its signal with the work's last word, a hang is ended at the limit or when the
// caller cancels, and whatever the work started ends with it. Beside other children of the
// caller, those are left alone: only the child's group ends.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "process/isolation.h"

using namespace tarn_host;

namespace {

// Whether process pid is gone (or a zombie, ended and waiting for its parent), within a while.
bool gone(pid_t pid) {
    for (int i = 0; i < 300; ++i) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) {
            return true;
        }
        const size_t close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z') {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A work that starts a process which sleeps, out of the child's group when leaveGroup, and
// reports its id.
void startSleeper(const ReportToParent& report, bool leaveGroup) {
    const pid_t started = fork();
    if (started == 0) {
        if (leaveGroup) {
            setsid();
        }
        for (;;) {
            pause();
        }
    }
    report(std::to_string(started));
}

} // namespace

TEST(Isolation, TheWorksRecordsAndOutputComeBack) {
    const ChildEnd end = runInChild(
        [](const ReportToParent& report) {
            std::printf("some output\n");
            report("first");
            report("second");
        },
        {}, 10);
    EXPECT_EQ(end.startError, "");
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.exitStatus, 0);
    EXPECT_FALSE(end.timedOut);
    EXPECT_EQ(end.records, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(end.outputTail, "some output\n");
    EXPECT_EQ(end.foreignBytes, 0u);
}

TEST(Isolation, ACrashIsNamedWithTheWorksLastWordAndNote) {
    static const char* word = "in the middle of it";
    const ChildEnd end = runInChild(
        [](const ReportToParent&) {
            sayWhenCrashing('D', word);
            if (char* note = childNotePage()) {
                std::snprintf(note, CHILD_NOTE_SIZE, "calling the factory");
            }
            raise(SIGSEGV);
        },
        {}, 10);
    EXPECT_FALSE(end.exited);
    EXPECT_EQ(end.signal, "SIGSEGV");
    EXPECT_EQ(end.signalDescription, "Segmentation fault");
    EXPECT_EQ(end.records, (std::vector<std::string>{std::string("D") + word}));
    EXPECT_EQ(end.call, "calling the factory");
}

TEST(Isolation, AHangEndsAtTheLimitOrWhenTheCallerCancels) {
    const auto hang = [](const ReportToParent&) {
        for (;;) {
            pause();
        }
    };
    const auto start = std::chrono::steady_clock::now();
    ChildEnd end = runInChild(hang, {}, 0.3);
    EXPECT_TRUE(end.timedOut);
    EXPECT_FALSE(end.exited);
    std::atomic<bool> cancel{false};
    std::thread canceller([&cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cancel = true;
    });
    ChildOptions options;
    options.cancel = &cancel;
    end = runInChild(hang, {}, 60, options);
    canceller.join();
    EXPECT_TRUE(end.timedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(Isolation, WhatTheWorkStartedEndsWithIt) {
    const ChildEnd end =
        runInChild([](const ReportToParent& report) { startSleeper(report, true); }, {}, 10);
    ASSERT_EQ(end.records.size(), 1u);
    EXPECT_TRUE(gone(std::stoi(end.records[0])));
    EXPECT_EQ(end.processesLeft.rfind("1 process (", 0), 0u) << end.processesLeft;
}

TEST(Isolation, BesideOtherChildrenOnlyTheChildsGroupEnds) {
    const pid_t own = fork();
    if (own == 0) {
        for (;;) {
            pause();
        }
    }
    ChildOptions options;
    options.amongOthers = true;
    const ChildEnd end = runInChild(
        [](const ReportToParent& report) { startSleeper(report, false); }, {}, 10, options);
    ASSERT_EQ(end.records.size(), 1u);
    EXPECT_TRUE(gone(std::stoi(end.records[0])));
    EXPECT_TRUE(end.processesLeft.empty()) << end.processesLeft;
    EXPECT_FALSE(gone(own)) << "the caller's own process was ended";
    kill(own, SIGKILL);
    waitpid(own, nullptr, 0);
}
