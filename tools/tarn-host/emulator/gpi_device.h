// GpiDevice: a simulated GPI device with numbered indices, each with a state.
//
// Indices first to last exist (1 to 256 by default), all in state 0 at start. Watchers (the
// script instances of the host, each a number given by the host, in creation order) register
// index ranges of their own; the device reports the state of a watched index when asked ("GP":
// to the watcher that asked), when an output is driven ("GS") and when an input changes (set
// from outside, as a person or a wire would): then to every watcher of the index, in the order
// of their numbers. The device only produces reports; the host decides when they reach the
// scripts.
#ifndef TARN_HOST_EMULATOR_GPI_DEVICE_H
#define TARN_HOST_EMULATOR_GPI_DEVICE_H

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tarn_host {

struct StateReport {
    int32_t device;
    int32_t index;
    int32_t state;
    uint32_t watcher = 0; // to whom the report goes
    bool polled = false;  // it answers the watcher's poll ("GP") rather than telling of a change
};

class GpiDevice {
public:
    // The device every host has, which needs no declaring: the one a command, a scenario or a
    // page means when it names no other. The host model's one copy of its number.
    static constexpr int32_t DEFAULT_NUMBER = 675;
    // The indices of a device that is not declared otherwise (the default device).
    static constexpr int32_t FIRST_INDEX = 1;
    static constexpr int32_t LAST_INDEX = 256;

    explicit GpiDevice(int32_t number, int32_t first = FIRST_INDEX, int32_t last = LAST_INDEX)
        : number_(number), first_(first), last_(last) {}

    int32_t number() const { return number_; }
    int32_t first() const { return first_; }
    int32_t last() const { return last_; }
    bool exists(int32_t index) const { return index >= first_ && index <= last_; }

    // "GR" of watcher: without add the range replaces every range the watcher watched, with
    // add it joins them. The range is clipped to the indices that exist; note says what was
    // done.
    void watch(int32_t first, int32_t last, bool add, std::string& note, uint32_t watcher = 0);
    // "GU" of watcher: it watches no index any more.
    void unwatch(std::string& note, uint32_t watcher = 0);
    // "GP" of watcher: a report for every index in first..last it watches, ascending.
    std::vector<StateReport> poll(int32_t first, int32_t last, std::string& note,
                                  uint32_t watcher = 0) const;
    // "GS" and an input change: sets the state; a report for each watcher of the index.
    std::vector<StateReport> drive(int32_t index, int32_t state, std::string& note);

    bool watched(int32_t index, uint32_t watcher = 0) const;
    int32_t state(int32_t index) const;
    // Ranges the watcher watches, merged and ascending.
    std::vector<std::pair<int32_t, int32_t>> watchedRanges(uint32_t watcher = 0) const;
    // Every watcher's ranges dropped (its script is gone).
    void forget(uint32_t watcher) { ranges_.erase(watcher); }

private:
    using Ranges = std::vector<std::pair<int32_t, int32_t>>;
    bool clip(int32_t& first, int32_t& last) const;
    std::string rangeNote() const;

    int32_t number_;
    int32_t first_;
    int32_t last_;
    std::map<int32_t, int32_t> states_;
    std::map<uint32_t, Ranges> ranges_; // by watcher
};

} // namespace tarn_host

#endif
