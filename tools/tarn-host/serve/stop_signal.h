// StopSignal: Ctrl-C (SIGINT) and SIGTERM as an ordinary event of the program instead of an
// interruption of whatever thread they hit; on Windows Ctrl-C, Ctrl-Break and the closing of
// the console (a log-off, a shutdown) alike.
//
// POSIX (stop_signal_posix.cpp): constructed on the main thread before any other thread starts,
// it blocks both signals there, so that every thread started later inherits the block; a thread
// of its own then waits for either signal and calls onStop with its number, once. The callback
// runs on that thread; it should only hand the news on. The destructor ends that thread; the
// signals stay blocked, so that a second Ctrl-C while the program winds up does not cut the
// winding up short. Windows (stop_signal_windows.cpp): a console handler calls onStop with the
// event's number (CTRL_C_EVENT...), once, on the thread the system runs it on; later events are
// taken and dropped, for the same reason.
#ifndef TARN_HOST_SERVE_STOP_SIGNAL_H
#define TARN_HOST_SERVE_STOP_SIGNAL_H

#include <functional>
#include <mutex>
#include <thread>

namespace tarn_host {

class StopSignal {
public:
    explicit StopSignal(std::function<void(int)> onStop);
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

private:
    // POSIX only.
    std::mutex mutex_;
    bool ending_ = false; // the destructor runs: a signal now is its own
    bool fired_ = false;  // the waiter has its signal and no longer waits
    std::thread waiter_;
};

} // namespace tarn_host

#endif
