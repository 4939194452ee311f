// Unit tests of the host's parts: command parser, reply ledger, layout and panel model, GPI
// device, the host's message parse, the scenario parser, and the Host driving in-test scripts.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "command_parser.h"
#include "gpi_device.h"
#include "host_core.h"
#include "host_records.h"
#include "panel_model.h"
#include "reply_ledger.h"
#include "scenario.h"
#include "traffic.h"

using namespace tarn_host;

#ifndef KOVALIN_LAYOUT
#error "KOVALIN_LAYOUT must name panels/kovalin/kovalin.tarn_ui"
#endif

// Command parser -----------------------------------------------------------------------------

struct GoodCommand {
    // The command exactly as a script would send it; it is also the trace label when a case fails.
    const char* text;
    CommandWord word;
    // The quoted arguments in order; for TP the property and its value come first, as two entries.
    std::vector<std::string> texts;
    // The unquoted decimal arguments in order.
    std::vector<int32_t> numbers;
    // True only for GR with a trailing quoted 'ADD'; an unquoted ADD is an error, as the malformed
    // cases show.
    bool add;
};

TEST(CommandParser, ReadsEveryCommandOfTheSet) {
    // The cases show how TP splits its arguments. The first quoted argument is cut at its first
    // '=', so 'text=a=b' gives "text" and "a=b". A quote inside the value stays, as in "it's". In
    // 'text=a' 'b' '1' 'Out_01' the last two arguments are taken from the end, and everything
    // before them, "a' 'b", becomes the value. INT32_MIN is read as a number.
    const GoodCommand cases[] = {
        {"PS '1' 'kovalin.tarn_ui'", CommandWord::PS, {"1", "kovalin.tarn_ui"}, {}, false},
        {"PS '1' 'a b/k.tarn_ui' 'x'", CommandWord::PS, {"1", "a b/k.tarn_ui", "x"}, {}, false},
        {"TP 'text=01' '1' 'Out_01'", CommandWord::TP, {"text", "01", "1", "Out_01"}, {}, false},
        {"TP 'text=it's' '1' 'Out_01'",
         CommandWord::TP,
         {"text", "it's", "1", "Out_01"},
         {},
         false},
        {"TP 'text=a=b' '1' 'Out_01'", CommandWord::TP, {"text", "a=b", "1", "Out_01"}, {}, false},
        {"TP 'text=a' 'b' '1' 'Out_01'",
         CommandWord::TP,
         {"text", "a' 'b", "1", "Out_01"},
         {},
         false},
        {"TP 'text=' '1' 'Out_01'", CommandWord::TP, {"text", "", "1", "Out_01"}, {}, false},
        {"TG '1' 'alm_3' 'value'", CommandWord::TG, {"1", "alm_3", "value"}, {}, false},
        {"XI '1' 'alm_'", CommandWord::XI, {"1", "alm_"}, {}, false},
        {"XI '1' ''", CommandWord::XI, {"1", ""}, {}, false},
        {"GR 675 1 148", CommandWord::GR, {}, {675, 1, 148}, false},
        {"GR 675 1 148 'ADD'", CommandWord::GR, {}, {675, 1, 148}, true},
        {"GP 675 -5 0", CommandWord::GP, {}, {675, -5, 0}, false},
        {"GS 675 12 1 1", CommandWord::GS, {}, {675, 12, 1, 1}, false},
        {"GS 675 64 255 0", CommandWord::GS, {}, {675, 64, 255, 0}, false},
        {"GU 675", CommandWord::GU, {}, {675}, false},
        {"ET -1", CommandWord::ET, {}, {-1}, false},
        {"ET -2147483648", CommandWord::ET, {}, {INT32_MIN}, false},
        {"AS", CommandWord::AS, {}, {}, false},
    };
    for (const GoodCommand& c : cases) {
        // A failing expectation then names the command it came from, because all cases share one
        // test.
        SCOPED_TRACE(c.text);
        ParsedCommand parsed = parseCommand(c.text);
        // Streaming the parser's own error makes a failure show why the text was refused.
        EXPECT_TRUE(parsed.ok()) << parsed.error;
        EXPECT_EQ(parsed.word, c.word);
        EXPECT_EQ(parsed.texts, c.texts);
        EXPECT_EQ(parsed.numbers, c.numbers);
        EXPECT_EQ(parsed.add, c.add);
    }
}

TEST(CommandParser, NamesWhatIsWrongWithAMalformedCommand) {
    // Each case pairs a text with a fragment its error must contain. Leading zeros, a plus sign
    // and "-0" are refused as decimals. A doubled or trailing space is refused, and so is a
    // lower-case command word.
    const std::pair<const char*, const char*> cases[] = {
        {"", "empty command"},
        {"XX 1", "unknown command word"},
        {"ps '1' 'f'", "unknown command word"},
        {"PS '1'", "PS takes 2 or 3"},
        {"PS '1' 'f' 'x' 'y'", "PS takes 2 or 3"},
        {"PS '1' 'f", "no closing quote"},
        {"PS  '1' 'f'", "expected \" '\""},
        {"TP 'text01' '1' 'Out_01'", "no '='"},
        {"TP 'text=1' '1'", "TP takes 3"},
        {"TG '1' 'a'", "TG takes 3"},
        {"XI '1'", "XI takes 2"},
        {"GR 675 1", "GR takes 3 numbers"},
        {"GR 675 1 148 ADD", "GR takes 3 numbers"},
        {"GR 675 01 148", "'01' is not a decimal"},
        {"GR 675 +1 148", "'+1' is not a decimal"},
        {"GR 675 -0 148", "'-0' is not a decimal"},
        {"GP 675 1 2147483648", "is not a decimal 32-bit"},
        {"GP 675  1 148", "two spaces"},
        {"GP 675 1 148 ", "two spaces"},
        {"GS 675 7 256 1", "outside 0 to 255"},
        {"GS 675 7 1 2", "neither 0 nor 1"},
        {"GU", "GU takes 1 number"},
        {"AS 1", "AS takes 0 numbers"},
        {"ET x", "'x' is not a decimal"},
    };
    for (const auto& [text, fragment] : cases) {
        SCOPED_TRACE(text);
        ParsedCommand parsed = parseCommand(text);
        EXPECT_FALSE(parsed.ok());
        // Only a substring is matched, so the wording around the fragment may change without
        // breaking the test.
        EXPECT_NE(parsed.error.find(fragment), std::string::npos) << parsed.error;
    }
}

// Reply ledger -------------------------------------------------------------------------------

TEST(ReplyLedger, FreesAReplyOnceAndTellsEveryOtherHandBack) {
    ReplyLedger ledger;
    // The ledger hands out a pointer to the reply text and records the command that asked for it,
    // so a later hand-back can be reported with its origin.
    char* a = ledger.give("text=07", "TG '1' 'Out_07' 'text'");
    char* b = ledger.give("Out_01,Out_02", "XI '1' 'Out_0'");
    EXPECT_STREQ(a, "text=07");
    // Outstanding replies are listed in the order they were given.
    ASSERT_EQ(ledger.outstanding().size(), 2u);
    EXPECT_EQ(ledger.outstanding()[0].text, "text=07");
    EXPECT_EQ(ledger.outstanding()[1].origin, "XI '1' 'Out_0'");

    std::string text, origin;
    // A first hand-back frees the reply and fills text and origin from the ledger's record.
    EXPECT_EQ(ledger.takeBack(a, text, origin), ReplyLedger::TakeBack::Freed);
    EXPECT_EQ(text, "text=07");
    EXPECT_EQ(origin, "TG '1' 'Out_07' 'text'");
    // The ledger still remembers a freed pointer, so a second hand-back is told apart from a
    // pointer it never gave, and its text is still filled.
    EXPECT_EQ(ledger.takeBack(a, text, origin), ReplyLedger::TakeBack::Twice);
    EXPECT_EQ(text, "text=07");
    char other[] = "x";
    EXPECT_EQ(ledger.takeBack(other, text, origin), ReplyLedger::TakeBack::NeverGiven);
    // The same token text gives the same pointer each time. Handing it back is NotAReply, not
    // Twice or NeverGiven.
    const char* token = ledger.token("loaded");
    EXPECT_EQ(ledger.token("loaded"), token);
    EXPECT_EQ(ledger.takeBack(token, text, origin), ReplyLedger::TakeBack::NotAReply);

    // Only b is left outstanding: a was freed, and the token is not counted.
    ASSERT_EQ(ledger.outstanding().size(), 1u);
    EXPECT_EQ(ledger.outstanding()[0].pointer, b);
    // reclaimAll returns what was still outstanding and empties the list, and givenCount still
    // counts both gives.
    EXPECT_EQ(ledger.reclaimAll().size(), 1u);
    EXPECT_TRUE(ledger.outstanding().empty());
    EXPECT_EQ(ledger.givenCount(), 2u);
}

TEST(ReplyLedger, ASecondHandBackIsToldApartFromANewReplyAtTheSameAddress) {
    ReplyLedger ledger;
    std::string text, origin;
    char* first = ledger.give("a", "TG 1");
    // The first reply has to be freed before the loop starts, so that its address becomes free for
    // reuse.
    ASSERT_EQ(ledger.takeBack(first, text, origin), ReplyLedger::TakeBack::Freed);
    // Many replies of the same size after it: none may come back at the released address.
    for (int i = 0; i < 100; ++i) {
        char* next = ledger.give("b", "TG 2");
        // If the ledger handed the freed address out again, a late hand-back of first could not be
        // told apart from a valid hand-back of the new reply.
        EXPECT_NE(next, first);
        ASSERT_EQ(ledger.takeBack(next, text, origin), ReplyLedger::TakeBack::Freed);
    }
    // Even after a hundred later replies, first is still reported as Twice with its original
    // origin.
    EXPECT_EQ(ledger.takeBack(first, text, origin), ReplyLedger::TakeBack::Twice);
    EXPECT_EQ(origin, "TG 1");
}

// Layout and panel ---------------------------------------------------------------------------

TEST(Layout, TheKovalinLayoutOffersWhatTheScriptNeeds) {
    std::string error;
    std::optional<Layout> layout = loadLayout(KOVALIN_LAYOUT, error);
    ASSERT_TRUE(layout) << error;
    // 112 controls: 64 outputs plus 48 inputs, In_101 to In_148.
    ASSERT_EQ(layout->controls.size(), 112u);
    EXPECT_EQ(layout->properties, (std::vector<std::string>{"text", "statesheet"}));
    EXPECT_NE(layout->sheet("alarm_alarm"), nullptr);
    EXPECT_NE(layout->sheet("destgroup_deselected"), nullptr);
    // Panel takes the panel id that PS names, the parsed layout and the file path.
    Panel panel("1", *layout, KOVALIN_LAYOUT);
    for (int i = 1; i <= 64; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "Out_%02d", i);
        const Control* c = panel.control(id);
        ASSERT_NE(c, nullptr) << id;
        // Outputs run row by row over 8 columns. For example Out_01 sits at row 0, column 0 (index
        // 0), and Out_64 at row 7, column 7 (7*8+7 = 63).
        EXPECT_EQ(c->row * 8 + c->column, i - 1) << id;
    }
    for (int i = 101; i <= 148; ++i) {
        EXPECT_NE(panel.control("In_" + std::to_string(i)), nullptr) << i;
    }
    // find returns the ids that start with the prefix, in layout order, so In_101 comes first.
    std::vector<std::string> inputs = panel.find("In_");
    ASSERT_EQ(inputs.size(), 48u);
    EXPECT_EQ(inputs.front(), "In_101");
    EXPECT_EQ(inputs.back(), "In_148");
}

// Builds a minimal valid layout around the given controls: properties text and statesheet, a sheet
// "on" with a #-written colour, and one 2x2 group "g". The extra text goes in before "groups", so
// a case can add another key there, such as a second "sheets".
std::string layoutWith(const std::string& controls, const std::string& extra = "") {
    return R"({"format": "tarn_ui", "version": 1, "properties": ["text", "statesheet"],
      "sheets": {"on": {"fill": "#00ff00"}}, )" +
           extra + R"("groups": [{"name": "g", "rows": 2, "columns": 2}], "controls": [)" +
           controls + "]}";
}

TEST(Layout, NamesTheFirstProblemOfABrokenFile) {
    // In the JSON case the second line is two spaces, "version", a colon, a space, 1 and two
    // commas. The second comma is column 16, which the error must name. Group rows must lie from 1
    // to 64, and a row of the 2-row group must lie from 0 to 1.
    const std::pair<std::string, const char*> cases[] = {
        {"{\"format\": \"tarn_ui\",\n  \"version\": 1,,}", "not valid JSON at line 2, column 16"},
        {"[]", "must be a JSON object"},
        {R"({"format": "other", "version": 1})", "expected \"tarn_ui\""},
        {R"({"format": "tarn_ui", "version": 2})", "\"version\" must be 1"},
        {R"({"format": "tarn_ui", "version": 1, "properties": []})", "non-empty list"},
        {R"({"format": "tarn_ui", "version": 1, "properties": ["a", "a"]})", "listed twice"},
        {layoutWith(R"({"id": "A", "group": "h", "row": 0, "column": 0})"), "no group \"h\""},
        {layoutWith(R"({"id": "A", "group": "g", "row": 2, "column": 0})"), "outside 0 to 1"},
        {layoutWith(R"({"id": "A", "group": "g", "row": 0, "column": 0},
                       {"id": "A", "group": "g", "row": 1, "column": 0})"),
         "controls[1] (A): the id is used twice"},
        {layoutWith(R"({"id": "A", "group": "g", "row": 0, "column": 0},
                       {"id": "B", "group": "g", "row": 0, "column": 0})"),
         "another control takes row 0, column 0"},
        {layoutWith(R"({"id": "A", "group": "g", "row": 0, "column": 0,
                        "properties": {"colour": "red"}})"),
         "property \"colour\" is not in the layout"},
        {layoutWith(R"({"id": "A", "group": "g", "row": 0, "column": 0,
                        "properties": {"text": 5}})"),
         "must be a text"},
        {layoutWith(R"({"id": "", "group": "g", "row": 0, "column": 0})"), "\"id\" is empty"},
        {layoutWith(R"({"group": "g", "row": 0, "column": 0})"), "missing \"id\""},
        {layoutWith("", R"("sheets": {"on": {"fill": "red"}}, )"), "colours are written"},
        {R"({"format": "tarn_ui", "version": 1, "properties": ["text"],
             "groups": [{"name": "g", "rows": 100000, "columns": 1}], "controls": []})",
         "outside 1 to 64"},
    };
    for (const auto& [text, fragment] : cases) {
        SCOPED_TRACE(text);
        std::string error;
        EXPECT_FALSE(parseLayout(text, "test.tarn_ui", error));
        EXPECT_NE(error.find(fragment), std::string::npos) << error;
        // Every error begins with the file name given to parseLayout and ": ", even for problems
        // found after the JSON parse.
        EXPECT_EQ(error.rfind("test.tarn_ui: ", 0), 0u) << error;
    }
    std::string error;
    // A path that cannot be opened fails before any parse.
    EXPECT_FALSE(loadLayout("/nonexistent/x.tarn_ui", error));
    EXPECT_NE(error.find("cannot open"), std::string::npos);
}

TEST(Panel, SetsAndReadsPropertiesAndFindsIdsInLayoutOrder) {
    std::string error;
    // The controls are listed out of alphabetical order, with b_2 before b_1, so the find check
    // below can tell layout order from sorted order.
    std::optional<Layout> layout =
        parseLayout(layoutWith(R"({"id": "b_2", "group": "g", "row": 0, "column": 0,
                                   "properties": {"text": "x"}},
                                  {"id": "a_1", "group": "g", "row": 0, "column": 1},
                                  {"id": "b_1", "group": "g", "row": 1, "column": 0})"),
                    "t", error);
    ASSERT_TRUE(layout) << error;
    Panel panel("1", *layout, "t");
    // A value given in the control's "properties" is its initial value.
    EXPECT_EQ(panel.get("b_2", "text"), "x");
    // A property the layout lists but the control never set reads as an empty string, not as
    // absent.
    EXPECT_EQ(panel.get("a_1", "statesheet"), "");
    EXPECT_EQ(panel.set("a_1", "statesheet", "on"), Panel::SetResult::Set);
    // getAll writes every layout property in the layout's order as name=value, joined by commas.
    EXPECT_EQ(panel.getAll("a_1"), "text=,statesheet=on");
    EXPECT_EQ(panel.set("zz", "text", "v"), Panel::SetResult::NoControl);
    EXPECT_EQ(panel.set("a_1", "colour", "v"), Panel::SetResult::NoProperty);
    // Both refused sets left the control as it was.
    EXPECT_EQ(panel.getAll("a_1"), "text=,statesheet=on");
    // An unknown property or control gives an empty optional, unlike an unset property, which
    // gives "".
    EXPECT_FALSE(panel.get("a_1", "colour"));
    EXPECT_FALSE(panel.getAll("zz"));
    // Layout order, not sorted: b_2 was declared first.
    EXPECT_EQ(panel.find("b_"), (std::vector<std::string>{"b_2", "b_1"}));
    EXPECT_EQ(panel.find("").size(), 3u);
    EXPECT_TRUE(panel.find("c").empty());
}

// GPI device ---------------------------------------------------------------------------------

TEST(GpiDevice, ReportsOnlyWatchedIndicesAndKeepsStates) {
    GpiDevice device(675);
    std::string note;
    // While nothing is watched, a poll reports nothing.
    EXPECT_TRUE(device.poll(1, 10, note).empty());
    // A drive of an unwatched index still stores the state, as the state(3) read shows.
    EXPECT_TRUE(device.drive(3, 1, note).empty()); // not watched: set, no report
    EXPECT_EQ(device.state(3), 1);

    // The third argument false replaces every range, and true adds to them.
    device.watch(1, 4, false, note);
    device.watch(10, 12, true, note);
    // 5..5 touches 1..4, so the ranges merge into 1..5 instead of standing apart.
    device.watch(5, 5, true, note); // joins 1-4
    EXPECT_EQ(device.watchedRanges(), (std::vector<std::pair<int32_t, int32_t>>{{1, 5}, {10, 12}}));
    // Only watched indices inside 3..11 are reported, in ascending order: 3, 4, 5, 10 and 11. The
    // first report carries the state stored for 3 before it was watched.
    std::vector<StateReport> reports = device.poll(3, 11, note);
    std::vector<int32_t> indices;
    for (const StateReport& r : reports) {
        indices.push_back(r.index);
        EXPECT_EQ(r.device, 675);
    }
    EXPECT_EQ(indices, (std::vector<int32_t>{3, 4, 5, 10, 11}));
    EXPECT_EQ(reports[0].state, 1);

    // Driving a watched index reports it with the new state. The device keeps 7 as it is, so drive
    // does not limit states to 0 and 1.
    std::vector<StateReport> driven = device.drive(11, 7, note);
    ASSERT_EQ(driven.size(), 1u);
    EXPECT_EQ(driven[0].state, 7);

    // A replacing watch drops 1..5 and 10..12.
    device.watch(100, 200, false, note); // replaces
    EXPECT_FALSE(device.watched(3));
    EXPECT_TRUE(device.watched(148));
    // The range is clipped to the device's indices, and the note says so.
    device.watch(-10, 1000, false, note); // clipped to the device
    EXPECT_NE(note.find("clipped"), std::string::npos);
    // A poll over the whole int32 range gives 256 reports, so the device has indices 1 to 256, all
    // watched after the clipped watch.
    EXPECT_EQ(device.poll(INT32_MIN, INT32_MAX, note).size(), 256u);
    // Indices 0 and 257 lie outside the device, so nothing is reported.
    EXPECT_TRUE(device.drive(0, 1, note).empty());
    EXPECT_TRUE(device.drive(257, 1, note).empty());
    // unwatch clears every range, so a full poll reports nothing.
    device.unwatch(note);
    EXPECT_TRUE(device.poll(1, 256, note).empty());
}

// The host's own message parse ---------------------------------------------------------------

TEST(HostParse, CutsTextsAsTheScriptsParserDoes) {
    struct Case {
        const char* text;
        const char* head;
        const char* value;
        int subTokens;
        int hasValue;
    };
    // The text is split at its first '=' before dots are looked at. So "a=b.c=d" has head a, no
    // sub tokens and value "b.c=d", and "=v" has an empty head. Dots in the head give sub tokens:
    // "a.b.c" has head a and 2 of them.
    const Case cases[] = {
        {"", "", "", 0, 0},
        {"alarm=3", "alarm", "3", 0, 1},
        {"a.b.c", "a", "", 2, 0},
        {"=v", "", "v", 0, 1},
        {"a=", "a", "", 0, 1},
        {"a=b.c=d", "a", "b.c=d", 0, 1},
        {"myParam", "myParam", "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        HostParse parse(c.text);
        const HostMessageParse& r = parse.record();
        EXPECT_STREQ(r.head, c.head);
        EXPECT_STREQ(r.value, c.value);
        EXPECT_EQ(r.subTokenCount, c.subTokens);
        EXPECT_EQ(r.hasValue, c.hasValue);
        // The record owns a copy of the text unless the text is empty.
        EXPECT_EQ(r.ownedCopy == nullptr, std::strlen(c.text) == 0);
        // Unused sub-token slots read as empty strings, never null.
        for (int i = r.subTokenCount; i < MAX_SUB_TOKENS; ++i) {
            EXPECT_STREQ(r.subTokens[i], "");
        }
    }
    std::string dotted = "h";
    for (int i = 0; i < 40; ++i) {
        dotted += ".p";
    }
    // "h" followed by 40 ".p" parts and "=v" fills 31 slots with "p". The 32nd slot keeps the rest
    // unsplit: "p" plus 8 ".p" plus "=v", 1 + 16 + 2 = 19 characters. The '=' is caught inside
    // that slot, so hasValue is 0.
    HostParse many(dotted + "=v");
    EXPECT_EQ(many.record().subTokenCount, 32);
    EXPECT_EQ(many.record().hasValue, 0);
    EXPECT_EQ(std::string(many.record().subTokens[31]).size(), 1 + 8 * 2 + 2);
}

// Scenario parser ----------------------------------------------------------------------------

TEST(Scenario, ReadsStepsWithQuotesAndComments) {
    std::string error;
    std::optional<Scenario> s =
        parseScenario("# comment\n"
                      "press Out_07\n"
                      "press \"Out 8\" 0 \"alarm=3\"  # trailing comment\n"
                      "message   myParam=a b#c  # comment\n"
                      "message \"\"\n"
                      "expect sent TP 'text=x' '1' 'Out_01'\n"
                      "expect property Out_01 text \"  padded \\\"q\\\" \"\n"
                      "input 120 -1\n"
                      "report 676 0 5\n"
                      "timer -9\n"
                      "delete\n"
                      "create /tmp\n",
                      "s", error);
    ASSERT_TRUE(s) << error;
    // Twelve lines give eleven steps, because the comment-only line is no step.
    ASSERT_EQ(s->steps.size(), 11u);
    EXPECT_FALSE(s->createsItself);
    // A bare press defaults its state to "1" and its parameter to "".
    EXPECT_EQ(s->steps[0].texts, (std::vector<std::string>{"Out_07", "1", ""}));
    EXPECT_EQ(s->steps[1].texts, (std::vector<std::string>{"Out 8", "0", "alarm=3"}));
    // Extra spaces after the word are skipped. A '#' inside a word stays, while the spaces and the
    // "# comment" after the text are dropped.
    EXPECT_EQ(s->steps[2].texts[0], "myParam=a b#c");
    EXPECT_EQ(s->steps[3].texts[0], "");
    EXPECT_EQ(s->steps[4].texts[0], "TP 'text=x' '1' 'Out_01'");
    EXPECT_EQ(s->steps[4].actionLine, 5);
    // Inside quotes, \" is unescaped and leading and trailing spaces are kept.
    EXPECT_EQ(s->steps[5].texts[2], "  padded \"q\" ");
    EXPECT_EQ(s->steps[6].numbers, (std::vector<int32_t>{120, -1}));
    EXPECT_EQ(s->steps[7].numbers, (std::vector<int32_t>{676, 0, 5}));
    EXPECT_EQ(s->steps[8].numbers, (std::vector<int32_t>{-9}));
    EXPECT_EQ(s->steps[10].kind, StepKind::Create);
    EXPECT_EQ(s->steps[10].texts[0], "/tmp");
    // Line numbers count every line of the text, the comment line included.
    EXPECT_EQ(s->steps[10].line, 12);

    // "create" alone takes the run's resource path; `create ""` hands the factory an empty one.
    std::optional<Scenario> c = parseScenario("create\ndelete\ncreate \"\"\n", "c", error);
    ASSERT_TRUE(c) << error;
    // The number tells the two forms apart: 0 for create with no path, 1 for an explicit path,
    // even an empty one.
    EXPECT_EQ(c->steps[0].numbers, std::vector<int32_t>{0});
    EXPECT_EQ(c->steps[2].numbers, std::vector<int32_t>{1});
    EXPECT_EQ(c->steps[2].texts[0], "");
}

TEST(Scenario, ABadStepNamesItsLineAndColumn) {
    // Errors are "name:line:column: message" with 1-based columns. For example "  pres Out_01"
    // fails at column 3, where the word starts.
    const std::pair<const char*, const char*> cases[] = {
        {"press Out_01\n  pres Out_01\n", "s:2:3: unknown step 'pres'"},
        {"press\n", "s:1:6: missing control id"},
        {"input 101\n", "s:1:10: missing state"},
        {"input x 1\n", "s:1:7: index 'x' is not a whole number"},
        {"input 300 1\n", "s:1:7: index 300 is no index of the device"},
        {"timer 99999999999\n", "s:1:7: timer id '99999999999' is not a whole number"},
        {"kind6 now\n", "s:1:7: unexpected 'now' after the step"},
        {"message\n", "s:1:8: missing message text"},
        {"message \"abc\n", "s:1:9: the quoted text has no closing quote"},
        {"message \"a\" b\n", "s:1:13: nothing may follow"},
        {"message \"a\\q\"\n", "s:1:11: unknown escape \\q"},
        {"press \"a\"b\n", "s:1:10: a space must follow"},
        {"expect\n", "s:1:7: expect what?"},
        {"expect sometimes\n", "s:1:8: unknown expectation 'sometimes'"},
        {"expect commands -1\n", "s:1:17: a count is not negative"},
        {"expect property Out_01 text\n", "s:1:28: missing value"},
        {"press Out_01\nexpect reply x\n", "s:2:1: expect reply looks at the step before it"},
        {"expect no-reply\n", "s:1:1: expect no-reply looks at the step before it"},
        {"delete\npress Out_01\n", "s:2:1: there is no script here (deleted at line 1)"},
        {"delete\ndelete\n", "s:2:1: there is no script here"},
        {"create\ncreate\n", "s:2:1: a script exists already (created at line 1)"},
        {"press Out_01\ncreate\n", "s:2:1: a script exists already (created at the start)"},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        std::string error;
        EXPECT_FALSE(parseScenario(text, "s", error));
        // Only the start must match, so a message may carry more detail after the expected text.
        EXPECT_EQ(error.rfind(expected, 0), 0u) << error;
    }
    std::string error;
    EXPECT_FALSE(parseScenario(std::string("show\nmessage a\0b\n", 17), "s", error));
    EXPECT_EQ(error, "s:2:10: a NUL byte in the scenario");
}

TEST(Scenario, TheDemoIsAValidScenario) {
    std::string error;
    std::optional<Scenario> demo = parseScenario(DEMO_SCENARIO, "demo", error);
    ASSERT_TRUE(demo) << error;
    // The demo scenario is meant to end by checking something, so its last step is an expect.
    EXPECT_EQ(demo->steps.back().kind, StepKind::Expect);
}

// The Host with scripts written in the test --------------------------------------------------

// A script whose behaviour a test sets; it notes whether a call ever reached it while another
// of its calls was still running.
class TestScript : public tarn_client_callback {
public:
    using Handler = std::function<char*(void* data, tarn_kind kind)>;
    explicit TestScript(tarn_client_callback* host) : host(host) {}
    ~TestScript() override {
        if (onDelete) {
            onDelete();
        }
    }
    char* deliver(void* data, tarn_kind kind) override {
        // nested stays true once a call arrived while another was running; a later clean call does
        // not reset it.
        nested = nested || busy;
        busy = true;
        // Every kind is logged in call order, hand-backs (KIND_RELEASE) included, so tests can
        // check what the host delivered last.
        kinds.push_back(kind);
        // With no handler set, every notification is answered with null.
        char* result = handler ? handler(data, kind) : nullptr;
        busy = false;
        return result;
    }
    // The host's reply is returned as it is; a non-null reply must be handed back with
    // KIND_RELEASE.
    char* send(const std::string& text) {
        return host->deliver(const_cast<char*>(text.c_str()), KIND_COMMAND);
    }

    // The host that created the script; TestScript does not own it.
    tarn_client_callback* host;
    Handler handler;
    std::function<void()> onDelete;
    std::vector<tarn_kind> kinds;
    bool busy = false;
    bool nested = false;
};

// The factory hands the script to the test through this slot.
TestScript* lastScript = nullptr;
// Runs inside the factory before its own PS, so anything it sends reaches the host before the
// panel is loaded from the path.
std::function<void(TestScript&)> setUpScript;

// Has the same shape as a module's exported factory, so host.create can take it in place of a
// loaded module.
extern "C" tarn_client_callback* testFactory(tarn_client_callback* host, const char* path) {
    // The host keeps the object and deletes it on destroy or finish, as the onDelete test shows;
    // lastScript only lets the test look at it.
    lastScript = new TestScript(host);
    if (setUpScript) {
        setUpScript(*lastScript);
    }
    // The path is the one given to host.create, here the kovalin layout file itself.
    std::string ps = std::string("PS '1' '") + path + "'";
    lastScript->send(ps);
    return lastScript;
}

class HostTest : public ::testing::Test {
protected:
    // setUpScript is global, so it is cleared here to keep one test's setup from reaching the next
    // test's factory.
    void SetUp() override { setUpScript = nullptr; }
    // ASSERT inside a helper only returns from the helper, so the calling test goes on after a
    // failed create.
    void create() { ASSERT_TRUE(host.create(testFactory, KOVALIN_LAYOUT)); }

    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const TrafficEntry& e : traffic.entries()) {
            out.push_back(formatEntry(e, false));
        }
        return out;
    }
    // Searches every traffic line recorded so far for the fragment as a substring.
    bool saw(const std::string& fragment) const {
        for (const std::string& line : lines()) {
            if (line.find(fragment) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    Traffic traffic;
    // traffic is declared first because members are built in declaration order and host is built
    // from it.
    Host host{traffic};
};

TEST_F(HostTest, ReportsComeAfterTheCallThatCausedThemNeverInsideIt) {
    std::vector<std::string> order;
    setUpScript = [&](TestScript& s) {
        // Watches indices 1 to 148, then polls 1 to 3, which gives three reports with state 0.
        // They must arrive only after the factory has returned.
        s.send("GR 675 1 148");
        s.send("GP 675 1 3");
        order.push_back("factory returns");
        s.handler = [&s, &order](void* data, tarn_kind kind) -> char* {
            if (kind == KIND_STATE_REPORT) {
                auto* r = static_cast<tarn_state_report_record*>(data);
                order.push_back("report " + std::to_string(r->index) + " " +
                                std::to_string(r->state));
            } else if (kind == KIND_CONTROL_EVENT) {
                s.send("GS 675 7 1 1");
                order.push_back("GS returned");
                s.send("GS 675 8 1 0");
                order.push_back("event returns");
            }
            return nullptr;
        };
    };
    create();
    EXPECT_EQ(order, (std::vector<std::string>{"factory returns", "report 1 0", "report 2 0",
                                               "report 3 0"}));
    order.clear();
    // The event handler's two GS commands each return before their reports arrive. Both reports
    // come after the event returns, each with state 1: the third number of GS is the state.
    host.press("Out_07", "1", "");
    EXPECT_EQ(order, (std::vector<std::string>{"GS returned", "event returns", "report 7 1",
                                               "report 8 1"}));
    EXPECT_FALSE(lastScript->nested);
    EXPECT_EQ(host.device().state(7), 1);
    // 120 lies inside the watched range 1..148, so the input is reported at once.
    host.input(120, 1);
    EXPECT_EQ(order.back(), "report 120 1");
    host.input(200, 1); // not watched
    EXPECT_EQ(order.back(), "report 120 1");
    EXPECT_EQ(host.violations(), 0u);
    // finish deletes the script, so none is left.
    host.finish();
    EXPECT_FALSE(host.hasScript());
}

TEST_F(HostTest, AnswersTgAndXiFromThePanelAndFreesTheReplies) {
    std::vector<std::string> got;
    setUpScript = [&](TestScript& s) {
        // The handler sends each message text as a command and records the host's reply, or
        // "null". It hands every non-null reply straight back.
        s.handler = [&s, &got](void* data, tarn_kind kind) -> char* {
            if (kind != KIND_SCRIPT_MESSAGE) {
                return nullptr;
            }
            char* reply = s.send(static_cast<const char*>(data));
            got.push_back(reply == nullptr ? "null" : reply);
            if (reply != nullptr) {
                s.host->deliver(reply, KIND_RELEASE);
            }
            return nullptr;
        };
    };
    create();
    host.message("TP 'text=seven' '1' 'Out_07'");
    host.message("TP 'statesheet=alarm_alarm' '1' 'Out_07'");
    host.message("TG '1' 'Out_07' 'text'");
    host.message("TG '1' 'Out_07' 'all'");
    host.message("XI '1' 'Out_6'");
    host.message("XI '1' 'Nothing'");
    host.message("TG '1' 'Out_99' 'text'");
    host.message("TG '1' 'Out_07' 'colour'");
    host.message("TG '2' 'Out_07' 'text'");
    host.message("TP 'colour=red' '1' 'Out_07'");
    host.message("TP 'text=x' '1' 'Out_99'");
    // TP gives no reply. TG of one property gives name=value, and 'all' gives every property in
    // layout order. XI 'Out_6' gives the matching ids joined by commas. A prefix with no match, an
    // unknown control, property or panel all give null.
    EXPECT_EQ(got, (std::vector<std::string>{"null", "null", "text=seven",
                                             "text=seven,statesheet=alarm_alarm",
                                             "Out_60,Out_61,Out_62,Out_63,Out_64", "null", "null",
                                             "null", "null", "null", "null"}));
    EXPECT_EQ(host.panel("1")->get("Out_07", "text"), "seven");
    // Five warnings: the TGs for Out_99, colour and panel '2', and the TPs for colour and Out_99.
    // An XI with no match is no warning.
    EXPECT_EQ(host.warnings(), 5u);
    EXPECT_TRUE(saw("no control 'Out_99'"));
    EXPECT_TRUE(saw("no property 'colour'"));
    // Three replies were given, the TG text, the TG all and the XI list, and all three came back.
    EXPECT_EQ(host.ledger().givenCount(), 3u);
    EXPECT_EQ(host.ledger().freedCount(), 3u);
    EXPECT_EQ(host.violations(), 0u);
}

TEST_F(HostTest, ReportsRepliesHandedBackTwiceNeverOrNeverGiven) {
    setUpScript = [&](TestScript& s) {
        s.handler = [&s](void* data, tarn_kind kind) -> char* {
            if (kind != KIND_SCRIPT_MESSAGE) {
                return nullptr;
            }
            std::string what = static_cast<const char*>(data);
            char* reply = s.send("TG '1' 'Out_01' 'text'");
            if (what == "twice") {
                s.host->deliver(reply, KIND_RELEASE);
                s.host->deliver(reply, KIND_RELEASE);
            } else if (what == "bogus") {
                s.host->deliver(reply, KIND_RELEASE);
                static char mine[] = "x";
                s.host->deliver(mine, KIND_RELEASE);
            } else if (what == "null") {
                s.host->deliver(reply, KIND_RELEASE);
                // Handing back a null pointer is not counted: violations stay at 0 after "null".
                s.host->deliver(nullptr, KIND_RELEASE);
            } // "keep": never handed back
            return nullptr;
        };
    };
    create();
    host.message("null");
    EXPECT_EQ(host.violations(), 0u);
    host.message("twice");
    EXPECT_EQ(host.violations(), 1u);
    EXPECT_TRUE(saw("was handed back a second time"));
    host.message("bogus");
    EXPECT_EQ(host.violations(), 2u);
    EXPECT_TRUE(saw("which the host never gave as a reply"));
    host.message("keep");
    // Keeping a reply is reported when the message returns, not only at the end.
    EXPECT_EQ(host.violations(), 3u);
    EXPECT_TRUE(saw("was not handed back before a script message returned"));
    // finish reclaims the kept reply and logs it, but does not count it a second time.
    host.finish(); // reported once, not again at the end
    EXPECT_EQ(host.violations(), 3u);
    EXPECT_TRUE(saw("freed the reply \"text=\" at the end of the run"));
}

TEST_F(HostTest, ChecksWhatTheScriptAnswersAndSends) {
    setUpScript = [&](TestScript& s) {
        s.handler = [&s](void* data, tarn_kind kind) -> char* {
            static char answer[] = "a reply";
            if (kind == KIND_TIMER) {
                // Both calls count as violations: the host refuses kind 7 and a null command.
                s.host->deliver(nullptr, 7);            // a kind no script sends
                s.host->deliver(nullptr, KIND_COMMAND); // a null command
                return nullptr;
            }
            if (kind == KIND_6) {
                // A KIND_6 notification must be answered with null, so returning text counts once.
                return answer; // a notification answered with a text
            }
            if (kind == KIND_SCRIPT_MESSAGE) {
                // Writing into the host's message text counts as a violation, but the reply is
                // still accepted.
                static_cast<char*>(data)[0] = 'X'; // changes the host's text
                char* copy = new char[3];
                std::memcpy(copy, "ok", 3);
                return copy;
            }
            if (kind == KIND_RELEASE) {
                // The host hands the script's reply back, so the script frees it with its own
                // delete[].
                delete[] static_cast<char*>(data);
            }
            return nullptr;
        };
    };
    create();
    host.timer(-3);
    EXPECT_EQ(host.violations(), 2u);
    host.kind6();
    EXPECT_EQ(host.violations(), 3u);
    std::optional<std::string> reply = host.message("return=all");
    EXPECT_EQ(reply, "ok");
    EXPECT_EQ(host.violations(), 4u);
    EXPECT_TRUE(saw("changed the message text"));
    // The hand-back of "ok" came after the message, so it is the last kind delivered.
    EXPECT_EQ(lastScript->kinds.back(), KIND_RELEASE);
    host.finish();
}

TEST_F(HostTest, ALayoutThatCannotBeReadAnswersPsWithNull) {
    // Starts as a non-null value so that the check below can tell a null reply from a send that
    // never ran.
    char* psReply = reinterpret_cast<char*>(1);
    // This PS goes before testFactory's own PS, so the failed load is followed by a good one.
    setUpScript = [&](TestScript& s) { psReply = s.send("PS '1' '/nonexistent/kovalin.tarn_ui'"); };
    create();
    EXPECT_EQ(psReply, nullptr);
    EXPECT_TRUE(saw("panel '1' not loaded: /nonexistent/kovalin.tarn_ui: cannot open the file"));
    ASSERT_NE(host.panel("1"), nullptr); // loaded afterwards by testFactory's own PS
}

TEST_F(HostTest, DeletionRunsTheDestructorOnceAndDropsNothingThatWasDelivered) {
    int deleted = 0;
    setUpScript = [&](TestScript& s) {
        s.onDelete = [&s, &deleted] {
            ++deleted;
            // Commands sent from the destructor still reach the host and are logged.
            s.send("GU 675");
            s.send("AS");
        };
    };
    create();
    host.destroy();
    EXPECT_EQ(deleted, 1);
    EXPECT_FALSE(host.hasScript());
    host.finish();
    // finish finds no script left, so the destructor does not run again.
    EXPECT_EQ(deleted, 1);
    // Every command since the start of traffic; the deletion's two commands must come last.
    std::vector<std::string> sent = traffic.commandsSince(0);
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[sent.size() - 2], "GU 675");
    EXPECT_EQ(sent.back(), "AS");
    EXPECT_EQ(host.violations(), 0u);
}

TEST_F(HostTest, AsIsTheLastCommandOfADeletionAndNothingFollowsIt) {
    // A script that detaches while alive, then once more with its deletion, and sends after it.
    setUpScript = [&](TestScript& s) {
        s.handler = [&s](void*, tarn_kind kind) -> char* {
            if (kind == KIND_TIMER) {
                // An AS sent while the script is not being deleted counts as a violation.
                s.send("AS");
            }
            return nullptr;
        };
        s.onDelete = [&s] {
            // This AS is the second one, so it is reported, and the GU after it is reported as a
            // call after AS.
            s.send("AS");
            s.send("GU 675");
        };
    };
    create();
    EXPECT_EQ(host.violations(), 0u);
    host.timer(1);
    EXPECT_EQ(host.violations(), 1u);
    EXPECT_TRUE(saw("\"AS\" while the script is not being deleted"));
    host.destroy();
    EXPECT_TRUE(saw("\"AS\" a second time"));
    EXPECT_TRUE(saw("the script called the host after it had sent \"AS\""));
    // Two new violations, one for each command sent at deletion.
    EXPECT_EQ(host.violations(), 3u); // the second "AS" is reported once, "GU" once

    // A new script starts afresh: its own "AS" at deletion is what it should be.
    setUpScript = [&](TestScript& s) { s.onDelete = [&s] { s.send("AS"); }; };
    create();
    host.destroy();
    EXPECT_EQ(host.violations(), 3u);
    EXPECT_TRUE(saw("the script detached from the host"));
}

TEST_F(HostTest, AReplyThatPointsIntoTheHostsMessageIsNotHandedBack) {
    setUpScript = [&](TestScript& s) {
        s.handler = [](void* data, tarn_kind kind) -> char* {
            if (kind == KIND_RELEASE) {
                ADD_FAILURE() << "the host handed back its own message text";
            }
            // Answers with a pointer one byte into the host's own message text.
            return kind == KIND_SCRIPT_MESSAGE ? static_cast<char*>(data) + 1 : nullptr;
        };
    };
    create();
    // The host rejects a reply that points into its own text and gives no reply. It never hands
    // that pointer back, or the handler would record a failure.
    EXPECT_EQ(host.message("echo"), std::nullopt);
    EXPECT_EQ(host.violations(), 1u);
    EXPECT_TRUE(saw("a pointer into the message text the host gave it"));
    host.finish();
}

// Transcripts write the resource path as <resources> only where it stands as a path.
TEST(Transcript, MasksTheResourcePathOnlyWhereItIsAPath) {
    struct Case {
        const char* path;
        TrafficEntry entry;
        const char* line;
    };
    // The path is masked only as the whole quoted create argument or as the leading part of a PS
    // path. That holds for "." too, as in "./k.tarn_ui". The "." in "a.b.c=1" and the panel id "1"
    // are left alone, and an empty path masks nothing. ToScript entries print with ">> " and
    // ToHost entries with "   << ".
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry.text);
        // A new Traffic for each case, so each transcript holds exactly the one entry.
        Traffic traffic;
        traffic.add(c.entry);
        EXPECT_EQ(traffic.transcript(c.path), std::vector<std::string>{c.line});
    }
}
