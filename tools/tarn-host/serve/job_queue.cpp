/*
 * Caller threads hand work to the host's thread through a shared Job whose state, guarded by the
 * one mutex, goes from Queued to Running to Done, or to Withdrawn when patience lapses or stop
 * clears the queue. runNext drops withdrawn jobs it meets and wakes every caller through settled_
 * after each job.
 */
#include "serve/job_queue.h"

namespace tarn_host {

bool JobQueue::call(std::function<void()> work, std::chrono::milliseconds patience) {
    auto job = std::make_shared<Job>();
    job->work = std::move(work);
    std::unique_lock<std::mutex> lock(mutex_);
    if (stopped_) {
        return false;
    }
    jobs_.push_back(job);
    queued_.notify_one();
    settled_.wait_for(lock, patience, [&] { return job->state != State::Queued; });
    // Still queued once patience is spent: marking it Withdrawn under the lock means runNext will
    // drop it unrun.
    if (job->state == State::Queued) {
        job->state = State::Withdrawn;
        return false;
    }
    // The job left Queued in time, so this wait has no limit; it ends on Done.
    settled_.wait(lock,
                  [&] { return job->state == State::Done || job->state == State::Withdrawn; });
    return job->state == State::Done;
}

JobQueue::Next JobQueue::runNext(std::chrono::milliseconds wait) {
    std::shared_ptr<Job> job;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        queued_.wait_for(lock, wait, [&] { return stopped_ || !jobs_.empty(); });
        while (!stopped_ && !jobs_.empty() && job == nullptr) {
            job = jobs_.front();
            jobs_.pop_front();
            if (job->state == State::Withdrawn) {
                job = nullptr;
            }
        }
        if (stopped_) {
            return Next::Stopped;
        }
        if (job == nullptr) {
            return Next::Idle;
        }
        job->state = State::Running;
    }
    // The work runs without the lock, so call and stop are not held up while it runs.
    job->work();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        job->state = State::Done;
    }
    settled_.notify_all();
    return Next::Ran;
}

void JobQueue::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
        for (const std::shared_ptr<Job>& job : jobs_) {
            job->state = State::Withdrawn;
        }
        jobs_.clear();
    }
    queued_.notify_all();
    settled_.notify_all();
}

bool JobQueue::stopped() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopped_;
}

} // namespace tarn_host
