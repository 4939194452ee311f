// The glob matcher of builds without fnmatch (Windows) matches as the C library's fnmatch does,
// which the POSIX build uses: on a table of patterns, and on random patterns and texts.
#include <gtest/gtest.h>

#include <fnmatch.h>

#include <random>
#include <string>

#include "check/glob.h"

namespace {

// With flags 0, '/' and a leading '.' are ordinary letters and a backslash escapes the next one.
// Any non-zero result, an error as well as FNM_NOMATCH, counts as no match.
bool libraryMatches(const std::string& pattern, const std::string& text) {
    return fnmatch(pattern.c_str(), text.c_str(), 0) == 0;
}

} // namespace

TEST(GlobPortable, MatchesAsFnmatchDoes) {
    // Malformed patterns such as "[", "[a", "a[" and a trailing "\\" are in the table, so the
    // portable matcher must also treat an unclosed bracket or a lone escape as the library does.
    const char* const patterns[] = {"storm.*",  "storm",         "*",       "",
                                    "?",        "*.*",           "f*y.*",   "factory.?ull-host",
                                    "[a-f]*",   "[!a-f]*",       "[^a-f]*", "[]a]*",
                                    "[!]]*",    "[a-]*",         "[",       "[a",
                                    "a[",       "\\*",           "\\",      "a\\",
                                    "*\\.*",    "*[.]*",         "**",      "*o*o*",
                                    "[a-c-e]*", "m[e]mory.flat", "*-*",     "x*y*z",
                                    "[\\]]*",   "[a\\-z]*"};
    const char* const texts[] = {"storm.random",
                                 "storm",
                                 "",
                                 "factory.null-host",
                                 "factory.path-copied",
                                 "*",
                                 "[",
                                 "a[",
                                 "]",
                                 "-",
                                 "a-b",
                                 "memory.flat",
                                 "kinds.out-of-range",
                                 "xyz",
                                 "xaybzc",
                                 "a\\",
                                 "\\",
                                 ".",
                                 "b",
                                 "e",
                                 "zzz",
                                 "exports.factory-only"};
    // Every pattern is tried on every text: 30 patterns by 22 texts gives 660 comparisons.
    for (const char* pattern : patterns) {
        for (const char* text : texts) {
            EXPECT_EQ(tarn_host::globMatches(pattern, text), libraryMatches(pattern, text))
                << "pattern '" << pattern << "', text '" << text << "'";
        }
    }
}

TEST(GlobPortable, RandomPatternsMatchAsFnmatchDoes) {
    // A fixed seed makes every run draw the same patterns. mt19937's sequence is fixed by the C++
    // standard, so a failure can be reproduced on any compiler.
    std::mt19937 random(15);
    // Most of these letters are glob syntax, so random patterns often hold brackets, negations,
    // ranges and escapes in odd places.
    const std::string patternLetters = "ab.*?[]!^-\\:=";
    const std::string textLetters = "ab.-[]!\\";
    auto draw = [&random](const std::string& letters, size_t longest) {
        // The length is drawn first, as random() % (longest + 1), so a pattern has 0 to 7 letters
        // and a text 0 to 6; each letter is then drawn in turn.
        std::string out(random() % (longest + 1), ' ');
        for (char& c : out) {
            c = letters[random() % letters.size()];
        }
        return out;
    };
    int mismatches = 0;
    // The loop stops after 50000 rounds or at the tenth mismatch, so a broken matcher reports at
    // most ten failures.
    for (int round = 0; round < 50000 && mismatches < 10; ++round) {
        const std::string pattern = draw(patternLetters, 7);
        const std::string text = draw(textLetters, 6);
        if (tarn_host::globMatches(pattern, text) != libraryMatches(pattern, text)) {
            ++mismatches;
            // fnmatch's verdict is printed as 1 or 0; the portable matcher gave the other.
            ADD_FAILURE() << "pattern '" << pattern << "', text '" << text << "': fnmatch says "
                          << libraryMatches(pattern, text);
        }
    }
}
