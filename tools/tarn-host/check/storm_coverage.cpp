/*
 * Feeds a storm's notifications into a CoverageRecord and appends the record to the coverage file
 * at the end. The constructor fills in the module's identity and the script's own description
 * before the storm. sent maps each kind to its number, 1 to 7, and notes the report, press or
 * message it carried. finish closes the record and writes it. Each method does nothing when no
 * coverage file or no module was given.
 */
#include "check/storm_coverage.h"

#include "coverage/coverage_file.h"
#include "coverage/script_description.h"

namespace tarn_host {

StormCoverage::StormCoverage(const CheckContext& context, const std::string& check)
    : context_(context), active_(!context.coverageFile.empty() && context.module != nullptr) {
    if (!active_) {
        return;
    }
    std::string why;
    // A module that cannot be identified leaves record_.module as it was, and why is dropped.
    if (std::optional<ModuleIdentity> module = identifyModule(context.modulePath, why)) {
        record_.module = *module;
    }
    record_.sources["check " + check] = 1;
    context.note("asking a script of its own its lists, for --coverage");
    describeScript(*context.module, context.resourcePath, record_);
}

void StormCoverage::sent(const Notification& n) {
    if (!active_) {
        return;
    }
    switch (n.kind) {
    case Notification::Kind::StateReport:
        record_.kind(1);
        record_.report(n.device, n.index);
        break;
    case Notification::Kind::ControlEvent:
        record_.kind(2);
        record_.press(n.id);
        break;
    case Notification::Kind::Message:
        record_.kind(3);
        record_.message(n.text);
        break;
    case Notification::Kind::Timer:
        record_.kind(4);
        break;
    case Notification::Kind::ReleaseNull:
        record_.kind(5);
        break;
    case Notification::Kind::Kind6:
        record_.kind(6);
        break;
    case Notification::Kind::Kind7:
        record_.kind(7);
        break;
    }
}

void StormCoverage::finish(CheckOutcome& outcome) {
    if (!active_) {
        return;
    }
    record_.finish();
    std::string error;
    if (!appendCoverage(context_.coverageFile, record_, error)) {
        outcome.passed = false;
        outcome.skipped = false;
        // A write failure turns even a skipped or passed outcome into a failure, keeping its
        // reason and adding the error.
        outcome.reason += "; but " + error;
    }
}

} // namespace tarn_host
