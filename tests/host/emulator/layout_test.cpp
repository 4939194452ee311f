// Layout files: the shipped kovalin layout read whole, and the first problem of a broken file
// named.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "layout_fixture.h"
#include "emulator/layout.h"
#include "emulator/panel.h"

using namespace tarn_host;

#ifndef KOVALIN_LAYOUT
#error "KOVALIN_LAYOUT must name panels/kovalin/kovalin.tarn_ui"
#endif

// The path comes from KOVALIN_LAYOUT, which the build must define or the #error above stops
// compiling. The checks pin counts and grid places, so a change to that file that moves, renames
// or drops a control fails here.
TEST(Layout, TheKovalinLayoutOffersWhatTheScriptNeeds) {
    std::string error;
    // On failure loadLayout returns an empty optional and fills error, which the assertion prints.
    std::optional<Layout> layout = loadLayout(KOVALIN_LAYOUT, error);
    ASSERT_TRUE(layout) << error;
    // ASSERT rather than EXPECT, since the loops below index into this set: 64 outputs plus 48
    // inputs make the 112 controls.
    ASSERT_EQ(layout->controls.size(), 112u);
    EXPECT_EQ(layout->properties, (std::vector<std::string>{"text", "statesheet"}));
    // sheet returns a pointer, null for a sheet name the layout does not define.
    EXPECT_NE(layout->sheet("alarm_alarm"), nullptr);
    EXPECT_NE(layout->sheet("destgroup_deselected"), nullptr);
    Panel panel("1", *layout);
    // The outputs fill an 8-column grid in order, so row * 8 + column is the number minus one.
    // Out_12, for example, must sit at row 1, column 3, since 1 * 8 + 3 = 11.
    for (int i = 1; i <= 64; ++i) {
        char id[16];
        // %02d pads to two digits, giving "Out_01" to "Out_64". Six characters and the terminator
        // fit the 16-byte buffer.
        std::snprintf(id, sizeof id, "Out_%02d", i);
        const Control* c = panel.control(id);
        ASSERT_NE(c, nullptr) << id;
        EXPECT_EQ(c->row * 8 + c->column, i - 1) << id;
    }
    for (int i = 101; i <= 148; ++i) {
        EXPECT_NE(panel.control("In_" + std::to_string(i)), nullptr) << i;
    }
    // find returns the ids starting with the prefix in layout order, not sorted. So In_101 first
    // and In_148 last also checks the order the inputs are written in.
    std::vector<std::string> inputs = panel.find("In_");
    ASSERT_EQ(inputs.size(), 48u);
    EXPECT_EQ(inputs.front(), "In_101");
    EXPECT_EQ(inputs.back(), "In_148");
}

TEST(Layout, NamesTheFirstProblemOfABrokenFile) {
    // Each case pairs a text with a fragment the error must contain. Only that fragment is fixed,
    // not the whole wording, and it names the first problem the file has.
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
        // A number no type holds is not valid JSON either (it once ended the program).
        {R"({"format": "tarn_ui", "version": 1e999})", "not valid JSON: number overflow"},
        // What the file holds is shown escaped in the message.
        {R"({"format": "\u001b[2J", "version": 1})", "expected \"tarn_ui\""},
        {"\x1b[31m", "not valid JSON at line 1, column 1"},
    };
    // Every failure is checked three ways: the fragment is present, the message starts with the
    // name passed to parseLayout and ": ", and no ESC byte (0x1B) from the text appears in it.
    for (const auto& [text, fragment] : cases) {
        SCOPED_TRACE(text);
        std::string error;
        EXPECT_FALSE(parseLayout(text, "test.tarn_ui", error));
        EXPECT_NE(error.find(fragment), std::string::npos) << error;
        // rfind from position 0 can only match at index 0, so the result is 0 exactly when the
        // error begins with the prefix.
        EXPECT_EQ(error.rfind("test.tarn_ui: ", 0), 0u) << error;
        EXPECT_EQ(error.find('\x1b'), std::string::npos) << error;
    }
    std::string error;
    // A file that cannot be opened is reported through the same error string, with no layout
    // returned.
    EXPECT_FALSE(loadLayout("/nonexistent/x.tarn_ui", error));
    EXPECT_NE(error.find("cannot open"), std::string::npos);
}
