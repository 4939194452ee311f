/*
 * Decides whether a host can take a step now by running up to three checks in a fixed order, each
 * ending at its first refusal: the target instance and its script, then the device and index,
 * then, for a press only, the control. refuse turns each rule into its neutral kind. Every check
 * asks only HostView. EmulatedHostView answers those questions from an EmulatedHost, where an
 * empty name means the instance made last.
 */
#include "emulator/step_admission.h"

#include "common/text_util.h"
#include "emulator/emulated_host.h"
#include "emulator/step_table.h"

namespace tarn_host {

namespace {

StepRefusal refuse(StepRefusal::Rule rule, std::string reason) {
    using Rule = StepRefusal::Rule;
    using Kind = StepRefusal::Kind;
    // NoInstance, NoDevice and NoControl map to NotFound, NoIndex to BadValue, and every other
    // rule to Conflict; for example, ScriptExists gives Conflict.
    const Kind kind = rule == Rule::NoInstance || rule == Rule::NoDevice || rule == Rule::NoControl
                          ? Kind::NotFound
                      : rule == Rule::NoIndex ? Kind::BadValue
                                              : Kind::Conflict;
    return StepRefusal{kind, rule, std::move(reason)};
}

// The instance the step is for, and its script.
std::optional<StepRefusal> targetRefusal(const Step& step, const HostView& host) {
    using Rule = StepRefusal::Rule;
    // "instance" is refused only when the name has both an instance and a living script, so an
    // instance whose script was deleted can be made again.
    if (step.kind == StepKind::Instance) {
        if (host.hasInstance(step.name) && host.hasScript(step.name)) {
            return refuse(Rule::InstanceExists,
                          "instance " + quoteText(step.name) + " exists already");
        }
        return std::nullopt;
    }
    // Steps that hostWide reports skip every instance and script check here.
    if (hostWide(step)) {
        return std::nullopt;
    }
    // An empty name skips this check; hasScript then looks at the instance made last.
    if (!step.instance.empty() && !host.hasInstance(step.instance)) {
        return refuse(Rule::NoInstance, "there is no instance " + quoteText(step.instance));
    }
    // Read once and used by both the create check and the needs-a-script check.
    const bool alive = host.hasScript(step.instance);
    if (step.kind == StepKind::Create && alive) {
        return refuse(Rule::ScriptExists, "a script exists already (delete it first)");
    }
    if (needsScript(step) && !alive) {
        return refuse(Rule::NoScript, "there is no script: it was deleted (create it again first)");
    }
    return std::nullopt;
}

// The devices the step declares or names, and the index it names.
std::optional<StepRefusal> deviceRefusal(const Step& step, const HostView& host) {
    using Rule = StepRefusal::Rule;
    if (step.kind == StepKind::Device) {
        if (host.deviceIndices(step.device)) {
            return refuse(Rule::DeviceExists,
                          "device " + std::to_string(step.device) + " exists already");
        }
        return std::nullopt;
    }
    // nullopt when the step names no device, and then no device or index check is made.
    const std::optional<int32_t> device = deviceNamed(step);
    if (!device) {
        return std::nullopt;
    }
    const std::optional<std::pair<int32_t, int32_t>> indices = host.deviceIndices(*device);
    if (!indices) {
        return refuse(Rule::NoDevice, "there is no device " + std::to_string(*device));
    }
    // The range is inclusive: with indices 1 to 8, index 8 is taken and index 9 is refused with
    // NoIndex.
    if (namesIndex(step) && (step.index < indices->first || step.index > indices->second)) {
        return refuse(Rule::NoIndex, "device " + std::to_string(*device) + " has the indices " +
                                         std::to_string(indices->first) + " to " +
                                         std::to_string(indices->second));
    }
    return std::nullopt;
}

// The emulated host as admission sees it.
class EmulatedHostView : public HostView {
public:
    // Keeps a reference to the host, so the host must outlive the view; admitStep's view lives
    // only for the call.
    explicit EmulatedHostView(const EmulatedHost& host) : host_(host) {}

    bool hasInstance(const std::string& name) const override {
        return host_.instance(name) != nullptr;
    }
    bool hasScript(const std::string& name) const override {
        const EmulatedHost::Instance* instance = instanceNamed(name);
        return instance != nullptr && instance->alive();
    }
    std::optional<std::pair<int32_t, int32_t>> deviceIndices(int32_t number) const override {
        const GpiDevice* device = host_.device(number);
        if (device == nullptr) {
            return std::nullopt;
        }
        return std::make_pair(device->first(), device->last());
    }
    // Gives false, never nullopt, when the instance is missing or no panel has the id, so a press
    // is always decided for an emulated host.
    std::optional<bool> hasControl(const std::string& name, const std::string& id) const override {
        const EmulatedHost::Instance* instance = instanceNamed(name);
        if (instance != nullptr) {
            for (const auto& [panelId, panel] : instance->panels()) {
                if (panel.control(id) != nullptr) {
                    return true;
                }
            }
        }
        return false;
    }

private:
    const EmulatedHost::Instance* instanceNamed(const std::string& name) const {
        return name.empty() ? host_.lastMade() : host_.instance(name);
    }

    const EmulatedHost& host_;
};

} // namespace

std::optional<StepRefusal> admitStep(const Step& step, const HostView& host) {
    // A step for a missing instance is refused before any device is looked at.
    if (std::optional<StepRefusal> refusal = targetRefusal(step, host)) {
        return refusal;
    }
    if (std::optional<StepRefusal> refusal = deviceRefusal(step, host)) {
        return refusal;
    }
    if (step.kind != StepKind::Press) {
        return std::nullopt;
    }
    // nullopt means the host cannot know yet, and the press is admitted.
    const std::optional<bool> control = host.hasControl(step.instance, step.id);
    if (control && !*control) {
        return refuse(StepRefusal::Rule::NoControl, "no panel has a control " + quoteText(step.id));
    }
    return std::nullopt;
}

std::optional<StepRefusal> admitStep(const Step& step, const EmulatedHost& host) {
    return admitStep(step, EmulatedHostView(host));
}

} // namespace tarn_host
