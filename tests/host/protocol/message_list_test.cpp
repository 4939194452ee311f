// The lists a script gives in reply to "_commands" and "_events": entries separated by line
// ends or commas, trimmed, empty ones left out, each once; an entry's head.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/message_list.h"

using namespace tarn_host;
using Strings = std::vector<std::string>;

TEST(MessageList, ReadsTheEntriesOfAReply) {
    const struct {
        std::string reply;
        Strings entries;
    } cases[] = {
        {"myParam=[value]", {"myParam=[value]"}},
        {"notify=*", {"notify=*"}},
        {"a=1\nb=2,c=3", {"a=1", "b=2", "c=3"}},
        {"  a=1 \r\n\n\t\n a=1", {"a=1"}}, // trimmed, blank lines dropped, each once
        {"a\r\nb\r\n", {"a", "b"}},        // line ends of either kind
        {"", {}},
        {",\n,", {}},
        {"x=[a b]\n  y = 2 ", {"x=[a b]", "y = 2"}}, // blanks inside an entry stay
    };
    for (const auto& c : cases) {
        EXPECT_EQ(listedEntries(c.reply), c.entries) << c.reply;
    }
}

TEST(MessageList, AnEntrysHeadIsWhatComesBeforeItsFirstEquals) {
    const std::pair<std::string, std::string> cases[] = {
        {"myParam=[value]", "myParam"},
        {"notify=*", "notify"},
        {"return", "return"},
        {"y = 2", "y"},
        {"a=b=c", "a"},
        {"=value", ""},
    };
    for (const auto& [entry, head] : cases) {
        EXPECT_EQ(entryHead(entry), head) << entry;
    }
}
