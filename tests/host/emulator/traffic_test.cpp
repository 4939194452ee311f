// Traffic: every entry to every sink as it is added, and only the window kept, so that a long
// run holds no more than its last step caused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emulator/traffic.h"

using namespace tarn_host;

TEST(Traffic, SinksSeeEveryEntryTheWindowKeepsTheLastStepOnly) {
    Traffic traffic;
    std::vector<std::string> first;
    std::vector<std::string> second;
    traffic.addSink([&first](const TrafficEntry& e) { first.push_back(e.text); });
    traffic.addSink([&second](const TrafficEntry& e) { second.push_back(e.text); });
    traffic.crossing(TrafficEntry::Kind::ToScript, 0, "create \"r\"");
    traffic.command(1, "GR 675 1 8", "GR 675 1 8");
    traffic.add({TrafficEntry::Kind::Warning, 1, "w"});
    traffic.add({TrafficEntry::Kind::ExpectationHeld, 0, "expect commands 1 (line 1)"});
    EXPECT_EQ(traffic.windowCommands(), std::vector<std::string>{"GR 675 1 8"});
    EXPECT_EQ(traffic.windowCount(TrafficEntry::Kind::Warning), 1u);
    // Expectations are shown but not kept: they are no part of what a step caused.
    EXPECT_EQ(traffic.window().size(), 3u);

    for (int step = 0; step < 1000; ++step) {
        traffic.startWindow();
        traffic.crossing(TrafficEntry::Kind::ToScript, 0, "press \"Out_07\" event \"1\"");
        traffic.command(1, "GS 675 7 1 1", "GS 675 7 1 1");
        traffic.add({TrafficEntry::Kind::Note, 1, "device 675: index 7 set to 1"});
        traffic.add({TrafficEntry::Kind::ExpectationHeld, 0, "expect commands 1 (line 2)"});
    }
    EXPECT_EQ(traffic.window().size(), 3u);
    EXPECT_EQ(traffic.windowCommands(), std::vector<std::string>{"GS 675 7 1 1"});
    EXPECT_EQ(traffic.windowCount(TrafficEntry::Kind::Warning), 0u);
    EXPECT_EQ(traffic.crossings(), 2u + 2u * 1000u);
    EXPECT_EQ(first.size(), 4u + 4u * 1000u);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first.back(), "expect commands 1 (line 2)");
}
