#include "check/checks.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include "check/command_form.h"
#include "check/check_host.h"
#include "check/guarded_memory.h"
#include "check/memory_use.h"
#include "check/module_exports.h"
#include "check/notifications.h"
#include "check/platform_imports.h"
#include "check/script_driver.h"
#include "check/symbol_name.h"
#include "common/script_module.h"
#include "common/text_util.h"

namespace tarn_host {

namespace {

using N = Notification;

CheckOutcome pass(std::string reason) {
    return {true, std::move(reason)};
}
CheckOutcome fail(std::string reason) {
    return {false, std::move(reason)};
}

// The first of a list of problems, and how many more there were.
std::string firstOf(const std::vector<std::string>& problems) {
    std::string text = problems.front();
    if (problems.size() > 1) {
        text += " (and " + std::to_string(problems.size() - 1) + " more)";
    }
    return text;
}

std::string shown(const std::string& text) {
    constexpr size_t SHOWN = 60;
    if (text.size() <= SHOWN) {
        return quoteText(text);
    }
    return quoteText(text.substr(0, SHOWN)) + "...";
}

std::string seedText(uint64_t seed) {
    return "seed " + std::to_string(seed);
}

std::string joinWords(const std::set<std::string>& words) {
    std::string out;
    for (const std::string& word : words) {
        out += (out.empty() ? "" : ", ") + word;
    }
    return out;
}

// ---- the checks ----------------------------------------------------------------------------

CheckOutcome exportsFactoryOnly(const CheckContext& context) {
    ModuleExports exports = readModuleExports(context.modulePath);
    if (!exports.error.empty()) {
        return fail("cannot read the module's exports: " + exports.error);
    }
    bool factory = false;
    std::string others;
    size_t otherCount = 0;
    for (const ExportedSymbol& symbol : exports.symbols) {
        if (symbol.name == FACTORY_NAME) {
            if (symbol.type != "function") {
                return fail(std::string(FACTORY_NAME) + " is exported as " + symbol.type +
                            ", not as a function");
            }
            factory = true;
        } else {
            if (otherCount < 5) {
                others += (others.empty() ? "" : ", ") + symbolText(symbol.name);
            }
            ++otherCount;
        }
    }
    if (!factory) {
        return fail(std::string("does not export ") + FACTORY_NAME);
    }
    if (otherCount != 0) {
        return fail("exports " + std::to_string(otherCount) + " symbol" +
                    (otherCount == 1 ? "" : "s") + " besides the factory: " + others +
                    (otherCount > 5 ? ", ..." : ""));
    }
    return pass(std::string("exports ") + FACTORY_NAME + " alone, a function");
}

CheckOutcome nullHost(const CheckContext& context) {
    // A second object with a recording host runs beside it: a module that kept some host
    // pointer of its own would send the lone object's commands there.
    CheckHost witnessHost;
    ScriptDriver witness(*context.module, &witnessHost);
    if (!witness.create(context.resourcePath.c_str())) {
        return fail("the factory returned null (with a host)");
    }
    size_t before = witnessHost.crossings();
    size_t commandsBefore = witnessHost.commands().size();
    std::vector<N> run = standardSequence();
    size_t notifications = 0;
    for (int round = 0; round < 2; ++round) {
        ScriptDriver lone(*context.module, nullptr);
        if (!lone.create(context.resourcePath.c_str())) {
            return fail("the factory returned null for a null host");
        }
        if (round == 0) {
            for (const N& n : run) {
                lone.send(n);
                ++notifications;
            }
        }
        lone.destroy(); // the second object is deleted at once
    }
    if (witnessHost.crossings() != before) {
        std::string first =
            witnessHost.commands().size() > commandsBefore
                ? " (first: " + shown(witnessHost.commands()[commandsBefore].text) + ")"
                : "";
        return fail("while objects without a host ran, " +
                    std::to_string(witnessHost.crossings() - before) +
                    " calls reached another object's host" + first);
    }
    witness.destroy();
    return pass("two objects without a host were created, given " + std::to_string(notifications) +
                " notifications and deleted; nothing crashed and no call reached a host");
}

CheckOutcome pathCopied(const CheckContext& context) {
    const std::string& path = context.resourcePath;
    GuardedBlock block(path.size() + 1);
    if (!block.ok()) {
        return fail("no guarded memory for the path (the system refused the pages or their "
                    "protection)");
    }
    std::copy(path.begin(), path.end(), block.data());
    block.data()[path.size()] = 0;
    CheckHost host;
    ScriptDriver script(*context.module, &host);
    if (!script.create(reinterpret_cast<const char*>(block.data()))) {
        return fail("the factory returned null");
    }
    if (!block.noAccess()) {
        script.destroy();
        return fail("the path's memory could not be made unreadable (the system refused)");
    }
    std::vector<N> run = standardSequence();
    for (const N& n : run) {
        script.send(n);
    }
    script.destroy();
    return pass("the path's memory was unreadable from the factory's return on, and the object "
                "took " +
                std::to_string(run.size()) + " notifications and its deletion without reading it");
}

// Replaces every occurrence of from by to.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    if (from.empty()) {
        return text;
    }
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
    return text;
}

std::vector<std::string> commandTexts(const CheckHost& host, size_t from,
                                      const std::string& pathFrom = "",
                                      const std::string& pathTo = "") {
    std::vector<std::string> texts;
    for (size_t i = from; i < host.commands().size(); ++i) {
        texts.push_back(replaced(host.commands()[i].text, pathFrom, pathTo));
    }
    return texts;
}

std::string firstDifference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) {
            return "command " + std::to_string(i + 1) + " is " + shown(b[i]) + " instead of " +
                   shown(a[i]);
        }
    }
    return std::to_string(b.size()) + " commands instead of " + std::to_string(a.size());
}

CheckOutcome independentObjects(const CheckContext& context) {
    const std::string pathA = context.resourcePath;
    const std::string pathB = context.resourcePath + "/.";
    CheckHost hostA, hostB;
    ScriptDriver a(*context.module, &hostA), b(*context.module, &hostB);
    if (!a.create(pathA.c_str()) || !b.create(pathB.c_str())) {
        return fail("the factory returned null");
    }
    std::vector<std::string> startA = commandTexts(hostA, 0);
    std::vector<std::string> startB = commandTexts(hostB, 0, pathB, pathA);
    if (startA != startB) {
        return fail("two objects made alike started differently (paths aside): " +
                    firstDifference(startA, startB));
    }
    std::vector<N> run = standardSequence();
    auto drive = [&](ScriptDriver& script, CheckHost& other, const char* name,
                     std::vector<std::optional<std::string>>& replies) -> std::string {
        size_t otherBefore = other.crossings();
        for (const N& n : run) {
            std::optional<std::string> reply;
            script.send(n, &reply);
            replies.push_back(reply);
        }
        if (other.crossings() != otherBefore) {
            return std::string("notifications to object ") + name + " made " +
                   std::to_string(other.crossings() - otherBefore) +
                   " calls on the other object's host";
        }
        return "";
    };
    std::vector<std::optional<std::string>> repliesA, repliesB;
    size_t runStartA = hostA.commands().size();
    std::string problem = drive(a, hostB, "A", repliesA);
    if (!problem.empty()) {
        return fail(problem);
    }
    std::vector<std::string> runA = commandTexts(hostA, runStartA);
    size_t bBefore = hostB.crossings();
    size_t endStartA = hostA.commands().size();
    a.destroy();
    if (hostB.crossings() != bBefore) {
        return fail("deleting object A made calls on object B's host");
    }
    std::vector<std::string> endA = commandTexts(hostA, endStartA);
    size_t aAfter = hostA.crossings();
    size_t runStartB = hostB.commands().size();
    problem = drive(b, hostA, "B", repliesB);
    if (!problem.empty()) {
        return fail(problem + " (A already deleted)");
    }
    if (hostA.crossings() != aAfter) {
        return fail("object B, driven after A's deletion, made calls on A's host");
    }
    std::vector<std::string> runB = commandTexts(hostB, runStartB, pathB, pathA);
    if (runA != runB) {
        return fail("the same notifications made object B, after A had taken them and been "
                    "deleted, send other commands than A (paths aside): " +
                    firstDifference(runA, runB));
    }
    for (size_t i = 0; i < repliesA.size(); ++i) {
        std::optional<std::string> replyB = repliesB[i];
        if (replyB) {
            replyB = replaced(*replyB, pathB, pathA);
        }
        if (repliesA[i] != replyB) {
            return fail("object B answered " + run[i].describe() +
                        " otherwise than A did: " + (replyB ? shown(*replyB) : "no reply") +
                        " instead of " + (repliesA[i] ? shown(*repliesA[i]) : "no reply"));
        }
    }
    size_t endStartB = hostB.commands().size();
    b.destroy();
    std::vector<std::string> endB = commandTexts(hostB, endStartB, pathB, pathA);
    if (endA != endB) {
        return fail("the two objects' deletions differ: " + firstDifference(endA, endB));
    }
    return pass("two objects each sent their " +
                std::to_string(startA.size() + runA.size() + endA.size()) +
                " commands to their own host alone, answered alike, kept their own path, and "
                "the second worked on after the first was deleted");
}

CheckOutcome outOfRangeKinds(const CheckContext& context) {
    CheckHost host;
    ScriptDriver script(*context.module, &host);
    if (!script.create(context.resourcePath.c_str())) {
        return fail("the factory returned null");
    }
    static char commandText[] = "GU 675";
    const tarn_kind kinds[] = {0, -1, 8, INT32_MIN, INT32_MAX};
    void* const words[] = {nullptr, commandText, unreadablePointer()};
    if (words[2] == nullptr) {
        script.destroy();
        return fail("no unreadable page for the data word (the system refused it)");
    }
    for (tarn_kind kind : kinds) {
        for (void* word : words) {
            size_t before = host.crossings();
            size_t commandsBefore = host.commands().size();
            const std::string with = word == nullptr       ? "a null data word"
                                     : word == commandText ? "a text as its data word"
                                                           : "an unreadable data word";
            context.note("delivering kind " + std::to_string(kind) + " with " + with);
            char* result = script.raw(word, kind);
            if (result != nullptr) {
                return fail("kind " + std::to_string(kind) + " with " + with +
                            " returned non-null");
            }
            if (host.crossings() != before) {
                std::string first = host.commands().size() > commandsBefore
                                        ? ": " + shown(host.commands()[commandsBefore].text)
                                        : "";
                return fail("kind " + std::to_string(kind) + " with " + with +
                            " made the script call its host" + first);
            }
        }
    }
    script.destroy();
    return pass("kinds 0, -1, 8, -2147483648 and 2147483647, each with a null, a text and an "
                "unreadable data word, returned null and sent nothing");
}

CheckOutcome releaseNull(const CheckContext& context) {
    CheckHost host;
    ScriptDriver script(*context.module, &host);
    if (!script.create(context.resourcePath.c_str())) {
        return fail("the factory returned null");
    }
    for (int i = 0; i < 3; ++i) {
        size_t before = host.crossings();
        if (script.raw(nullptr, KIND_RELEASE) != nullptr) {
            return fail("kind 5 with null returned non-null");
        }
        if (host.crossings() != before) {
            return fail("kind 5 with null made the script call its host");
        }
    }
    // The object is still whole: it takes the usual notifications and its deletion.
    for (const N& n : standardSequence()) {
        script.send(n);
    }
    script.destroy();
    return pass("kind 5 with null, three times, returned null and sent nothing; the object "
                "worked on");
}

CheckOutcome messageReplies(const CheckContext& context) {
    CheckHost host;
    ScriptDriver script(*context.module, &host);
    if (!script.create(context.resourcePath.c_str())) {
        return fail("the factory returned null");
    }
    std::vector<N> run = standardSequence();
    std::string high;
    for (int c = 128; c < 256; ++c) {
        high += static_cast<char>(c);
    }
    for (const std::string& text : std::vector<std::string>{
             std::string(5000, 'x'), "myParam=" + high, "return=myParam", std::string(300, '.'),
             "myParam=" + std::string(300, '.'), std::string("return=all")}) {
        run.push_back(scriptMessage(text));
    }
    size_t messages = 0, replies = 0;
    for (const N& n : run) {
        std::optional<std::string> reply;
        script.send(n, &reply);
        messages += n.kind == N::Kind::Message;
        replies += reply.has_value();
    }
    script.destroy();
    if (!script.resultProblems().empty()) {
        return fail(firstOf(script.resultProblems()));
    }
    std::string others = "; every other notification returned null";
    if (replies == 0) {
        return pass("none of " + std::to_string(messages) +
                    " script messages got a reply, so there was none to check" + others);
    }
    return pass(std::to_string(replies) + (replies == 1 ? " reply" : " replies") + " to " +
                std::to_string(messages) +
                " script messages were NUL-terminated texts of the script's own, each handed "
                "back with kind 5, which returned null" +
                others);
}

CheckOutcome repliesHandedBack(const CheckContext& context) {
    CheckHost host;
    ScriptDriver script(*context.module, &host);
    if (!script.create(context.resourcePath.c_str())) {
        return fail("the factory returned null");
    }
    std::vector<N> run = standardSequence();
    for (int round = 0; round < 3; ++round) {
        for (N& n : alarmEvents()) {
            run.push_back(std::move(n));
        }
    }
    for (const N& n : run) {
        script.send(n);
    }
    script.destroy();
    if (!host.replyProblems().empty()) {
        return fail(firstOf(host.replyProblems()));
    }
    if (host.replyCommands() == 0) {
        return pass("the module sent no \"TG\" or \"XI\" command (the alarm group events "
                    "AckAll and ActionAll provoked none), so it had no reply to hand back");
    }
    return pass(std::to_string(host.repliesGiven()) + " replies to " +
                std::to_string(host.replyCommands()) +
                " \"TG\"/\"XI\" commands were each handed back once, before the call returned; "
                "no foreign pointer was handed back");
}

CheckOutcome detachLast(const CheckContext& context) {
    std::string closing;
    for (int round = 0; round < 2; ++round) {
        CheckHost host;
        {
            ScriptDriver script(*context.module, &host);
            if (!script.create(context.resourcePath.c_str())) {
                return fail("the factory returned null");
            }
            if (round == 0) {
                for (const N& n : standardSequence()) {
                    script.send(n);
                }
            }
            size_t endStart = host.commands().size();
            script.destroy();
            // A module that goes on after its deletion (a thread, a late call) has a moment to.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (round == 0) {
                for (size_t i = endStart; i < host.commands().size(); ++i) {
                    closing += (closing.empty() ? "" : ", ") + host.commands()[i].text;
                }
            }
        }
        const char* which = round == 0 ? "an object that had run" : "an object deleted at once";
        if (!host.detachProblems().empty()) {
            return fail(std::string(which) + ": " + firstOf(host.detachProblems()));
        }
        if (host.detachCount() == 0) {
            return fail(std::string(which) + ": no \"AS\" was sent in its deletion");
        }
        if (host.commands().empty() || host.commands().back().text != "AS") {
            return fail(std::string(which) + ": \"AS\" was not the last command");
        }
    }
    return pass("\"AS\" was the last call of each of two deletions (one after a run, one at once) "
                "and nothing followed it; the deletion sent " +
                shown(closing));
}

CheckOutcome wellFormedCommands(const CheckContext& context) {
    CheckHost host;
    RandomNotifications random(context.seed, true);
    {
        ScriptDriver script(*context.module, &host);
        if (!script.create(context.resourcePath.c_str())) {
            return fail("the factory returned null");
        }
        for (const N& n : standardSequence()) {
            script.send(n);
        }
        for (int i = 0; i < WELL_FORMED_NOTIFICATIONS; ++i) {
            script.send(random.next());
        }
        script.destroy();
    }
    if (!host.formProblems().empty()) {
        return fail(firstOf(host.formProblems()) + "; " + seedText(context.seed));
    }
    std::set<std::string> known, unknown;
    for (const CheckHost::Command& command : host.commands()) {
        std::string word = command.text.substr(0, 2);
        (judgeCommandForm(command.text).knownWord ? known : unknown).insert(word);
    }
    std::string reason = std::to_string(host.commands().size()) + " commands (" + joinWords(known) +
                         "), sent for the usual notifications and " +
                         std::to_string(WELL_FORMED_NOTIFICATIONS) +
                         " random ones, were all well-formed";
    if (!unknown.empty()) {
        reason += "; words the host does not know: " + joinWords(unknown);
    }
    return pass(reason + "; " + seedText(context.seed));
}

CheckOutcome storm(const CheckContext& context) {
    RandomNotifications random(context.seed);
    // Only a crash or a hang fails the storm; the host forgets its replies after each call.
    CheckHost host(false, true);
    constexpr size_t OBJECTS = 3;
    std::vector<std::unique_ptr<ScriptDriver>> scripts;
    size_t created = 0;
    auto make = [&]() {
        auto script = std::make_unique<ScriptDriver>(*context.module, &host);
        std::string path = random.path();
        if (!script->create(path.c_str())) {
            return false;
        }
        ++created;
        scripts.push_back(std::move(script));
        return true;
    };
    for (size_t i = 0; i < OBJECTS; ++i) {
        if (!make()) {
            return fail("the factory returned null; " + seedText(context.seed));
        }
    }
    for (long i = 0; i < STORM_NOTIFICATIONS; ++i) {
        size_t which = random.below(OBJECTS);
        if (random.below(500) == 0) {
            scripts[which]->destroy();
            scripts.erase(scripts.begin() + static_cast<long>(which));
            if (!make()) {
                return fail("the factory returned null; " + seedText(context.seed));
            }
            continue;
        }
        scripts[which]->send(random.next());
    }
    scripts.clear();
    return pass(std::to_string(STORM_NOTIFICATIONS) + " random notifications to " +
                std::to_string(created) + " objects (" + std::to_string(host.commandCount()) +
                " commands back) neither crashed nor hung; " + seedText(context.seed));
}

// A size in bytes, KiB or MiB; signed when it is a change.
std::string bytesText(long long bytes, bool change = true) {
    char buffer[48];
    long long magnitude = bytes < 0 ? -bytes : bytes;
    const char* sign = bytes < 0 ? "-" : change ? "+" : "";
    if (magnitude < 10 * 1024) {
        std::snprintf(buffer, sizeof buffer, "%s%lld B", sign, magnitude);
    } else if (magnitude < 10 * 1024 * 1024) {
        std::snprintf(buffer, sizeof buffer, "%s%lld KiB", sign, magnitude / 1024);
    } else {
        std::snprintf(buffer, sizeof buffer, "%s%lld MiB", sign, magnitude / (1024 * 1024));
    }
    return buffer;
}

CheckOutcome memoryFlat(const CheckContext& context) {
    // What may grow: the heap a little (the allocator's own bookkeeping), the resident size by
    // what fragmentation and first-touched pages give. A leak of one small block per object
    // (1000 x 32 bytes) passes neither bound, nor does one of 4 bytes per notification.
    constexpr long long HEAP_LIMIT = 16 * 1024;
    constexpr long long RESIDENT_LIMIT = 2 * 1024 * 1024;
    // The host forgets every reply after each call, so that its own memory stays flat.
    CheckHost host(false, true);
    // A fixed cycle of notifications, so that the warm-up touches every path the long run takes.
    std::vector<N> cycle = standardSequence();
    auto run = [&](int objects, long notifications) {
        for (int i = 0; i < objects; ++i) {
            ScriptDriver script(*context.module, &host);
            if (!script.create(context.resourcePath.c_str())) {
                return false;
            }
            for (size_t k = 0; k < 5; ++k) {
                script.send(cycle[(static_cast<size_t>(i) * 5 + k) % cycle.size()]);
            }
        }
        ScriptDriver script(*context.module, &host);
        if (!script.create(context.resourcePath.c_str())) {
            return false;
        }
        for (long i = 0; i < notifications; ++i) {
            script.send(cycle[static_cast<size_t>(i) % cycle.size()]);
        }
        return true;
    };
    MemoryMeter meter(context.modulePath);
    if (!meter.problem().empty()) {
        return fail("cannot measure the module's memory: " + meter.problem());
    }
    if (!run(MEMORY_OBJECTS / 10, MEMORY_NOTIFICATIONS / 10)) {
        return fail("the factory returned null");
    }
    MemoryUse before = meter.measure();
    if (!run(MEMORY_OBJECTS, MEMORY_NOTIFICATIONS)) {
        return fail("the factory returned null");
    }
    MemoryUse after = meter.measure();
    long long heap = after.heap - before.heap;
    long long resident = after.resident - before.resident;
    const bool residentJudged = meter.residentNotJudged().empty();
    std::string figures = "heap " + bytesText(heap) + " (limit " + bytesText(HEAP_LIMIT, false) +
                          (meter.heapCounted().empty() ? "" : "; " + meter.heapCounted()) +
                          "), resident " + bytesText(resident) +
                          (residentJudged ? " (limit " + bytesText(RESIDENT_LIMIT, false) + ")"
                                          : " (not judged " + meter.residentNotJudged() + ")");
    std::string work = std::to_string(MEMORY_OBJECTS) + " objects created and deleted and " +
                       std::to_string(MEMORY_NOTIFICATIONS) + " notifications";
    if (heap > HEAP_LIMIT || (residentJudged && resident > RESIDENT_LIMIT)) {
        long long grown = heap > resident || !residentJudged ? heap : resident;
        return fail("memory grew over " + work + ": " + figures + ", about " +
                    std::to_string(grown / MEMORY_NOTIFICATIONS) + " bytes a notification or " +
                    std::to_string(grown / MEMORY_OBJECTS) + " an object");
    }
    return pass("memory stayed flat over " + work + ": " + figures);
}

} // namespace

const std::vector<CheckDefinition>& allChecks() {
    static const std::vector<CheckDefinition> checks = {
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
         "two objects keep their own host and path, answer alike, and outlive each other", true,
         false, "the script fell over when a second object was made or the first deleted",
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
        {"memory.flat",
         "1000 objects created and deleted and 1000000 notifications leave the memory flat", true,
         false, "the script fell over in the long run", memoryFlat},
    };
    return checks;
}

} // namespace tarn_host
