// ScenarioRunner: plays a checked scenario against a script through an EmulatedHost, a step at
// a time as the scenario is read (scenario.h), so that it never needs the scenario whole.
//
// Every step but "expect" is one action of the host, for the instance it names ("@NAME") or the
// one made last; an expectation looks at the traffic of the last action (its window: the
// commands the scripts sent then, the reply it gave, the warnings and violations it caused;
// with "@NAME" only that instance's) or at the state of an instance's panel and of a device. A
// failed expectation is written to the traffic and counted; the run goes on. The same steps are
// what serve's page sends, so that its traffic is run's. A command text in an expectation may
// write a script's resource path "<resources>", as transcripts do (resource_mask.h), so that
// one scenario holds wherever and on whichever machine it runs.
#ifndef TARN_HOST_EMULATOR_SCENARIO_RUNNER_H
#define TARN_HOST_EMULATOR_SCENARIO_RUNNER_H

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "module/script_module.h"
#include "emulator/emulated_host.h"
#include "emulator/scenario.h"
#include "emulator/traffic.h"

namespace tarn_host {

class ScenarioRunner {
public:
    // The module an "instance NAME PATH" step names, opened before the run: null when it is not
    // at hand; resources receives the resource path its scripts are given.
    using ModuleFinder =
        std::function<ScriptModule*(const std::string& path, std::string& resources)>;

    // The script is made from module with resourcePath (unless a step names another path or
    // module); show draws the panels at a "show" step. host, traffic, module and the modules
    // that findModule gives must outlive the runner.
    ScenarioRunner(EmulatedHost& host, Traffic& traffic, ScriptModule& module,
                   std::string resourcePath, std::function<void()> show,
                   ModuleFinder findModule = nullptr)
        : host_(host), traffic_(traffic), module_(&module), resourcePath_(std::move(resourcePath)),
          show_(std::move(show)), findModule_(std::move(findModule)) {}

    // Unloads the run's module and loads it again, from path or, when path is empty, from the
    // file it came from: the new module, or null with error set to one line when it does not
    // load. Called by "reload" once every script is deleted.
    using ModuleLoader = std::function<ScriptModule*(const std::string& path, std::string& error)>;
    void setModuleLoader(ModuleLoader loader) { loadModule_ = std::move(loader); }

    // Begins a run: creates the script "main" unless the scenario creates its own
    // (createsItself); a scenario that makes instances names them on every line. False when the
    // factory returned null; the run stops there.
    bool start(bool createsItself, bool makesInstances = false);
    // Plays the next step of the scenario. False when a "create" step's factory call returned
    // null, or a "reload" failed (reloadError says why); the run stops there.
    bool play(const Step& step);

    // The "reload" step: deletes every living script (in creation order), has the module loaded
    // again (from path, or its own file when path is empty), and makes each of those instances
    // again with its name and resource path, the instance made last last; scripts of other
    // modules are made again with their own. The host keeps its devices, clock and faults. False
    // when the module did not load (reloadError() says why; the scripts stay deleted and no
    // module is loaded, so that only another reload may follow, which makes them again) or a
    // factory call returned null.
    bool reload(const std::string& path);
    // Why the last reload failed to load the module; empty when it loaded.
    const std::string& reloadError() const { return reloadError_; }
    // Called at the end of every reload with whether the module loaded (the panel coverage
    // counts reloads).
    void onReload(std::function<void(bool loaded)> sink) { reloadSink_ = std::move(sink); }
    // The run's module; null after a reload that failed.
    ScriptModule* module() const { return module_; }

    // The scenario's file as a failed expectation names it ("FILE:LINE"); without one, a
    // failure names its line alone.
    void setScenarioFile(std::string file) { scenarioFile_ = std::move(file); }
    // Called after every expectation with its step and why it failed (nullopt: it held), for
    // reports that list the expectations (--junit).
    using ExpectationSink =
        std::function<void(const Step& step, const std::optional<std::string>& failure)>;
    void onExpectation(ExpectationSink sink) { expectationSink_ = std::move(sink); }

    // The script's reply to the last step, when it was a message.
    const std::optional<std::string>& lastReply() const { return lastReply_; }
    size_t expectationsHeld() const { return held_; }
    size_t expectationsFailed() const { return failed_; }
    // The host warnings that held "expect warnings N" steps accounted for: N of each step's
    // window, counted once per window however many expectations look at it.
    size_t warningsExpected() const { return warningsExpected_; }

private:
    bool act(const Step& step);
    // The host's action of a step that opens a window.
    bool carryOut(const Step& step);
    void keepWindow(const Step& step);
    // Adds a script's resource path to those "<resources>" stands for.
    void notePath(const std::string& path);
    bool makeInstance(const Step& step);
    void check(const Step& step);
    // Why the expectation does not hold; nullopt when it does.
    std::optional<std::string> evaluate(const Step& step) const;
    std::optional<std::string> checkCommands(const Step& step) const;
    std::optional<std::string> checkReply(const Step& step) const;
    std::optional<std::string> checkProperty(const Step& step) const;
    std::optional<std::string> checkDevice(const Step& step) const;
    std::optional<std::string> checkCount(const Step& step) const;
    // "the step at line N" (or the creation) that the expectation looks at.
    static std::string windowName(const Step& step);

    EmulatedHost& host_;
    Traffic& traffic_;
    ScriptModule* module_;
    ModuleLoader loadModule_;
    // An instance a reload makes again: its name, module (null: the run's) and resource path.
    struct Remade {
        std::string name;
        ScriptModule* module;
        std::string resources;
    };
    // The instances a reload deleted whose module then did not load: the next reload that
    // loads one makes them again.
    std::vector<Remade> awaiting_;
    std::string reloadError_;
    std::string resourcePath_;
    // The resource paths the scripts were made with, longest first: "<resources>" in an
    // expectation stands for any of them.
    std::vector<std::string> scriptPaths_;
    std::function<void()> show_;
    ModuleFinder findModule_;
    std::optional<std::string> lastReply_;
    std::string scenarioFile_;
    ExpectationSink expectationSink_;
    std::function<void(bool)> reloadSink_;
    std::string lastReplyFrom_; // the instance the last message went to
    size_t held_ = 0;
    size_t failed_ = 0;
    size_t warningsExpected_ = 0;
    std::optional<int> warningsWindow_; // the window whose warnings were last accounted for
};

} // namespace tarn_host

#endif
