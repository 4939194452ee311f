// IndexSet: a set of 32-bit indices of a device, kept as ascending ranges that neither overlap
// nor touch, so that a script watching every index of a device of two billion costs two numbers.
// The panel coverage keeps the indices a script watches and those reported to it in these.
// Plain data, held by value.
#ifndef TARN_HOST_COVERAGE_INDEX_SET_H
#define TARN_HOST_COVERAGE_INDEX_SET_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tarn_host {

class IndexSet {
public:
    // Adds first to last (nothing when last < first).
    void add(int32_t first, int32_t last);
    void add(int32_t index) { add(index, index); }
    void add(const IndexSet& other);

    bool contains(int32_t index) const;
    bool empty() const { return ranges_.empty(); }
    // How many indices it holds (up to 2^32).
    uint64_t count() const;
    // The indices of both.
    IndexSet common(const IndexSet& other) const;
    // Its indices that other does not hold.
    IndexSet without(const IndexSet& other) const;

    // first -> last, ascending.
    const std::map<int32_t, int32_t>& ranges() const { return ranges_; }
    // Each range as a person reads it, prefix before it: "675:12", "675:1-6".
    std::vector<std::string> names(const std::string& prefix) const;

    bool operator==(const IndexSet& other) const { return ranges_ == other.ranges_; }

private:
    std::map<int32_t, int32_t> ranges_;
};

} // namespace tarn_host

#endif
