// The coverage file: records appended from processes running at once all land whole; a file
// takes the records of its own module only, and one that is no coverage file none; each
// refusal is one line naming the file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "coverage/coverage_file.h"

using namespace tarn_host;

namespace {

// Removing any file left at the path by an earlier run means each test starts with no file there;
// a failed remove, as when nothing is there yet, is ignored.
std::string outPath(const std::string& name) {
    const std::string path = std::string(TEST_OUT) + "/" + name;
    std::remove(path.c_str());
    return path;
}

// The error texts below show these fields as file name, size in bytes and hash; the path is built
// under "/build/" and the size is always 100, so only the name and the hash tell two identities
// apart here.
ModuleIdentity moduleNamed(const std::string& file, const std::string& hash = "00") {
    return {file, "/build/" + file, 100, hash};
}

// A record holding one source with a count of 1 and nothing else, which is enough for the file to
// learn its module.
CoverageRecord recordOf(const ModuleIdentity& module, const std::string& source) {
    CoverageRecord record;
    record.module = module;
    record.sources[source] = 1;
    return record;
}

// Counts the records the reader hands to the callback, but yields 0 when reading fails. A failed
// read and an empty file therefore both give 0, and only the error text tells them apart.
size_t recordsIn(const std::string& path, std::string& error) {
    size_t n = 0;
    return readCoverageFile(
               path, [&n](CoverageRecord&&) { ++n; }, error)
               ? n
               : 0;
}

} // namespace

// Eight forked processes each append the same record 100 times to one file. Reading back exactly
// 800 whole records with no error shows that no append was split or interleaved with another.
TEST(CoverageFile, AppendsFromProcessesRunningAtOnceAllLandWhole) {
    const std::string path = outPath("parallel.coverage");
    constexpr int CHILDREN = 8;
    constexpr int EACH = 100;
    CoverageRecord record = recordOf(moduleNamed("kovalin.so"), "run x");
    // A record of some size, so that a write split in two would show.
    for (int i = 0; i < 500; ++i) {
        record.pressed.insert("control_" + std::to_string(i));
    }
    std::vector<pid_t> children;
    for (int c = 0; c < CHILDREN; ++c) {
        // Each child appends and leaves with _exit, which skips atexit handlers and stdio
        // flushing. The child's copy of the test process thus ends without running gtest's
        // teardown a second time.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::string error;
            bool all = true;
            for (int i = 0; i < EACH; ++i) {
                // The call comes before "&& all", so one failed append does not short-circuit the
                // appends that follow it.
                all = appendCoverage(path, record, error) && all;
            }
            _exit(all ? 0 : 1);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        // Every child must be reaped and must have exited with 0; a child whose append failed
        // exits with 1.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::string error;
    // CHILDREN * EACH = 8 * 100 = 800 records expected.
    EXPECT_EQ(recordsIn(path, error), static_cast<size_t>(CHILDREN * EACH)) << error;
    EXPECT_EQ(error, "");
}

TEST(CoverageFile, TakesTheRecordsOfItsOwnModuleOnly) {
    const std::string path = outPath("own.coverage");
    const ModuleIdentity kovalin = moduleNamed("kovalin.so", "aa");
    std::string error;
    // A path with no file yet takes any module.
    EXPECT_TRUE(coverageFileTakes(path, kovalin, error)) << error; // no file yet
    ASSERT_TRUE(appendCoverage(path, recordOf(kovalin, "run a"), error)) << error;
    EXPECT_TRUE(coverageFileTakes(path, kovalin, error)) << error;
    // The same build elsewhere is the same module.
    ModuleIdentity copied = kovalin;
    // Only the path differs, so the file must still take it: the path is not part of what makes
    // two identities one module.
    copied.path = "/elsewhere/kovalin.so";
    EXPECT_TRUE(coverageFileTakes(path, copied, error)) << error;

    const struct {
        ModuleIdentity module;
        std::string error;
    } others[] = {
        {moduleNamed("alarm_panel.so", "aa"),
         "the coverage file '" + path +
             "' is of module kovalin.so (100 bytes, hash aa), not of alarm_panel.so (100 bytes, "
             "hash aa) (another module, or another build of it: give another file, or remove "
             "this one to begin again)"},
        {moduleNamed("kovalin.so", "bb"), "the coverage file '" + path +
                                              "' is of module kovalin.so (100 bytes, hash aa), "
                                              "not of kovalin.so (100 bytes, hash bb) (another "
                                              "module, or another build of it: give another "
                                              "file, or remove this one to begin again)"},
    };
    // The same error string is reused for both refusals, so each refusal must replace its text
    // rather than add to it. The text names the file's module first, then the one that was
    // offered.
    for (const auto& other : others) {
        EXPECT_FALSE(coverageFileTakes(path, other.module, error));
        EXPECT_EQ(error, other.error);
    }
}

TEST(CoverageFile, WhatIsNoCoverageFileIsNeverAddedTo) {
    const ModuleIdentity kovalin = moduleNamed("kovalin.so");
    const std::string text = outPath("notes.txt");
    // The temporary stream writes the line and closes the file at the end of the statement, before
    // the file is checked.
    std::ofstream(text) << "a line of notes\n";
    const std::string fifo = outPath("coverage.fifo");
    // outPath has removed any stale fifo first; without that, mkfifo would fail because the path
    // already exists.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string path;
        std::string error;
    } cases[] = {
        {text, "'" + text +
                   "' is not a coverage file (line 1: not a record of tarn-host's panel "
                   "coverage)"},
        {TEST_OUT,
         "cannot write the coverage file '" + std::string(TEST_OUT) + "': it is a folder"},
        {fifo, "cannot write the coverage file '" + fifo + "': it is no regular file"},
        {"/nonexistent/c.coverage",
         "cannot write the coverage file '/nonexistent/c.coverage': folder '/nonexistent': No "
         "such file or directory"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(coverageFileTakes(c.path, kovalin, error)) << c.path;
        EXPECT_EQ(error, c.error);
    }
    // Reading the first line back shows that the refusal left the notes file as it was.
    std::ifstream back(text);
    std::string line;
    std::getline(back, line);
    EXPECT_EQ(line, "a line of notes");
    std::remove(fifo.c_str());
}

// The name is the last path component, and the size is that of "some bytes", 10 bytes. The hash is
// 16 characters long.
TEST(CoverageFile, AModuleFileIsKnownByItsNameSizeAndBytes) {
    const std::string path = outPath("module.bin");
    std::ofstream(path, std::ios::binary) << "some bytes";
    std::string why;
    const std::optional<ModuleIdentity> first = identifyModule(path, why);
    ASSERT_TRUE(first) << why;
    EXPECT_EQ(first->file, "module.bin");
    EXPECT_EQ(first->size, 10u);
    EXPECT_EQ(first->hash.size(), 16u);
    // "some bytez" has the same name and length as before, so the refusal of sameModule can come
    // only from the hash of the bytes.
    std::ofstream(path, std::ios::binary) << "some bytez";
    const std::optional<ModuleIdentity> rebuilt = identifyModule(path, why);
    ASSERT_TRUE(rebuilt);
    EXPECT_FALSE(first->sameModule(*rebuilt));
    EXPECT_FALSE(identifyModule(std::string(TEST_OUT) + "/absent.so", why));
    EXPECT_EQ(why, "no such file");
    EXPECT_FALSE(identifyModule(TEST_OUT, why));
    EXPECT_EQ(why, "it is a folder");
}
