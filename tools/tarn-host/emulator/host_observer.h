// HostObserver: what an EmulatedHost tells the one who watches what its scripts were given and
// what they did with the host, as it happens: a script made, each notification delivered (with
// the control pressed, the message sent, the timer fired, the state reported), each layout a
// script loaded, each property it set, each range it watches, each timer the host started for
// it and each fault the host was given. The panel coverage (coverage/host_coverage.h) is one.
//
// Every call comes on the host's thread, after the host has done what it says, while the
// instance named and the panel given are the host's: an observer keeps neither beyond the call.
// An observer changes nothing of the host, and the traffic is the same with or without one.
#ifndef TARN_HOST_EMULATOR_HOST_OBSERVER_H
#define TARN_HOST_EMULATOR_HOST_OBSERVER_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "emulator/emulated_host.h"
#include "emulator/gpi_device.h"
#include "emulator/host_fault.h"
#include "emulator/panel.h"

namespace tarn_host {

class HostObserver {
public:
    using Instance = EmulatedHost::Instance;

    virtual ~HostObserver() = default;

    // The factory made the instance's script; again when the instance had one before (deleted
    // since, or by a reload).
    virtual void created(const Instance& instance, bool again) = 0;
    // A notification of kind 1 to 7 reached the instance's script.
    virtual void notified(const Instance& instance, int32_t kind) = 0;
    // A control event for the control id.
    virtual void pressed(const Instance& instance, const std::string& id) = 0;
    // A script message with its text.
    virtual void messaged(const Instance& instance, const std::string& text) = 0;
    virtual void timerFired(const Instance& instance, int32_t id) = 0;
    // The host started a timer for the instance (it fires later, as the clock passes it).
    virtual void timerStarted(const Instance& instance, int32_t id) = 0;
    // A state report reached the script; report.polled when it answered the script's own poll
    // rather than telling of a change.
    virtual void reported(const Instance& instance, const StateReport& report) = 0;
    // The script's ranges of the device after one of its "GR" commands.
    virtual void watching(const Instance& instance, int32_t device,
                          const std::vector<std::pair<int32_t, int32_t>>& ranges) = 0;
    virtual void panelLoaded(const Instance& instance, const Panel& panel) = 0;
    // The script set a property of a control of its panel ("TP" carried out).
    virtual void propertySet(const Instance& instance, const std::string& panel,
                             const std::string& control) = 0;
    // A fault was switched on (for the host as a whole).
    virtual void faultGiven(const HostFault& fault) = 0;
};

} // namespace tarn_host

#endif
