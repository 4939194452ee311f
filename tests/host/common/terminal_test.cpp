// Whether output is coloured: only on a terminal, not for TERM=dumb, and not when NO_COLOR is
// set to a text that is not empty (an empty NO_COLOR asks for nothing). Whether it takes UTF-8:
// as the first locale variable that is set says.
#include <gtest/gtest.h>

#include <optional>
#include <string>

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

TEST(Terminal, Utf8WhereTheFirstLocaleVariableSetNamesIt) {
    struct Case {
        const char* lcAll;
        const char* lcCtype;
        const char* lang;
        std::optional<bool> utf8;
    };
    const Case cases[] = {
        {nullptr, nullptr, "C.UTF-8", true},
        {nullptr, nullptr, "en_GB.utf8", true},
        {nullptr, "de_DE.UTF-8", "C", true},
        {"C", nullptr, "en_GB.UTF-8", false}, // LC_ALL wins
        {"", nullptr, "en_GB.UTF-8", true},   // an empty variable counts as unset
        {nullptr, nullptr, "POSIX", false},
        {nullptr, nullptr, "de_DE.ISO-8859-1", false},
        {nullptr, nullptr, nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lcAll ? c.lcAll : "-") + " " + (c.lcCtype ? c.lcCtype : "-") +
                     " " + (c.lang ? c.lang : "-"));
        EXPECT_EQ(localeNamesUtf8(c.lcAll, c.lcCtype, c.lang), c.utf8);
    }
}
