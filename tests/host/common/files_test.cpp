// Files and paths: the folder of a path, a path made absolute, and whether a file can be written
// before a run that would write it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "common/files.h"

using namespace tarn_host;

#ifndef TEST_OUT
#error "TEST_OUT must name a folder the tests may write to"
#endif

namespace {

// An ASSERT in a void helper leaves only the helper, not the test; the failure is still recorded.
void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    ASSERT_TRUE(out.good()) << path;
}

} // namespace

TEST(Files, TheFolderOfAPath) {
    // A bare name gives ".", a file at the root gives "/", and a trailing slash is dropped, so
    // "a/" gives "a".
    const std::pair<const char*, const char*> cases[] = {
        {"kovalin.so", "."},           {"./kovalin.so", "."},       {"/kovalin.so", "/"},
        {"build/kovalin.so", "build"}, {"/a/b/kovalin.so", "/a/b"}, {"a/", "a"},
    };
    for (const auto& [path, folder] : cases) {
        EXPECT_EQ(folderOf(path), folder) << path;
    }
}

TEST(Files, MakesPathsAbsolute) {
    const std::string path = std::string(TEST_OUT) + "/files_test.bin";
    writeFile(path, "x");
    // The file is written first so that the path exists. It is compared with absolutePath(path)
    // rather than a literal because TEST_OUT need not be absolute.
    EXPECT_EQ(absolutePath(std::string(TEST_OUT) + "/./files_test.bin"), absolutePath(path));
    EXPECT_EQ(absolutePath(path).front(), '/');
    // A path that does not exist comes back as given.
    EXPECT_EQ(absolutePath("/nonexistent/x"), "/nonexistent/x");
}

TEST(Files, TellsWhetherAFileCanBeWritten) {
    const std::string out = TEST_OUT;
    std::string why;
    // A new file in a folder that exists counts as writable. When the folder is missing, the
    // reason names the folder and the system's error text.
    EXPECT_TRUE(canWrite(out + "/new-file", why)) << why;
    writeFile(out + "/existing-file", "x");
    EXPECT_TRUE(canWrite(out + "/existing-file", why)) << why;
    EXPECT_FALSE(canWrite(out + "/absent/new-file", why));
    EXPECT_EQ(why, "folder '" + out + "/absent': No such file or directory");
}

TEST(Files, TellsWhyAProtectedFileCannotBeWritten) {
    // Root ignores permission bits, so neither refusal below could be provoked.
    if (geteuid() == 0) {
        GTEST_SKIP() << "root may write anywhere, so no file is protected from this test";
    }
    const std::string locked = std::string(TEST_OUT) + "/locked";
    // mkdir fails harmlessly when a previous run left the folder; the chmod that follows gives
    // access back either way.
    mkdir(locked.c_str(), 0700);
    chmod(locked.c_str(), 0700);
    const std::string readOnly = locked + "/read-only";
    chmod(readOnly.c_str(), 0600); // left read-only by a run that stopped half-way
    writeFile(readOnly, "x");
    chmod(readOnly.c_str(), 0400);
    // With 0500 on the folder no new file can be made in it, while 0400 on the file stops it being
    // written. The file's reason is the bare error text; the folder's is prefixed with its path.
    chmod(locked.c_str(), 0500);
    std::string why;
    EXPECT_FALSE(canWrite(readOnly, why));
    EXPECT_EQ(why, "Permission denied");
    EXPECT_FALSE(canWrite(locked + "/new-file", why));
    EXPECT_EQ(why, "folder '" + locked + "': Permission denied");
    // Write permission is given back so that a later run, or a cleanup of TEST_OUT, can rewrite or
    // remove both.
    chmod(locked.c_str(), 0700);
    chmod(readOnly.c_str(), 0600);
}
