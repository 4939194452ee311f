// A panel: properties set and read, controls found by the start of their ids in layout order.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "layout_fixture.h"
#include "emulator/panel.h"

using namespace tarn_host;

// The ids are laid out out of alphabetical order (b_2, a_1, b_1). That way find's layout order can
// be told apart from a sorted one.
TEST(Panel, SetsAndReadsPropertiesAndFindsIdsInLayoutOrder) {
    std::string error;
    std::optional<Layout> layout =
        parseLayout(layoutWith(R"({"id": "b_2", "group": "g", "row": 0, "column": 0,
                                   "properties": {"text": "x"}},
                                  {"id": "a_1", "group": "g", "row": 0, "column": 1},
                                  {"id": "b_1", "group": "g", "row": 1, "column": 0})"),
                    "t", error);
    ASSERT_TRUE(layout) << error;
    Panel panel("1", *layout);
    EXPECT_EQ(panel.get("b_2", "text"), "x");
    // A property the control does not set reads as an empty text, not as absent. Only an unknown
    // property or control gives no value.
    EXPECT_EQ(panel.get("a_1", "statesheet"), "");
    EXPECT_EQ(panel.set("a_1", "statesheet", "on"), Panel::SetResult::Set);
    // getAll joins name=value pairs with commas, in the order of the layout's "properties" list.
    EXPECT_EQ(panel.getAll("a_1"), "text=,statesheet=on");
    EXPECT_EQ(panel.set("zz", "text", "v"), Panel::SetResult::NoControl);
    EXPECT_EQ(panel.set("a_1", "colour", "v"), Panel::SetResult::NoProperty);
    // A refused set leaves every value as it was.
    EXPECT_EQ(panel.getAll("a_1"), "text=,statesheet=on");
    EXPECT_FALSE(panel.get("a_1", "colour"));
    EXPECT_FALSE(panel.getAll("zz"));
    EXPECT_EQ(panel.find("b_"), (std::vector<std::string>{"b_2", "b_1"}));
    // An empty prefix matches every control.
    EXPECT_EQ(panel.find("").size(), 3u);
    EXPECT_TRUE(panel.find("c").empty());
}
