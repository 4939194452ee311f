// Transcripts: the resource path masked only where it stands as a path, transcript files read
// a crossing at a time, and the first difference between a run and a transcript named as the
// run goes.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/text_file.h"
#include "emulator/traffic.h"
#include "emulator/transcript.h"

using namespace tarn_host;

// Transcripts write the resource path as <resources> only where it stands as a path; entries
// that are no crossings have no line.
TEST(Transcript, MasksTheResourcePathOnlyWhereItIsAPath) {
    struct Case {
        const char* path;
        TrafficEntry entry;
        const char* line; // null: no transcript line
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
        {"/opt/r", {TrafficEntry::Kind::Note, 1, "panel '1' loaded from /opt/r/k"}, nullptr},
        {"/opt/r", {TrafficEntry::Kind::Warning, 1, "TP: nothing changed"}, nullptr},
        {"/opt/r", {TrafficEntry::Kind::ExpectationHeld, 0, "expect nothing (line 2)"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry.text);
        std::optional<std::string> line = transcriptLine(c.entry, c.path);
        EXPECT_EQ(line.value_or("(none)"), c.line != nullptr ? c.line : "(none)");
    }
}

// Where the lines name instances, the creation of each is masked as well; an instance named
// like the path is not.
TEST(Transcript, MasksTheResourcePathOfAnInstancesCreation) {
    TrafficEntry create{TrafficEntry::Kind::ToScript, 0, "create \"/opt/r\""};
    create.instance = "north";
    create.nameInstance = true;
    EXPECT_EQ(transcriptLine(create, "/opt/r").value_or(""), ">> @north create \"<resources>\"");
    create.text = "create \"/opt/other\"";
    EXPECT_EQ(transcriptLine(create, "/opt/r").value_or(""), ">> @north create \"/opt/other\"");
    TrafficEntry message{TrafficEntry::Kind::ToScript, 0, "message \"create\""};
    message.instance = "r";
    message.nameInstance = true;
    EXPECT_EQ(transcriptLine(message, "r").value_or(""), ">> @r message \"create\"");
}

TEST(Transcript, AFileReadBackHoldsItsCrossingsOnly) {
    // Comments, blank lines and line ends written on Windows are not crossings.
    const std::string text = "# a comment\r\n>> kind6\r\n\n   << AS\n# the end";
    std::unique_ptr<TextFileReader> file = TextFileReader::ofText(text);
    std::vector<std::string> lines;
    std::string line;
    while (nextTranscriptLine(*file, line)) {
        lines.push_back(line);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{">> kind6", "   << AS"}));
    EXPECT_FALSE(nextTranscriptLine(*TextFileReader::ofText(""), line));
}

// The run's crossings given one at a time against a transcript: the first difference named,
// with both lines, or where one side ends, with the number of crossings the other side had;
// the lines of a file that is no transcript shown escaped.
TEST(Transcript, NamesTheFirstCrossingThatDiffers) {
    using Lines = std::vector<std::string>;
    struct Case {
        std::string transcript;
        Lines actual;
        const char* difference; // empty: alike
    };
    const Case cases[] = {
        {"# header\na\nb\n", {"a", "b"}, ""},
        {"", {}, ""},
        {"a\nb\nc\n",
         {"a", "x", "c"},
         "the traffic differs from t at crossing 2 of 3:\n  expected: b\n  actual:   x"},
        {"a\n",
         {"a", "b", "c"},
         "the traffic differs from t at crossing 2: the transcript ends after 1 crossing\n"
         "  actual:   b"},
        {"",
         {"a"},
         "the traffic differs from t at crossing 1: the transcript ends after 0 "
         "crossings\n  actual:   a"},
        {"a\nb\nc\n",
         {"a"},
         "the traffic differs from t at crossing 2 of 3: the run ended after 1 crossing\n"
         "  expected: b"},
        // A difference counts the transcript's crossings after it too.
        {"a\nb\nc\nd\n",
         {"x"},
         "the traffic differs from t at crossing 1 of 4:\n  expected: a\n  actual:   x"},
        {std::string("\x7f"
                     "ELF\x02\x01\x01\x00\x00\n",
                     10) +
             "# not a comment\x1b[2J\n",
         {">> create \"<resources>\""},
         "the traffic differs from t at crossing 1 of 1:\n"
         "  expected: \\x7FELF\\x02\\x01\\x01\\x00\\x00\n"
         "  actual:   >> create \"<resources>\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.transcript);
        std::unique_ptr<TextFileReader> file = TextFileReader::ofText(c.transcript);
        TranscriptComparison comparison("t", *file);
        for (const std::string& line : c.actual) {
            comparison.crossing(line);
        }
        EXPECT_EQ(comparison.finish().value_or(""), c.difference);
    }
}
