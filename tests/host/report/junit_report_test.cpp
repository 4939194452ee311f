// JUnit XML: the document's counts and outcomes, its texts escaped (xmlEscape, common/text_util.h).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "report/junit_report.h"

namespace tarn_host {
namespace {

// One case of each outcome gives tests=3, failures=1 and skipped=1; errors is expected to stay 0.
TEST(JUnitXml, CountsAndOutcomes) {
    JUnitSuite suite;
    suite.name = "tarn-host check";
    // Times are written with three decimals: 1.5 as "1.500", and 0.25 below as "0.250".
    suite.seconds = 1.5;
    suite.properties = {{"module", "a&b.so"}};
    suite.cases.push_back({"one", "c.one", JUnitOutcome::Passed, "", "", 0.25});
    suite.cases.push_back(
        {"two", "c.two", JUnitOutcome::Failed, "failed: <why>", "more\nlines", 1});
    suite.cases.push_back({"three", "c.three", JUnitOutcome::Skipped, "not here", "", 0});
    const std::string xml = junitXml(suite);
    // Searching from position 0 checks that the XML declaration and its line break open the
    // document.
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u);
    EXPECT_NE(xml.find("<testsuite name=\"tarn-host check\" tests=\"3\" failures=\"1\" "
                       "errors=\"0\" skipped=\"1\" time=\"1.500\">"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<property name=\"module\" value=\"a&amp;b.so\"/>"), std::string::npos);
    // A passed case is written as a self-closing testcase with no child element.
    EXPECT_NE(xml.find("<testcase name=\"one\" classname=\"c.one\" time=\"0.250\"/>"),
              std::string::npos);
    // The message has < and > escaped, and the detail's line break is written as &#xA; in the
    // element's text.
    EXPECT_NE(xml.find("<failure message=\"failed: &lt;why&gt;\" type=\"failure\">more&#xA;lines"
                       "</failure>"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<skipped message=\"not here\"/>"), std::string::npos);
}

TEST(JUnitXml, WritesTheFileOrSaysWhyNot) {
    JUnitSuite suite;
    suite.name = "s";
    // TEST_OUT is a folder given by the build; the file must hold exactly what junitXml returns.
    const std::string path = std::string(TEST_OUT) + "/junit_report_test.xml";
    std::string why;
    ASSERT_TRUE(writeJUnit(path, suite, why)) << why;
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, junitXml(suite));
    // A folder that does not exist makes the write fail, and why must then say something.
    EXPECT_FALSE(writeJUnit("/nonexistent-folder/x.xml", suite, why));
    EXPECT_FALSE(why.empty());
}

} // namespace
} // namespace tarn_host
