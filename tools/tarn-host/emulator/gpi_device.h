// GpiDevice: a simulated GPI device with numbered indices, each with a state.
//
// Indices FIRST_INDEX to LAST_INDEX exist, all in state 0 at start. A watcher registers index
// ranges; the device reports the state of a watched index when asked ("GP"), when an output is
// driven ("GS") and when an input changes (set from outside, as a person or a wire would). The
// device only produces reports; the host decides when they reach the script.
#ifndef TARN_HOST_RUN_GPI_DEVICE_H
#define TARN_HOST_RUN_GPI_DEVICE_H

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
};

class GpiDevice {
public:
    static constexpr int32_t FIRST_INDEX = 1;
    static constexpr int32_t LAST_INDEX = 256;

    explicit GpiDevice(int32_t number) : number_(number) {}

    int32_t number() const { return number_; }
    static bool exists(int32_t index) { return index >= FIRST_INDEX && index <= LAST_INDEX; }

    // "GR": without add the range replaces every watched range, with add it joins them.
    // The range is clipped to the indices that exist; note says what was done.
    void watch(int32_t first, int32_t last, bool add, std::string& note);
    // "GU": no index is watched any more.
    void unwatch(std::string& note);
    // "GP": a report for every watched index in first..last, ascending.
    std::vector<StateReport> poll(int32_t first, int32_t last, std::string& note) const;
    // "GS" and an input change: sets the state; a report when the index is watched.
    std::vector<StateReport> drive(int32_t index, int32_t state, std::string& note);

    bool watched(int32_t index) const;
    int32_t state(int32_t index) const;
    // Watched ranges, merged and ascending.
    std::vector<std::pair<int32_t, int32_t>> watchedRanges() const { return ranges_; }

private:
    void addRange(int32_t first, int32_t last);

    int32_t number_;
    std::map<int32_t, int32_t> states_;
    std::vector<std::pair<int32_t, int32_t>> ranges_;
};

} // namespace tarn_host

#endif
