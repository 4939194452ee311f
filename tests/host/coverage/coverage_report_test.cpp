// The report of merged records: each area's items by name, exercised or missed, its figure, the
// whole counting every item once; a figure never shown as 100% while an item is missed; and the
// threshold of --fail-under met exactly at its figure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "coverage/coverage_report.h"

using namespace tarn_host;

namespace {

using Names = std::vector<std::string>;

// The areas and their totals in this sample are as follows. Controls has 3 ids: Out_01 is pressed,
// Out_02 is only changed, and In_101 is neither. Messages has 2 entries, of which 1 was sent.
// Timers are the union of started and fired, {1, 2, 9}. Indices are 675:1-10 watched, of which 3-4
// were reported. Host has 2 items.
CoverageRecord sample() {
    CoverageRecord record;
    record.module = {"kovalin.so", "/build/kovalin.so", 1, "00"};
    // The runs are the sum of the source counts, 2 + 1 = 3. The text groups them by their first
    // word as "check 1, run 2".
    record.sources = {{"run demo", 2}, {"check storm.random", 1}};
    record.panels = {{"1", {"Out_01", "Out_02", "In_101"}}};
    record.entries = {{COMMANDS_LIST, "myParam=[value]"}, {EVENTS_LIST, "notify=*"}};
    record.watched[675].add(1, 10);
    record.timersStarted = {1, 2};
    record.pressed = {"Out_01"};
    record.changed = {{"1", "Out_02"}};
    record.sent = {"myParam=[value]"};
    record.kinds = {1, 2, 3};
    // Timer 9 fired without having been started. It still counts as an item, which makes the
    // timers area 3 items with 2 of them exercised.
    record.timersFired = {2, 9};
    record.reported[675].add(3, 4);
    record.host = {"fault PS null", RELOADED};
    return record;
}

} // namespace

TEST(CoverageReport, ListsEachAreasItemsByName) {
    const CoverageReport report = coverageReport(sample());
    const CoverageArea* controls = report.area("controls");
    ASSERT_NE(controls, nullptr);
    EXPECT_EQ(controls->exercised, (Names{"Out_01"}));
    EXPECT_EQ(controls->missed, (Names{"Out_02", "In_101"}));
    // The missed controls are split in two: ids changed but never pressed, and ids that were
    // neither pressed nor changed.
    EXPECT_EQ(controls->details[0].names, (Names{"Out_02"})); // changed, never pressed
    EXPECT_EQ(controls->details[1].names, (Names{"In_101"})); // neither
    EXPECT_EQ(report.area("messages")->missed, (Names{"notify=*"}));
    EXPECT_EQ(report.area("notifications")->exercisedCount, 3u);
    EXPECT_EQ(report.area("notifications")->missed.front(), "kind 4 (timer)");
    EXPECT_EQ(report.area("timers")->exercised, (Names{"timer 2", "timer 9"}));
    EXPECT_EQ(report.area("timers")->missed, (Names{"timer 1"}));
    const CoverageArea* indices = report.area("indices");
    EXPECT_EQ(indices->exercised, (Names{"675:3-4"}));
    // The missed indices are the watched set less the reported one: 1-10 without 3-4 leaves 1-2
    // and 5-10.
    EXPECT_EQ(indices->missed, (Names{"675:1-2", "675:5-10"}));
    EXPECT_EQ(indices->exercisedCount, 2u);
    EXPECT_EQ(indices->total, 10u);
    EXPECT_EQ(report.area("host")->total, hostItems().size());
    EXPECT_EQ(report.area("host")->exercisedCount, 2u);
    // 1 + 1 + 3 + 2 + 2 + 2 of 3 + 2 + 7 + 3 + 10 + 11.
    EXPECT_EQ(report.exercised, 11u);
    // The total is 3 + 2 + 7 + 3 + 10 + 11 = 36.
    EXPECT_EQ(report.total, 36u);
    EXPECT_EQ(report.runs(), 3u);
}

// With a second panel, control names take their panel as a prefix, and the area holds 3 + 1 = 4
// controls.
TEST(CoverageReport, NamesControlsByPanelWhenThereAreSeveral) {
    CoverageRecord record = sample();
    record.panels.push_back({"2", {"Out_01"}});
    const CoverageReport report = coverageReport(record);
    EXPECT_EQ(report.area("controls")->exercised, (Names{"1:Out_01", "2:Out_01"}));
    EXPECT_EQ(report.controls.size(), 4u);
}

TEST(CoverageReport, WritesItsFiguresForAPersonAndForTools) {
    const CoverageReport report = coverageReport(sample());
    const std::string text = reportText(report);
    // The one check run and the two demo runs are summed from the sources, 1 + 2 = 3.
    EXPECT_NE(text.find("3 runs (check 1, run 2)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("controls       1 of 3 controls pressed (33.3%)\n"), std::string::npos);
    EXPECT_NE(text.find("  never pressed nor changed (1): In_101\n"), std::string::npos);
    EXPECT_NE(text.find("  never sent (1): notify=* (_events)\n"), std::string::npos);
    // The 8 indices never reported are 2 (from 1-2) plus 6 (from 5-10).
    EXPECT_NE(text.find("  never reported with a change (8): 675:1-2, 675:5-10\n"),
              std::string::npos);
    // 11 of 36 is 30.55...%, shown truncated as 30.5 rather than rounded to 30.6.
    EXPECT_NE(text.find("tarn-host coverage: 30.5% of the whole (11 of 36 items exercised)\n"),
              std::string::npos);
    const std::string json = reportJson(report);
    EXPECT_NE(json.find("\"missed\": [\n        \"Out_02\",\n        \"In_101\"\n      ]"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"neither\": [\n        \"In_101\"\n      ]"), std::string::npos);
}

// The figure is cut to one decimal, never rounded. So 2/3 shows as 66.6, and 9999/10000 shows as
// 99.9 and not 100.0. With nothing to count, 0 of 0, the figure is "-".
TEST(CoverageReport, AFigureIsNeverRoundedUpToWhole) {
    const struct {
        uint64_t exercised, total;
        const char* text;
    } cases[] = {
        {0, 0, "-"},          {0, 7, "0.0%"},         {1, 3, "33.3%"},
        {2, 3, "66.6%"},      {9999, 10000, "99.9%"}, {10000, 10000, "100.0%"},
        {1, 1000000, "0.0%"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(percentText(c.exercised, c.total), c.text) << c.exercised << "/" << c.total;
    }
}

// The threshold is in thousandths of a percent, so 12500 means 12.5%. Exactly 1/8 is not below
// 12500, but it is below 12501.
TEST(CoverageReport, TheThresholdHoldsExactlyAtItsFigure) {
    CoverageReport report;
    report.exercised = 1;
    report.total = 8; // 12.5%
    EXPECT_FALSE(wholeBelow(report, 12500));
    EXPECT_TRUE(wholeBelow(report, 12501));
    EXPECT_FALSE(wholeBelow(report, 0));
    report.exercised = 2;
    report.total = 3; // 66.666...%
    // 2/3 is 66.666...%, so it is not below 66666 (66.666%) but is below 66667.
    EXPECT_FALSE(wholeBelow(report, 66666));
    EXPECT_TRUE(wholeBelow(report, 66667));
    report.exercised = report.total = 0; // nothing to cover: below anything but 0
    EXPECT_FALSE(wholeBelow(report, 0));
    EXPECT_TRUE(wholeBelow(report, 1));
}
