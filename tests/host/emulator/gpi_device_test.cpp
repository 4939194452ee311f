// The simulated GPI device: watched ranges, polls and drives, states kept.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "emulator/gpi_device.h"

using namespace tarn_host;

TEST(GpiDevice, ReportsOnlyWatchedIndicesAndKeepsStates) {
    GpiDevice device(675);
    std::string note;
    EXPECT_TRUE(device.poll(1, 10, note).empty());
    EXPECT_TRUE(device.drive(3, 1, note).empty()); // not watched: set, no report
    EXPECT_EQ(device.state(3), 1);

    device.watch(1, 4, false, note);
    device.watch(10, 12, true, note);
    device.watch(5, 5, true, note); // joins 1-4
    EXPECT_EQ(device.watchedRanges(), (std::vector<std::pair<int32_t, int32_t>>{{1, 5}, {10, 12}}));
    // Only watched indices inside 3..11 are reported: 3, 4 and 5 from the merged 1-5, and 10 and
    // 11 from 10-12. Index 3 still holds the 1 driven while it was unwatched.
    std::vector<StateReport> reports = device.poll(3, 11, note);
    std::vector<int32_t> indices;
    for (const StateReport& r : reports) {
        indices.push_back(r.index);
        EXPECT_EQ(r.device, 675);
    }
    EXPECT_EQ(indices, (std::vector<int32_t>{3, 4, 5, 10, 11}));
    EXPECT_EQ(reports[0].state, 1);

    // A drive of a watched index returns one report carrying the new state.
    std::vector<StateReport> driven = device.drive(11, 7, note);
    ASSERT_EQ(driven.size(), 1u);
    EXPECT_EQ(driven[0].state, 7);

    device.watch(100, 200, false, note); // replaces
    EXPECT_FALSE(device.watched(3));
    EXPECT_TRUE(device.watched(148));
    // After clipping, the watched range is 1..256, so the widest poll below returns 256 reports.
    device.watch(-10, 1000, false, note); // clipped to the device
    EXPECT_NE(note.find("clipped"), std::string::npos);
    EXPECT_EQ(device.poll(INT32_MIN, INT32_MAX, note).size(), 256u);
    // Indices 0 and 257 fall just outside 1..256, so these drives return no report.
    EXPECT_TRUE(device.drive(0, 1, note).empty());
    EXPECT_TRUE(device.drive(257, 1, note).empty());
    device.unwatch(note);
    // After unwatch, no index is watched, so even a full-range poll is empty.
    EXPECT_TRUE(device.poll(1, 256, note).empty());
}
