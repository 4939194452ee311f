// Process containment: what a process started, even in a session of its own after its parent
// was gone, is found, named and ended; whether the test runs as root or not.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "process/process_containment.h"

using namespace tarn_host;

namespace {

// The state and the parent of a process, from /proc/PID/stat ("PID (NAME) STATE PPID ...");
// false when it is gone.
bool processState(pid_t pid, char& state, pid_t& parent) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) {
        return false;
    }
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    return static_cast<bool>(rest >> state >> parent);
}

bool alive(pid_t pid) {
    char state = 0;
    pid_t parent = 0;
    return processState(pid, state, parent) && state != 'Z';
}

pid_t parentOf(pid_t pid) {
    char state = 0;
    pid_t parent = 0;
    return processState(pid, state, parent) ? parent : 0;
}

} // namespace

// A child that leaves behind a grandchild in a session of its own and ends: the grandchild,
// an orphan, is adopted, found and ended; a child that stays is found too.
TEST(ProcessContainment, EndsWhatLeftTheSessionAndWhatStayed) {
    ASSERT_TRUE(adoptOrphans()) << "PR_SET_CHILD_SUBREAPER refused";
    int pipes[2];
    ASSERT_EQ(pipe(pipes), 0);
    const pid_t stays = fork();
    if (stays == 0) {
        for (;;) {
            pause();
        }
    }
    const pid_t leaves = fork();
    if (leaves == 0) {
        setsid();
        const pid_t orphan = fork();
        if (orphan == 0) {
            for (;;) {
                pause();
            }
        }
        (void)!write(pipes[1], &orphan, sizeof orphan);
        _exit(0);
    }
    pid_t orphan = 0;
    ASSERT_EQ(read(pipes[0], &orphan, sizeof orphan), static_cast<ssize_t>(sizeof orphan));
    close(pipes[0]);
    close(pipes[1]);
    waitpid(leaves, nullptr, 0);
    // The orphan is re-parented here once its parent has gone.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (parentOf(orphan) != getpid() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(parentOf(orphan), getpid());
    ASSERT_TRUE(alive(orphan));
    ASSERT_TRUE(alive(stays));

    bool unended = true;
    const std::vector<EndedProcess> ended = endDescendants(0, &unended);
    EXPECT_FALSE(unended);
    std::vector<int> pids;
    for (const EndedProcess& process : ended) {
        pids.push_back(process.pid);
    }
    EXPECT_NE(std::find(pids.begin(), pids.end(), stays), pids.end());
    EXPECT_NE(std::find(pids.begin(), pids.end(), orphan), pids.end());
    EXPECT_FALSE(alive(stays));
    EXPECT_FALSE(alive(orphan));
    // Both are forks of this test program, named as the system names it (15 bytes at most).
    std::ifstream commFile("/proc/self/comm");
    std::string comm;
    std::getline(commFile, comm);
    EXPECT_EQ(processesText(ended), "2 processes (" + comm + ")");
    // Nothing is left to find.
    EXPECT_TRUE(endDescendants(0).empty());
}

// A child that the caller reaps itself is left to it, and so is nothing else.
TEST(ProcessContainment, LeavesTheChildItIsToldTo) {
    const pid_t kept = fork();
    if (kept == 0) {
        for (;;) {
            pause();
        }
    }
    EXPECT_TRUE(endDescendants(kept).empty());
    EXPECT_TRUE(alive(kept));
    kill(kept, SIGKILL);
    waitpid(kept, nullptr, 0);
}
