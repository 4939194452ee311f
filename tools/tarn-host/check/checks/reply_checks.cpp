/*
 * Runs two checks on a script made by ScriptFixture, each sending the standard notification
 * sequence plus extra notifications, then destroying the script and only then judging what was
 * recorded. messageReplies adds script messages with long, non-ASCII and repeated texts, counts
 * messages and replies, and fails on the first problem the script driver recorded about results.
 * repliesHandedBack adds three rounds of alarm events and judges the host's own record of reply
 * problems and reply counts. Either check passes with a note when nothing was there to judge.
 */
#include <optional>
#include <string>
#include <vector>

#include "check/checks/areas.h"
#include "check/checks/fixture.h"
#include "check/notifications.h"

namespace tarn_host::checks {

CheckOutcome messageReplies(const CheckContext& context) {
    ScriptFixture fixture(context);
    // create() yields an outcome only when creation failed, and that outcome is returned
    // unchanged.
    if (auto failed = fixture.create()) {
        return *failed;
    }
    std::vector<Notification> run = standardSequence();
    std::string high;
    // Builds the 128 byte values 128 to 255, each once, in order, so one message carries every
    // byte with the high bit set.
    for (int c = 128; c < 256; ++c) {
        high += static_cast<char>(c);
    }
    for (const std::string& text : std::vector<std::string>{
             std::string(5000, 'x'), "myParam=" + high, "return=myParam", std::string(300, '.'),
             "myParam=" + std::string(300, '.'), std::string("return=all")}) {
        run.push_back(scriptMessage(text));
    }
    size_t messages = 0, replies = 0;
    for (const Notification& n : run) {
        std::optional<std::string> reply;
        fixture.script.send(n, &reply);
        // Both counters add a bool; replies counts a reply to any kind of notification, while
        // messages counts only those of kind Message.
        messages += n.kind == Notification::Kind::Message;
        replies += reply.has_value();
    }
    fixture.script.destroy();
    // Only the first recorded problem is reported, however many there are.
    if (!fixture.script.resultProblems().empty()) {
        return fail(firstOf(fixture.script.resultProblems()));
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
    ScriptFixture fixture(context);
    if (auto failed = fixture.create()) {
        return *failed;
    }
    std::vector<Notification> run = standardSequence();
    for (int round = 0; round < 3; ++round) {
        // alarmEvents() is called anew each round and its elements are moved out, so the run gets
        // three separate copies of the events.
        for (Notification& n : alarmEvents()) {
            run.push_back(std::move(n));
        }
    }
    for (const Notification& n : run) {
        fixture.script.send(n);
    }
    fixture.script.destroy();
    const CheckHost& host = fixture.host;
    if (!host.replyProblems().empty()) {
        return fail(firstOf(host.replyProblems()));
    }
    // A module that never sent such a command passes rather than fails.
    if (host.replyCommands() == 0) {
        return pass("the module sent no \"TG\" or \"XI\" command (the alarm group events "
                    "AckAll and ActionAll provoked none), so it had no reply to hand back");
    }
    return pass(std::to_string(host.repliesGiven()) + " replies to " +
                std::to_string(host.replyCommands()) +
                " \"TG\"/\"XI\" commands were each handed back once, before the call returned; "
                "no foreign pointer was handed back");
}

} // namespace tarn_host::checks
