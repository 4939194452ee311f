// Scenarios: what the host does to a script, one step a line.
//
// A scenario is read and checked whole before any of it runs; a bad step gives
// "NAME:LINE:COLUMN: what is wrong" and nothing of the scenario is applied. The language is
// described in docs/tarn-host-run.md. A line is read by its syntax (scenario_syntax.h), by the
// table of steps (step_table.h); the ScenarioReader then checks it in the order of the steps
// before it: it keeps the host the scenario has built so far (its instances, which of them have
// a script, the devices declared) and asks the host's admission of the step of it
// (step_admission.h), so that a step the host would refuse is refused here, at its line.
//
// A ScenarioReader takes the text a line at a time and gives each step as it is read, so that
// a scenario of any length is checked, and then played, without being held whole: the run
// reads it twice, once to check it and once to play it.
#ifndef TARN_HOST_EMULATOR_SCENARIO_H
#define TARN_HOST_EMULATOR_SCENARIO_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "emulator/step.h"
#include "emulator/step_admission.h"
#include "emulator/step_table.h"

namespace tarn_host {

struct Scenario {
    std::string name;
    std::vector<Step> steps;
    bool createsItself = false;  // the first step is "create", or the scenario makes instances:
                                 // no implicit creation before it
    bool makesInstances = false; // it has "instance" steps
};

// Reads a scenario named name line by line, checking each step and the order of the steps
// so far: a script must exist where one is needed, expectations about a reply must follow a
// message.
class ScenarioReader : private HostView {
public:
    explicit ScenarioReader(std::string name) : name_(std::move(name)) {}

    // The next line of the text (lines are numbered from 1 in the order given). step receives
    // the step the line holds, nullopt for a blank or comment line. False, with error set to
    // one "NAME:LINE:COLUMN: message" line, when the line is bad or its step out of order.
    bool read(const std::string& line, std::optional<Step>& step, std::string& error);

    const std::string& name() const { return name_; }
    // Steps read so far.
    size_t steps() const { return steps_; }
    // The first step is "create", or an "instance" step came: no script is created before
    // the first step. Known for sure once the whole scenario was read.
    bool createsItself() const { return createsItself_ || makesInstances_; }
    // The scenario has "instance" steps (so far).
    bool makesInstances() const { return makesInstances_; }
    // The modules "instance NAME PATH" steps named so far, in order, each once.
    const std::vector<std::string>& modulePaths() const { return modulePaths_; }

private:
    // What the reader knows of one instance so far.
    struct InstanceSeen {
        bool alive = false;
        int changedAt = 0; // the line where it was last made or deleted (0: the start)
    };
    bool checkOrder(Step& step, std::string& error);
    bool checkInstanceStep(const Step& step, const std::string& where, std::string& error);
    // A refusal of the host's admission, as the reader says it: with the lines where what it
    // names was made or deleted.
    std::string refusalText(const StepRefusal& refusal, const Step& step,
                            const std::string& where) const;
    std::string indexText(const Step& step, int32_t device) const;
    // The step done to the host the scenario builds.
    void apply(const Step& step);

    // The host so far, as admission asks it.
    bool hasInstance(const std::string& name) const override;
    bool hasScript(const std::string& name) const override;
    std::optional<std::pair<int32_t, int32_t>> deviceIndices(int32_t device) const override;
    std::optional<bool> hasControl(const std::string& name, const std::string& id) const override;

    std::string name_;
    int lineNumber_ = 0;
    size_t steps_ = 0;
    bool createsItself_ = false;
    bool makesInstances_ = false;
    int usedStartScript_ = 0; // the first line that used the script made at the start
    std::map<std::string, InstanceSeen> instances_;
    std::string lastMade_;                                   // empty: none made yet
    std::map<int32_t, std::pair<int32_t, int32_t>> devices_; // declared, with their indices
    std::vector<std::string> modulePaths_;
    int actionLine_ = 0; // the line of the last step that acted (0: the creation)
    StepKind actionKind_ = StepKind::Create;
};

// Parses and checks a whole text held in memory. On failure returns nullopt and sets error to
// one "NAME:LINE:COLUMN: message" line.
std::optional<Scenario> parseScenario(const std::string& text, const std::string& name,
                                      std::string& error);

} // namespace tarn_host

#endif
