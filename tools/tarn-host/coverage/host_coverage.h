// HostCoverage: the panel coverage as an emulated host sees it (emulator/host_observer.h): what
// the host gives the scripts of one module, and what those scripts do, noted in a CoverageRecord
// by its rules. The scripts of other modules on the same host are not counted. A coverage that
// only describes notes what the scripts tell of themselves (layouts, watched ranges) and nothing
// of what they were given: the host that asks a script its lists (script_description.h).
//
// The record and the host must outlive it; counts says which instances are of the module
// (asked at each event, so that a reload's new module is followed).
#ifndef TARN_HOST_COVERAGE_HOST_COVERAGE_H
#define TARN_HOST_COVERAGE_HOST_COVERAGE_H

#include <functional>

#include "coverage/coverage_record.h"
#include "emulator/emulated_host.h"
#include "emulator/host_observer.h"

namespace tarn_host {

class HostCoverage : public HostObserver {
public:
    enum class Mode { Exercise, DescribeOnly };

    HostCoverage(CoverageRecord& record, const EmulatedHost& host,
                 std::function<bool(const Instance&)> counts, Mode mode = Mode::Exercise)
        : record_(record), host_(host), counts_(std::move(counts)), mode_(mode) {}

    void created(const Instance& instance, bool again) override;
    void notified(const Instance& instance, int32_t kind) override;
    void pressed(const Instance& instance, const std::string& id) override;
    void messaged(const Instance& instance, const std::string& text) override;
    void timerFired(const Instance& instance, int32_t id) override;
    void timerStarted(const Instance& instance, int32_t id) override;
    void reported(const Instance& instance, const StateReport& report) override;
    void watching(const Instance& instance, int32_t device,
                  const std::vector<std::pair<int32_t, int32_t>>& ranges) override;
    void panelLoaded(const Instance& instance, const Panel& panel) override;
    void propertySet(const Instance& instance, const std::string& panel,
                     const std::string& control) override;
    void faultGiven(const HostFault& fault) override;

private:
    bool exercised(const Instance& instance) const {
        return mode_ == Mode::Exercise && counts_(instance);
    }

    CoverageRecord& record_;
    const EmulatedHost& host_;
    std::function<bool(const Instance&)> counts_;
    Mode mode_;
};

} // namespace tarn_host

#endif
