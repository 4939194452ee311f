/*
 * Passes the host's events about one module's script instances into the CoverageRecord, each
 * filtered by counts_ and by the mode. What an instance sets up for itself (loaded layouts,
 * watched ranges, started timers) is noted whenever counts_ accepts it. What it was given or did
 * (creation, notifications, presses, messages, fired timers, changed reports, property sets) is
 * noted only in Exercise mode, and faults depend on the mode alone, so a DescribeOnly pass adds
 * nothing as exercised.
 */
#include "coverage/host_coverage.h"

namespace tarn_host {

void HostCoverage::created(const Instance& instance, bool again) {
    if (!exercised(instance)) {
        return;
    }
    if (again) {
        record_.hostItem(MADE_AGAIN);
    }
    // Several instances is noted when any other living instance that counts exists at this
    // creation. One is enough, so the loop stops at the first.
    for (const auto& other : host_.instances()) {
        if (other.get() != &instance && other->alive() && counts_(*other)) {
            record_.hostItem(SEVERAL_INSTANCES);
            break;
        }
    }
}

void HostCoverage::notified(const Instance& instance, int32_t kind) {
    if (exercised(instance)) {
        record_.kind(kind);
    }
}

void HostCoverage::pressed(const Instance& instance, const std::string& id) {
    if (exercised(instance)) {
        record_.press(id);
    }
}

void HostCoverage::messaged(const Instance& instance, const std::string& text) {
    if (exercised(instance)) {
        record_.message(text);
    }
}

void HostCoverage::timerFired(const Instance& instance, int32_t id) {
    if (exercised(instance)) {
        record_.timerFired(id);
    }
}

void HostCoverage::timerStarted(const Instance& instance, int32_t id) {
    if (counts_(instance)) {
        record_.timerStarted(id);
    }
}

void HostCoverage::reported(const Instance& instance, const StateReport& report) {
    // Polled reports are skipped, so only an index reported with a change is noted.
    if (!report.polled && exercised(instance)) {
        record_.report(report.device, report.index);
    }
}

void HostCoverage::watching(const Instance& instance, int32_t device,
                            const std::vector<std::pair<int32_t, int32_t>>& ranges) {
    if (counts_(instance)) {
        record_.watch(device, ranges);
    }
}

void HostCoverage::panelLoaded(const Instance& instance, const Panel& panel) {
    if (counts_(instance)) {
        record_.layout(panel.id(), panel.layout());
    }
}

void HostCoverage::propertySet(const Instance& instance, const std::string& panel,
                               const std::string& control) {
    if (exercised(instance)) {
        record_.change(panel, control);
    }
}

void HostCoverage::faultGiven(const HostFault& fault) {
    // A fault belongs to no instance, so only the mode decides.
    if (mode_ == Mode::Exercise) {
        record_.fault(fault.kind);
    }
}

} // namespace tarn_host
