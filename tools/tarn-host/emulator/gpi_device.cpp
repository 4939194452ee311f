/*
 * Models one GPI device with the indices first_ to last_. states_ holds the states that have been
 * set, and an index never set reads 0. ranges_ holds each watcher's watched ranges, kept sorted
 * and merged. watch and unwatch edit a watcher's ranges. drive sets a state and returns one report
 * for each watcher whose ranges cover the index. poll returns the current states of a watcher's
 * watched indices within a range. Each method describes its outcome through its note argument;
 * reports are returned to the caller, not sent.
 */
#include "emulator/gpi_device.h"

#include <algorithm>

namespace tarn_host {

namespace {

std::string rangeText(int32_t first, int32_t last) {
    // This gives "5" for a single index and "3-7" for a span.
    return first == last ? std::to_string(first)
                         : std::to_string(first) + "-" + std::to_string(last);
}

bool inRanges(const std::vector<std::pair<int32_t, int32_t>>& ranges, int32_t index) {
    for (const auto& range : ranges) {
        if (index >= range.first && index <= range.second) {
            return true;
        }
    }
    return false;
}

void addRange(std::vector<std::pair<int32_t, int32_t>>& ranges, int32_t first, int32_t last) {
    ranges.push_back({first, last});
    std::sort(ranges.begin(), ranges.end());
    std::vector<std::pair<int32_t, int32_t>> merged;
    for (const auto& range : ranges) {
        // Adjacent ranges merge too. {1,3} and {7,9} plus {4,5} become {1,5} and {7,9}, because 4
        // <= 3 + 1.
        if (!merged.empty() && range.first <= merged.back().second + 1) {
            merged.back().second = std::max(merged.back().second, range.second);
        } else {
            merged.push_back(range);
        }
    }
    ranges = merged;
}

} // namespace

// Clips first..last to the indices that exist; false when nothing is left.
bool GpiDevice::clip(int32_t& first, int32_t& last) const {
    // Example with indices 1 to 16: 10..40 clips to 10..16, and 20..30 gives false.
    if (first > last || last < first_ || first > last_) {
        return false;
    }
    first = std::max(first, first_);
    last = std::min(last, last_);
    return true;
}

std::string GpiDevice::rangeNote() const {
    return "the indices " + std::to_string(first_) + " to " + std::to_string(last_);
}

void GpiDevice::watch(int32_t first, int32_t last, bool add, std::string& note, uint32_t watcher) {
    std::string prefix = "device " + std::to_string(number_) + ": ";
    int32_t from = first;
    int32_t to = last;
    // operator[] creates an empty range list for a new watcher.
    Ranges& ranges = ranges_[watcher];
    // Without add the old ranges are cleared before the check. A replacing watch that holds no
    // index leaves nothing watched, as the note says.
    if (!add) {
        ranges.clear();
    }
    if (!clip(from, to)) {
        note = prefix + "range " + std::to_string(first) + " to " + std::to_string(last) +
               " holds no index of " + std::to_string(first_) + " to " + std::to_string(last_) +
               "; " + (add ? "nothing added" : "nothing watched now");
        return;
    }
    addRange(ranges, from, to);
    note = prefix + (add ? "also watching " : "watching ") + rangeText(from, to);
    // When clipping changed either end, the note names the device's real indices.
    if (from != first || to != last) {
        note += " (clipped to " + rangeNote() + ")";
    }
}

void GpiDevice::unwatch(std::string& note, uint32_t watcher) {
    auto it = ranges_.find(watcher);
    const bool any = it != ranges_.end() && !it->second.empty();
    note = "device " + std::to_string(number_) + ": " +
           (any ? "watch cancelled" : "nothing was watched");
    // The watcher's entry is kept but emptied.
    if (it != ranges_.end()) {
        it->second.clear();
    }
}

std::vector<StateReport> GpiDevice::poll(int32_t first, int32_t last, std::string& note,
                                         uint32_t watcher) const {
    std::vector<StateReport> reports;
    int32_t from = first;
    int32_t to = last;
    auto it = ranges_.find(watcher);
    // Because the ranges are merged they never overlap, so each index is reported at most once.
    if (clip(from, to) && it != ranges_.end()) {
        for (const auto& range : it->second) {
            int32_t low = std::max(from, range.first);
            int32_t high = std::min(to, range.second);
            // The counter is 64-bit so the loop ends even when high is the largest int32_t.
            for (int64_t i = low; i <= high; ++i) {
                int32_t index = static_cast<int32_t>(i);
                // Poll reports carry true in their last field, which drive's reports leave at its
                // default.
                reports.push_back({number_, index, state(index), watcher, true});
            }
        }
    }
    note = "device " + std::to_string(number_) + ": poll of " + std::to_string(first) + " to " +
           std::to_string(last) + ", " + std::to_string(reports.size()) + " report" +
           (reports.size() == 1 ? "" : "s") + " of watched indices queued";
    return reports;
}

std::vector<StateReport> GpiDevice::drive(int32_t index, int32_t state, std::string& note) {
    std::string prefix = "device " + std::to_string(number_) + ": index " + std::to_string(index);
    // An index outside first_..last_ sets nothing and gives no reports.
    if (!exists(index)) {
        note = prefix + " does not exist (" + std::to_string(first_) + " to " +
               std::to_string(last_) + "), nothing set";
        return {};
    }
    // The state is stored before the watchers are checked, so it is kept even when nobody is
    // watching.
    states_[index] = state;
    std::vector<StateReport> reports;
    for (const auto& [who, ranges] : ranges_) {
        if (inRanges(ranges, index)) {
            reports.push_back({number_, index, state, who});
        }
    }
    if (reports.empty()) {
        note = prefix + " set to " + std::to_string(state) + ", not watched: no report";
    } else if (reports.size() == 1) {
        note = prefix + " set to " + std::to_string(state) + ", report queued";
    } else {
        note = prefix + " set to " + std::to_string(state) + ", " + std::to_string(reports.size()) +
               " reports queued";
    }
    return reports;
}

bool GpiDevice::watched(int32_t index, uint32_t watcher) const {
    auto it = ranges_.find(watcher);
    return it != ranges_.end() && inRanges(it->second, index);
}

int32_t GpiDevice::state(int32_t index) const {
    auto it = states_.find(index);
    return it == states_.end() ? 0 : it->second;
}

std::vector<std::pair<int32_t, int32_t>> GpiDevice::watchedRanges(uint32_t watcher) const {
    auto it = ranges_.find(watcher);
    return it == ranges_.end() ? Ranges() : it->second;
}

} // namespace tarn_host
