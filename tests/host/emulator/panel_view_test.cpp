// Pictures of a panel: labels drawn as their characters and cut inside their cells, on the
// terminal and in the SVG; the SVG's text always well-formed UTF-8; a control's classes.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "layout_fixture.h"
#include "emulator/panel.h"
#include "emulator/panel_view.h"

using namespace tarn_host;

namespace {

// A panel of the fixture's 2 x 2 group: "typed" (type "button") and "plain" (no type).
Panel testPanel() {
    std::string error;
    std::optional<Layout> layout =
        parseLayout(layoutWith(R"({"id": "typed", "type": "button", "group": "g", "row": 0,
                                   "column": 0},
                                  {"id": "plain", "group": "g", "row": 0, "column": 1})"),
                    "t", error);
    EXPECT_TRUE(layout) << error;
    return Panel("1", *layout);
}

// The text between the first `before` after `from` and the next `after`.
std::string between(const std::string& text, const std::string& from, const std::string& before,
                    const std::string& after) {
    size_t start = text.find(before, text.find(from));
    if (start == std::string::npos) {
        return "(not found)";
    }
    start += before.size();
    return text.substr(start, text.find(after, start) - start);
}

} // namespace

TEST(PanelView, TheSvgCarriesLabelsWholeAndDrawsThemInsideTheirCells) {
    struct Case {
        std::string label;
        const char* dataText; // the attribute: the whole label
        const char* drawn;    // the text drawn in the cell
    };
    const Case cases[] = {
        {"07", "07", "07"},
        {"Z\xC3\xBCrich", "Z\xC3\xBCrich", "Z\xC3\xBCrich"},
        {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC"},
        {"a very long label", "a very long label", "a very\xE2\x80\xA6"},
        {"<b>&\"'", "&lt;b&gt;&amp;&quot;&apos;", "&lt;b&gt;&amp;&quot;&apos;"},
        {"bad\xFF", "bad\\xFF", "bad\\xFF"},
        {"bad\xFF"
         "byte",
         "bad\\xFFbyte", "bad\xE2\x80\xA6"}, // an escape is never halved
        {"\x1B[31m", "\\x1B[31m", "\\x1B[3\xE2\x80\xA6"},
        {"two\nlines", "two&#xA;lines", "two\xE2\x80\xA6"},
        // U+FFFF is no XML character: escaped, and its escapes are cut whole, not halved.
        {"\xEF\xBF\xBF", "\\xEF\\xBF\\xBF", "\xE2\x80\xA6"},
        // A combining accent stays with its letter.
        {"re\xCC\x81sume\xCC\x81 vitae", "re\xCC\x81sume\xCC\x81 vitae",
         "re\xCC\x81sume\xCC\x81\xE2\x80\xA6"},
        // A right-to-left override is escaped where drawn and in the attribute.
        {"\xE2\x80\xAE"
         "abc",
         "\\xE2\\x80\\xAEabc", "\xE2\x80\xA6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Panel panel = testPanel();
        ASSERT_EQ(panel.set("typed", "text", c.label), Panel::SetResult::Set);
        const std::string svg = drawPanelsSvg({&panel});
        EXPECT_EQ(between(svg, "id=\"typed\"", "data-text=\"", "\""), c.dataText);
        // The title, shown on hover, holds the label whole.
        EXPECT_EQ(between(svg, "id=\"typed\"", "<title>typed: ", "</title>"),
                  std::string(c.dataText) + " (no sheet)");
        EXPECT_EQ(between(svg, "id=\"typed\"", "font-size=\"14\" fill=\"#000000\">", "</text>"),
                  c.drawn);
    }
}

TEST(PanelView, AControlWithoutATypeHasTheClassControlOnce) {
    Panel panel = testPanel();
    const std::string svg = drawPanelsSvg({&panel});
    EXPECT_NE(svg.find("<g class=\"control button\" id=\"typed\""), std::string::npos) << svg;
    EXPECT_NE(svg.find("<g class=\"control\" id=\"plain\""), std::string::npos) << svg;
}

TEST(PanelView, TheTextPictureDrawsCharactersInCellsOfEqualWidth) {
    struct Case {
        std::string label;
        bool utf8;
        const char* row; // the row of the grid with both cells; "plain" is empty
    };
    const Case cases[] = {
        {"07", false, "    [07   ] [     ]"},
        {"Z\xC3\xBCrich", true, "    [Z\xC3\xBCrich   ] [         ]"},
        {"Z\xC3\xBCrich", false, "    [Z?rich   ] [         ]"},
        {"\xE6\x97\xA5", true, "    [\xE6\x97\xA5   ] [     ]"},
        {"a very long label", true, "    [a very\xE2\x80\xA6    ] [           ]"},
        {"a very long label", false, "    [a ver...   ] [           ]"},
        {"\x1B[2J", true, "    [\\x1B[2J   ] [          ]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Panel panel = testPanel();
        ASSERT_EQ(panel.set("typed", "text", c.label), Panel::SetResult::Set);
        const std::string text = drawPanelText(panel, TextDrawing{false, c.utf8});
        EXPECT_NE(text.find(std::string(c.row) + "\n"), std::string::npos) << text;
    }
}
