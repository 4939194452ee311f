// Step admission: whether a host can take a step now, the one rule for a scenario's reader,
// which asks it of the host the scenario has built up to the line it reads (scenario.h), and
// for serve, which asks it of its host before an action (the EmulatedHost itself).
//
// A step for an instance (the one it names, or the one made last) needs that instance to exist
// when named, a script there when the step needs one (step_table.h) and none when it makes one;
// "instance" needs no living instance of its name; "device" a number no device has; a step that
// names a device (an index of it, or the one a fault takes offline) needs that device, and the
// index among its indices; a press needs the control on the instance's panels, where the host
// knows them.
//
// A refusal is neutral: its kind (nothing of that name, a clash with what exists, a value the
// host does not take), which rule refused it, and one line that says why. serve turns the kind
// into its HTTP status and shows the line; the reader says it its own way, with the lines of
// the scenario where the things it names were made.
#ifndef TARN_HOST_EMULATOR_STEP_ADMISSION_H
#define TARN_HOST_EMULATOR_STEP_ADMISSION_H

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "emulator/step.h"

namespace tarn_host {

class EmulatedHost;

struct StepRefusal {
    enum class Kind {
        NotFound, // what the step names is not there
        Conflict, // the step clashes with what is there
        BadValue, // a value the host does not take
    };
    enum class Rule {
        NoInstance,     // NotFound: the named instance was never made
        InstanceExists, // Conflict: "instance" names a living one
        ScriptExists,   // Conflict: "create" where a script lives
        NoScript,       // Conflict: the step needs a script, and there is none
        DeviceExists,   // Conflict: "device" declares one the host has
        NoDevice,       // NotFound: the device named is not there
        NoIndex,        // BadValue: the device has no such index
        NoControl,      // NotFound: no panel of the instance has the control
    };
    Kind kind;
    Rule rule;
    std::string reason; // one line, no line end
};

// What admission asks of a host.
class HostView {
public:
    virtual ~HostView() = default;
    // Whether an instance of that name was made (its script may be gone).
    virtual bool hasInstance(const std::string& name) const = 0;
    // Whether the instance (the empty name: the one made last) has a script.
    virtual bool hasScript(const std::string& name) const = 0;
    // The first and last index of a device; nullopt when the host has no such device.
    virtual std::optional<std::pair<int32_t, int32_t>> deviceIndices(int32_t device) const = 0;
    // Whether the instance's panels have a control of that id; nullopt when the host cannot know
    // yet (a scenario's panels are loaded only when it runs).
    virtual std::optional<bool> hasControl(const std::string& name,
                                           const std::string& id) const = 0;
};

// Why host cannot take step now; nullopt when it can. A step "@NAME" of the host as a whole is
// the reader's to refuse (it is no question of the host's state).
std::optional<StepRefusal> admitStep(const Step& step, const HostView& host);
// The same, asked of an emulated host as it is; the host is not changed.
std::optional<StepRefusal> admitStep(const Step& step, const EmulatedHost& host);

} // namespace tarn_host

#endif
