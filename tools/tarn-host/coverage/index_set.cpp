/*
 * Implements IndexSet's range arithmetic on its map from first to last. add folds neighbours into
 * one range, contains and without find ranges with upper_bound, common walks both maps in step,
 * and names prints each range. Every operation keeps the ranges ascending, disjoint and
 * non-touching, which contains and count rely on.
 */
#include "coverage/index_set.h"

#include <algorithm>

namespace tarn_host {

void IndexSet::add(int32_t first, int32_t last) {
    if (last < first) {
        return;
    }
    // The bounds are widened to 64 bits so that high + 1 and before->second + 1 cannot overflow at
    // INT32_MAX.
    int64_t low = first;
    int64_t high = last;
    // The ranges that overlap or touch [low, high] are folded into it.
    auto it = ranges_.upper_bound(first);
    if (it != ranges_.begin()) {
        auto before = std::prev(it);
        if (static_cast<int64_t>(before->second) + 1 >= low) {
            it = before;
        }
    }
    while (it != ranges_.end() && static_cast<int64_t>(it->first) <= high + 1) {
        low = std::min<int64_t>(low, it->first);
        high = std::max<int64_t>(high, it->second);
        it = ranges_.erase(it);
    }
    ranges_.emplace(static_cast<int32_t>(low), static_cast<int32_t>(high));
}

void IndexSet::add(const IndexSet& other) {
    for (const auto& [first, last] : other.ranges_) {
        add(first, last);
    }
}

bool IndexSet::contains(int32_t index) const {
    // upper_bound gives the first range starting after index, so only the range before it can hold
    // index.
    auto it = ranges_.upper_bound(index);
    if (it == ranges_.begin()) {
        return false;
    }
    return std::prev(it)->second >= index;
}

uint64_t IndexSet::count() const {
    uint64_t n = 0;
    for (const auto& [first, last] : ranges_) {
        // The values are widened before subtracting, so a range covering every int32 counts 2^32
        // without overflow.
        n += static_cast<uint64_t>(static_cast<int64_t>(last) - first + 1);
    }
    return n;
}

IndexSet IndexSet::common(const IndexSet& other) const {
    IndexSet out;
    auto a = ranges_.begin();
    auto b = other.ranges_.begin();
    while (a != ranges_.end() && b != other.ranges_.end()) {
        const int32_t low = std::max(a->first, b->first);
        const int32_t high = std::min(a->second, b->second);
        if (low <= high) {
            out.ranges_.emplace(low, high);
        }
        // The range that ends first can meet nothing further in the other set, so it is the one
        // advanced.
        if (a->second < b->second) {
            ++a;
        } else {
            ++b;
        }
    }
    return out;
}

IndexSet IndexSet::without(const IndexSet& other) const {
    IndexSet out;
    for (const auto& [first, last] : ranges_) {
        int64_t from = first;
        // The ranges of other that reach into [first, last], in order, each cutting it.
        auto it = other.ranges_.upper_bound(first);
        // Steps back to a range that starts before first but reaches into it.
        if (it != other.ranges_.begin() && std::prev(it)->second >= first) {
            --it;
        }
        for (; it != other.ranges_.end() && it->first <= last && from <= last; ++it) {
            if (it->first > from) {
                out.ranges_.emplace(static_cast<int32_t>(from), it->first - 1);
            }
            from = std::max<int64_t>(from, static_cast<int64_t>(it->second) + 1);
        }
        if (from <= last) {
            out.ranges_.emplace(static_cast<int32_t>(from), last);
        }
    }
    return out;
}

std::vector<std::string> IndexSet::names(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& [first, last] : ranges_) {
        out.push_back(prefix + std::to_string(first) +
                      (last == first ? std::string() : "-" + std::to_string(last)));
    }
    return out;
}

} // namespace tarn_host
