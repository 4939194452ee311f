// Display: what a person at the terminal sees of a session of run or serve. Every entry of the
// traffic as it happens and the panels of every instance (titled by instance once the host
// names instances); under --quiet only what must not be missed, on standard error: contract
// violations, failed expectations, the warning that a panel's layout could not be loaded, and,
// under --strict, every warning, since each one fails the run.
#ifndef TARN_HOST_SESSION_DISPLAY_H
#define TARN_HOST_SESSION_DISPLAY_H

#include "emulator/emulated_host.h"
#include "emulator/traffic.h"

namespace tarn_host {

class Display {
public:
    Display(bool quiet, bool strict);

    void entry(const TrafficEntry& entry) const;
    // The panels of every instance; noneLoaded says "(no panel is loaded)" for an instance
    // without panels.
    void panels(const EmulatedHost& host, bool noneLoaded = true) const;
    void flush() const;
    bool quiet() const { return quiet_; }

private:
    bool shownWhenQuiet(const TrafficEntry& entry) const;

    bool quiet_;
    bool strict_;
    bool colour_;
    bool utf8_;
};

} // namespace tarn_host

#endif
