// EmulatedHost: the panel host as scripts see it, with script instances, their panels, shared
// GPI devices, a virtual clock with timers, and faults switched on at will.
//
// Instances: any number at once, each made by one factory call of a module and named; each has
// a tarn_client_callback of its own (its link), so that the host knows which instance sent a
// command. Panels belong to an instance. Commands from a script (kind 0) are parsed and carried
// out on its panels and the devices; replies to "TG" and "XI" are given out through one
// ReplyLedger and freed when handed back (kind 5). "GR", "GU" and "ET" act for the sending
// instance only. The other direction, the host's notifications (kinds 1 to 7), the factory call
// and the deletion, are the operations below, each one call into the addressed instance: the one
// address() named last, by default the instance made last.
//
// Devices belong to the host: the default GPI device (gpi_device.h) exists, others are declared. A
// state change reaches every instance that watches the index, in creation order; a poll reports
// to the instance that polled. Device reports caused by a command are queued and delivered after
// the call into the script during which the command came has returned, one at a time, never
// nested inside a call of a script.
//
// Time is the host's virtual clock, which moves only in advance(): the timers the host started
// fire as the clock passes them, in time order (kind 4), a repeating one first one period after
// it was started. Nothing reads the wall clock.
//
// Every crossing, note, warning and contract violation goes to Traffic, marked with the instance
// it concerns; the lines name the instance once more than one was made. The modules must outlive
// the host's scripts (finish() deletes those still alive).
//
// Nothing the script hands over is trusted: a command or reply text is read only as far as it
// is readable memory (protocol/safe_text.h), and a call from a thread other than the one that
// made the host is a contract violation of its own, never carried out.
//
// One class, a file for each of its ideas: emulated_host.cpp (instances, the traffic),
// emulated_host_calls.cpp (the notifications, the host's calls into scripts),
// emulated_host_commands.cpp (the scripts' commands and hand-backs), emulated_host_devices.cpp,
// emulated_host_clock.cpp (timers) and emulated_host_faults.cpp (faults and answers).
#ifndef TARN_HOST_EMULATOR_EMULATED_HOST_H
#define TARN_HOST_EMULATOR_EMULATED_HOST_H

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "protocol/command_parser.h"
#include "protocol/reply_ledger.h"
#include "module/script_module.h"
#include "emulator/gpi_device.h"
#include "emulator/host_answer.h"
#include "emulator/host_fault.h"
#include "emulator/panel.h"
#include "emulator/traffic.h"
#include "tarn_client_callback.h"

namespace tarn_host {

class HostObserver;

class EmulatedHost {
public:
    static constexpr const char* MAIN_PANEL = "1";
    // The instance a scenario without "instance" steps is played with.
    static constexpr const char* MAIN_INSTANCE = "main";
    // Queued reports delivered after one step at most; beyond it the script is taken to be
    // feeding itself reports without end.
    static constexpr size_t MAX_REPORTS_PER_STEP = 100000;
    // Timer notifications one advance of the clock delivers at most.
    static constexpr size_t MAX_TIMER_NOTIFICATIONS = 100000;

    // A timer the host started for an instance.
    struct Timer {
        uint64_t due = 0;    // host milliseconds
        uint64_t period = 0; // 0: once
        uint64_t serial = 0; // start order, for timers due at the same time
    };

    class Instance;

    explicit EmulatedHost(Traffic& traffic);
    ~EmulatedHost();
    EmulatedHost(const EmulatedHost&) = delete;
    EmulatedHost& operator=(const EmulatedHost&) = delete;

    // Instances ---------------------------------------------------------------------------------
    // The factory call of module with path for the instance name: a new instance, or one of that
    // name whose script was deleted. False when the factory returned null (no script then), or
    // when an instance of that name is alive (a warning).
    bool createInstance(const std::string& name, ScriptModule& module, const std::string& path);
    // Whether an exception left the last factory call (which then made no script).
    bool factoryThrew() const { return factoryThrew_; }
    // The factory call for the addressed instance (re-made after its deletion), or, before any
    // instance was made, for the instance "main".
    bool create(ScriptModule& module, const std::string& path);
    // The operations below go to instance name from now on; the empty name stands for the
    // instance made last. False, changing nothing, when there is no such instance.
    bool address(const std::string& name);
    // From now on every line names its instance (it does so by itself once a second instance
    // is made).
    void nameInstances() { nameInstances_ = true; }
    bool namesInstances() const { return nameInstances_; }
    // observer hears from now on what the scripts are given and do (host_observer.h); null for
    // none. It must outlive the host, or be replaced before it goes.
    void observe(HostObserver* observer) { observer_ = observer; }

    // Notifications to the addressed instance ---------------------------------------------------
    // Kind 2: a control event with its event text and the message text the host parses for it.
    void press(const std::string& id, const std::string& event, const std::string& message);
    // The same for each control of the addressed instance's panels, panel by panel (in the
    // order of their ids), each in layout order; a note when it has none.
    void pressEach(const std::string& event, const std::string& message);
    // Kind 1 straight to the script, not through a device.
    void report(int32_t device, int32_t index, int32_t state);
    // Kind 3; the script's reply, copied, handed back with kind 5.
    std::optional<std::string> message(const std::string& text);
    void timer(int32_t id);
    void kind6();
    void kind7();
    // Deletes the addressed instance's script through its module.
    void destroy();
    // End of a run: deletes the scripts still alive, in creation order, and reclaims replies
    // never handed back.
    void finish();

    // Devices -----------------------------------------------------------------------------------
    // Declares device number with the indices first to last; false, with error set, when it is
    // declared already (the default device always is) or the range is empty.
    bool declareDevice(int32_t number, int32_t first, int32_t last, std::string& error);
    // An input of a device changes; its watchers hear of it.
    void input(int32_t device, int32_t index, int32_t state);
    void input(int32_t index, int32_t state) { input(GpiDevice::DEFAULT_NUMBER, index, state); }

    // The clock -----------------------------------------------------------------------------------
    // Starts timer id of the addressed instance: once, ms from now, or every ms (ms > 0). A
    // timer of that id already running for the instance is replaced.
    void startTimer(int32_t id, bool repeating, uint64_t ms);
    // The clock moves on by ms; the timers due on the way fire in time order, at most
    // MAX_TIMER_NOTIFICATIONS of them: beyond, the clock jumps to its end (a warning), each
    // repeating timer resumes at its first due time after it, and a timer due once is ended.
    void advance(uint64_t ms);
    uint64_t now() const { return now_; }

    // Faults --------------------------------------------------------------------------------------
    void fault(const HostFault& fault);
    void clearFaults();
    // The faults in force, as a scenario writes them ("TG null", "device 675 offline").
    std::vector<std::string> faults() const;

    // Answers (host_answer.h) -------------------------------------------------------------------
    // The next step's next command of answer's word is answered so, before any fault.
    void answerNext(const HostAnswer& answer);
    // A step ended: the answers it did not ask for are dropped, noted.
    void endStep();

    // What the host holds -------------------------------------------------------------------------
    // The addressed instance, null before any was made.
    const Instance* addressed() const { return target(); }
    // The instance made last, null before any was made.
    const Instance* lastMade() const { return lastMade_; }
    const Instance* instance(const std::string& name) const;
    const std::vector<std::unique_ptr<Instance>>& instances() const { return instances_; }
    // Whether the addressed instance has a script.
    bool hasScript() const;
    // The addressed instance's panels.
    const Panel* panel(const std::string& id) const;
    const std::map<std::string, Panel>& panels() const;
    const GpiDevice& device() const { return devices_.at(GpiDevice::DEFAULT_NUMBER); }
    const GpiDevice* device(int32_t number) const;
    const std::map<int32_t, GpiDevice>& devices() const { return devices_; }
    const ReplyLedger& ledger() const { return ledger_; }
    size_t violations() const { return violations_; }
    size_t warnings() const { return warnings_; }

private:
    class Link;
    struct Queued {
        Instance* to;
        StateReport report;
    };

    // The instances and the traffic (emulated_host.cpp) -------------------------------------
    Instance* target() const;
    Instance* findInstance(const std::string& name) const;
    // Marks entries with the instance they concern.
    TrafficEntry entry(TrafficEntry::Kind kind, int depth, std::string text) const;
    void cross(TrafficEntry::Kind kind, int depth, std::string text);
    // Notes and warnings about a command wait in pending_ until the command's own line is out.
    // An alwaysShown warning explains what goes wrong after it (TrafficEntry::alwaysShown).
    void mark(TrafficEntry::Kind kind, const std::string& text, bool alwaysShown);
    void warn(const std::string& text, bool alwaysShown = false);
    void violate(const std::string& text);
    void note(const std::string& text);
    void flushPending();
    // "1 timer", "2 timers".
    static std::string counted(size_t n, const char* one, const char* many);

    // The host's calls into scripts (emulated_host_calls.cpp) --------------------------------
    // One call into the current instance's script from the top: marks the traffic, checks the
    // replies afterwards and delivers the reports the call queued.
    template <typename Call> char* callScript(const std::string& what, Call call);
    void afterCall(const std::string& what);
    void drainReports();
    void deliverReport(Instance& to, const StateReport& report);
    void checkResult(char* result, const std::string& what);
    void queueReports(const std::vector<StateReport>& reports);
    void fireTimer(Instance& to, int32_t id);
    // A notification with the record no script reads (kinds 6 and 7).
    void plainNotification(tarn_kind kind, const char* shown, const std::string& what);
    void reportOtherThreads(const std::string& until);

    // The scripts' calls of the host (emulated_host_commands.cpp) ----------------------------
    // A script's call of its link: a command (kind 0) or the hand-back of a reply (kind 5).
    char* deliverFrom(Instance& from, void* data, tarn_kind kind);
    char* command(const char* text);
    char* release(void* data);
    // A well-formed command carried out; shown is what the traffic adds to its line.
    char* carryOut(const ParsedCommand& c, const std::string& text, std::string& shown);
    char* panelLoad(const ParsedCommand& c, std::string& shown);
    // The layout read into the panel: "loaded", or null with the warning that says why.
    char* loadPanel(const ParsedCommand& c, std::string& shown);
    char* textSet(const ParsedCommand& c);
    char* textGet(const ParsedCommand& c, const std::string& text, std::string& shown);
    char* controlFind(const ParsedCommand& c, const std::string& text, std::string& shown);
    void detach();
    // "GR", "GP", "GS", "GU" on a device (emulated_host_devices.cpp).
    void gpi(const ParsedCommand& c, std::string& shown);
    // "ET" (emulated_host_clock.cpp).
    void endTimer(int32_t id);
    // After an advance that gave up: moves the timers due by until past it; what it did, as
    // the end of the warning's text.
    std::string skipTimersDue(uint64_t until);
    // The answer given for the next command of that word, taken; nullopt when none is
    // (emulated_host_faults.cpp).
    std::optional<HostAnswer> takeAnswer(const char* command);
    // A reply the answer gives: its text given out to be handed back, or null; shown is what
    // the traffic adds to the command's line.
    char* answered(const HostAnswer& answer, const std::string& command, std::string& shown);

    Traffic& traffic_;
    std::vector<std::unique_ptr<Instance>> instances_; // in creation order
    Instance* lastMade_ = nullptr;
    Instance* addressed_ = nullptr; // null: the instance made last
    Instance* current_ = nullptr;   // the instance the host is dealing with now
    bool nameInstances_ = false;
    uint32_t serials_ = 0;
    int depth_ = 0; // calls into a script now running
    int32_t eventSerial_ = 0;
    std::map<int32_t, GpiDevice> devices_;
    ReplyLedger ledger_;
    std::deque<Queued> queue_;
    uint64_t now_ = 0;
    uint64_t timerSerials_ = 0;
    std::optional<HostFault> tgFault_;
    std::optional<HostFault> xiFault_;
    bool psNull_ = false;
    bool gsRefused_ = false;
    std::set<int32_t> offline_;
    std::deque<HostAnswer> answers_; // for the step being played, in the order given
    size_t violations_ = 0;
    size_t warnings_ = 0;
    std::set<const void*> reportedOutstanding_;
    std::vector<TrafficEntry> pending_;
    bool inCommand_ = false;
    bool lastCommandAs_ = false; // the command being carried out is "AS"
    // The host is called by one thread at a time, the one that calls the script: calls from
    // any other are counted (they may come at any moment, so they touch nothing else), ignored,
    // and reported on the host's own thread.
    std::thread::id hostThread_ = std::this_thread::get_id();
    std::atomic<size_t> otherThreadCalls_{0};
    bool factoryThrew_ = false; // an exception left the last factory call
    HostObserver* observer_ = nullptr;
};

// One script instance of the host: its name, its script while it lives, its panels and timers.
class EmulatedHost::Instance {
public:
    const std::string& name() const { return name_; }
    bool alive() const { return script_ != nullptr; }
    // Creation order; the watcher number its device registrations are kept under.
    uint32_t serial() const { return serial_; }
    // The module its last factory call went to (the host never calls it but to make and delete
    // the script).
    ScriptModule* module() const { return module_; }
    // The resource path its last factory call was given.
    const std::string& resources() const { return resources_; }
    const std::map<std::string, Panel>& panels() const { return panels_; }
    const Panel* panel(const std::string& id) const;
    const std::map<int32_t, Timer>& timers() const { return timers_; }

    Instance(EmulatedHost& host, std::string name, uint32_t serial);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

private:
    friend class EmulatedHost;
    std::string name_;
    uint32_t serial_;
    std::unique_ptr<Link> link_;
    ScriptModule* module_ = nullptr;
    std::string resources_;
    tarn_client_callback* script_ = nullptr;
    bool destroying_ = false;
    bool detached_ = false; // the script has sent "AS"
    std::map<std::string, Panel> panels_;
    std::map<int32_t, Timer> timers_;
};

// Why the last factory call made no script, as the tools' closing line says it:
// "load_tarn_client_script returned null", or "an exception left load_tarn_client_script".
std::string noScriptCause(const EmulatedHost& host);

} // namespace tarn_host

#endif
