// Whether output is coloured: only on a terminal, not for TERM=dumb, and not when NO_COLOR is
// set to a text that is not empty (an empty NO_COLOR asks for nothing).
#include <gtest/gtest.h>

#include "common/terminal.h"

using namespace tarn_host;

TEST(Terminal, ColourOnlyOnATerminalAndNotWhenNoColourIsSetAndNotEmpty) {
    struct Case {
        bool terminal;
        const char* noColour; // null: not set
        const char* term;     // null: not set
        bool colour;
    };
    const Case cases[] = {
        {true, nullptr, "xterm-256color", true},
        {true, nullptr, nullptr, true},
        {true, "", "xterm", true},
        {true, "1", "xterm", false},
        {true, "0", "xterm", false},
        {true, "false", nullptr, false},
        {true, nullptr, "dumb", false},
        {false, nullptr, "xterm", false},
        {false, "", "xterm", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(colourWanted(c.terminal, c.noColour, c.term), c.colour)
            << "terminal " << c.terminal << ", NO_COLOR "
            << (c.noColour ? '"' + std::string(c.noColour) + '"' : "unset") << ", TERM "
            << (c.term ? c.term : "unset");
    }
}
