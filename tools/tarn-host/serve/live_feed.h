// LiveFeed: what the open pages are told, as one numbered sequence of events.
//
// The host's thread publishes each event (a JSON text) as it happens; every page's event stream
// reads from its own position on a thread of the HTTP library, waiting for what comes next.
// Events are numbered from 1. The feed keeps the latest `capacity` events: a page that falls
// further behind is told so (a gap) and reloads the present state, instead of being sent a
// history with a hole in it. Once closed, the feed takes no more events and a reader that has
// read everything learns that the stream is over. All members may be called from any thread.
#ifndef TARN_HOST_SERVE_LIVE_FEED_H
#define TARN_HOST_SERVE_LIVE_FEED_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

namespace tarn_host {

class LiveFeed {
public:
    explicit LiveFeed(size_t capacity) : capacity_(capacity) {}

    // Adds an event; its number, or 0 when the feed is closed.
    uint64_t publish(std::string event);
    // The number of the latest event (0 before the first).
    uint64_t last() const;
    // No more events; waiting readers wake up.
    void close();

    // What a reader gets: the events after its position, as one JSON array text.
    struct Batch {
        std::string events;   // "[e1,e2,...]"; empty when there is none
        uint64_t through = 0; // the number of the last event in it (the reader's new position)
        bool gap = false;     // the reader cannot go on from its position: events after it are
                              // no longer kept, or it lies beyond the latest event
        bool closed = false;  // the feed is closed and nothing is left after the position
    };
    // The events after `after`, at most `most` of them, waiting up to `patience` for the first
    // one. An empty batch that is neither a gap nor closed means that nothing came in time.
    Batch next(uint64_t after, size_t most, std::chrono::milliseconds patience) const;
    // Waits up to patience until next(after, ...) would not come back empty (an event, a gap or
    // the close); whether it would not.
    bool ready(uint64_t after, std::chrono::milliseconds patience) const;

private:
    // Whether a reader at `after` has something to be told; the mutex is held.
    bool readyLocked(uint64_t after) const;

    const size_t capacity_;
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::deque<std::string> events_; // numbers first_ to first_ + size - 1
    uint64_t first_ = 1;
    bool closed_ = false;
};

} // namespace tarn_host

#endif
