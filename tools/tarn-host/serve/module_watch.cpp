#include "serve/module_watch.h"

#include "module/module_file.h"

namespace tarn_host {

bool ModuleWatch::Look::operator==(const Look& other) const {
    return exists == other.exists && device == other.device && inode == other.inode &&
           size == other.size && modified == other.modified && changed == other.changed;
}

ModuleWatch::ModuleWatch(std::string path, std::function<void(const std::string&)> onChange,
                         Timing timing)
    : path_(std::move(path)), onChange_(std::move(onChange)), timing_(timing) {}

ModuleWatch::~ModuleWatch() {
    stop();
}

void ModuleWatch::start() {
    stopping_ = false;
    thread_ = std::thread([this] { watch(); });
}

void ModuleWatch::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void ModuleWatch::watch() {
    using Clock = std::chrono::steady_clock;
    Look reported = look(path_); // the state last reported (at first: the one loaded)
    Look candidate = reported;   // the state the file has been in since `since`
    Clock::time_point since = Clock::now();
    std::unique_lock<std::mutex> lock(mutex_);
    while (!wake_.wait_for(lock, timing_.interval, [this] { return stopping_; })) {
        const Look now = look(path_);
        if (now != candidate) {
            candidate = now;
            since = Clock::now();
            continue;
        }
        const auto steady = Clock::now() - since;
        if (now == reported || steady < timing_.settle) {
            continue;
        }
        // A file gone is named as missing by the same check.
        std::string error = moduleFileError(path_);
        if (!error.empty() && steady < timing_.patience) {
            continue; // a build may still be writing it
        }
        reported = now;
        lock.unlock();
        onChange_(error);
        lock.lock();
    }
}

} // namespace tarn_host
