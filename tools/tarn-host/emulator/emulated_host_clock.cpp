/*
 * Emulates the host's clock and timers. startTimer records a timer on the target instance with its
 * due time, its period and a start serial. advance moves the shared clock now_ forward and fires
 * each timer due by the end of the step, earliest due time first and, on equal times, the one
 * started first. When too many notifications pile up, skipTimersDue moves every timer still due
 * past the end. endTimer removes a timer of current_, so current_ must already point at the
 * calling instance.
 */
#include "emulator/emulated_host.h"

#include "emulator/host_observer.h"

namespace tarn_host {

void EmulatedHost::startTimer(int32_t id, bool repeating, uint64_t ms) {
    Instance& to = *target();
    current_ = &to;
    // This is checked before the assignment, because operator[] would insert the id and make every
    // start look like a replacement.
    const bool replaced = to.timers_.count(id) != 0;
    // A period of 0 marks a timer that fires once. The serial orders timers due at the same time:
    // two 50 ms timers started at clock 100 are both due at 150 and fire in the order they were
    // started.
    to.timers_[id] = Timer{now_ + ms, repeating ? ms : 0, ++timerSerials_};
    note("clock " + std::to_string(now_) + " ms: timer " + std::to_string(id) + " started, " +
         (repeating ? "every " : "once in ") + std::to_string(ms) + " ms" +
         (replaced ? " (it replaces the one running)" : ""));
    if (observer_ != nullptr) {
        observer_->timerStarted(to, id);
    }
    // current_ points at the target only while the timer is recorded and reported.
    current_ = nullptr;
}

void EmulatedHost::advance(uint64_t ms) {
    const uint64_t until = now_ + ms;
    size_t fired = 0;
    // Each pass scans every timer of every instance for the earliest one due by until, so each
    // notification costs one full scan.
    for (;;) {
        Instance* next = nullptr;
        int32_t nextId = 0;
        const Timer* best = nullptr;
        for (const std::unique_ptr<Instance>& instance : instances_) {
            for (const auto& [id, timer] : instance->timers_) {
                if (timer.due <= until &&
                    (best == nullptr || timer.due < best->due ||
                     (timer.due == best->due && timer.serial < best->serial))) {
                    best = &timer;
                    next = instance.get();
                    nextId = id;
                }
            }
        }
        if (best == nullptr) {
            break;
        }
        // The cap is checked before firing, so at most MAX_TIMER_NOTIFICATIONS fire in one
        // advance.
        if (fired == MAX_TIMER_NOTIFICATIONS) {
            warn("advance: more than " + std::to_string(MAX_TIMER_NOTIFICATIONS) +
                 " timer notifications in one advance; the clock jumps to its end, " +
                 skipTimersDue(until));
            break;
        }
        // The clock stands at the timer's own due time while it fires, not at until.
        now_ = best->due;
        // The timer is rescheduled or erased before fireTimer. A handler that restarts or ends the
        // same id therefore has the last word.
        Timer& timer = next->timers_[nextId];
        if (timer.period == 0) {
            next->timers_.erase(nextId);
        } else {
            // Example: period 100, due 100, advance to 250. The timer fires at 100 and 200 and is
            // left due at 300.
            timer.due += timer.period;
        }
        fireTimer(*next, nextId);
        ++fired;
    }
    // The clock always ends at until, whether or not anything fired.
    now_ = until;
    note("clock " + std::to_string(now_) +
         " ms: " + counted(fired, "timer notification", "timer notifications"));
}

// The timers still due by until after an advance gave up: each repeating one resumes at its
// first due time after until, each one started once is ended. Left due, they would fire in the
// next advance, however short, at times the clock has passed.
std::string EmulatedHost::skipTimersDue(uint64_t until) {
    size_t resumed = 0, ended = 0;
    for (const std::unique_ptr<Instance>& instance : instances_) {
        for (auto it = instance->timers_.begin(); it != instance->timers_.end();) {
            Timer& timer = it->second;
            if (timer.due > until) {
                ++it;
            } else if (timer.period == 0) {
                it = instance->timers_.erase(it);
                ++ended;
            } else {
                // This jumps to the first due time strictly after until. Example: due 100, period
                // 30, until 200 gives (100/30 + 1) * 30 = 120, so the timer is due at 220. With
                // due 200 it gives 230.
                timer.due += ((until - timer.due) / timer.period + 1) * timer.period;
                ++it;
                ++resumed;
            }
        }
    }
    return counted(resumed, "repeating timer resumes", "repeating timers resume") + " after it, " +
           counted(ended, "timer due once is", "timers due once are") + " ended";
}

void EmulatedHost::endTimer(int32_t id) {
    auto it = current_->timers_.find(id);
    // Ending an unknown id is only noted, not reported as a violation.
    if (it == current_->timers_.end()) {
        note("timer " + std::to_string(id) + " ended");
        return;
    }
    current_->timers_.erase(it);
    note("timer " + std::to_string(id) + " ended: the host stops it");
}

} // namespace tarn_host
