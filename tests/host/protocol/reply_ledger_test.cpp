// The reply ledger: replies given out, taken back once, and every other hand-back told apart.
#include <gtest/gtest.h>

#include <string>

#include "protocol/reply_ledger.h"

using namespace tarn_host;

// give returns its own copy of the text and lists it with its origin in the order given. takeBack
// fills text and origin and answers Freed once, Twice after that, NeverGiven for a pointer it
// never gave, and NotAReply for a token. A token is handed out once per text and is not counted as
// a reply. reclaimAll hands back what is still outstanding, while givenCount keeps counting every
// reply ever given.
TEST(ReplyLedger, FreesAReplyOnceAndTellsEveryOtherHandBack) {
    ReplyLedger ledger;
    char* a = ledger.give("text=07", "TG '1' 'Out_07' 'text'");
    char* b = ledger.give("Out_01,Out_02", "XI '1' 'Out_0'");
    EXPECT_STREQ(a, "text=07");
    ASSERT_EQ(ledger.outstanding().size(), 2u);
    EXPECT_EQ(ledger.outstanding()[0].text, "text=07");
    EXPECT_EQ(ledger.outstanding()[1].origin, "XI '1' 'Out_0'");

    std::string text, origin;
    EXPECT_EQ(ledger.takeBack(a, text, origin), ReplyLedger::TakeBack::Freed);
    EXPECT_EQ(text, "text=07");
    EXPECT_EQ(origin, "TG '1' 'Out_07' 'text'");
    EXPECT_EQ(ledger.takeBack(a, text, origin), ReplyLedger::TakeBack::Twice);
    EXPECT_EQ(text, "text=07");
    char other[] = "x";
    EXPECT_EQ(ledger.takeBack(other, text, origin), ReplyLedger::TakeBack::NeverGiven);
    const char* token = ledger.token("loaded");
    EXPECT_EQ(ledger.token("loaded"), token);
    EXPECT_EQ(ledger.takeBack(token, text, origin), ReplyLedger::TakeBack::NotAReply);

    ASSERT_EQ(ledger.outstanding().size(), 1u);
    EXPECT_EQ(ledger.outstanding()[0].pointer, b);
    EXPECT_EQ(ledger.reclaimAll().size(), 1u);
    EXPECT_TRUE(ledger.outstanding().empty());
    EXPECT_EQ(ledger.givenCount(), 2u);
}

// A released address is not given out again: after 100 replies of the same size, the first pointer
// still answers Twice and still reports its own origin "TG 1", not that of a later reply.
TEST(ReplyLedger, ASecondHandBackIsToldApartFromANewReplyAtTheSameAddress) {
    ReplyLedger ledger;
    std::string text, origin;
    char* first = ledger.give("a", "TG 1");
    ASSERT_EQ(ledger.takeBack(first, text, origin), ReplyLedger::TakeBack::Freed);
    // Many replies of the same size after it: none may come back at the released address.
    for (int i = 0; i < 100; ++i) {
        char* next = ledger.give("b", "TG 2");
        EXPECT_NE(next, first);
        ASSERT_EQ(ledger.takeBack(next, text, origin), ReplyLedger::TakeBack::Freed);
    }
    EXPECT_EQ(ledger.takeBack(first, text, origin), ReplyLedger::TakeBack::Twice);
    EXPECT_EQ(origin, "TG 1");
}
