// Value semantics of tarn_string: construction, copy, assignment, appending, joining,
// comparison, and the layout promises (bitwise relocation, all-zero object).
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "tarn_placement.h"
#include "tarn_string.h"

// Lets GoogleTest print a tarn_string in failure messages as its quoted text, read through its
// conversion to const char*.
void PrintTo(const tarn_string& text, std::ostream* out) {
    *out << '"' << (const char*)text << '"';
}

namespace {

std::string repeat(char c, size_t n) {
    return std::string(n, c);
}

// A text of n characters that differ from position to position, so that a wrong offset shows.
std::string pattern(size_t n, char first = 'a') {
    std::string text;
    for (size_t at = 0; at < n; ++at) {
        // Each character is first plus the position modulo 26, so pattern(3) is "abc", pattern(28)
        // ends in "zab", and first 'A' gives capitals.
        text.push_back(static_cast<char>(first + at % 26));
    }
    return text;
}

constexpr size_t kInline = tarn_string::INLINE_CAPACITY;

// Lengths around the inline limit, around the length of a word and well past both.
const std::vector<size_t> kLengths = {0,  1,  7,           8,       9,           15,
                                      16, 17, kInline - 1, kInline, kInline + 1, kInline + 2,
                                      63, 64, 127,         128,     300,         5000};

// Three checks that must agree: the stored length, the characters read through the const char*
// conversion, and strlen, which finds the terminator exactly at length() only when no stray NUL
// comes earlier.
void expectText(const tarn_string& actual, const std::string& expected) {
    EXPECT_EQ(actual.length(), expected.size());
    EXPECT_STREQ(actual, expected.c_str());
    EXPECT_EQ(std::strlen(actual), expected.size());
}

TEST(StringConstruction, DefaultIsEmpty) {
    tarn_string text;
    expectText(text, "");
}

TEST(StringConstruction, NullPointerGivesEmpty) {
    // The cast makes the null a const char*, so it reaches the text constructor rather than any
    // other overload.
    tarn_string text(static_cast<const char*>(nullptr));
    expectText(text, "");
}

TEST(StringConstruction, FromTextOfEveryLength) {
    for (size_t n : kLengths) {
        SCOPED_TRACE(n);
        const std::string source = pattern(n);
        tarn_string text(source.c_str());
        expectText(text, source);
        EXPECT_NE(static_cast<const char*>(text), source.c_str()) << "must copy, not refer";
    }
}

TEST(StringConstruction, CopyIsIndependentOfOriginal) {
    for (size_t n : kLengths) {
        SCOPED_TRACE(n);
        const std::string source = pattern(n);
        // The original lives on the heap so that it can be deleted while the copy is still read.
        tarn_string* original = new tarn_string(source.c_str());
        tarn_string copy(*original);
        expectText(copy, source);
        // Only non-empty texts must have buffers of their own; the empty case is not held to
        // distinct pointers.
        if (n > 0) {
            EXPECT_NE(static_cast<const char*>(copy), static_cast<const char*>(*original));
        }
        *original += "tail";
        expectText(copy, source);
        // Freeing the original must leave the copy readable, which holds only if the copy shares
        // no storage with it.
        delete original;
        expectText(copy, source);
        copy += "x";
        expectText(copy, source + "x");
    }
}

// There are 18 lengths, so 324 pairs, covering inline onto inline, inline onto heap, heap onto
// inline and heap onto heap. The old text is in capitals and the new one in lower case, so a
// leftover old character shows.
TEST(StringAssignment, EveryLengthOntoEveryLength) {
    for (size_t from : kLengths) {
        for (size_t to : kLengths) {
            SCOPED_TRACE(::testing::Message() << from << " onto " << to);
            const std::string before = pattern(to, 'A');
            const std::string after = pattern(from, 'a');
            const tarn_string source(after.c_str());

            tarn_string byObject(before.c_str());
            // Assignment hands back the object itself, so it can be chained.
            tarn_string& returned = (byObject = source);
            EXPECT_EQ(&returned, &byObject);
            expectText(byObject, after);
            expectText(source, after);

            tarn_string byPointer(before.c_str());
            tarn_string& returned2 = (byPointer = after.c_str());
            EXPECT_EQ(&returned2, &byPointer);
            expectText(byPointer, after);

            // The assigned value is independent of its source.
            tarn_string target(before.c_str());
            {
                // The temporary is changed and then destroyed at the closing brace, so the target
                // must hold its own characters, not refer to the temporary's.
                tarn_string temporary(after.c_str());
                target = temporary;
                temporary += "changed";
            }
            expectText(target, after);
        }
    }
}

TEST(StringAssignment, NullPointerGivesEmpty) {
    for (size_t n : {size_t(5), size_t(100)}) {
        tarn_string text(pattern(n).c_str());
        text = static_cast<const char*>(nullptr);
        expectText(text, "");
    }
}

TEST(StringAssignment, SelfAndPiecesOfSelf) {
    for (size_t n : kLengths) {
        SCOPED_TRACE(n);
        const std::string source = pattern(n);
        tarn_string text(source.c_str());
        tarn_string& self = text;
        // Assigning through a reference makes source and destination the same object.
        text = self;
        expectText(text, source);
        // Here the pointer handed over points into the text's own buffer, so the characters must
        // be read before that buffer is replaced.
        text = static_cast<const char*>(text);
        expectText(text, source);
        if (n >= 3) {
            // A tail of its own characters, inline to inline or heap to inline/heap.
            text = static_cast<const char*>(text) + 3;
            expectText(text, source.substr(3));
        }
    }
}

struct AppendCase {
    std::string left;
    std::string right;
};

// The pairs join to lengths below, on and past kInline, and past a heap block. For example,
// kInline / 2 characters plus kInline characters start inline and end on the heap after a single
// append.
std::vector<AppendCase> appendCases() {
    return {
        {"", ""},
        {"", "abc"},
        {"abc", ""},
        {"Out_", "07"},
        {repeat('a', kInline - 1), "b"},              // ends exactly at the inline limit
        {repeat('a', kInline), "b"},                  // first character on the heap
        {repeat('a', kInline / 2), pattern(kInline)}, // crosses the limit in one step
        {repeat('a', 62), "b"},
        {repeat('a', 40), pattern(40)},
        {pattern(100), "z"},               // heap, room left
        {pattern(127), pattern(300, 'A')}, // heap, must grow
        {"", pattern(64)},
    };
}

TEST(StringAppend, BothOverloads) {
    for (const AppendCase& c : appendCases()) {
        SCOPED_TRACE(::testing::Message() << c.left.size() << " + " << c.right.size());
        tarn_string byObject(c.left.c_str());
        const tarn_string right(c.right.c_str());
        tarn_string& returned = (byObject += right);
        EXPECT_EQ(&returned, &byObject);
        expectText(byObject, c.left + c.right);
        // Appending must leave the right-hand operand unchanged.
        expectText(right, c.right);

        tarn_string byPointer(c.left.c_str());
        tarn_string& returned2 = (byPointer += c.right.c_str());
        EXPECT_EQ(&returned2, &byPointer);
        expectText(byPointer, c.left + c.right);
    }
}

TEST(StringAppend, NullPointerAppendsNothing) {
    tarn_string text("abc");
    text += static_cast<const char*>(nullptr);
    expectText(text, "abc");
}

// The lengths straddle kInline / 2 and kInline, so doubling once or twice moves the text from
// inline storage to the heap at different steps. For example, 32 characters become 64 and then
// 128.
TEST(StringAppend, ToItself) {
    for (size_t n : {size_t(0), size_t(1), kInline / 2, kInline / 2 + 1, kInline, size_t(31),
                     size_t(32), size_t(40), size_t(63), size_t(64), size_t(200)}) {
        SCOPED_TRACE(n);
        const std::string source = pattern(n);
        tarn_string text(source.c_str());
        // The argument is the object being grown, so its characters must be taken before its
        // storage changes.
        text += text;
        expectText(text, source + source);
        text += text;
        expectText(text, source + source + source + source);
    }
}

TEST(StringAppend, PieceOfItself) {
    for (size_t n : {size_t(10), kInline, kInline + 4, size_t(63), size_t(100), size_t(127)}) {
        SCOPED_TRACE(n);
        const std::string source = pattern(n);
        tarn_string text(source.c_str());
        // The pointer is five characters into the text's own buffer. For n = 10, "abcdefghij"
        // gains "fghij" and becomes 15 characters; for n = 127 it becomes 249, which must grow the
        // heap block while reading from it.
        text += static_cast<const char*>(text) + 5;
        expectText(text, source + source.substr(5));
    }
}

// Five thousand one-character appends pass through every growth step from empty, and each
// character must survive each step.
TEST(StringAppend, ManySmallAppendsKeepEveryCharacter) {
    tarn_string text;
    std::string expected;
    for (int at = 0; at < 5000; ++at) {
        const char piece[2] = {static_cast<char>('a' + at % 26), '\0'};
        text += piece;
        expected += piece;
    }
    expectText(text, expected);
}

// Joining is checked as object + object, object + pointer and pointer + object. The last two lines
// confirm that no form changes an operand.
TEST(StringJoin, ThreeFormsKeepOperandOrder) {
    for (const AppendCase& c : appendCases()) {
        SCOPED_TRACE(::testing::Message() << c.left.size() << " + " << c.right.size());
        const tarn_string left(c.left.c_str());
        const tarn_string right(c.right.c_str());
        const std::string expected = c.left + c.right;

        expectText(left + right, expected);
        expectText(left + c.right.c_str(), expected);
        // With the plain text on the left, its characters must still come first in the result.
        expectText(c.left.c_str() + right, expected);
        expectText(left, c.left);
        expectText(right, c.right);
    }
}

TEST(StringJoin, NullPointerOperandIsEmpty) {
    const tarn_string text("abc");
    expectText(text + static_cast<const char*>(nullptr), "abc");
    expectText(static_cast<const char*>(nullptr) + text, "abc");
}

TEST(StringJoin, ChainBuildsCommandText) {
    const tarn_string property("text"), value("01"), panel("1"), control("Out_01");
    const tarn_string command =
        "TP '" + property + "=" + value + "' '" + panel + "' '" + control + "'";
    expectText(command, "TP 'text=01' '1' 'Out_01'");
}

struct EqualCase {
    const char* left;
    const char* right; // may be null
    bool equal;
};

TEST(StringCompare, EqualsText) {
    const std::string longText = pattern(100);
    std::string longOther = longText;
    // The two long texts differ only at their last position, so a comparison that stopped early
    // would call them equal.
    longOther.back() = '#';
    const EqualCase cases[] = {
        {"abc", "abc", true},
        {"abc", "abd", false},
        {"abc", "ab", false},
        {"ab", "abc", false},
        {"abc", "Abc", false},
        {"abc ", "abc", false},
        {"", "", true},
        {"", nullptr, true},
        {"a", nullptr, false},
        {"", "a", false},
        {longText.c_str(), longText.c_str(), true},
        {longText.c_str(), longOther.c_str(), false},
        {"\xff\x80", "\xff\x80", true},
    };
    for (const EqualCase& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << '"' << c.left << "\" == " << (c.right ? c.right : "(null)"));
        const tarn_string left(c.left);
        // A null plain text compares equal only to the empty text, as the table's two null rows
        // show.
        EXPECT_EQ(left == c.right, c.equal);
        // With the plain text first: still the texts compared, never the pointers.
        if (c.right != nullptr) {
            const std::string right(c.right);
            EXPECT_EQ(right.c_str() == left, c.equal);
        }
    }
}

TEST(StringCompare, DiffersFromString) {
    const std::string longText = pattern(100);
    std::string longOther = longText;
    // Unlike the equality table, this one also has a middle difference at position 50 and a text
    // longer by one character.
    longOther[50] = '#';
    const std::string longExtended = longText + "x";
    const EqualCase cases[] = {
        {"abc", "abc", true},
        {"abc", "abd", false},
        {"abc", "ab", false},
        {"ab", "abc", false},
        {"", "", true},
        {"", "a", false},
        {"value", "Value", false},
        {longText.c_str(), longText.c_str(), true},
        {longText.c_str(), longOther.c_str(), false},
        {longText.c_str(), longExtended.c_str(), false},
    };
    for (const EqualCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << '"' << c.left << "\" != \"" << c.right << '"');
        const tarn_string left(c.left);
        const tarn_string right(c.right);
        EXPECT_EQ(left != right, !c.equal);
        // Both directions are checked, so the result must not depend on which operand is on the
        // left.
        EXPECT_EQ(right != left, !c.equal);
    }
}

struct PrefixCase {
    std::string text;
    std::string prefix;
    bool expected;
};

// In this table an empty prefix always matches, and a prefix longer than the text never does.
TEST(StringStartsWith, Table) {
    const std::string longText = pattern(200);
    const PrefixCase cases[] = {
        {"Out_07", "Out_", true},
        {"Out_", "Out_", true},
        {"Out_", "Out_07", false},
        {"out_07", "Out_", false},
        {"In_101", "Out_", false},
        {"x", "", true},
        {"", "", true},
        {"", "a", false},
        {longText, longText.substr(0, kInline), true},
        {longText, longText.substr(0, kInline + 1), true},
        {longText.substr(0, kInline), longText.substr(0, kInline + 1), false},
        {longText.substr(0, kInline + 1), longText.substr(0, kInline) + "#", false},
        {longText, longText.substr(0, 64), true},
        {longText, longText.substr(0, 63) + "#", false},
        {longText, longText, true},
        {longText.substr(0, 63), longText.substr(0, 64), false},
        // Either side of the length where the comparison leaves the byte loop.
        {"abcdefghijklmnopq", "abcdefghijklmnop", true},
        {"abcdefghijklmnopq", "abcdefghijklmnoX", false},
        {"abcdefghijklmnopqr", "abcdefghijklmnopq", true},
        {"abcdefghijklmnopqr", "abcdefghijklmnopX", false},
        {"Xbcdefghijklmnopqr", "abcdefghijklmnopq", false},
    };
    for (const PrefixCase& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << '"' << c.text << "\" starts with \"" << c.prefix << '"');
        // Both the text and the prefix are temporaries built for each case.
        EXPECT_EQ(tarn_string(c.text.c_str()).startsWith(tarn_string(c.prefix.c_str())),
                  c.expected);
    }
}

// Storage for one tarn_string that the test constructs and destroys by hand.
struct alignas(tarn_string) Slot {
    unsigned char bytes[sizeof(tarn_string)];
    tarn_string* object() { return reinterpret_cast<tarn_string*>(bytes); }
};

TEST(StringLayout, MovesByCopyingBytes) {
    for (size_t n : kLengths) {
        SCOPED_TRACE(n);
        const std::string source = pattern(n);
        Slot from, to;
        // tarn_placement_tag selects the placement form of new declared in tarn_placement.h, which
        // builds the string in the slot's bytes.
        new (from.bytes, tarn_placement_tag()) tarn_string(source.c_str());
        // The copy moves the object to another address without running any constructor, so the
        // object must keep no pointer into its own bytes.
        std::memcpy(to.bytes, from.bytes, sizeof(tarn_string));
        std::memset(from.bytes, 0xA5, sizeof(tarn_string)); // the old place is gone
        expectText(*to.object(), source);
        *to.object() += "!";
        expectText(*to.object(), source + "!");
        // Only the new place is destroyed. The bytes at the old place were overwritten and are
        // never destroyed, so a heap block is freed exactly once.
        to.object()->~tarn_string();
    }
}

TEST(StringLayout, AllZeroObjectIsEmptyText) {
    Slot slot;
    // No constructor runs, so zeroed memory alone must read as an empty text, compare equal to "",
    // take an append, and be destroyed.
    std::memset(slot.bytes, 0, sizeof(tarn_string));
    tarn_string& text = *slot.object();
    expectText(text, "");
    EXPECT_TRUE(text == "");
    text += pattern(100).c_str();
    expectText(text, pattern(100));
    // Destroying by hand frees the heap block that the 100-character append needed.
    text.~tarn_string();
}

} // namespace

namespace {

// startsWith and == with a plain text take inline paths for texts inside their object; every
// pair of lengths around the inline limit, with the first difference in every place, must read
// as std::string does.
TEST(StringCompare, EveryLengthAndEveryDifferenceAgainstTheModel) {
    // Every length from 0 to kInline + 3 is paired with every other, and each pair is tried with
    // each possible position of a difference.
    const size_t most = kInline + 3;
    for (size_t textLength = 0; textLength <= most; ++textLength) {
        const std::string text = pattern(textLength);
        for (size_t otherLength = 0; otherLength <= most; ++otherLength) {
            // The first entry is the unchanged text, followed by one variant for each position, so
            // a length of 5 gives six others.
            std::vector<std::string> others = {pattern(otherLength)};
            for (size_t at = 0; at < otherLength; ++at) {
                std::string other = pattern(otherLength);
                // Flipping bit 0x80 turns, for example, 'a' (0x61) into 0xE1. The two bytes then
                // differ only in their top bit, which an equality test must still see.
                other[at] = static_cast<char>(other[at] ^ 0x80); // differs only in the high bit
                others.push_back(other);
            }
            for (const std::string& other : others) {
                const tarn_string left(text.c_str());
                const tarn_string right(other.c_str());
                // The model compares the first other.size() characters of text, or all of text if
                // it is shorter. For "ab" against "abc" that compares "ab" with "abc", which is
                // non-zero, so the text does not start with "abc".
                const bool starts = text.compare(0, other.size(), other) == 0;
                EXPECT_EQ(left.startsWith(right), starts) << text << " / " << other;
                EXPECT_EQ(left == other.c_str(), text == other) << text << " / " << other;
                EXPECT_EQ(left != right, text != other) << text << " / " << other;
            }
        }
    }
}

} // namespace

namespace {

// Images: texts made when compiling, from which a tarn_string is made by one copy.
constexpr tarn_string::image kEmptyImage = tarn_string::imageOf("");
// imageOf is constexpr, so these images are built at compile time.
constexpr tarn_string::image kIdImage = tarn_string::imageOf("Out_07");
constexpr tarn_string::image kSheetImage = tarn_string::imageOf("destgroup_deselected");

TEST(StringImage, MakesTheTextItWasMadeOf) {
    expectText(tarn_string(kEmptyImage), "");
    expectText(tarn_string(kIdImage), "Out_07");
    expectText(tarn_string(kSheetImage), "destgroup_deselected");
    // Every length that fits inline, from 0 to kInline characters, must round-trip through an
    // image.
    for (size_t n = 0; n <= kInline; ++n) {
        const std::string text = pattern(n);
        expectText(tarn_string(tarn_string::imageOf(text.c_str())), text);
    }
}

TEST(StringImage, ALongerTextIsCutToTheInlineLimit) {
    const std::string text = pattern(kInline + 10);
    // For kInline + 10 characters, only the first kInline characters survive.
    expectText(tarn_string(tarn_string::imageOf(text.c_str())), text.substr(0, kInline));
}

TEST(StringImage, AssignmentReplacesAnyText) {
    for (size_t n : kLengths) {
        SCOPED_TRACE(n);
        tarn_string text(pattern(n).c_str());
        // An image replaces both inline and heap texts, and assignment returns the object itself.
        tarn_string& returned = (text = kIdImage);
        EXPECT_EQ(&returned, &text);
        expectText(text, "Out_07");
        // A text made from an image must still grow onto the heap like any other.
        text += pattern(100).c_str(); // a full value afterwards
        expectText(text, "Out_07" + pattern(100));
    }
}

TEST(StringImage, TextsFromImagesCompareAsAnyOther) {
    const tarn_string fromImage(kIdImage);
    EXPECT_TRUE(fromImage == "Out_07");
    EXPECT_FALSE(fromImage != tarn_string("Out_07"));
    EXPECT_TRUE(fromImage.startsWith(tarn_string("Out_")));
    // firstInt reads 7 from "Out_07".
    EXPECT_EQ(fromImage.firstInt(), 7);
}

} // namespace
