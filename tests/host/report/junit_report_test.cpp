// JUnit XML: escaping of whatever a module or a scenario writes, and the document's counts.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "report/junit_report.h"

namespace tarn_host {
namespace {

TEST(XmlEscape, EveryTextBecomesWellFormedXml) {
    const struct {
        std::string text;
        std::string escaped;
    } cases[] = {
        {"plain text", "plain text"},
        {"a<b>&\"c\"'d'", "a&lt;b&gt;&amp;&quot;c&quot;&apos;d&apos;"},
        {"tab\tnewline\ncr\r", "tab&#9;newline&#10;cr&#13;"},
        // Control characters XML 1.0 cannot hold, NUL included, and DEL, as visible escapes.
        {std::string("nul\0one\x01"
                     "esc\x1b"
                     "del\x7f",
                     16),
         "nul\\x00one\\x01esc\\x1Bdel\\x7F"},
        // UTF-8 is kept; bytes that are not UTF-8 are escaped one by one.
        {"\xc3\xa6r\xc3\xb8 \xf0\x9f\x98\x80", "\xc3\xa6r\xc3\xb8 \xf0\x9f\x98\x80"},
        {"\xff\xfe", "\\xFF\\xFE"},
        {"cut \xe2\x82", "cut \\xE2\\x82"},
        {"overlong \xc0\xaf", "overlong \\xC0\\xAF"},
        // A surrogate encoded in UTF-8, and U+FFFE / U+FFFF, which XML 1.0 forbids.
        {"\xed\xa0\x80", "\\xED\\xA0\\x80"},
        {"\xef\xbf\xbe\xef\xbf\xbf", "\\xEF\\xBF\\xBE\\xEF\\xBF\\xBF"},
        {"\xef\xbf\xbd", "\xef\xbf\xbd"},
        {"beyond \xf4\x90\x80\x80", "beyond \\xF4\\x90\\x80\\x80"},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(xmlEscape(test.text), test.escaped) << test.escaped;
    }
}

TEST(JUnitXml, CountsAndOutcomes) {
    JUnitSuite suite;
    suite.name = "tarn-host check";
    suite.seconds = 1.5;
    suite.properties = {{"module", "a&b.so"}};
    suite.cases.push_back({"one", "c.one", JUnitOutcome::Passed, "", "", 0.25});
    suite.cases.push_back(
        {"two", "c.two", JUnitOutcome::Failed, "failed: <why>", "more\nlines", 1});
    suite.cases.push_back({"three", "c.three", JUnitOutcome::Skipped, "not here", "", 0});
    const std::string xml = junitXml(suite);
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u);
    EXPECT_NE(xml.find("<testsuite name=\"tarn-host check\" tests=\"3\" failures=\"1\" "
                       "errors=\"0\" skipped=\"1\" time=\"1.500\">"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<property name=\"module\" value=\"a&amp;b.so\"/>"), std::string::npos);
    EXPECT_NE(xml.find("<testcase name=\"one\" classname=\"c.one\" time=\"0.250\"/>"),
              std::string::npos);
    EXPECT_NE(xml.find("<failure message=\"failed: &lt;why&gt;\" type=\"failure\">more&#10;lines"
                       "</failure>"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<skipped message=\"not here\"/>"), std::string::npos);
}

TEST(JUnitXml, WritesTheFileOrSaysWhyNot) {
    JUnitSuite suite;
    suite.name = "s";
    const std::string path = std::string(TEST_OUT) + "/junit_report_test.xml";
    std::string why;
    ASSERT_TRUE(writeJUnit(path, suite, why)) << why;
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, junitXml(suite));
    EXPECT_FALSE(writeJUnit("/nonexistent-folder/x.xml", suite, why));
    EXPECT_FALSE(why.empty());
}

} // namespace
} // namespace tarn_host
