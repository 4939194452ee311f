// The host's admission of a step, one rule for two hosts: an emulated host that played a
// scenario's first steps refuses the next step for the same reason as the scenario's reader,
// which asks it of the host the scenario built; only what a host knows when it runs (the
// controls of its panels) is the emulated host's alone to refuse.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "emulator/emulated_host.h"
#include "emulator/scenario.h"
#include "emulator/scenario_runner.h"
#include "emulator/scenario_syntax.h"
#include "emulator/step_admission.h"
#include "emulator/traffic.h"
#include "module/script_module.h"

using namespace tarn_host;

#ifndef KOVALIN_LAYOUT
#error "KOVALIN_LAYOUT must name panels/kovalin/kovalin.tarn_ui"
#endif

namespace {

// A script that loads kovalin's panel, so that its controls exist, and answers nothing.
class PanelScript : public tarn_client_callback {
public:
    explicit PanelScript(tarn_client_callback* host) {
        std::string load = std::string("PS '1' '") + KOVALIN_LAYOUT + "'";
        host->deliver(load.data(), KIND_COMMAND);
    }
    char* deliver(void*, tarn_kind) override { return nullptr; }
};

class PanelModule : public ScriptModule {
public:
    PanelModule() : ScriptModule("panel module") {}
    tarn_client_callback* create(tarn_client_callback* host, const char*) override {
        return new PanelScript(host);
    }
    void destroy(tarn_client_callback* object) override { delete object; }
};

using Rule = StepRefusal::Rule;
using Kind = StepRefusal::Kind;

struct Case {
    const char* before; // the steps played first
    const char* line;   // the step asked of the host
    std::optional<Rule> rule;
    Kind kind;
    const char* reader; // how the reader says it ("": the reader takes the step)
};

// The host after the steps of before, played as run plays them.
struct PlayedHost {
    PanelModule module;
    Traffic traffic;
    EmulatedHost host{traffic};

    explicit PlayedHost(const std::string& before) {
        std::string error;
        const std::optional<Scenario> scenario = parseScenario(before, "before", error);
        EXPECT_TRUE(scenario) << error;
        ScenarioRunner runner(host, traffic, module, "", [] {});
        if (scenario && runner.start(scenario->createsItself, scenario->makesInstances)) {
            for (const Step& step : scenario->steps) {
                runner.play(step);
            }
        }
        host.address("");
    }
    ~PlayedHost() { host.finish(); }
};

} // namespace

TEST(StepAdmission, TheHostAndTheReaderRefuseAStepForTheSameReason) {
    const Case cases[] = {
        {"", "press Out_07", std::nullopt, Kind::NotFound, ""},
        {"", "advance 5", std::nullopt, Kind::NotFound, ""},
        {"", "press No_Such", Rule::NoControl, Kind::NotFound, ""},
        {"delete\n", "press Out_07", Rule::NoScript, Kind::Conflict,
         "there is no script here (deleted at line 1); create one first"},
        {"instance a\n@a delete\n", "@a timer-start 1 once 5", Rule::NoScript, Kind::Conflict,
         "instance 'a' has no script here (deleted at line 2)"},
        {"press Out_07\n", "create", Rule::ScriptExists, Kind::Conflict,
         "a script exists already (created at the start); delete it first"},
        {"instance a\n", "instance a", Rule::InstanceExists, Kind::Conflict,
         "instance 'a' exists already (made at line 1)"},
        {"instance a\n", "@b kind6", Rule::NoInstance, Kind::NotFound, "there is no instance 'b'"},
        {"device 12 1 4\n", "device 12 1 9", Rule::DeviceExists, Kind::Conflict,
         "device 12 is declared already"},
        {"", "input 12:1 1", Rule::NoDevice, Kind::NotFound,
         "there is no device 12 (declare it first: device 12 FIRST LAST)"},
        {"", "fault device 9 offline", Rule::NoDevice, Kind::NotFound, "there is no device 9"},
        {"device 12 1 4\n", "input 12:5 1", Rule::NoIndex, Kind::BadValue,
         "index 5 is no index of device 12 (1 to 4)"},
        {"", "expect state 300 1", Rule::NoIndex, Kind::BadValue,
         "index 300 is no index of the device (1 to 256)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.before) + c.line);
        PlayedHost played(c.before);
        std::optional<Step> step;
        SyntaxError syntax;
        ASSERT_TRUE(readStepLine(c.line, 1, step, syntax)) << syntax.message;
        const std::optional<StepRefusal> refusal = admitStep(*step, played.host);
        ASSERT_EQ(refusal.has_value(), c.rule.has_value())
            << refusal.value_or(StepRefusal{}).reason;
        if (refusal) {
            EXPECT_EQ(refusal->rule, *c.rule);
            EXPECT_EQ(refusal->kind, c.kind);
            EXPECT_EQ(refusal->reason.find('\n'), std::string::npos);
        }
        std::string error;
        const bool read =
            parseScenario(std::string(c.before) + c.line + "\n", "s", error).has_value();
        EXPECT_EQ(read, *c.reader == '\0') << error;
        EXPECT_NE(error.find(c.reader), std::string::npos) << error;
    }
}

// serve shows these lines to the page as they are.
TEST(StepAdmission, SaysWhyInOneLineOfItsOwn) {
    PlayedHost played("device 12 1 4\ninstance a\ninstance b\n@a delete\n");
    const std::pair<const char*, const char*> cases[] = {
        {"@c press Out_07", "there is no instance \"c\""},
        {"@a press Out_07", "there is no script: it was deleted (create it again first)"},
        {"@b press Out_99", "no panel has a control \"Out_99\""},
        {"create", "a script exists already (delete it first)"},
        {"instance a", ""},
        {"instance b", "instance \"b\" exists already"},
        {"device 12 1 9", "device 12 exists already"},
        {"input 13:1 1", "there is no device 13"},
        {"input 12:9 1", "device 12 has the indices 1 to 4"},
    };
    for (const auto& [line, reason] : cases) {
        SCOPED_TRACE(line);
        std::optional<Step> step;
        SyntaxError syntax;
        ASSERT_TRUE(readStepLine(line, 1, step, syntax)) << syntax.message;
        const std::optional<StepRefusal> refusal = admitStep(*step, played.host);
        EXPECT_EQ(refusal ? refusal->reason : std::string(), reason);
    }
}
