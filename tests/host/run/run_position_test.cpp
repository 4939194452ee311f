// What a run is playing, as its crash and exit lines name it: written without allocating, the
// scenario's text escaped and cut so that it fits its fixed memory whole, escapes never cut.
#include <gtest/gtest.h>

#include <string>

#include "run/run_position.h"

using namespace tarn_host;

namespace {

std::string written;

void collect(const char* text) {
    written += text;
}

std::string described(const RunPosition& position) {
    written.clear();
    position.describe(collect);
    return written;
}

} // namespace

TEST(RunPosition, NamesTheStepOrTheStageAndTheCallUnderWay) {
    RunPosition position;
    EXPECT_EQ(described(position), "the start of the run");
    position.playing("the loading of the module");
    EXPECT_EQ(described(position), "the loading of the module");
    position.calling("create \"/m\"");
    EXPECT_STREQ(position.call(), "create \"/m\"");
    position.playing(3, 5, "timer 7");
    EXPECT_EQ(described(position), "step 3 (line 5: timer 7)");
    EXPECT_STREQ(position.call(), ""); // a new step has made no call yet
    position.calling("timer 7");
    EXPECT_STREQ(position.call(), "timer 7");
    position.playing(18446744073709551615u, 0, "");
    EXPECT_EQ(described(position), "step 18446744073709551615 (line 0: )");
}

TEST(RunPosition, KeepsTheScenariosTextEscapedAndCutBetweenEscapes) {
    RunPosition position;
    position.playing(1, 2, "message \x1b[2J\xe2\x80\xae");
    EXPECT_EQ(described(position), "step 1 (line 2: message \\x1B[2J\\xE2\\x80\\xAE)");
    // A long text of escapes is cut after a whole escape.
    position.playing(1, 1, std::string(300, '\x01'));
    const std::string text = described(position);
    const std::string kept = text.substr(text.find(": ") + 2);
    ASSERT_FALSE(kept.empty());
    EXPECT_LT(kept.size(), 210u);
    EXPECT_EQ(kept.back(), ')');
    EXPECT_EQ((kept.size() - 1) % 4, 0u) << kept; // whole "\x01" escapes only
}
