// StepObserver: what the script did in one step of serve's session, as its recording pins it
// (recording.h): made just before the step, when it notes the device's states, and read just
// after it, from the step's traffic window and the host as the step left it. The session must
// outlive it.
#ifndef TARN_HOST_SERVE_STEP_OBSERVER_H
#define TARN_HOST_SERVE_STEP_OBSERVER_H

#include <cstdint>
#include <vector>

#include "emulator/scenario.h"
#include "serve/recording.h"
#include "session/session.h"

namespace tarn_host {

class StepObserver {
public:
    explicit StepObserver(const Session& session);
    // What the script did in step, which was just played.
    Observation seen(const Step& step) const;

private:
    std::vector<int32_t> deviceStates() const;

    const Session& session_;
    std::vector<int32_t> before_; // the device's states before the step, by index
};

} // namespace tarn_host

#endif
