// Files and paths: the folder of a path, whole files written and read back, and whether a file
// can be written before a run that would write it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "common/files.h"

using namespace tarn_host;

#ifndef TEST_OUT
#error "TEST_OUT must name a folder the tests may write to"
#endif

TEST(Files, TheFolderOfAPath) {
    const std::pair<const char*, const char*> cases[] = {
        {"kovalin.so", "."},           {"./kovalin.so", "."},       {"/kovalin.so", "/"},
        {"build/kovalin.so", "build"}, {"/a/b/kovalin.so", "/a/b"}, {"a/", "a"},
    };
    for (const auto& [path, folder] : cases) {
        EXPECT_EQ(folderOf(path), folder) << path;
    }
}

TEST(Files, WritesAndReadsWholeFiles) {
    const std::string path = std::string(TEST_OUT) + "/files_test.bin";
    const std::string contents("line\r\n\0\xff end", 12);
    ASSERT_TRUE(writeFile(path, contents));
    std::string read;
    ASSERT_TRUE(readFile(path, read));
    EXPECT_EQ(read, contents);
    ASSERT_TRUE(writeFile(path, "short"));
    ASSERT_TRUE(readFile(path, read));
    EXPECT_EQ(read, "short");
    EXPECT_FALSE(readFile(std::string(TEST_OUT) + "/absent/file", read));
    EXPECT_FALSE(writeFile(std::string(TEST_OUT) + "/absent/file", "x"));
    EXPECT_EQ(absolutePath(std::string(TEST_OUT) + "/./files_test.bin"), absolutePath(path));
    EXPECT_EQ(absolutePath("/nonexistent/x"), "/nonexistent/x");
}

TEST(Files, TellsWhetherAFileCanBeWritten) {
    const std::string out = TEST_OUT;
    std::string why;
    EXPECT_TRUE(canWrite(out + "/new-file", why)) << why;
    ASSERT_TRUE(writeFile(out + "/existing-file", "x"));
    EXPECT_TRUE(canWrite(out + "/existing-file", why)) << why;
    EXPECT_FALSE(canWrite(out + "/absent/new-file", why));
    EXPECT_EQ(why, "folder '" + out + "/absent': No such file or directory");
}

TEST(Files, TellsWhyAProtectedFileCannotBeWritten) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "root may write anywhere, so no file is protected from this test";
    }
    const std::string locked = std::string(TEST_OUT) + "/locked";
    mkdir(locked.c_str(), 0700);
    chmod(locked.c_str(), 0700);
    const std::string readOnly = locked + "/read-only";
    chmod(readOnly.c_str(), 0600); // left read-only by a run that stopped half-way
    ASSERT_TRUE(writeFile(readOnly, "x"));
    chmod(readOnly.c_str(), 0400);
    chmod(locked.c_str(), 0500);
    std::string why;
    EXPECT_FALSE(canWrite(readOnly, why));
    EXPECT_EQ(why, "Permission denied");
    EXPECT_FALSE(canWrite(locked + "/new-file", why));
    EXPECT_EQ(why, "folder '" + locked + "': Permission denied");
    chmod(locked.c_str(), 0700);
    chmod(readOnly.c_str(), 0600);
}
