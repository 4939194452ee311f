/*
 * Pure lookups for running a Windows module under Wine: candidate paths for the Windows build and
 * for Wine, plus the prefix folder. planWineLaunch takes the first existing candidate of each in
 * turn. Nothing here reads the environment or the filesystem itself; existence comes only through
 * the isFile callback, and why receives the message for the first missing piece.
 */
#include "launch/wine_launch.h"

namespace tarn_host {

namespace {

const char* archName(PeMachine machine) {
    return machine == PeMachine::X86 ? "x86" : "x64";
}

std::string joined(const std::vector<std::string>& paths, const char* separator) {
    std::string text;
    for (const std::string& path : paths) {
        // The separator goes only between entries: {"a","b"} with " or " gives "a or b", and an
        // empty list gives "".
        text += (text.empty() ? "" : separator) + path;
    }
    return text;
}

} // namespace

const char* wineProgramName(PeMachine machine) {
    return machine == PeMachine::X86 ? "wine" : "wine64";
}

std::vector<std::string> windowsHostCandidates(const WineLookup& lookup, PeMachine machine) {
    const std::string& named = machine == PeMachine::X86 ? lookup.hostExeX86 : lookup.hostExeX64;
    // A path named by the environment is the sole candidate even if absent, so the failure message
    // then names just that path.
    if (!named.empty()) {
        return {named};
    }
    const std::string arch = archName(machine);
    return {lookup.programFolder + "/../build-win-" + arch + "/tarn-host.exe",
            lookup.programFolder + "/" + lookup.installedBuilds + "/windows-" + arch +
                "/tarn-host.exe"};
}

std::vector<std::string> wineCandidates(const WineLookup& lookup, PeMachine machine) {
    std::vector<std::string> folders;
    size_t start = 0;
    // The <= also visits the segment after a trailing colon. For example, "/usr/bin:" yields
    // "/usr/bin" plus a skipped empty entry, and an empty $PATH yields no folders.
    while (start <= lookup.path.size()) {
        size_t colon = lookup.path.find(':', start);
        if (colon == std::string::npos) {
            colon = lookup.path.size();
        }
        // An empty entry of $PATH is the working folder, where no Wine is looked for.
        if (colon > start) {
            folders.push_back(lookup.path.substr(start, colon - start));
        }
        start = colon + 1;
    }
    folders.insert(folders.end(), lookup.wineFolders.begin(), lookup.wineFolders.end());
    std::vector<std::string> candidates;
    for (const std::string& folder : folders) {
        candidates.push_back(folder + "/" + wineProgramName(machine));
    }
    return candidates;
}

std::string winePrefixFor(const WineLookup& lookup, PeMachine machine) {
    std::string cache;
    // A relative XDG_CACHE_HOME is ignored in favour of HOME. For example, home "/home/u" for x64
    // gives "/home/u/.cache/tarn-host/wine-x64".
    if (!lookup.cacheHome.empty() && lookup.cacheHome[0] == '/') {
        cache = lookup.cacheHome;
    } else if (!lookup.home.empty()) {
        cache = lookup.home + "/.cache";
    } else {
        return "";
    }
    return cache + "/tarn-host/wine-" + archName(machine);
}

std::optional<WinePlan> planWineLaunch(const WineLookup& lookup, PeMachine machine,
                                       const std::function<bool(const std::string&)>& isFile,
                                       std::string& why) {
    // Returns an empty string when no candidate exists, which each caller tests as "missing".
    auto first = [&isFile](const std::vector<std::string>& candidates) {
        for (const std::string& candidate : candidates) {
            if (isFile(candidate)) {
                return candidate;
            }
        }
        return std::string();
    };
    WinePlan plan;
    const std::vector<std::string> hosts = windowsHostCandidates(lookup, machine);
    plan.hostExe = first(hosts);
    if (plan.hostExe.empty()) {
        why = std::string("no Windows build of tarn-host for ") + archName(machine) + " (no " +
              joined(hosts, " or ") + "); build it with scripts/build-windows " +
              archName(machine) + " (then install the SDK again), or name it in " +
              (machine == PeMachine::X86 ? "TARN_HOST_EXE_X86" : "TARN_HOST_EXE_X64");
        return std::nullopt;
    }
    // Wine is looked up only once the host build is found, so why names only the first missing
    // piece.
    plan.wine = first(wineCandidates(lookup, machine));
    if (plan.wine.empty()) {
        const std::string name = wineProgramName(machine);
        why = name + " not found (in $PATH or " + joined(lookup.wineFolders, ", ") +
              "); install Wine: scripts/install-deps windows, or Debian's " +
              (machine == PeMachine::X86 ? "wine32:i386" : "wine64") + " package";
        return std::nullopt;
    }
    plan.prefix = winePrefixFor(lookup, machine);
    if (plan.prefix.empty()) {
        why = "no folder for the Wine prefix (neither XDG_CACHE_HOME nor HOME is set)";
        return std::nullopt;
    }
    plan.wineArch = machine == PeMachine::X86 ? "win32" : "win64";
    return plan;
}

} // namespace tarn_host
