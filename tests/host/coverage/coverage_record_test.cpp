// The rules of what counts, in one record whatever its source: a press counts for a control of a
// layout noted, a message's head sends the entries with that head once the record is finished, a
// report counts for a watched index, and the record stays bounded; records of one module merge
// into their union. A record written as a line reads back the same; a line that is no record is
// refused with one reason.
#include <gtest/gtest.h>

#include <string>

#include "coverage/coverage_record.h"
#include "coverage/record_json.h"

using namespace tarn_host;

namespace {

Layout layoutWith(const std::vector<std::string>& ids) {
    Layout layout;
    for (const std::string& id : ids) {
        Control control;
        control.id = id;
        layout.controls.push_back(control);
    }
    return layout;
}

// A record of a panel "1" with Out_01 to Out_03, the lists of kovalin, watching 675:1-148.
CoverageRecord described() {
    CoverageRecord record;
    record.module = {"kovalin.so", "/build/kovalin.so", 1234, "0123456789abcdef"};
    record.sources["run demo"] = 1;
    record.layout("1", layoutWith({"Out_01", "Out_02", "Out_03"}));
    record.listed(COMMANDS_LIST, "myParam=[value]\n");
    record.listed(EVENTS_LIST, "notify=*");
    record.watch(675, {{1, 148}});
    return record;
}

} // namespace

TEST(CoverageRecord, CountsWhatTheScriptDescribesAndNothingElse) {
    CoverageRecord record = described();
    record.press("Out_02");
    record.press("ActionAll"); // no control of a layout noted
    record.report(675, 7);
    record.report(675, 149); // not watched
    record.report(12, 7);    // a device it does not watch
    record.kind(2);
    record.kind(0); // no notification
    record.kind(8);
    EXPECT_EQ(record.pressed, (std::set<std::string>{"Out_02"}));
    EXPECT_EQ(record.reported.size(), 1u);
    EXPECT_EQ(record.reported[675].count(), 1u);
    EXPECT_EQ(record.kinds, (std::set<int32_t>{2}));
}

TEST(CoverageRecord, AMessageSendsTheEntriesOfItsHeadOnceFinished) {
    CoverageRecord record = described();
    record.message("myParam=hello");
    record.message("return=myParam"); // asks for the value: another head
    EXPECT_TRUE(record.sent.empty());
    record.finish();
    EXPECT_EQ(record.sent, (std::set<std::string>{"myParam=[value]"}));
    EXPECT_TRUE(record.pendingHeads.empty());
    // A message sent before the lists are known counts once they are.
    CoverageRecord early;
    early.message("notify");
    early.listed(EVENTS_LIST, "notify=*");
    early.finish();
    EXPECT_EQ(early.sent, (std::set<std::string>{"notify=*"}));
}

TEST(CoverageRecord, StaysBoundedWhateverItIsGiven) {
    CoverageRecord record;
    for (int32_t i = 0; i < 3 * static_cast<int32_t>(CoverageRecord::MAX_HEADS); ++i) {
        record.message("head" + std::to_string(i) + "=1");
        record.timerFired(i);
    }
    EXPECT_EQ(record.pendingHeads.size(), CoverageRecord::MAX_HEADS);
    EXPECT_EQ(record.timersFired.size(), CoverageRecord::MAX_TIMERS);
}

TEST(CoverageRecord, RecordsOfOneModuleMergeIntoTheirUnion) {
    CoverageRecord first = described();
    first.press("Out_01");
    first.fault(HostFault::Kind::TgNull);
    CoverageRecord second = described();
    second.sources.clear();
    second.sources["check storm.random"] = 1;
    second.layout("2", layoutWith({"Out_01", "extra"}));
    second.press("Out_03");
    second.report(675, 148);
    second.hostItem(RELOADED);

    first.merge(second);
    EXPECT_EQ(first.pressed, (std::set<std::string>{"Out_01", "Out_03"}));
    EXPECT_EQ(first.host, (std::set<std::string>{"fault TG null", RELOADED}));
    ASSERT_EQ(first.panels.size(), 2u);
    EXPECT_EQ(first.panels[0].controls.size(), 3u); // the panel's ids once
    EXPECT_EQ(first.panels[1].panel, "2");
    EXPECT_EQ(first.entries.size(), 2u);
    EXPECT_EQ(first.sources.size(), 2u);
    EXPECT_TRUE(first.reported[675].contains(148));
}

TEST(CoverageRecord, ALineReadsBackAsTheRecordItWas) {
    CoverageRecord record = described();
    record.press("Out_01");
    record.change("1", "Out_02");
    record.message("myParam=1");
    record.kind(3);
    record.timerStarted(5);
    record.timerFired(-2);
    record.report(675, 12);
    record.fault(HostFault::Kind::DeviceOffline);
    record.finish();
    const std::string line = recordLine(record);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(line.rfind("{\"tarnHostCoverage\":1,", 0), 0u) << line;
    std::string why;
    const std::optional<CoverageRecord> back = readRecordLine(line, why);
    ASSERT_TRUE(back) << why;
    EXPECT_EQ(recordLine(*back), line);
    EXPECT_TRUE(back->module.sameModule(record.module));
    EXPECT_EQ(back->changed, record.changed);
    EXPECT_EQ(back->sent, (std::set<std::string>{"myParam=[value]"}));
}

TEST(CoverageRecord, ALineThatIsNoRecordIsRefusedWithItsReason) {
    std::string good = recordLine(described());
    auto replaced = [&good](const std::string& what, const std::string& with) {
        std::string line = good;
        line.replace(line.find(what), what.size(), with);
        return line;
    };
    const struct {
        std::string line;
        std::string why;
    } cases[] = {
        {"", "not a record of tarn-host's panel coverage"},
        {"hello", "not a record of tarn-host's panel coverage"},
        {"[1,2]", "not a record of tarn-host's panel coverage"},
        {"{\"tarnHostCoverage\":1", "not a record of tarn-host's panel coverage"},
        {replaced("\"tarnHostCoverage\":1", "\"tarnHostCoverage\":2"),
         "a record of format 2; this tarn-host reads format 1"},
        {replaced("\"pressed\":[]", "\"pressed\":[1]"),
         "a broken record: \"pressed\" is not a list of texts"},
        {replaced("\"kinds\":[]", "\"kinds\":[4294967296]"),
         "a broken record: \"kinds\" is not a list of 32-bit numbers"},
        {replaced("[[1,148]]", "[[148,1]]"),
         "a broken record: \"watched\" is not an object of devices, each a list of [first, last] "
         "ranges"},
        {replaced("\"675\"", "\"6x5\""),
         "a broken record: \"watched\" is not an object of devices, each a list of [first, last] "
         "ranges"},
        {replaced("\"size\":1234", "\"size\":-1"), "a broken record: \"module\" has no \"size\""},
        {replaced(",\"host\":[]", ""), "a broken record: \"host\" is not a list of texts"},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_FALSE(readRecordLine(c.line, why)) << c.line;
        EXPECT_EQ(why, c.why) << c.line;
    }
}
