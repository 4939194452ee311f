/*
 * Builds the battery of tarn-host check as one ordered table of CheckDefinition entries, each with
 * its name, summary, whether the runner must load the module first, whether it uses the seed, what
 * a crash in it most likely means, and the function that runs it. The runner goes through the
 * table in order. The first two entries read the module file and do not load it. The remaining
 * checks call the loaded module through the functions of their areas.
 */
#include "check/checks.h"

#include "check/checks/areas.h"
#include "check/platform_imports.h"

namespace tarn_host {

// The battery in the order it runs; each check is in the file of its area (checks/areas.h).
using namespace checks;

// Returns the same table on every call, so callers may keep the reference or index into it across
// the whole run.
const std::vector<CheckDefinition>& allChecks() {
    // A function-local static, built on first call; the language makes that first construction
    // happen once even if several threads call at once. The figures in the memory.flat summary are
    // written out as text and are not taken from MEMORY_OBJECTS and MEMORY_NOTIFICATIONS, so a
    // change to those constants needs the same change here.
    static const std::vector<CheckDefinition> battery = {
        {"exports.factory-only",
         "the module exports load_tarn_client_script and nothing else (ELF dynamic symbols, PE "
         "export directory)",
         false, false, "the module file could not be read safely", exportsFactoryOnly},
        {"imports.platform-only",
         "the module imports only what a script's DLL has too: the platform layer's functions "
         "(cmake/tarn_script_imports.txt)",
         false, false, "the module file could not be read safely", importsPlatformOnly},
        {"factory.null-host",
         "objects made with a null host work, are deleted cleanly and call no host ever", true,
         false, "the script called through its null host, or fell over without one", nullHost},
        {"factory.path-copied",
         "the factory copies its path: the path's memory is unreadable after the call", true, false,
         "the script read the path given to the factory after the factory had returned",
         pathCopied},
        {"objects.independent",
         "two objects keep their own host and path, answer alike, outlive each other, and "
         "alive together take notifications in turns and are deleted in either order",
         true, false, "the script fell over when a second object was made or the first deleted",
         independentObjects},
        {"kinds.out-of-range",
         "kinds 0, -1, 8 and the 32-bit extremes return null, send nothing, read no data", true,
         false, "the script looked at a kind it must ignore, or at its data word", outOfRangeKinds},
        {"release.null", "kind 5 with null returns null, sends and frees nothing", true, false,
         "the script freed or read the null pointer of a kind-5 call", releaseNull},
        {"results.messages",
         "replies to script messages are NUL-terminated texts that kind 5 takes back; other "
         "kinds return null",
         true, false, "the script fell over on a message or on the hand-back of its reply",
         messageReplies},
        {"replies.handed-back",
         "each \"TG\"/\"XI\" reply is handed back exactly once, at once; no foreign pointer is",
         true, false, "the script fell over on a reply of the host's or on handing it back",
         repliesHandedBack},
        {"detach.last", "\"AS\" is sent in the deletion, last, and nothing after it", true, false,
         "the script fell over in its deletion", detachLast},
        {"commands.well-formed",
         "every command text: a two-letter upper-case word, arguments after one space, quoted "
         "texts closed",
         true, true, "the script fell over while commands were collected", wellFormedCommands},
        {"storm.random",
         "a seeded storm of random notifications, records and texts neither crashes nor hangs",
         true, true, "a random notification crashed the script (repeat with the seed)", storm},
        {"host.failing",
         "the usual notifications and a seeded storm, with the host answering null and then an "
         "empty text to every \"TG\" and \"XI\" and refusing \"PS\": no crash, no breach of "
         "the contract, well-formed commands",
         true, true,
         "the script read a reply of the host's without asking whether there was one (null)",
         failingHost},
        {"memory.flat",
         "1000 objects created and deleted and 1000000 notifications leave the memory flat", true,
         false, "the script fell over in the long run", memoryFlat},
    };
    // The entries stay in the order written above, which is the order the battery runs in.
    return battery;
}

} // namespace tarn_host
