// Moves in the string toolkit: a moved text hands its characters (and its heap block) over and
// is left empty but usable; a list takes a moved entry without a copy, and an expiring one-entry
// list hands its entry out as its text. Copies keep their value semantics throughout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alloc_gate.h"
#include "tarn_stringlist.h"

namespace {

constexpr size_t kInline = tarn_string::INLINE_CAPACITY;

std::string pattern(size_t n, char first = 'a') {
    std::string text;
    for (size_t at = 0; at < n; ++at) {
        text.push_back(static_cast<char>(first + at % 26));
    }
    return text;
}

const std::vector<size_t> kLengths = {0, 1, 3, 4, 8, 16, kInline - 1, kInline, kInline + 1, 100};

void expectText(const tarn_string& actual, const std::string& expected) {
    EXPECT_EQ(actual.length(), expected.size());
    EXPECT_EQ(std::string(static_cast<const char*>(actual)), expected);
}

// The moved-from text is empty and still a full value.
void expectEmptyAndUsable(tarn_string& text) {
    expectText(text, "");
    text += "again";
    expectText(text, "again");
    text = pattern(kInline + 5).c_str();
    expectText(text, pattern(kInline + 5));
}

TEST(StringMove, ConstructionHandsTheCharactersOver) {
    for (size_t n : kLengths) {
        SCOPED_TRACE(n);
        const std::string source = pattern(n);
        tarn_string from(source.c_str());
        const char* block = from;
        ScopedAllocGate gate;
        tarn_string to(static_cast<tarn_string&&>(from));
        EXPECT_EQ(gate.calls(), 0) << "a move allocates nothing";
        expectText(to, source);
        if (n > kInline) {
            EXPECT_EQ(static_cast<const char*>(to), block) << "the heap block itself moves";
        }
        expectEmptyAndUsable(from);
        expectText(to, source);
    }
}

TEST(StringMove, AssignmentOfEveryLengthOntoEveryLength) {
    for (size_t fromLength : kLengths) {
        for (size_t toLength : kLengths) {
            SCOPED_TRACE(::testing::Message() << fromLength << " onto " << toLength);
            const std::string source = pattern(fromLength, 'a');
            tarn_string from(source.c_str());
            tarn_string to(pattern(toLength, 'A').c_str());
            ScopedAllocGate gate;
            tarn_string& returned = (to = static_cast<tarn_string&&>(from));
            EXPECT_EQ(&returned, &to);
            EXPECT_EQ(gate.calls(), 0);
            expectText(to, source);
            expectEmptyAndUsable(from);
            expectText(to, source);
        }
    }
}

TEST(StringMove, OntoItselfKeepsTheText) {
    for (size_t n : kLengths) {
        SCOPED_TRACE(n);
        tarn_string text(pattern(n).c_str());
        tarn_string& self = text;
        text = static_cast<tarn_string&&>(self);
        expectText(text, pattern(n));
    }
}

TEST(StringMove, ResultsOfOperationsAreMovedNotCopied) {
    // A long result of arg or + reaches its target in the block it was made in.
    const tarn_string lengthy(pattern(100).c_str());
    tarn_string target("old");
    ScopedAllocGate gate;
    target = tarn_string("p=%1").arg(lengthy);
    EXPECT_EQ(gate.calls(), 1);
    target = lengthy + "!";
    EXPECT_EQ(gate.calls(), 2);
    expectText(target, pattern(100) + "!");
}

TEST(StringListMove, AnEntryFromATemporaryIsMovedIn) {
    const std::string longText = pattern(100);
    tarn_stringlist list;
    tarn_string entry(longText.c_str());
    const char* block = entry;
    {
        ScopedAllocGate gate;
        list << static_cast<tarn_string&&>(entry); // one entry: inside the list
        EXPECT_EQ(gate.calls(), 0);
    }
    expectText(entry, "");
    ASSERT_EQ(list.count(), 1u);
    EXPECT_EQ(static_cast<const char*>(*list.begin()), block);
    list << tarn_string("short") << tarn_string(longText.c_str());
    EXPECT_STREQ(list.toString(',').operator const char*(),
                 (longText + ",short," + longText).c_str());
}

TEST(StringListMove, AnEntryOfTheSameListIsCopiedNotEmptied) {
    // Appending one of the list's own entries as an rvalue, with and without growing the list:
    // the entry must stay as it was.
    for (size_t entries : {size_t(1), size_t(2), size_t(4), size_t(5)}) {
        SCOPED_TRACE(entries);
        tarn_stringlist list;
        std::string expected;
        for (size_t i = 0; i < entries; ++i) {
            const std::string text = pattern(i % 2 == 0 ? 5 : kInline + 7, 'a' + i);
            list << tarn_string(text.c_str());
            expected += (i > 0 ? "," : "") + text;
        }
        tarn_stringlistIterator first = list.begin();
        const std::string firstText = static_cast<const char*>(*first);
        list << static_cast<tarn_string&&>(*first);
        expected += "," + firstText;
        EXPECT_EQ(list.count(), entries + 1);
        EXPECT_EQ(std::string(list.toString(',')), expected);
    }
}

TEST(StringListMove, AnExpiringOneEntryListHandsItsEntryOver) {
    for (size_t n : kLengths) {
        SCOPED_TRACE(n);
        const std::string text = pattern(n);
        tarn_stringlist list;
        list << tarn_string(text.c_str());
        const char* block = *list.begin();
        ScopedAllocGate gate;
        const tarn_string joined = static_cast<tarn_stringlist&&>(list).toString('\n');
        EXPECT_EQ(gate.calls(), 0);
        expectText(joined, text);
        if (n > kInline) {
            EXPECT_EQ(static_cast<const char*>(joined), block);
        }
    }
}

TEST(StringListMove, AnExpiringListOfOtherSizesIsJoined) {
    {
        tarn_stringlist empty;
        expectText(static_cast<tarn_stringlist&&>(empty).toString('\n'), "");
    }
    tarn_stringlist list(tarn_string("a,b,c"), ',');
    expectText(static_cast<tarn_stringlist&&>(list).toString('\n'), "a\nb\nc");
    // A list whose one entry was handed over is empty, and still a list.
    tarn_stringlist one;
    one << tarn_string("x");
    expectText(static_cast<tarn_stringlist&&>(one).toString('\n'), "x");
    EXPECT_EQ(one.count(), 0u);
    one << tarn_string("y") << tarn_string("z");
    EXPECT_STREQ(one.toString(','), "y,z");
}

TEST(StringListMove, CopiesKeepTheirValues) {
    tarn_stringlist list;
    list << tarn_string(pattern(50).c_str());
    const tarn_stringlist copy(list);
    const tarn_string text = list.toString(',');
    expectText(text, pattern(50));
    expectText(*list.begin(), pattern(50));
    expectText(*copy.begin(), pattern(50));
}

} // namespace
