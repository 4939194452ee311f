// Heap use of the string toolkit: short texts never allocate, growth is geometric, and every
// operation that cannot get memory leaves its target as it was (or yields the empty text)
// instead of failing hard.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "alloc_gate.h"
#include "tarn_stringlist.h"

namespace {

const std::string kLong(100, 'L');   // needs the heap
const std::string kLonger(300, 'M'); // needs a larger block
// Exactly INLINE_CAPACITY characters, the longest text that InlineLimit shows is held with no
// request.
const std::string kLongestInline(tarn_string::INLINE_CAPACITY, 's');

// Everything the panel code does with short texts, checked for its results; run once with a
// counting gate and once with a gate that refuses every request.
void exerciseShortTexts() {
    tarn_string text("Out_07");
    tarn_string copy(text);
    tarn_string assigned;
    assigned = copy;
    assigned = "In_101";
    EXPECT_STREQ(assigned, "In_101");
    // Three characters short of the limit, so appending "abc" lands exactly on INLINE_CAPACITY and
    // must still make no request.
    const std::string start = kLongestInline.substr(0, kLongestInline.size() - 3);
    tarn_string appended(start.c_str());
    appended += "abc";
    EXPECT_STREQ(appended, (start + "abc").c_str());
    tarn_string full(kLongestInline.c_str());
    EXPECT_EQ(full.length(), kLongestInline.size());
    EXPECT_STREQ(text + copy, "Out_07Out_07");
    EXPECT_STREQ(text + "!", "Out_07!");
    EXPECT_STREQ("TP '" + text, "TP 'Out_07");
    // The number form of arg with fill '0' and width 2: 5 becomes "05".
    EXPECT_STREQ(tarn_string("Out_%1").arg(5, '0', 2, 10), "Out_05");
    EXPECT_STREQ(tarn_string("XI '%1' '%2'").arg(tarn_string("1")).arg(tarn_string("alm_")),
                 "XI '1' 'alm_'");
    // Written as -2147483647 - 1 because 2147483648 does not fit an int literal. INT_MIN in base
    // 16 is a sign and the magnitude 80000000, whose value an int cannot hold positive.
    EXPECT_STREQ(tarn_string(-2147483647 - 1, 0, 0, 16), "-80000000");
    // A cast to an rvalue reference selects the move constructor without needing <utility>.
    tarn_string moved(static_cast<tarn_string&&>(assigned));
    EXPECT_STREQ(moved, "In_101");
    assigned = static_cast<tarn_string&&>(moved);
    EXPECT_STREQ(assigned, "In_101");
    tarn_string left, right;
    // split returns 5, the index of '=' in "value=5".
    EXPECT_EQ(tarn_string("value=5").split('=', left, right), 5);
    EXPECT_STREQ(left, "value");
    EXPECT_STREQ(right, "5");
    EXPECT_EQ(text.firstInt(), 7);
    EXPECT_EQ(tarn_string("-12").toInt(), -12);
    EXPECT_TRUE(tarn_string("1") == 1);
    EXPECT_TRUE(text.startsWith(tarn_string("Out_")));
    EXPECT_TRUE(text == "Out_07");
    EXPECT_FALSE(text != copy);
}

// The default gate grants every request and only counts, so zero calls means no heap use at all.
TEST(StringMemory, ShortTextsAllocateNothing) {
    ScopedAllocGate gate;
    exerciseShortTexts();
    EXPECT_EQ(gate.calls(), 0);
}

// Every request is refused, so each EXPECT inside exerciseShortTexts confirms that short texts
// still come out right with no memory.
TEST(StringMemory, ShortTextsWorkWithoutAnyMemory) {
    RefuseAllAllocations gate;
    exerciseShortTexts();
}

TEST(StringMemory, InlineLimit) {
    const size_t limit = tarn_string::INLINE_CAPACITY;
    {
        ScopedAllocGate gate;
        tarn_string text(std::string(limit, 'a').c_str());
        EXPECT_EQ(gate.calls(), 0);
    }
    {
        ScopedAllocGate gate;
        tarn_string text(std::string(limit + 1, 'a').c_str());
        EXPECT_EQ(gate.calls(), 1);
    }
    {
        // The text is made before the gate, so only the one-character append that crosses the
        // limit is counted.
        tarn_string text(std::string(limit, 'a').c_str());
        ScopedAllocGate gate;
        text += "b";
        EXPECT_EQ(gate.calls(), 1);
        EXPECT_EQ(text.length(), limit + 1);
    }
}

TEST(StringMemory, LongResultsTakeOneBlockEach) {
    // A result made on the heap reaches the caller in the block it was made in: one block per
    // result, none for copying it out of the operation.
    const tarn_string lengthy(kLong.c_str());
    // Each case names an operation, builds its result lazily so the gate sees only that call, and
    // gives the expected length.
    const struct {
        const char* what;
        std::function<tarn_string()> make;
        size_t length;
    } cases[] = {
        {"arg", [&] { return tarn_string("p=%1").arg(lengthy); }, 2 + kLong.size()},
        {"arg without a placeholder", [&] { return lengthy.arg(tarn_string("x")); }, kLong.size()},
        {"string + string", [&] { return lengthy + lengthy; }, 2 * kLong.size()},
        {"string + text", [&] { return lengthy + "!"; }, kLong.size() + 1},
        {"text + string", [&] { return "!" + lengthy; }, kLong.size() + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh gate per case, created just before make(), so the count covers building the
        // result and handing it to result.
        ScopedAllocGate gate;
        const tarn_string result = c.make();
        EXPECT_EQ(result.length(), c.length);
        EXPECT_EQ(gate.calls(), 1);
    }
}

// Both the assignment and the append run with every request refused, so the shortened text must be
// held without the heap.
TEST(StringMemory, ShortAssignmentGivesHeapBack) {
    tarn_string text(kLong.c_str());
    RefuseAllAllocations gate;
    text = "short";
    EXPECT_STREQ(text, "short");
    text += "er";
    EXPECT_STREQ(text, "shorter");
}

TEST(StringMemory, GrowthIsGeometric) {
    ScopedAllocGate gate;
    tarn_string text;
    for (int at = 0; at < 100000; ++at) {
        text += "x";
    }
    EXPECT_EQ(text.length(), 100000u);
    // The first block holds twice the inline text; doubling from there reaches 100000 in a
    // dozen steps, where growth by a fixed amount would take hundreds.
    int doublings = 0;
    // Counts how many doublings take a block from twice the inline text (plus one for the NUL) up
    // to 100000. The bound allows two requests beyond that count.
    for (size_t capacity = 2 * tarn_string::INLINE_CAPACITY + 1; capacity < 100000; capacity *= 2) {
        ++doublings;
    }
    EXPECT_LE(gate.calls(), doublings + 2);
}

// Twenty requests for 100000 entries leave no room for a request per entry, so the list's block
// has to grow by multiplying, and the short "id" entries need no block of their own.
TEST(StringMemory, ListAppendIsGeometric) {
    ScopedAllocGate gate;
    tarn_stringlist list;
    for (int at = 0; at < 100000; ++at) {
        list << tarn_string("id");
    }
    EXPECT_EQ(list.count(), 100000u);
    EXPECT_LE(gate.calls(), 20);
}

// Under refusal, construction from a long text, a copy of one, and a 100-wide number field all
// yield the empty text.
TEST(StringMemoryExhausted, ConstructionGivesEmpty) {
    const tarn_string source(kLong.c_str());
    RefuseAllAllocations gate;
    EXPECT_STREQ(tarn_string(kLong.c_str()), "");
    EXPECT_STREQ(tarn_string(source), "");
    EXPECT_EQ(tarn_string(source).length(), 0u);
    EXPECT_STREQ(tarn_string(5, '0', 100, 10), "") << "a wide field needs the heap";
    // Shows the empty results came from refused requests rather than from a path that never asked.
    EXPECT_GT(gate.refused(), 0);
}

TEST(StringMemoryExhausted, AssignmentLeavesTargetUnchanged) {
    const std::vector<std::string> before = {"short", kLong};
    for (const std::string& old : before) {
        SCOPED_TRACE(old.size());
        // kLonger needs a larger block than kLong, so even a target already on the heap must ask
        // for memory and be refused.
        const tarn_string source(kLonger.c_str());
        tarn_string byObject(old.c_str()), byPointer(old.c_str());
        RefuseAllAllocations gate;
        byObject = source;
        byPointer = kLonger.c_str();
        EXPECT_STREQ(byObject, old.c_str());
        EXPECT_STREQ(byPointer, old.c_str());
        EXPECT_EQ(byObject.length(), old.size());
    }
}

TEST(StringMemoryExhausted, AppendLeavesTargetUnchanged) {
    const std::vector<std::string> before = {"short", kLongestInline, kLong};
    for (const std::string& old : before) {
        SCOPED_TRACE(old.size());
        tarn_string byObject(old.c_str()), byPointer(old.c_str()), self(old.c_str());
        const tarn_string tail(kLonger.c_str());
        RefuseAllAllocations gate;
        byObject += tail;
        byPointer += kLonger.c_str();
        // The source is the target itself. For short texts the doubled result may fit inline,
        // which the next lines allow for.
        self += self;
        EXPECT_STREQ(byObject, old.c_str());
        EXPECT_STREQ(byPointer, old.c_str());
        // Doubled, a short text may still fit inline and needs no memory.
        const std::string doubled =
            2 * old.size() <= tarn_string::INLINE_CAPACITY ? old + old : old;
        EXPECT_STREQ(self, doubled.c_str());
        EXPECT_EQ(self.length(), doubled.size());
    }
}

TEST(StringMemoryExhausted, AppendFallsBackToExactSize) {
    // The doubled block is refused, the exact one is granted.
    tarn_string text(kLong.c_str());
    // Refuses only requests of 201 bytes, twice the 100 characters plus one for the NUL, which is
    // the doubled block. The request of another size that follows is granted, and refused() == 1
    // shows exactly one refusal.
    ScopedAllocGate gate(ScopedAllocGate::ALL, 2 * kLong.size() + 1);
    text += "x";
    EXPECT_EQ(text.length(), kLong.size() + 1);
    EXPECT_EQ(gate.refused(), 1);
}

// A join that cannot get its block yields the empty text, never a truncated prefix, in each of the
// six operand orders.
TEST(StringMemoryExhausted, JoinGivesEmptyNotPartial) {
    const tarn_string shortText("abc"), longText(kLong.c_str());
    RefuseAllAllocations gate;
    EXPECT_STREQ(shortText + longText, "");
    EXPECT_STREQ(longText + shortText, "");
    EXPECT_STREQ(shortText + kLong.c_str(), "");
    EXPECT_STREQ(longText + "x", "");
    EXPECT_STREQ(kLong.c_str() + shortText, "");
    EXPECT_STREQ("x" + longText, "");
    EXPECT_STREQ(shortText + shortText, "abcabc") << "short results need no memory";
}

// The long and wide results need the heap and come back empty, while "[x]" fits inline and is
// filled.
TEST(StringMemoryExhausted, ArgGivesEmpty) {
    const tarn_string pattern("[%1]"), longText(kLong.c_str());
    RefuseAllAllocations gate;
    EXPECT_STREQ(pattern.arg(longText), "");
    EXPECT_STREQ(pattern.arg(5, '0', 100, 10), "");
    EXPECT_STREQ(pattern.arg(tarn_string("x")), "[x]");
}

// Both pieces of text are 100 and 300 characters. With no memory neither target is written, yet
// split still returns the index of '='.
TEST(StringMemoryExhausted, SplitLeavesTargetsUnchanged) {
    const tarn_string text((kLong + "=" + kLonger).c_str());
    const tarn_string shortLeft(("a=" + kLonger).c_str());
    tarn_string left("old left"), right("old right");
    RefuseAllAllocations gate;
    EXPECT_EQ(text.split('=', left, right), 100);
    EXPECT_STREQ(left, "old left");
    EXPECT_STREQ(right, "old right");
    // The one-character left piece fits inline and is written, while the 300-character right piece
    // cannot be stored, so right keeps its old value.
    EXPECT_EQ(shortLeft.split('=', left, right), 1);
    EXPECT_STREQ(left, "a") << "the short piece needs no memory";
    EXPECT_STREQ(right, "old right");
}

TEST(StringListMemoryExhausted, BuildGivesEmptyUsableList) {
    // The gates live on the heap so that delete can end and restart refusal in the middle of the
    // test, without nested scopes.
    RefuseAllAllocations* gate = new RefuseAllAllocations;
    tarn_stringlist list(tarn_string("a,b,c"), ',');
    EXPECT_EQ(list.count(), 0u);
    // Built with no memory, the list is empty but still iterable, with begin equal to end.
    EXPECT_FALSE(list.begin() != list.end());
    // One short entry lives inside the list and needs no memory; a long one needs the heap.
    const std::string longEntry(200, 'd');
    delete gate;
    const tarn_string longText(longEntry.c_str());
    gate = new RefuseAllAllocations;
    // The 200-character entry needs a block and is dropped. The short "d" that follows fits inside
    // the list as its only entry.
    list << longText;
    EXPECT_EQ(list.count(), 0u);
    list << tarn_string("d");
    ASSERT_EQ(list.count(), 1u);
    EXPECT_STREQ(*list.begin(), "d");
    delete gate;
    // Memory is available again, and the second entry is stored after "d".
    list << tarn_string("e");
    ASSERT_EQ(list.count(), 2u);
    EXPECT_STREQ(list.toString(','), "d,e");
}

TEST(StringListMemoryExhausted, LongPieceThatCannotBeStoredIsDropped) {
    const std::string piece(100, 'p');
    // Only the piece's own block (100 characters and the NUL) is refused.
    ScopedAllocGate gate(ScopedAllocGate::ALL, piece.size() + 1);
    const tarn_stringlist list(tarn_string(("a," + piece + ",b").c_str()), ',');
    ASSERT_EQ(list.count(), 2u);
    EXPECT_STREQ(list.toString(','), "a,b");
    // Only the 101-byte block of the long piece is refused, so "a" and "b" stay in order around
    // the gap.
    EXPECT_EQ(gate.refused(), 1);
}

TEST(StringListMemoryExhausted, AppendDropsEntry) {
    tarn_stringlist list(tarn_string("a,b,c,d"), ','); // block full: the next append must grow
    {
        RefuseAllAllocations gate;
        list << tarn_string("e");
        EXPECT_EQ(list.count(), 4u);
    }
    list << tarn_string("e"); // room for more now
    const tarn_string longEntry(kLong.c_str());
    {
        RefuseAllAllocations gate;
        list << longEntry;
        // Both appends run under refusal: the long entry is dropped, and "f" is stored only
        // because the earlier growth for "e" left spare room.
        list << tarn_string("f");
    }
    EXPECT_STREQ(list.toString(','), "a,b,c,d,e,f");
}

TEST(StringListMemoryExhausted, CopyAndAssignment) {
    const tarn_stringlist source(tarn_string(("a,b," + kLong).c_str()), ',');
    {
        RefuseAllAllocations gate;
        // A copy made with no memory comes out empty.
        const tarn_stringlist copy(source);
        EXPECT_EQ(copy.count(), 0u);
    }
    {
        // The block is granted, the long entry is not: it is dropped.
        ScopedAllocGate gate(ScopedAllocGate::ALL, kLong.size() + 1);
        const tarn_stringlist copy(source);
        EXPECT_STREQ(copy.toString(','), "a,b");
        tarn_stringlist target(tarn_string("x,y"), ',');
        target = source;
        EXPECT_STREQ(target.toString(','), "a,b");
    }
    EXPECT_STREQ(source.toString(','), ("a,b," + kLong).c_str());
}

TEST(StringListMemoryExhausted, ToStringGivesEmpty) {
    const tarn_stringlist list(tarn_string(("a," + kLong).c_str()), ',');
    const tarn_stringlist shortList(tarn_string("a,b"), ',');
    RefuseAllAllocations gate;
    // Joining the long list needs a block and gives the empty text, while the short join fits
    // inline.
    EXPECT_STREQ(list.toString(','), "");
    EXPECT_STREQ(shortList.toString(','), "a,b");
}

} // namespace
