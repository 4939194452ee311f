/*
 * Checks that objects stay separate and how they are deleted. independentObjects makes two objects
 * on two hosts, with paths differing only in a trailing "/.". It compares their start-up commands,
 * runs A and deletes it, then runs B, and compares commands, replies and deletions after rewriting
 * B's path into A's. detachLast deletes two objects, one after a run and one at once, and requires
 * "AS" as the last command of each deletion.
 */
#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/text_util.h"
#include "check/checks/areas.h"
#include "check/checks/fixture.h"
#include "check/notifications.h"

namespace tarn_host::checks {

namespace {

// Replaces every occurrence of from by to.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    // With an empty from, find would match at every position and the loop below would not end.
    if (from.empty()) {
        return text;
    }
    // The search resumes after the inserted text. With pathA "/m" and pathB "/m/.", replacing
    // pathB by pathA turns "open /m/./a" into "open /m/a".
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
    return text;
}

// Returns the texts of the host's commands from index from onward, with pathFrom replaced by
// pathTo; the empty defaults leave the texts as they are.
std::vector<std::string> commandTexts(const CheckHost& host, size_t from,
                                      const std::string& pathFrom = "",
                                      const std::string& pathTo = "") {
    std::vector<std::string> texts;
    for (size_t i = from; i < host.commands().size(); ++i) {
        texts.push_back(replaced(host.commands()[i].text, pathFrom, pathTo));
    }
    return texts;
}

// Positions in the message are 1-based: a = {X, Y} and b = {X, Z} give "command 2 is Z instead of
// Y". When one list is a prefix of the other, the message compares their sizes.
std::string firstDifference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) {
            return "command " + std::to_string(i + 1) + " is " + shortText(b[i]) + " instead of " +
                   shortText(a[i]);
        }
    }
    return std::to_string(b.size()) + " commands instead of " + std::to_string(a.size());
}

} // namespace

CheckOutcome independentObjects(const CheckContext& context) {
    const std::string pathA = context.resourcePath;
    // "/." names the same folder in a different text, so a command or reply carrying the other
    // object's path still differs after the rewrite.
    const std::string pathB = context.resourcePath + "/.";
    // Both hosts outlive both objects: a module that mixes them up must not reach a host
    // that is gone.
    CheckHost hostA, hostB;
    // The drivers are declared after both hosts and are destroyed before them on every return.
    ScriptDriver a(*context.module, &hostA), b(*context.module, &hostB);
    if (!a.create(pathA.c_str()) || !b.create(pathB.c_str())) {
        return factoryReturnedNull();
    }
    std::vector<std::string> startA = commandTexts(hostA, 0);
    // Only B's texts are rewritten, B's path into A's, so the comparison ignores the difference in
    // paths.
    std::vector<std::string> startB = commandTexts(hostB, 0, pathB, pathA);
    if (startA != startB) {
        return fail("two objects made alike started differently (paths aside): " +
                    firstDifference(startA, startB));
    }
    std::vector<Notification> run = standardSequence();
    // Sends the usual sequence and keeps each reply, nullopt when there was none. It returns a
    // problem text if the other host's crossings changed, and an empty text otherwise.
    auto drive = [&](ScriptDriver& script, CheckHost& other, const char* name,
                     std::vector<std::optional<std::string>>& replies) -> std::string {
        size_t otherBefore = other.crossings();
        for (const Notification& n : run) {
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
    // Marks where A's run begins, so runA holds only the commands sent for the sequence.
    size_t runStartA = hostA.commands().size();
    std::string problem = drive(a, hostB, "A", repliesA);
    if (!problem.empty()) {
        return fail(problem);
    }
    std::vector<std::string> runA = commandTexts(hostA, runStartA);
    // B's host is watched during A's deletion, and A's deletion commands are kept apart in endA.
    size_t bBefore = hostB.crossings();
    size_t endStartA = hostA.commands().size();
    a.destroy();
    if (hostB.crossings() != bBefore) {
        return fail("deleting object A made calls on object B's host");
    }
    std::vector<std::string> endA = commandTexts(hostA, endStartA);
    // Taken after A's deletion, so anything B's run adds to A's host shows up against it.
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
    // Both lists hold one reply for each notification of the same run, so they index alike; only
    // B's reply is rewritten, since A's already carries pathA.
    for (size_t i = 0; i < repliesA.size(); ++i) {
        std::optional<std::string> replyB = repliesB[i];
        if (replyB) {
            replyB = replaced(*replyB, pathB, pathA);
        }
        if (repliesA[i] != replyB) {
            return fail("object B answered " + run[i].describe() +
                        " otherwise than A did: " + (replyB ? shortText(*replyB) : "no reply") +
                        " instead of " + (repliesA[i] ? shortText(*repliesA[i]) : "no reply"));
        }
    }
    size_t endStartB = hostB.commands().size();
    // B's deletion, with its path rewritten, must send exactly what A's did.
    b.destroy();
    std::vector<std::string> endB = commandTexts(hostB, endStartB, pathB, pathA);
    if (endA != endB) {
        return fail("the two objects' deletions differ: " + firstDifference(endA, endB));
    }
    // The count is A's total; by this point B's commands have matched A's at start-up, in the run
    // and in deletion.
    return pass("two objects each sent their " +
                std::to_string(startA.size() + runA.size() + endA.size()) +
                " commands to their own host alone, answered alike, kept their own path, and "
                "the second worked on after the first was deleted");
}

CheckOutcome detachLast(const CheckContext& context) {
    std::string closing;
    // Each round gets a fresh host, declared outside the inner block so that it outlives the
    // driver destroyed at the block's end.
    for (int round = 0; round < 2; ++round) {
        CheckHost host;
        {
            ScriptDriver script(*context.module, &host);
            if (!script.create(context.resourcePath.c_str())) {
                return factoryReturnedNull();
            }
            if (round == 0) {
                for (const Notification& n : standardSequence()) {
                    script.send(n);
                }
            }
            // Marks where the deletion's commands begin; only those of the first round go into
            // closing.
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
        // No detach recorded fails the check, even when the detach problem list is empty.
        if (host.detachCount() == 0) {
            return fail(std::string(which) + ": no \"AS\" was sent in its deletion");
        }
        // The last command must be exactly "AS", with no arguments; this also catches a command
        // sent after it within the wait.
        if (host.commands().empty() || host.commands().back().text != "AS") {
            return fail(std::string(which) + ": \"AS\" was not the last command");
        }
    }
    // The reason quotes the commands of the first round's deletion.
    return pass("\"AS\" was the last call of each of two deletions (one after a run, one at once) "
                "and nothing followed it; the deletion sent " +
                shortText(closing));
}

} // namespace tarn_host::checks
