#include <memory>
#include <set>
#include <string>
#include <vector>

#include "check/checks/areas.h"
#include "check/checks/fixture.h"
#include "check/command_form.h"
#include "check/notifications.h"

namespace tarn_host::checks {

namespace {

std::string joinWords(const std::set<std::string>& words) {
    std::string out;
    for (const std::string& word : words) {
        out += (out.empty() ? "" : ", ") + word;
    }
    return out;
}

} // namespace

CheckOutcome wellFormedCommands(const CheckContext& context) {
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
    fixture.script.destroy();
    const CheckHost& host = fixture.host;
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
            return factoryReturnedNull("; " + seedText(context.seed));
        }
    }
    for (long i = 0; i < STORM_NOTIFICATIONS; ++i) {
        size_t which = random.below(OBJECTS);
        if (random.below(500) == 0) {
            scripts[which]->destroy();
            scripts.erase(scripts.begin() + static_cast<long>(which));
            if (!make()) {
                return factoryReturnedNull("; " + seedText(context.seed));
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

} // namespace tarn_host::checks
