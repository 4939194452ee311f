// The job queue: jobs run one at a time on the thread that takes them out, in the order they
// came; a job withdrawn for impatience never runs; a started job is waited for; after stop,
// nothing more runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "serve/job_queue.h"

using namespace tarn_host;
using std::chrono::milliseconds;

TEST(JobQueue, RunsTheJobsOnTheRunnersThreadOneAtATimeInOrder) {
    JobQueue queue;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::thread runner([&] {
        while (queue.runNext(milliseconds(20)) != JobQueue::Next::Stopped) {
        }
    });
    std::vector<std::thread> callers;
    for (int i = 0; i < 4; ++i) {
        callers.emplace_back([&, i] {
            // Staggered, so that the jobs come in a known order.
            std::this_thread::sleep_for(milliseconds(30 * i));
            EXPECT_TRUE(queue.call(
                [&, i] {
                    overlapped = overlapped || running++ > 0;
                    std::this_thread::sleep_for(milliseconds(5));
                    order.push_back(i);
                    threads.push_back(std::this_thread::get_id());
                    --running;
                },
                std::chrono::seconds(10)));
        });
    }
    for (std::thread& caller : callers) {
        caller.join();
    }
    const std::thread::id runnerId = runner.get_id();
    queue.stop();
    runner.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_FALSE(overlapped);
    for (const std::thread::id& id : threads) {
        EXPECT_EQ(id, runnerId);
    }
}

TEST(JobQueue, AJobWithdrawnUnstartedNeverRunsAndAStartedOneIsWaitedFor) {
    JobQueue queue;
    std::atomic<bool> withdrawnRan{false};
    // Nobody runs the queue: the caller's patience runs out, and the job is withdrawn.
    EXPECT_FALSE(queue.call([&] { withdrawnRan = true; }, milliseconds(30)));
    EXPECT_EQ(queue.runNext(milliseconds(0)), JobQueue::Next::Idle);
    EXPECT_FALSE(withdrawnRan);

    // A job that starts within the patience but runs longer is waited for to its end.
    std::atomic<bool> finished{false};
    std::thread runner([&] { queue.runNext(std::chrono::seconds(10)); });
    EXPECT_TRUE(queue.call(
        [&] {
            std::this_thread::sleep_for(milliseconds(100));
            finished = true;
        },
        milliseconds(50)));
    EXPECT_TRUE(finished);
    runner.join();
}

TEST(JobQueue, StopWithdrawsWhatWaitsAndRefusesWhatComes) {
    JobQueue queue;
    std::atomic<int> ran{0};
    std::atomic<bool> answered{false};
    std::thread caller([&] {
        EXPECT_FALSE(queue.call([&] { ++ran; }, std::chrono::seconds(10)));
        answered = true;
    });
    while (!answered) {
        std::this_thread::sleep_for(milliseconds(10));
        queue.stop();
    }
    caller.join();
    EXPECT_TRUE(queue.stopped());
    EXPECT_EQ(queue.runNext(milliseconds(0)), JobQueue::Next::Stopped);
    EXPECT_FALSE(queue.call([&] { ++ran; }, milliseconds(10)));
    EXPECT_EQ(ran, 0);
}
