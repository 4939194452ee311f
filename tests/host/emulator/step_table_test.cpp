// The table of steps and what reads by it: every kind has its one entry; every field of every word
// is read back as the writer wrote it; the reader keeps each word's rules (needs a script, the
// host's as a whole, keeps the expectation window) as the table gives them.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "emulator/scenario.h"
#include "emulator/scenario_syntax.h"
#include "emulator/scenario_writer.h"
#include "emulator/step_table.h"
#include "step_samples.h"

using namespace tarn_host;

namespace {

// The step words and the expectations after "expect", but "expect" itself.
std::vector<const StepRule*> everyWord() {
    std::vector<const StepRule*> rules;
    for (const StepRule& rule : stepRules()) {
        if (rule.kind != StepKind::Expect) {
            rules.push_back(&rule);
        }
    }
    for (const StepRule& rule : expectationRules()) {
        rules.push_back(&rule);
    }
    return rules;
}

std::string sampleLine(const StepRule& rule) {
    const std::optional<std::string> line = writeStep(sampleStep(rule));
    EXPECT_TRUE(line) << rule.syntax.word;
    return line.value_or("");
}

} // namespace

TEST(StepTable, EveryKindHasOneEntryOfItsOwnWord) {
    std::set<std::string> words;
    for (int kind = static_cast<int>(StepKind::Create); kind <= static_cast<int>(StepKind::Answer);
         ++kind) {
        const StepRule& rule = stepRuleOf(static_cast<StepKind>(kind));
        EXPECT_EQ(static_cast<int>(rule.kind), kind) << rule.syntax.word;
        EXPECT_EQ(stepRuleNamed(rule.syntax.word), &rule);
        words.insert(rule.syntax.word);
    }
    EXPECT_EQ(words.size(), stepRules().size());
    for (int kind = static_cast<int>(ExpectKind::Sent);
         kind <= static_cast<int>(ExpectKind::Violations); ++kind) {
        Step step;
        step.kind = StepKind::Expect;
        step.expect = static_cast<ExpectKind>(kind);
        EXPECT_EQ(ruleOf(step).expect, step.expect);
    }
}

TEST(StepTable, EveryFieldOfEveryWordReadsBackAsWritten) {
    for (const StepRule* rule : everyWord()) {
        SCOPED_TRACE(rule->syntax.word);
        const std::string line = sampleLine(*rule);
        std::optional<Step> read;
        SyntaxError error;
        ASSERT_TRUE(readStepLine(line, 1, read, error)) << line << ": " << error.message;
        ASSERT_TRUE(read);
        expectSameStep(sampleStep(*rule), *read);
    }
}

// Each word after what a scenario of instances has made: device 12, the instance "main" with its
// script, a message (line 3) that an expectation of the window would look at.
TEST(StepTable, TheReaderKeepsTheRulesOfEachWord) {
    const std::string made = "device 12 1 255\ninstance main\n";
    for (const StepRule* rule : everyWord()) {
        SCOPED_TRACE(rule->syntax.word);
        const std::string line = sampleLine(*rule);
        std::string error;
        // A script: none after the deletion of the one there was.
        parseScenario(made + "@main delete\n" + line + "\n", "s", error);
        EXPECT_EQ(error.find("has no script here") != std::string::npos, rule->needsScript)
            << error;
        // "@NAME": none before a step of the host as a whole.
        error.clear();
        parseScenario(made + "@main " + line + "\n", "s", error);
        EXPECT_EQ(error.find("for no one instance") != std::string::npos, rule->hostWide) << error;
        if (rule->kind == StepKind::Expect) {
            continue;
        }
        // The window: an expectation after the word looks at it, or still at the step before.
        const std::string before = rule->kind == StepKind::Create ? "delete\n" : "message m\n";
        const std::optional<Scenario> played =
            parseScenario(made + before + line + "\nexpect nothing\n", "s", error);
        ASSERT_TRUE(played) << error;
        EXPECT_EQ(played->steps.back().actionLine, rule->keepsWindow ? 3 : 4);
    }
}

// "answer": its words checked against one another, each wrong one named at its column.
TEST(StepTable, AnAnswerIsOneOfItsForms) {
    struct Case {
        const char* line;
        const char* error; // nullptr: read
        int column;
    };
    const Case cases[] = {
        {"answer TG text value=1", nullptr, 0},
        {"answer XI text \"a b,c\"", nullptr, 0},
        {"answer TG text", nullptr, 0}, // the empty reply
        {"answer PS loaded", nullptr, 0},
        {"answer PS null", nullptr, 0},
        {"answer GS null", "an answer is given to TG, XI or PS, not 'GS'", 8},
        {"answer TG loaded", "TG is not answered 'loaded'", 11},
        {"answer PS text x", "PS is not answered 'text'", 11},
        {"answer XI null x", "'null' takes no reply text", 16},
        {"answer TG", "missing how it is answered", 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::optional<Step> read;
        SyntaxError error;
        const bool ok = readStepLine(c.line, 1, read, error);
        EXPECT_EQ(ok, c.error == nullptr) << error.message;
        if (c.error != nullptr) {
            EXPECT_EQ(error.message.rfind(c.error, 0), 0u) << error.message;
            EXPECT_EQ(error.column, c.column);
        } else if (read) {
            EXPECT_EQ(writeStep(*read), std::optional<std::string>(c.line));
        }
    }
}
