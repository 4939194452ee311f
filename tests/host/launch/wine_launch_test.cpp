// The hand-over of Windows modules to Wine, as far as it is decided without starting anything:
// where the Windows build, Wine and the prefix are looked for, and the one line when one is
// missing. Which module a command line names is read by the command's table of options
// (tests/host/options/option_table_test.cpp).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "launch/wine_launch.h"

using namespace tarn_host;

namespace {

// Describes a development tree: the program runs from /src/build, installed builds sit at a path
// relative to it, PATH has two folders and Wine has one folder of its own. Each test starts from
// this and changes only the fields its case is about.
WineLookup devTree() {
    WineLookup lookup;
    lookup.programFolder = "/src/build";
    // installedBuilds is relative, and the expected candidates show it joined under programFolder,
    // giving "/src/build/../libexec/tarn-host".
    lookup.installedBuilds = "../libexec/tarn-host";
    lookup.path = "/usr/local/bin:/usr/bin";
    lookup.wineFolders = {"/usr/lib/wine"};
    lookup.home = "/home/u";
    return lookup;
}

// A file system that holds exactly the files named.
std::function<bool(const std::string&)> filesAre(std::set<std::string> files) {
    // The set is captured by value, so the predicate keeps its files after the argument is gone. A
    // path counts only on an exact string match, so "/src/build/../x" and "/src/x" are different
    // files.
    return [files](const std::string& path) { return files.count(path) > 0; };
}

} // namespace

TEST(WineLaunch, LooksForTheWindowsBuildInTheTreeThenInTheInstall) {
    WineLookup lookup = devTree();
    // For x64 the tree build comes first: programFolder + "/../build-win-x64/tarn-host.exe". The
    // installed build follows: programFolder + "/" + installedBuilds +
    // "/windows-x64/tarn-host.exe".
    EXPECT_EQ(
        windowsHostCandidates(lookup, PeMachine::X64),
        (std::vector<std::string>{"/src/build/../build-win-x64/tarn-host.exe",
                                  "/src/build/../libexec/tarn-host/windows-x64/tarn-host.exe"}));
    // The machine's name goes into the folder name, so x86 looks in build-win-x86.
    EXPECT_EQ(windowsHostCandidates(lookup, PeMachine::X86)[0],
              "/src/build/../build-win-x86/tarn-host.exe");
    // A build named by the environment is the only one looked for, for its machine only.
    lookup.hostExeX86 = "/opt/x86/tarn-host.exe";
    EXPECT_EQ(windowsHostCandidates(lookup, PeMachine::X86),
              std::vector<std::string>{"/opt/x86/tarn-host.exe"});
    // Setting hostExeX86 leaves the x64 list at its two default candidates.
    EXPECT_EQ(windowsHostCandidates(lookup, PeMachine::X64).size(), 2u);
}

TEST(WineLaunch, LooksForWineInThePathThenInItsOwnFolder) {
    WineLookup lookup = devTree();
    // The empty entries (the "::" and the trailing ":") give no candidate, as the expected list
    // has none. PATH folders come first in their order, then the Wine folders; x64 asks for wine64
    // and x86 for wine.
    lookup.path = "/usr/local/bin::/usr/bin:";
    EXPECT_EQ(wineCandidates(lookup, PeMachine::X64),
              (std::vector<std::string>{"/usr/local/bin/wine64", "/usr/bin/wine64",
                                        "/usr/lib/wine/wine64"}));
    EXPECT_EQ(
        wineCandidates(lookup, PeMachine::X86),
        (std::vector<std::string>{"/usr/local/bin/wine", "/usr/bin/wine", "/usr/lib/wine/wine"}));
    // With no PATH only the Wine folder is left.
    lookup.path = "";
    EXPECT_EQ(wineCandidates(lookup, PeMachine::X64),
              std::vector<std::string>{"/usr/lib/wine/wine64"});
}

// The prefix is cacheHome when it is absolute, otherwise home + "/.cache". To that is added
// "/tarn-host/wine-x64" or "/tarn-host/wine-x86".
TEST(WineLaunch, KeepsItsPrefixesInTheUsersCacheFolder) {
    struct Case {
        const char* cacheHome;
        const char* home;
        const char* x64;
        const char* x86;
    };
    const Case cases[] = {
        {"", "/home/u", "/home/u/.cache/tarn-host/wine-x64", "/home/u/.cache/tarn-host/wine-x86"},
        {"/var/cache/u", "/home/u", "/var/cache/u/tarn-host/wine-x64",
         "/var/cache/u/tarn-host/wine-x86"},
        // A relative XDG_CACHE_HOME is ignored, as the base directory rules say.
        {"cache", "/home/u", "/home/u/.cache/tarn-host/wine-x64",
         "/home/u/.cache/tarn-host/wine-x86"},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        WineLookup lookup = devTree();
        lookup.cacheHome = c.cacheHome;
        lookup.home = c.home;
        EXPECT_EQ(winePrefixFor(lookup, PeMachine::X64), c.x64);
        EXPECT_EQ(winePrefixFor(lookup, PeMachine::X86), c.x86);
    }
}

// /usr/local/bin/wine64 is missing, so /usr/bin/wine64 is taken ahead of /usr/lib/wine/wine64. The
// tree build is missing, so the installed one is taken. The prefix is not among the files, so it
// is not checked for existence.
TEST(WineLaunch, PlansWithTheFirstOfEachThatExists) {
    std::string why;
    const std::optional<WinePlan> x64 =
        planWineLaunch(devTree(), PeMachine::X64,
                       filesAre({"/usr/bin/wine64", "/usr/lib/wine/wine64",
                                 "/src/build/../libexec/tarn-host/windows-x64/tarn-host.exe"}),
                       why);
    // On failure, why is printed with the assertion.
    ASSERT_TRUE(x64) << why;
    EXPECT_EQ(x64->wine, "/usr/bin/wine64");
    EXPECT_EQ(x64->hostExe, "/src/build/../libexec/tarn-host/windows-x64/tarn-host.exe");
    EXPECT_EQ(x64->prefix, "/home/u/.cache/tarn-host/wine-x64");
    // x64 gives the Wine arch win64, and x86 gives win32.
    EXPECT_STREQ(x64->wineArch, "win64");

    const std::optional<WinePlan> x86 = planWineLaunch(
        devTree(), PeMachine::X86,
        filesAre({"/usr/lib/wine/wine", "/src/build/../build-win-x86/tarn-host.exe"}), why);
    ASSERT_TRUE(x86) << why;
    EXPECT_EQ(x86->wine, "/usr/lib/wine/wine");
    EXPECT_STREQ(x86->wineArch, "win32");
}

TEST(WineLaunch, SaysWhatToBuildOrInstallWhenSomethingIsMissing) {
    // devTree sets no cacheHome, so clearing home leaves no place for a prefix.
    WineLookup noHome = devTree();
    noHome.home = "";
    struct Case {
        const char* what;
        WineLookup lookup;
        PeMachine machine;
        std::set<std::string> files;
        const char* why;
    };
    // Each case lacks exactly one item. The message lists every candidate looked at, joined with "
    // or ". The Wine binary for the other machine does not count: /usr/lib/wine/wine does not
    // satisfy x64, and /usr/lib/wine/wine64 does not satisfy x86.
    const Case cases[] = {
        {"no build",
         devTree(),
         PeMachine::X64,
         {"/usr/lib/wine/wine64"},
         "no Windows build of tarn-host for x64 (no /src/build/../build-win-x64/tarn-host.exe or "
         "/src/build/../libexec/tarn-host/windows-x64/tarn-host.exe); build it with "
         "scripts/build-windows x64 (then install the SDK again), or name it in "
         "TARN_HOST_EXE_X64"},
        {"no wine64",
         devTree(),
         PeMachine::X64,
         {"/usr/lib/wine/wine", "/src/build/../build-win-x64/tarn-host.exe"},
         "wine64 not found (in $PATH or /usr/lib/wine); install Wine: scripts/install-deps "
         "windows, or Debian's wine64 package"},
        {"no wine for x86",
         devTree(),
         PeMachine::X86,
         {"/usr/lib/wine/wine64", "/src/build/../build-win-x86/tarn-host.exe"},
         "wine not found (in $PATH or /usr/lib/wine); install Wine: scripts/install-deps "
         "windows, or Debian's wine32:i386 package"},
        {"no home",
         noHome,
         PeMachine::X64,
         {"/usr/lib/wine/wine64", "/src/build/../build-win-x64/tarn-host.exe"},
         "no folder for the Wine prefix (neither XDG_CACHE_HOME nor HOME is set)"},
    };
    for (const Case& c : cases) {
        // Labels any failure in this iteration with the case's name.
        SCOPED_TRACE(c.what);
        std::string why;
        EXPECT_FALSE(planWineLaunch(c.lookup, c.machine, filesAre(c.files), why));
        EXPECT_EQ(why, c.why);
    }
}
