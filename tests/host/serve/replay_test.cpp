// What a replay takes from run's JUnit report: the expectations held and failed, and the first
// failure's line, expectation and what was seen, however the other cases of the report go; a
// report that cannot be read counts nothing.
#include <gtest/gtest.h>

#include <string>

#include "report/junit_report.h"
#include "serve/replay.h"

using namespace tarn_host;

namespace {

// Every failing case's message starts with this path, and it is passed to readRunReport as the
// file the report's messages name.
const std::string FILE_NAME = "/tmp/tarn-replay-x/recording.scenario";

// Builds a case in the form run's report gives an expectation: the name is "line N: text". With a
// failure, the case is marked Failed and its message is "file:N: text: failure", the form from
// which readRunReport is expected to take the line, the expectation and what was seen. Without
// one, the outcome stays at JUnitCase's default.
JUnitCase expectation(size_t line, const std::string& text, const std::string& failure = "") {
    JUnitCase test;
    test.name = "line " + std::to_string(line) + ": " + text;
    if (!failure.empty()) {
        test.outcome = JUnitOutcome::Failed;
        test.message = FILE_NAME + ":" + std::to_string(line) + ": " + text + ": " + failure;
    }
    return test;
}

// A case whose name does not begin "line N:", standing for the report's other checks. Failed or
// passed, the tests below expect it to count neither as held nor as failed.
JUnitCase other(const std::string& name, bool failed) {
    JUnitCase test;
    test.name = name;
    test.outcome = failed ? JUnitOutcome::Failed : JUnitOutcome::Passed;
    test.message = failed ? "the script broke the host contract 1 time" : "";
    return test;
}

} // namespace

TEST(Replay, ReadsTheExpectationsOfRunsReport) {
    JUnitSuite suite;
    suite.cases = {expectation(3, "expect sent GS 675 7 1 1"),
                   expectation(5, "expect reply myParam=x", "the reply was \"myParam=y\""),
                   expectation(8, "expect commands 2", "it sent 1 command: \"GU 675\""),
                   other("host contract", true)};
    ReplayResult result;
    readRunReport(junitXml(suite), FILE_NAME, result);
    EXPECT_EQ(result.held, 1u);
    EXPECT_EQ(result.failed, 2u);
    ASSERT_TRUE(result.line);
    EXPECT_EQ(*result.line, 5u);
    EXPECT_EQ(result.expectation, "expect reply myParam=x");
    EXPECT_EQ(result.seen, "the reply was \"myParam=y\"");
}

TEST(Replay, AReportWithoutFailuresOrUnreadableCountsWhatItHolds) {
    JUnitSuite suite;
    suite.cases = {expectation(2, "expect nothing"), other("host contract", false)};
    ReplayResult result;
    readRunReport(junitXml(suite), FILE_NAME, result);
    EXPECT_EQ(result.held, 1u);
    EXPECT_EQ(result.failed, 0u);
    EXPECT_FALSE(result.line);
    ReplayResult none;
    // This is plain text and not a JUnit report, although it says 3 of 3 held, so the counts stay
    // at zero and no line is set.
    readRunReport("tarn-host: 12 crossings, 0 warnings, 0 contract violations, 3 of 3 "
                  "expectations held\n",
                  FILE_NAME, none);
    EXPECT_EQ(none.held, 0u);
    EXPECT_FALSE(none.line);
}
