/*
 * Blocks SIGINT and SIGTERM in the constructing thread, and a dedicated thread receives them with
 * sigwait. That thread calls onStop once, unless the destructor has begun. The destructor wakes it
 * with its own SIGTERM and joins it.
 */
#include "serve/stop_signal.h"

#include <pthread.h>
#include <signal.h>

namespace tarn_host {

namespace {

sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

} // namespace

StopSignal::StopSignal(std::function<void(int)> onStop) {
    sigset_t set = stopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    waiter_ = std::thread([this, set, onStop = std::move(onStop)] {
        int signal = 0;
        // A failed sigwait is retried until a signal is actually taken.
        while (sigwait(&set, &signal) != 0) {
        }
        bool ending = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            fired_ = true;
            ending = ending_;
        }
        // With ending_ set, the signal is the destructor's own wake-up, so onStop is not called.
        if (!ending) {
            onStop(signal);
        }
    });
}

StopSignal::~StopSignal() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
        // A signal of the set, sent to the waiting thread alone, ends its wait.
        if (!fired_) {
            pthread_kill(waiter_.native_handle(), SIGTERM);
        }
    }
    waiter_.join();
}

} // namespace tarn_host
