// StormCoverage: what a storm of check adds to the panel coverage of the module
// (check --coverage FILE, coverage/coverage_file.h): the notification kinds it delivered, the
// script's own controls it pressed, the entries of the script's lists it sent as messages, the
// watched indices it reported, the objects alive at once and the host's failures it gave. What
// the script tells of itself is asked first, of a script of its own (in the check's child, which
// a crash on the question ends as it would end the check). The storm's timer ids are drawn at
// random: its timers count as kind 4 only, not as timers of the script's.
//
// Inactive, noting nothing, when the check was given no coverage file. The context must
// outlive it.
#ifndef TARN_HOST_CHECK_STORM_COVERAGE_H
#define TARN_HOST_CHECK_STORM_COVERAGE_H

#include <string>

#include "check/checks.h"
#include "check/notifications.h"
#include "coverage/coverage_record.h"

namespace tarn_host {

class StormCoverage {
public:
    // check names the storm in the record ("storm.random").
    StormCoverage(const CheckContext& context, const std::string& check);

    void sent(const Notification& notification);
    void fault(HostFault::Kind kind) {
        if (active_) {
            record_.fault(kind);
        }
    }
    void severalObjects() {
        if (active_) {
            record_.hostItem(SEVERAL_INSTANCES);
        }
    }
    // Adds the record to the file; a record that could not be written fails the outcome, with
    // why.
    void finish(CheckOutcome& outcome);

private:
    const CheckContext& context_;
    bool active_;
    CoverageRecord record_;
};

} // namespace tarn_host

#endif
