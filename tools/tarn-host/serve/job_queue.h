// JobQueue: work handed to the host's thread, carried out there one job at a time, in the order
// the jobs came.
//
// The script may be called from one thread only, so whatever touches the host is a job: a thread
// of the HTTP library hands one in with call and waits; the host's thread takes the jobs out with
// runNext. A job that waits in the queue longer than its caller's patience is withdrawn before it
// starts and never runs, so that a caller told "busy" knows nothing was done; a job that has
// started is always waited for. After stop, runNext reports it, the jobs still queued are
// withdrawn and new ones are refused. All members may be called from any thread; a job runs on
// the thread that calls runNext.
#ifndef TARN_HOST_SERVE_JOB_QUEUE_H
#define TARN_HOST_SERVE_JOB_QUEUE_H

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace tarn_host {

class JobQueue {
public:
    // Hands work to the host's thread and waits for it. True when it ran; false when it was
    // withdrawn unstarted (patience ran out, or the queue was stopped).
    bool call(std::function<void()> work, std::chrono::milliseconds patience);

    enum class Next { Ran, Idle, Stopped };
    // Runs the next job, waiting up to `wait` for one: Ran, Idle when none came, Stopped once
    // stop was called.
    Next runNext(std::chrono::milliseconds wait);

    void stop();
    bool stopped() const;

private:
    enum class State { Queued, Running, Done, Withdrawn };
    struct Job {
        std::function<void()> work;
        State state = State::Queued;
    };

    mutable std::mutex mutex_;
    std::condition_variable queued_;  // the host's thread waits for work
    std::condition_variable settled_; // callers wait for their job
    std::deque<std::shared_ptr<Job>> jobs_;
    bool stopped_ = false;
};

} // namespace tarn_host

#endif
