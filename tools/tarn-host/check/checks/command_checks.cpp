/*
 * Checks the form of the commands a script sends, and drives scripts with random notifications.
 * wellFormedCommands runs one fixture object through the usual sequence and
 * WELL_FORMED_NOTIFICATIONS random notifications, then judges the host's form problems and sorts
 * the command words into known and unknown. storm keeps three objects on one shared host and sends
 * random notifications to objects picked at random, now and then replacing one. failingHost runs
 * stormFailingOneWay twice, once with a host answering null and once with one answering empty
 * texts, and adds the command counts of both runs into one tally. Both storms record what they
 * sent in a StormCoverage and hand it the final outcome.
 */
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "check/checks/areas.h"
#include "check/checks/fixture.h"
#include "check/command_form.h"
#include "check/notifications.h"
#include "check/script_vocabulary.h"
#include "check/storm_coverage.h"

namespace tarn_host::checks {

namespace {

// A set iterates sorted and without duplicates, so {"GU", "AS"} gives "AS, GU"; an empty set gives
// an empty text.
std::string joinWords(const std::set<std::string>& words) {
    std::string out;
    for (const std::string& word : words) {
        out += (out.empty() ? "" : ", ") + word;
    }
    return out;
}

// The host's failures of a way of answering, as the panel coverage names them: every "TG" and
// "XI" answered so, and "PS" refused; two objects alive at once.
void noteFailures(StormCoverage& coverage, CheckHost::Answers answers) {
    // Any way of answering other than Null is recorded as the empty-text faults.
    const bool null = answers == CheckHost::Answers::Null;
    coverage.fault(null ? HostFault::Kind::TgNull : HostFault::Kind::TgEmpty);
    coverage.fault(null ? HostFault::Kind::XiNull : HostFault::Kind::XiEmpty);
    coverage.fault(HostFault::Kind::PsNull);
    // Recorded because stormFailingOneWay keeps two objects alive at once.
    coverage.severalObjects();
}

// The commands the failing host's objects sent, all ways together.
struct FailingTally {
    size_t commands = 0;
    size_t replyCommands = 0;
};

// Two objects, each on a host of its own answering so (as the real host gives each panel its
// own; the hosts outlive the objects), take the usual notifications and a storm; the check's
// failure, or nullopt when they kept the contract.
std::optional<CheckOutcome> stormFailingOneWay(const CheckContext& context,
                                               CheckHost::Answers answers, const char* name,
                                               StormCoverage& coverage, FailingTally& tally) {
    // One phrase, reused in every progress note and in the failure reason, so a report names the
    // way of answering.
    const std::string answering = std::string("with the host answering ") + name +
                                  " to every \"TG\" and \"XI\" and refusing \"PS\"";
    // Learned afresh in each call, so failingHost learns the vocabulary once per way.
    const ScriptVocabulary vocabulary = learnVocabulary(context);
    // Made afresh from context.seed in each call, so each way starts its random stream from the
    // seed.
    RandomNotifications random(context.seed, true, &vocabulary);
    constexpr size_t OBJECTS = 2;
    // Declared before scripts, so on any return the scripts vector is destroyed first and every
    // object is deleted while its host still exists.
    std::vector<std::unique_ptr<CheckHost>> hosts;
    std::vector<std::unique_ptr<ScriptDriver>> scripts;
    context.note("creating objects " + answering);
    for (size_t i = 0; i < OBJECTS; ++i) {
        hosts.push_back(std::make_unique<CheckHost>());
        hosts.back()->answer(answers);
        scripts.push_back(std::make_unique<ScriptDriver>(*context.module, hosts.back().get()));
        // If the factory returns null, the objects made so far are deleted when the vectors go out
        // of scope, scripts first.
        if (!scripts.back()->create(context.resourcePath.c_str())) {
            return factoryReturnedNull(" " + answering);
        }
    }
    noteFailures(coverage, answers);
    context.note("sending the usual notifications " + answering);
    // Each notification of the usual sequence goes to both objects but is counted once in the
    // coverage.
    for (const Notification& n : standardSequence()) {
        coverage.sent(n);
        for (auto& script : scripts) {
            script->send(n);
        }
    }
    context.note("storming " + answering + ", " + seedText(context.seed));
    for (long i = 0; i < FAILING_HOST_NOTIFICATIONS; ++i) {
        const Notification notification = random.next();
        coverage.sent(notification);
        // below(OBJECTS) picks object 0 or 1 for each notification.
        scripts[random.below(OBJECTS)]->send(notification);
    }
    // The scripts' result problems are gathered before deletion, while the drivers still exist.
    std::vector<std::string> problems;
    for (auto& script : scripts) {
        problems.insert(problems.end(), script->resultProblems().begin(),
                        script->resultProblems().end());
    }
    context.note("deleting the objects " + answering);
    // Deletes both objects while their hosts live. The hosts' problem lists are read only after
    // this, so that commands sent during deletion are judged as well.
    scripts.clear();
    for (const auto& host : hosts) {
        for (const std::vector<std::string>* list :
             {&host->replyProblems(), &host->detachProblems(), &host->formProblems()}) {
            problems.insert(problems.end(), list->begin(), list->end());
        }
        tally.commands += host->commandCount();
        tally.replyCommands += host->replyCommands();
    }
    // Only the first problem is quoted, followed by the count of the others.
    if (!problems.empty()) {
        return fail(answering + ": " + firstOf(problems) + "; " + seedText(context.seed));
    }
    return std::nullopt;
}

} // namespace

CheckOutcome wellFormedCommands(const CheckContext& context) {
    // Unlike the storms, this check gives RandomNotifications no vocabulary.
    RandomNotifications random(context.seed, true);
    ScriptFixture fixture(context);
    if (auto failed = fixture.create()) {
        return *failed;
    }
    for (const Notification& n : standardSequence()) {
        fixture.script.send(n);
    }
    for (int i = 0; i < WELL_FORMED_NOTIFICATIONS; ++i) {
        fixture.script.send(random.next());
    }
    // The object is deleted before the form problems are read, so the commands of its deletion are
    // judged too.
    fixture.script.destroy();
    const CheckHost& host = fixture.host;
    if (!host.formProblems().empty()) {
        return fail(firstOf(host.formProblems()) + "; " + seedText(context.seed));
    }
    // A word the host does not know does not fail the check; it is only named in the reason.
    std::set<std::string> known, unknown;
    for (const CheckHost::Command& command : host.commands()) {
        // The first two characters of the command text, or fewer if the text is shorter.
        std::string word = command.text.substr(0, 2);
        (commandFormOf(command.text).knownWord ? known : unknown).insert(word);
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
    context.note("learning the script's control ids and messages");
    const ScriptVocabulary vocabulary = learnVocabulary(context);
    StormCoverage coverage(context, "storm.random");
    RandomNotifications random(context.seed, false, &vocabulary);
    // Only a crash or a hang fails the storm; the host forgets its replies after each call.
    CheckHost host(false, true);
    constexpr size_t OBJECTS = 3;
    std::vector<std::unique_ptr<ScriptDriver>> scripts;
    size_t created = 0;
    // Each object gets a random path from the generator instead of the resource path; created
    // counts every object made, replacements included.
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
            return factoryReturnedNull("; " + seedText(context.seed));
        }
    }
    coverage.severalObjects();
    for (long i = 0; i < STORM_NOTIFICATIONS; ++i) {
        size_t which = random.below(OBJECTS);
        // A chance of one in 500, so roughly 200 replacements in 100000 rounds; a replacing round
        // sends no notification.
        if (random.below(500) == 0) {
            // The chosen object is deleted and erased, and make appends a new one, so there are
            // always three objects and below(OBJECTS) stays a valid index.
            scripts[which]->destroy();
            scripts.erase(scripts.begin() + static_cast<long>(which));
            if (!make()) {
                return factoryReturnedNull("; " + seedText(context.seed));
            }
            continue;
        }
        const Notification notification = random.next();
        coverage.sent(notification);
        scripts[which]->send(notification);
    }
    // The remaining objects are deleted before the pass is built, so a crash in a deletion still
    // fails the storm.
    scripts.clear();
    CheckOutcome outcome =
        pass(std::to_string(STORM_NOTIFICATIONS) + " random notifications to " +
             std::to_string(created) + " objects (" + std::to_string(host.commandCount()) +
             " commands back), among them the script's own " + vocabulary.source +
             ", neither crashed nor hung; " + seedText(context.seed));
    coverage.finish(outcome);
    return outcome;
}

CheckOutcome failingHost(const CheckContext& context) {
    // Null is tried first and then an empty text; the first way that fails ends the check with its
    // reason.
    const std::pair<CheckHost::Answers, const char*> ways[] = {
        {CheckHost::Answers::Null, "null"}, {CheckHost::Answers::Empty, "an empty text"}};
    StormCoverage coverage(context, "host.failing");
    // One tally runs across both ways, so the pass reason gives their combined counts.
    FailingTally tally;
    for (const auto& [answers, name] : ways) {
        if (std::optional<CheckOutcome> failed =
                stormFailingOneWay(context, answers, name, coverage, tally)) {
            return *failed;
        }
    }
    CheckOutcome outcome =
        pass(std::to_string(tally.commands) + " commands, " + std::to_string(tally.replyCommands) +
             " of them asking for a reply, all well-formed and within the contract, with the "
             "host answering null and then empty texts and refusing the layout; " +
             seedText(context.seed));
    coverage.finish(outcome);
    return outcome;
}

} // namespace tarn_host::checks
