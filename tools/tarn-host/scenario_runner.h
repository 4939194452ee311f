// ScenarioRunner: plays a checked scenario against a script through a Host.
//
// Every step but "expect" is one action of the host; an expectation looks at the traffic of
// the last action (the commands the script sent then, the reply it gave, the warnings and
// violations it caused) or at the state of the panel and the device. A failed expectation is
// written to the traffic and counted; the run goes on.
#ifndef TARN_HOST_SCENARIO_RUNNER_H
#define TARN_HOST_SCENARIO_RUNNER_H

#include <functional>
#include <optional>
#include <string>

#include "host_core.h"
#include "scenario.h"
#include "traffic.h"

namespace tarn_host {

class ScenarioRunner {
public:
    ScenarioRunner(Host& host, Traffic& traffic, tarn_script_factory* factory,
                   std::string resourcePath, std::function<void()> show)
        : host_(host), traffic_(traffic), factory_(factory), resourcePath_(std::move(resourcePath)),
          show_(std::move(show)) {}

    // Plays the scenario, creating the script first unless the scenario does. False when the
    // factory returned null; the run stops there.
    bool run(const Scenario& scenario);

    size_t expectationsHeld() const { return held_; }
    size_t expectationsFailed() const { return failed_; }

private:
    bool act(const Step& step);
    void check(const Step& step);
    std::optional<std::string> evaluate(const Step& step);

    Host& host_;
    Traffic& traffic_;
    tarn_script_factory* factory_;
    std::string resourcePath_;
    std::function<void()> show_;
    size_t windowStart_ = 0;
    std::optional<std::string> lastReply_;
    size_t held_ = 0;
    size_t failed_ = 0;
};

} // namespace tarn_host

#endif
