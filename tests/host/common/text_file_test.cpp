// Text files a line at a time: lines read whole whatever their length, read again from the
// start (a pipe through a copy), and every failure with its reason.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/text_file.h"

using namespace tarn_host;

#ifndef TEST_OUT
#error "TEST_OUT must name a folder the tests may write to"
#endif

namespace {

std::vector<std::string> allLines(TextFileReader& reader) {
    std::vector<std::string> lines;
    std::string line;
    while (reader.next(line)) {
        lines.push_back(line);
    }
    EXPECT_EQ(reader.error(), "");
    return lines;
}

void writeText(const std::string& path, const std::string& text) {
    std::string why;
    std::unique_ptr<TextFileWriter> writer = TextFileWriter::create(path, why);
    ASSERT_TRUE(writer) << why;
    writer->write(text);
    ASSERT_TRUE(writer->close(why)) << why;
}

} // namespace

TEST(TextFile, ReadsLinesOfAnyLengthAndReadsThemAgain) {
    const std::string longLine(200000, 'x'); // longer than one chunk of reading
    const std::string nul("a\0b", 3);
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {"one\ntwo\n", {"one", "two"}},
        {"one\ntwo", {"one", "two"}}, // a last line without '\n' counts
        {"\n\nx\r\n", {"", "", "x\r"}},
        {nul + "\n" + longLine + "\nend", {nul, longLine, "end"}},
    };
    const std::string path = std::string(TEST_OUT) + "/text_file_test.txt";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 20));
        writeText(path, c.text);
        std::string why;
        std::unique_ptr<TextFileReader> file = TextFileReader::open(path, why);
        ASSERT_TRUE(file) << why;
        EXPECT_EQ(allLines(*file), c.lines);
        ASSERT_TRUE(file->rewind()) << file->error();
        EXPECT_EQ(allLines(*file), c.lines);
        std::unique_ptr<TextFileReader> memory = TextFileReader::ofText(c.text);
        EXPECT_EQ(allLines(*memory), c.lines);
        ASSERT_TRUE(memory->rewind());
        EXPECT_EQ(allLines(*memory), c.lines);
    }
}

// A pipe cannot be read twice: what was read of it is kept in a copy, and read again from
// there, even when the first reading stopped early.
TEST(TextFile, APipeIsReadAgainFromItsCopy) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // More than a pipe holds: written while the reader reads.
    const std::string text = "create\npress Out_01\n" + std::string(100000, 'y') + "\nlast";
    std::thread writer([&text, &ends] {
        size_t done = 0;
        ssize_t n = 0;
        while (done < text.size() &&
               (n = write(ends[1], text.data() + done, text.size() - done)) > 0) {
            done += static_cast<size_t>(n);
        }
        close(ends[1]);
    });
    std::string why;
    std::unique_ptr<TextFileReader> pipe =
        TextFileReader::open("/dev/fd/" + std::to_string(ends[0]), why);
    close(ends[0]);
    std::string first;
    std::vector<std::string> again;
    std::vector<std::string> third;
    bool rewound = false;
    if (pipe && pipe->next(first) && pipe->rewind()) {
        again = allLines(*pipe);
        rewound = pipe->rewind();
        third = allLines(*pipe);
    }
    writer.join();
    ASSERT_TRUE(pipe) << why;
    EXPECT_EQ(first, "create");
    EXPECT_TRUE(rewound) << pipe->error();
    const std::vector<std::string> expected = {"create", "press Out_01", std::string(100000, 'y'),
                                               "last"};
    EXPECT_EQ(again, expected);
    EXPECT_EQ(third, expected);
}

TEST(TextFile, EveryFailureNamesItsReason) {
    const std::string out = TEST_OUT;
    struct Case {
        std::string path;
        bool write;
        const char* why;
    };
    const Case cases[] = {
        {out + "/absent.txt", false, "No such file or directory"},
        {out, false, "it is a folder"},
        {out + "/absent/new.txt", true, "No such file or directory"},
        {out, true, "it is a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string why;
        if (c.write) {
            EXPECT_FALSE(TextFileWriter::create(c.path, why));
        } else {
            EXPECT_FALSE(TextFileReader::open(c.path, why));
        }
        EXPECT_EQ(why, c.why);
    }
    // A write that fails is named when the file is closed.
    std::string why;
    std::unique_ptr<TextFileWriter> full = TextFileWriter::create("/dev/full", why);
    ASSERT_TRUE(full) << why;
    full->write("more than /dev/full takes\n");
    EXPECT_FALSE(full->close(why));
    EXPECT_EQ(why, "No space left on device");
}
