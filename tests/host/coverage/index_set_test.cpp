// The indices a script watches and those reported to it, as ranges: added ranges fold into one
// where they overlap or touch, even at the ends of the 32-bit numbers; the common part and what
// is left when another set is taken away; counts and names.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "coverage/index_set.h"

using namespace tarn_host;

namespace {

using Ranges = std::vector<std::pair<int32_t, int32_t>>;

IndexSet setOf(const Ranges& ranges) {
    IndexSet set;
    for (const auto& [first, last] : ranges) {
        set.add(first, last);
    }
    return set;
}

Ranges rangesOf(const IndexSet& set) {
    return Ranges(set.ranges().begin(), set.ranges().end());
}

} // namespace

TEST(IndexSet, AddedRangesFoldWhereTheyOverlapOrTouch) {
    const struct {
        Ranges added;
        Ranges held;
        uint64_t count;
    } cases[] = {
        {{{1, 148}}, {{1, 148}}, 148},
        {{{5, 9}, {1, 3}}, {{1, 3}, {5, 9}}, 8},
        {{{1, 3}, {4, 6}}, {{1, 6}}, 6},         // touching
        {{{1, 10}, {3, 4}}, {{1, 10}}, 10},      // inside
        {{{1, 2}, {8, 9}, {3, 7}}, {{1, 9}}, 9}, // bridging two
        {{{5, 4}}, {}, 0},                       // empty range
        {{{INT32_MIN, INT32_MIN + 1}, {INT32_MIN + 2, 0}}, {{INT32_MIN, 0}}, 2147483649ull},
        {{{INT32_MAX - 1, INT32_MAX}, {0, INT32_MAX - 2}}, {{0, INT32_MAX}}, 2147483648ull},
        {{{INT32_MIN, INT32_MAX}}, {{INT32_MIN, INT32_MAX}}, 4294967296ull},
    };
    for (const auto& c : cases) {
        const IndexSet set = setOf(c.added);
        EXPECT_EQ(rangesOf(set), c.held);
        EXPECT_EQ(set.count(), c.count);
    }
}

TEST(IndexSet, TellsWhatItHoldsAndWhatTwoSetsShare) {
    const IndexSet watched = setOf({{1, 148}, {200, 210}});
    EXPECT_TRUE(watched.contains(1));
    EXPECT_TRUE(watched.contains(148));
    EXPECT_FALSE(watched.contains(149));
    EXPECT_FALSE(watched.contains(0));
    EXPECT_TRUE(watched.contains(205));

    const IndexSet reported = setOf({{0, 2}, {7, 7}, {148, 205}, {300, 300}});
    EXPECT_EQ(rangesOf(watched.common(reported)), (Ranges{{1, 2}, {7, 7}, {148, 148}, {200, 205}}));
    EXPECT_EQ(rangesOf(watched.without(reported)), (Ranges{{3, 6}, {8, 147}, {206, 210}}));
    EXPECT_EQ(rangesOf(watched.without(IndexSet())), rangesOf(watched));
    EXPECT_TRUE(watched.without(setOf({{INT32_MIN, INT32_MAX}})).empty());
    EXPECT_EQ(rangesOf(setOf({{INT32_MIN, INT32_MAX}}).without(setOf({{INT32_MIN, -1}}))),
              (Ranges{{0, INT32_MAX}}));
}

TEST(IndexSet, NamesARunOfIndicesByItsEnds) {
    EXPECT_EQ(setOf({{12, 12}, {1, 6}}).names("675:"),
              (std::vector<std::string>{"675:1-6", "675:12"}));
    EXPECT_EQ(setOf({{-3, -1}}).names("9:"), (std::vector<std::string>{"9:-3--1"}));
}
