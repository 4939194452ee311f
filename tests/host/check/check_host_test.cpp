// The check host's own judgement of what a script sends it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/check_host.h"

// Drives one CheckHost through a calling phase and then a destroying phase, and checks the
// problems it records and their order. While calling, the first hand-back of the "TG" reply adds
// nothing. Handing that reply back again, handing back the "PS" result, handing back a buffer the
// host never gave out, and a reply still held at end() each add one reply problem, in that order.
// Kind 9 adds one form problem. While destroying, "GU 675" after "AS" and a command sent after
// end() each add a detach problem, and that late command counts as one crossing after the
// deletion.
TEST(CheckHost, NotesBreachesOfTheReplyRuleAndOfTheDetach) {
    tarn_host::CheckHost host;
    host.begin(tarn_host::CheckHost::Phase::Calling);
    char tg[] = "TG '1' 'alm_1' 'value'";
    char* reply = host.deliver(tg, KIND_COMMAND);
    ASSERT_NE(reply, nullptr);
    EXPECT_STREQ(reply, "value=1");
    char ps[] = "PS '1' 'x.tarn_ui'";
    char* token = host.deliver(ps, KIND_COMMAND);
    EXPECT_NE(token, nullptr);
    host.deliver(reply, KIND_RELEASE);
    EXPECT_TRUE(host.replyProblems().empty());
    host.deliver(reply, KIND_RELEASE);
    host.deliver(token, KIND_RELEASE);
    char foreign[] = "mine";
    host.deliver(foreign, KIND_RELEASE);
    host.deliver(foreign, 9);
    char* kept = host.deliver(tg, KIND_COMMAND);
    EXPECT_NE(kept, nullptr);
    host.end();
    const std::vector<std::string>& problems = host.replyProblems();
    ASSERT_EQ(problems.size(), 4u);
    EXPECT_NE(problems[0].find("handed back twice"), std::string::npos) << problems[0];
    EXPECT_NE(problems[1].find("result of \"PS\""), std::string::npos) << problems[1];
    EXPECT_NE(problems[2].find("never gave out"), std::string::npos) << problems[2];
    EXPECT_NE(problems[3].find("not handed back before the call"), std::string::npos)
        << problems[3];
    ASSERT_EQ(host.formProblems().size(), 1u);
    EXPECT_NE(host.formProblems()[0].find("kind 9"), std::string::npos);

    host.begin(tarn_host::CheckHost::Phase::Destroying);
    char as[] = "AS";
    char gu[] = "GU 675";
    host.deliver(as, KIND_COMMAND);
    host.deliver(gu, KIND_COMMAND);
    host.end();
    host.deliver(gu, KIND_COMMAND);
    EXPECT_TRUE(host.detachedInDeletion());
    ASSERT_EQ(host.detachProblems().size(), 2u);
    EXPECT_NE(host.detachProblems()[0].find("\"GU 675\" was sent after \"AS\""), std::string::npos)
        << host.detachProblems()[0];
    EXPECT_NE(host.detachProblems()[1].find("after the deletion had returned"), std::string::npos)
        << host.detachProblems()[1];
    EXPECT_EQ(host.crossingsAfterDeletion(), 1u);
}
