// Transcripts: the resource path masked only where it stands as a path, transcript files read
// back, and the first difference between two runs named.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "run/traffic.h"
#include "run/transcript.h"

using namespace tarn_host;

// Transcripts write the resource path as <resources> only where it stands as a path.
TEST(Transcript, MasksTheResourcePathOnlyWhereItIsAPath) {
    struct Case {
        const char* path;
        TrafficEntry entry;
        const char* line;
    };
    const Case cases[] = {
        {"/opt/r",
         {TrafficEntry::Kind::ToScript, 0, "create \"/opt/r\""},
         ">> create \"<resources>\""},
        {"/opt/r",
         {TrafficEntry::Kind::ToHost, 1, "PS '1' '/opt/r/kovalin.tarn_ui'  => loaded"},
         "   << PS '1' '<resources>/kovalin.tarn_ui'  => loaded"},
        {".", {TrafficEntry::Kind::ToScript, 0, "create \".\""}, ">> create \"<resources>\""},
        {".", {TrafficEntry::Kind::ToScript, 0, "message \"a.b.c=1\""}, ">> message \"a.b.c=1\""},
        {".",
         {TrafficEntry::Kind::ToHost, 1, "PS '1' './k.tarn_ui'"},
         "   << PS '1' '<resources>/k.tarn_ui'"},
        {"1",
         {TrafficEntry::Kind::ToHost, 1, "TP 'text=01' '1' 'Out_01'"},
         "   << TP 'text=01' '1' 'Out_01'"},
        {"1", {TrafficEntry::Kind::ToScript, 0, "message \"1\""}, ">> message \"1\""},
        {"", {TrafficEntry::Kind::ToScript, 0, "create \"\""}, ">> create \"\""},
        // A Windows path shows with its backslashes escaped, and a file in it may be joined with
        // either slash; a longer folder name that begins with the path is another folder.
        {"Z:\\work\\r",
         {TrafficEntry::Kind::ToScript, 0, "create \"Z:\\\\work\\\\r\""},
         ">> create \"<resources>\""},
        {"Z:\\work\\r",
         {TrafficEntry::Kind::ToHost, 1, "PS '1' 'Z:\\\\work\\\\r/kovalin.tarn_ui'  => loaded"},
         "   << PS '1' '<resources>/kovalin.tarn_ui'  => loaded"},
        {"Z:\\work\\r",
         {TrafficEntry::Kind::ToHost, 1, "PS '1' 'Z:\\\\work\\\\r\\\\k.tarn_ui'"},
         "   << PS '1' '<resources>\\\\k.tarn_ui'"},
        {"Z:\\work\\r",
         {TrafficEntry::Kind::ToHost, 1, "PS '1' 'Z:\\\\work\\\\rr\\\\k.tarn_ui'"},
         "   << PS '1' 'Z:\\\\work\\\\rr\\\\k.tarn_ui'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry.text);
        Traffic traffic;
        traffic.add(c.entry);
        EXPECT_EQ(transcriptOf(traffic, c.path), std::vector<std::string>{c.line});
    }
}

TEST(Transcript, AFileReadBackHoldsItsCrossingsOnly) {
    const std::vector<std::string> lines = {">> create \"<resources>\"",
                                            "   << PS '1' '<resources>/k.tarn_ui'  => loaded"};
    EXPECT_EQ(readTranscript(transcriptText(lines)), lines);
    // Comments, blank lines and line ends written on Windows are not crossings.
    EXPECT_EQ(readTranscript("# a comment\r\n>> kind6\r\n\n   << AS\n# the end"),
              (std::vector<std::string>{">> kind6", "   << AS"}));
    EXPECT_TRUE(readTranscript("").empty());
}

TEST(Transcript, NamesTheFirstCrossingThatDiffers) {
    using Lines = std::vector<std::string>;
    struct Case {
        Lines expected;
        Lines actual;
        const char* difference; // empty: alike
    };
    const Case cases[] = {
        {{"a", "b"}, {"a", "b"}, ""},
        {{}, {}, ""},
        {{"a", "b", "c"},
         {"a", "x", "c"},
         "the traffic differs from t at crossing 2 of 3:\n  expected: b\n  actual:   x"},
        {{"a"},
         {"a", "b"},
         "the traffic differs from t at crossing 2 of 1:\n  expected: (the transcript ends "
         "here)\n  actual:   b"},
        {{"a", "b"},
         {"a"},
         "the traffic differs from t at crossing 2 of 2:\n  expected: b\n  actual:   (the run "
         "ended here)"},
    };
    for (const Case& c : cases) {
        std::optional<std::string> difference = firstDifference("t", c.expected, c.actual);
        EXPECT_EQ(difference.value_or(""), c.difference);
    }
}
