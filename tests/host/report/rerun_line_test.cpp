// The rerun line: one line a POSIX shell splits back into exactly the arguments it names.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/files.h"
#include "report/rerun_line.h"

namespace tarn_host {
namespace {

// The line names the program that ran the check by its path (here: this test program), or the
// one the Linux tarn-host named when it handed the command over, quoted as the other words.
TEST(RerunLine, NamesProgramModuleCheckAndSeed) {
    ASSERT_EQ(std::getenv(PROGRAM_VARIABLE), nullptr);
    const std::string self = programFile();
    ASSERT_FALSE(self.empty());
    ASSERT_EQ(self.front(), '/');
    const struct {
        const char* handedOver; // PROGRAM_VARIABLE, null: unset
        std::string program;    // the first word of the line
    } cases[] = {
        {nullptr, shellWord(self)},
        {"", shellWord(self)},
        {"/opt/tarn sdk/bin/tarn-host", "'/opt/tarn sdk/bin/tarn-host'"},
    };
    for (const auto& c : cases) {
        if (c.handedOver != nullptr) {
            setenv(PROGRAM_VARIABLE, c.handedOver, 1);
        }
        EXPECT_EQ(rerunCheckLine("build/kovalin.so", "storm.random", 42),
                  c.program + " check --module build/kovalin.so --only storm.random --seed 42");
        EXPECT_EQ(rerunCheckLine("a b/it's.so", "x", 18446744073709551615ull),
                  c.program +
                      " check --module 'a b/it'\\''s.so' --only x --seed 18446744073709551615");
        unsetenv(PROGRAM_VARIABLE);
    }
}

// Each word read back by sh: printf prints every argument on a line of its own.
TEST(ShellWord, ShReadsBackTheSameArgument) {
    const std::string words[] = {"plain", "",  "two words",  "it's",        "$HOME",     "`id`",
                                 "a\"b",  "*", "semi;colon", "back\\slash", "new\nline", "~user"};
    for (const std::string& word : words) {
        const std::string command = "printf '[%s]' " + shellWord(word);
        FILE* shell = popen(command.c_str(), "r");
        ASSERT_NE(shell, nullptr);
        std::string out;
        char buffer[256];
        size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, shell)) > 0) {
            out.append(buffer, got);
        }
        pclose(shell);
        EXPECT_EQ(out, "[" + word + "]") << shellWord(word);
    }
}

} // namespace
} // namespace tarn_host
