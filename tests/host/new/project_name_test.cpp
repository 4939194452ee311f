// The names a new script project may take: C++ identifiers that can name a class.
#include <gtest/gtest.h>

#include <string>

#include "new/project_name.h"

namespace tarn_host {
namespace {

// Each good name must give an empty problem text; the list covers a leading underscore before a
// lowercase letter and a single letter.
TEST(ProjectName, TakesIdentifiersOnly) {
    for (const char* good : {"my_panel", "Panel2", "_panel", "p", "alarm_panel"}) {
        EXPECT_EQ(projectNameProblem(good), "") << good;
    }
    const struct {
        const char* name;
        const char* why;
    } bad[] = {
        {"", "empty"},
        {"my-panel", "not a C++ identifier"},
        {"2panel", "not a C++ identifier"},
        {"my panel", "not a C++ identifier"},
        {"p\xc3\xa6nel", "not a C++ identifier"},
        {"../x", "not a C++ identifier"},
        {"class", "keyword"},
        {"and_eq", "keyword"},
        {"a__b", "reserved"},
        {"_Panel", "reserved"},
        {"tarn_string", "tarn_"},
    };
    // Each bad name is checked only for one word of its problem text, so the sentence around that
    // word may change without breaking the test.
    for (const auto& test : bad) {
        const std::string problem = projectNameProblem(test.name);
        EXPECT_NE(problem.find(test.why), std::string::npos) << test.name << ": " << problem;
        // The problem text must stay on one line.
        EXPECT_EQ(problem.find('\n'), std::string::npos);
    }
    // A 65-letter name must be refused, though no word of its reason is checked.
    EXPECT_NE(projectNameProblem(std::string(65, 'a')), "");
}

} // namespace
} // namespace tarn_host
