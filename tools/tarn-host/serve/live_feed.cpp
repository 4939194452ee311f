/*
 * Keeps a window of numbered events under one mutex. publish appends and trims the front,
 * advancing first_. Readers wait on arrived_ until readyLocked finds something for their position.
 * next then gives the following events as a JSON array, a gap when the window no longer covers the
 * position, or the closed flag.
 */
#include "serve/live_feed.h"

#include <algorithm>

namespace tarn_host {

uint64_t LiveFeed::publish(std::string event) {
    uint64_t number = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_) {
            return 0;
        }
        events_.push_back(std::move(event));
        // Past capacity the oldest event is dropped and first_ moves on, so numbers stay stable:
        // with capacity 2, after three events first_ is 2 and the deque holds events 2 and 3.
        if (events_.size() > capacity_) {
            events_.pop_front();
            ++first_;
        }
        number = first_ + events_.size() - 1;
    }
    arrived_.notify_all();
    return number;
}

uint64_t LiveFeed::last() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return first_ + events_.size() - 1;
}

void LiveFeed::close() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
    }
    arrived_.notify_all();
}

// A position before the oldest event kept, or after the latest one (a number from another run
// of the server), cannot be continued from.
bool LiveFeed::readyLocked(uint64_t after) const {
    const uint64_t lastNumber = first_ + events_.size() - 1;
    // With first_ 5 and events 5 to 7, after 3 is lost (event 4 is gone), after 4 to 7 can go on,
    // and after 8 is lost.
    const bool lost = after + 1 < first_ || after > lastNumber;
    return closed_ || lost || lastNumber > after;
}

bool LiveFeed::ready(uint64_t after, std::chrono::milliseconds patience) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return arrived_.wait_for(lock, patience, [&] { return readyLocked(after); });
}

LiveFeed::Batch LiveFeed::next(uint64_t after, size_t most,
                               std::chrono::milliseconds patience) const {
    std::unique_lock<std::mutex> lock(mutex_);
    auto lastNumber = [this] { return first_ + events_.size() - 1; };
    auto lost = [&] { return after + 1 < first_ || after > lastNumber(); };
    arrived_.wait_for(lock, patience, [&] { return readyLocked(after); });
    Batch batch;
    batch.through = after;
    if (lost()) {
        batch.gap = true;
        return batch;
    }
    if (lastNumber() <= after) {
        batch.closed = closed_;
        return batch;
    }
    size_t from = static_cast<size_t>(after + 1 - first_);
    size_t to = std::min(events_.size(), from + most);
    batch.events = "[";
    for (size_t i = from; i < to; ++i) {
        if (i > from) {
            batch.events += ',';
        }
        batch.events += events_[i];
    }
    batch.events += ']';
    batch.through = first_ + to - 1;
    return batch;
}

} // namespace tarn_host
