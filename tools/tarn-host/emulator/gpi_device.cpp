#include "emulator/gpi_device.h"

#include <algorithm>

namespace tarn_host {

namespace {

std::string rangeText(int32_t first, int32_t last) {
    return first == last ? std::to_string(first)
                         : std::to_string(first) + "-" + std::to_string(last);
}

// Clips first..last to the indices that exist; false when nothing is left.
bool clip(int32_t& first, int32_t& last) {
    if (first > last || last < GpiDevice::FIRST_INDEX || first > GpiDevice::LAST_INDEX) {
        return false;
    }
    first = std::max(first, GpiDevice::FIRST_INDEX);
    last = std::min(last, GpiDevice::LAST_INDEX);
    return true;
}

} // namespace

void GpiDevice::addRange(int32_t first, int32_t last) {
    ranges_.push_back({first, last});
    std::sort(ranges_.begin(), ranges_.end());
    std::vector<std::pair<int32_t, int32_t>> merged;
    for (const auto& range : ranges_) {
        if (!merged.empty() && range.first <= merged.back().second + 1) {
            merged.back().second = std::max(merged.back().second, range.second);
        } else {
            merged.push_back(range);
        }
    }
    ranges_ = merged;
}

void GpiDevice::watch(int32_t first, int32_t last, bool add, std::string& note) {
    std::string prefix = "device " + std::to_string(number_) + ": ";
    int32_t from = first;
    int32_t to = last;
    if (!add) {
        ranges_.clear();
    }
    if (!clip(from, to)) {
        note = prefix + "range " + std::to_string(first) + " to " + std::to_string(last) +
               " holds no index of 1 to 256; " + (add ? "nothing added" : "nothing watched now");
        return;
    }
    addRange(from, to);
    note = prefix + (add ? "also watching " : "watching ") + rangeText(from, to);
    if (from != first || to != last) {
        note += " (clipped to the indices 1 to 256)";
    }
}

void GpiDevice::unwatch(std::string& note) {
    note = "device " + std::to_string(number_) + ": " +
           (ranges_.empty() ? "nothing was watched" : "watch cancelled");
    ranges_.clear();
}

std::vector<StateReport> GpiDevice::poll(int32_t first, int32_t last, std::string& note) const {
    std::vector<StateReport> reports;
    int32_t from = first;
    int32_t to = last;
    if (clip(from, to)) {
        for (const auto& range : ranges_) {
            int32_t low = std::max(from, range.first);
            int32_t high = std::min(to, range.second);
            for (int64_t i = low; i <= high; ++i) {
                int32_t index = static_cast<int32_t>(i);
                reports.push_back({number_, index, state(index)});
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
    if (!exists(index)) {
        note = prefix + " does not exist (1 to 256), nothing set";
        return {};
    }
    states_[index] = state;
    if (!watched(index)) {
        note = prefix + " set to " + std::to_string(state) + ", not watched: no report";
        return {};
    }
    note = prefix + " set to " + std::to_string(state) + ", report queued";
    return {StateReport{number_, index, state}};
}

bool GpiDevice::watched(int32_t index) const {
    for (const auto& range : ranges_) {
        if (index >= range.first && index <= range.second) {
            return true;
        }
    }
    return false;
}

int32_t GpiDevice::state(int32_t index) const {
    auto it = states_.find(index);
    return it == states_.end() ? 0 : it->second;
}

} // namespace tarn_host
