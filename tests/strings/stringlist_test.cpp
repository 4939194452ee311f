// tarn_stringlist and its iterator: building from a text, appending, joining, walking and
// value semantics.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "alloc_gate.h"
#include "tarn_stringlist.h"

namespace {

// The entries of a list, read by walking it with its iterator.
std::vector<std::string> entriesOf(const tarn_stringlist& list) {
    // Each entry is read both as text and through length(), and the number walked must equal
    // count().
    std::vector<std::string> entries;
    for (tarn_stringlistIterator it = list.begin(); it != list.end(); ++it) {
        entries.push_back(static_cast<const char*>(*it));
        EXPECT_EQ((*it).length(), entries.back().size());
    }
    EXPECT_EQ(entries.size(), list.count());
    return entries;
}

using Entries = std::vector<std::string>;

struct BuildCase {
    std::string text;
    char sep;
    Entries expected;
};

// Entries end at each separator, so n separators give n + 1 entries, and empty pieces stay as
// empty entries. The empty text gives no entries at all, and a separator that never occurs, NUL
// included, gives the whole text as one entry.
TEST(StringList, BuildFromText) {
    const std::string longA(70, 'a'), longB(200, 'b');
    const BuildCase cases[] = {
        {"", ',', {}},
        {"a", ',', {"a"}},
        {"alm_1,alm_2,alm_3", ',', {"alm_1", "alm_2", "alm_3"}},
        {"a,,b", ',', {"a", "", "b"}},
        {"a,", ',', {"a", ""}},
        {",a", ',', {"", "a"}},
        {",", ',', {"", ""}},
        {",,", ',', {"", "", ""}},
        {"a b", ' ', {"a", "b"}},
        {"a,b", ';', {"a,b"}},
        {"a,b", '\0', {"a,b"}},
        {longA + "," + "x" + "," + longB, ',', {longA, "x", longB}},
        {longA, ',', {longA}},
        {longA + ",", ',', {longA, ""}},
    };
    for (const BuildCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << '"' << c.text << "\" at '" << c.sep << "'");
        const tarn_string text(c.text.c_str());
        const tarn_stringlist list(text, c.sep);
        EXPECT_EQ(entriesOf(list), c.expected);
        // Splitting must leave the source text unchanged.
        EXPECT_STREQ(text, c.text.c_str());
        if (!c.text.empty() && c.sep != '\0') {
            // Joining with the same separator gives the text back.
            EXPECT_STREQ(list.toString(c.sep), c.text.c_str());
        }
    }
}

TEST(StringList, EmptyListWalksNothing) {
    const tarn_stringlist list;
    EXPECT_EQ(list.count(), 0u);
    // Emptiness is checked with != alone, the same comparison the walking loops use.
    EXPECT_FALSE(list.begin() != list.end());
    EXPECT_STREQ(list.toString('\n'), "");
}

struct JoinCase {
    Entries entries;
    char sep;
    std::string expected;
};

// The separator goes only between entries: {"x", ""} joins to "x,", a single empty entry joins to
// "", and no entries join to "".
TEST(StringList, ToString) {
    const std::string longText(100, 'x');
    const JoinCase cases[] = {
        {{}, '\n', ""},
        {{"myParam=42"}, '\n', "myParam=42"},
        {{"notify=*"}, '\n', "notify=*"},
        {{"a", "b"}, '\n', "a\nb"},
        {{"a", "b", "c"}, ',', "a,b,c"},
        {{"", ""}, ',', ","},
        {{"x", ""}, ',', "x,"},
        {{""}, ',', ""},
        {{"a", "b"}, '\0', "ab"}, // a text cannot hold a NUL: nothing goes between
        {{std::string(40, 'p'), std::string(23, 'q')},
         ',',
         std::string(40, 'p') + "," + std::string(23, 'q')},
        {{longText, longText, longText}, ';', longText + ";" + longText + ";" + longText},
    };
    for (const JoinCase& c : cases) {
        SCOPED_TRACE(c.expected);
        tarn_stringlist list;
        for (const std::string& entry : c.entries) {
            list << tarn_string(entry.c_str());
        }
        const tarn_string joined = list.toString(c.sep);
        EXPECT_STREQ(joined, c.expected.c_str());
        EXPECT_EQ(joined.length(), c.expected.size());
    }
}

TEST(StringList, AppendKeepsOrderAndReturnsList) {
    tarn_stringlist list;
    Entries expected;
    for (int at = 0; at < 1000; ++at) {
        // Short and long entries mixed, so that relocation moves both kinds.
        std::string entry = "id_" + std::to_string(at);
        // Every seventh entry gets 80 extra characters, so some entries keep heap blocks while
        // others fit inline.
        if (at % 7 == 0) {
            entry += std::string(80, '#');
        }
        tarn_stringlist& returned = (list << tarn_string(entry.c_str()));
        // << hands back the list itself, which is what lets the chained form in the next test
        // work.
        EXPECT_EQ(&returned, &list);
        expected.push_back(entry);
    }
    EXPECT_EQ(entriesOf(list), expected);
}

TEST(StringList, AppendChained) {
    tarn_stringlist list;
    list << tarn_string("a") << tarn_string("b") << tarn_string("c");
    EXPECT_EQ(entriesOf(list), (Entries{"a", "b", "c"}));
}

TEST(StringList, AppendOwnEntry) {
    // Appending an entry of the same list while the list must grow: the entry moves with the
    // others and must still be read from its new place.
    const std::string longEntry(150, 'e');
    // Varying the number of existing entries from 1 to 9 makes the self-append happen at different
    // fill levels of the list.
    for (int existing = 1; existing <= 9; ++existing) {
        SCOPED_TRACE(existing);
        tarn_stringlist list;
        Entries expected;
        for (int at = 0; at < existing; ++at) {
            // The first entry is 150 characters long, so the appended entry owns a heap block; the
            // others are short.
            const std::string entry = at == 0 ? longEntry : "s" + std::to_string(at);
            list << tarn_string(entry.c_str());
            expected.push_back(entry);
        }
        // The argument refers into the list's own storage.
        list << *list.begin();
        expected.push_back(longEntry);
        EXPECT_EQ(entriesOf(list), expected);
    }
}

// Dereferencing gives a writable entry, so each change lands in the list itself.
TEST(StringList, IteratorGivesWritableEntries) {
    tarn_stringlist list(tarn_string("a,b,c"), ',');
    for (tarn_stringlistIterator it = list.begin(); it != list.end(); ++it) {
        *it += "!";
    }
    EXPECT_EQ(entriesOf(list), (Entries{"a!", "b!", "c!"}));
}

TEST(StringList, IteratorIncrementReturnsAdvancedIterator) {
    const tarn_stringlist list(tarn_string("first,second"), ',');
    tarn_stringlistIterator it = list.begin();
    // Pre-increment moves it and returns the moved iterator, so both next and it now point at the
    // second entry.
    const tarn_stringlistIterator next = ++it;
    EXPECT_STREQ(*next, "second");
    EXPECT_STREQ(*it, "second");
    ++it;
    EXPECT_FALSE(it != list.end());
}

TEST(StringList, CopyIsIndependent) {
    const std::string longEntry(100, 'L');
    // The original is on the heap so that deleting it tests whether the copy shares any storage
    // with it.
    tarn_stringlist* original = new tarn_stringlist(tarn_string(("a,b," + longEntry).c_str()), ',');
    tarn_stringlist copy(*original);
    *(*original).begin() = "changed";
    *original << tarn_string("more");
    EXPECT_EQ(entriesOf(copy), (Entries{"a", "b", longEntry}));
    delete original;
    EXPECT_EQ(entriesOf(copy), (Entries{"a", "b", longEntry}));
    copy << tarn_string("d");
    EXPECT_EQ(entriesOf(copy), (Entries{"a", "b", longEntry, "d"}));
}

TEST(StringList, Assignment) {
    const std::string longEntry(100, 'L');
    // Four shapes give 16 pairs, including empty onto full and full onto empty. The old entries
    // are prefixed "old_", so any leftover shows.
    const Entries shapes[] = {{}, {"x"}, {"a", "b", "c", "d", "e"}, {longEntry, "", longEntry}};
    for (const Entries& from : shapes) {
        for (const Entries& to : shapes) {
            SCOPED_TRACE(::testing::Message() << from.size() << " onto " << to.size());
            tarn_stringlist source, target;
            for (const std::string& entry : from) {
                source << tarn_string(entry.c_str());
            }
            for (const std::string& entry : to) {
                target << tarn_string(("old_" + entry).c_str());
            }
            // Afterwards, appending to the source and changing its first entry must not reach the
            // target.
            tarn_stringlist& returned = (target = source);
            EXPECT_EQ(&returned, &target);
            EXPECT_EQ(entriesOf(target), from);
            source << tarn_string("after");
            if (source.count() > 0) {
                *source.begin() = "changed";
            }
            EXPECT_EQ(entriesOf(target), from);
        }
    }
}

TEST(StringList, SelfAssignment) {
    tarn_stringlist list(tarn_string("a,b"), ',');
    tarn_stringlist& self = list;
    // Assigning through a reference makes source and target the same list, which must keep its two
    // entries.
    list = self;
    EXPECT_EQ(entriesOf(list), (Entries{"a", "b"}));
}

TEST(StringList, HundredThousandIdsInOneBlock) {
    std::string text;
    const int count = 100000;
    for (int at = 1; at <= count; ++at) {
        char id[16];
        // %05d only pads, so the ids run from "Out_00001" to "Out_99999" and end at the six-digit
        // "Out_100000". That fits in the 16-byte buffer.
        std::snprintf(id, sizeof id, "Out_%05d", at);
        if (at > 1) {
            text += ',';
        }
        text += id;
    }
    const tarn_string source(text.c_str());
    // The gate is created after source is built, so its count covers the split and the join but
    // not the source text.
    ScopedAllocGate gate;
    const tarn_stringlist list(source, ',');
    // Short ids live inside their entries: the entry block is the only allocation.
    EXPECT_EQ(gate.calls(), 1);
    // The check stops the test here on a wrong count, before entries is indexed.
    ASSERT_EQ(list.count(), static_cast<unsigned>(count));
    const Entries entries = entriesOf(list);
    EXPECT_EQ(entries.front(), "Out_00001");
    // Index 41 is the 42nd id.
    EXPECT_EQ(entries[41], "Out_00042");
    EXPECT_EQ(entries.back(), "Out_100000");
    // The count is sampled before joining, so the difference is the join's own allocations.
    const long before = gate.calls();
    const tarn_string joined = list.toString(',');
    EXPECT_EQ(gate.calls() - before, 1) << "joined in one block";
    EXPECT_STREQ(joined, text.c_str());
}

TEST(StringList, EveryWayAnEntryGetsABlockOfItsOwnIsFreedWithTheList) {
    // A list frees its entries' blocks however they came: built from a text, appended, copied,
    // assigned, or grown through an iterator after the list was built of short ids. A block
    // left behind is a leak, which fails this test in the AddressSanitizer run of the suite
    // (LeakSanitizer) and under valgrind.
    const std::string longEntry(300, 'L');
    const tarn_string longText(longEntry.c_str());
    const tarn_string shortIds("a,b,c");
    const tarn_string withLong(("a," + longEntry + ",c").c_str());
    {
        // Each short id gets 300 characters appended through the iterator, so every entry moves to
        // a heap block after the list is built; entry 1 becomes "b" followed by the long text.
        tarn_stringlist grown(shortIds, ',');
        for (tarn_stringlistIterator it = grown.begin(); it != grown.end(); ++it) {
            *it += longText;
        }
        EXPECT_EQ(entriesOf(grown)[1], "b" + longEntry);

        tarn_stringlist appended(shortIds, ',');
        appended << longText;
        // The copy duplicates the appended long entry, and both lists must free their own blocks.
        const tarn_stringlist copied(appended);
        tarn_stringlist assigned(shortIds, ',');
        // Assigning from a temporary replaces the three short entries. The temporary's own long
        // entry must be freed when it is destroyed at the end of the statement.
        assigned = tarn_stringlist(withLong, ',');
        EXPECT_EQ(entriesOf(copied).back(), longEntry);
        EXPECT_EQ(entriesOf(assigned)[1], longEntry);
    }
}

} // namespace
