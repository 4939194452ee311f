// A JUnit report read back: every case of what the writer wrote, with its outcome and its
// texts as they were (escaped for XML and unescaped again); a text that is no report is named.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "report/junit_reading.h"
#include "report/junit_report.h"

using namespace tarn_host;

// The texts go through junitXml and back through readJUnit, so they hold every character XML must
// escape (<, >, &, both quotes) and a line break, and each must come back exactly as given.
TEST(JUnitReading, ReadsBackWhatTheWriterWrote) {
    JUnitSuite suite;
    suite.name = "tarn-host run";
    suite.properties = {{"module", "a <b> & 'c'.so"}, {"scenario", "x.scenario"}};
    JUnitCase held{"line 2: expect reply a=\"1\"",
                   "tarn-host.run.x.scenario",
                   JUnitOutcome::Passed,
                   "",
                   "",
                   0.5};
    JUnitCase failed{"line 3: expect sent GS 675 7 1 1",
                     "tarn-host.run.x.scenario",
                     JUnitOutcome::Failed,
                     "x.scenario:3: it sent <nothing> & \"more\"",
                     "line one\nline two",
                     0};
    JUnitCase skipped{"memory.flat", "tarn-host.check", JUnitOutcome::Skipped, "not here", "", 0};
    suite.cases = {held, failed, skipped};
    std::string why;
    // why is only of use when the read fails, so it is printed with the failed assertion.
    const std::optional<JUnitSuite> read = readJUnit(junitXml(suite), why);
    ASSERT_TRUE(read) << why;
    EXPECT_EQ(read->name, suite.name);
    EXPECT_EQ(read->properties, suite.properties);
    ASSERT_EQ(read->cases.size(), 3u);
    // Name, class name, outcome and message are compared for all three cases; the times are not
    // compared.
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(read->cases[i].name, suite.cases[i].name);
        EXPECT_EQ(read->cases[i].className, suite.cases[i].className);
        EXPECT_EQ(read->cases[i].outcome, suite.cases[i].outcome);
        EXPECT_EQ(read->cases[i].message, suite.cases[i].message);
    }
    // Only the failed case has a detail; its line break must survive the writer's escaping of it.
    EXPECT_EQ(read->cases[1].detail, "line one\nline two");
}

// Each pair is a text and the start of the reason expected for it.
TEST(JUnitReading, ATextThatIsNoReportIsNamed) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "not well-formed XML"},
        {"<testsuites><testsuite name=\"x\">", "not well-formed XML"},
        {"== FAILED: expect sent GS 675 7 1 1 (x:3): no", "not well-formed XML"},
        {"<?xml version=\"1.0\"?><other/>", "no <testsuite> in it"},
    };
    for (const auto& [text, cause] : cases) {
        std::string why;
        EXPECT_FALSE(readJUnit(text, why)) << text;
        // rfind(cause, 0) == 0 holds only when why begins with cause, so the reader may say more
        // after it.
        EXPECT_EQ(why.rfind(cause, 0), 0u) << why;
    }
}
