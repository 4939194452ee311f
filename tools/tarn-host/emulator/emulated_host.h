// EmulatedHost: the panel host as a script sees it, with simulated panels and GPI device.
//
// It is the tarn_client_callback a script is created with. Commands from the script (kind 0)
// are parsed and carried out on the panel model and the device; replies to "TG" and "XI" are
// given out through a ReplyLedger and freed when handed back (kind 5). The other direction,
// the host's notifications (kinds 1 to 7), the factory call and the deletion, are the
// operations below, each one call into the script. The script is made and deleted through its
// ScriptModule, which must outlive the script.
//
// Device reports caused by a command ("GP", "GS") are queued and delivered after the call into
// the script during which the command came has returned, one at a time, never nested inside a
// call of the script. Every crossing, note, warning and contract violation goes to Traffic.
//
// Nothing the script hands over is trusted: a command or reply text is read only as far as it
// is readable memory (common/safe_text.h), and a call from a thread other than the one that
// made the host is a contract violation of its own, never carried out.
#ifndef TARN_HOST_RUN_EMULATED_HOST_H
#define TARN_HOST_RUN_EMULATED_HOST_H

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/command_parser.h"
#include "common/reply_ledger.h"
#include "common/script_module.h"
#include "emulator/gpi_device.h"
#include "emulator/panel.h"
#include "emulator/traffic.h"
#include "tarn_client_callback.h"

namespace tarn_host {

class EmulatedHost : public tarn_client_callback {
public:
    static constexpr int32_t GPI_DEVICE = 675;
    static constexpr const char* MAIN_PANEL = "1";
    // Queued reports delivered after one step at most; beyond it the script is taken to be
    // feeding itself reports without end.
    static constexpr size_t MAX_REPORTS_PER_STEP = 100000;

    explicit EmulatedHost(Traffic& traffic);
    ~EmulatedHost() override;
    EmulatedHost(const EmulatedHost&) = delete;
    EmulatedHost& operator=(const EmulatedHost&) = delete;

    // The script's side of the boundary calls this.
    char* deliver(void* data, tarn_kind kind) override;

    // The factory call of module with path; false when it returned null or an exception left
    // it (factoryThrew() then says which): no script then.
    bool create(ScriptModule& module, const std::string& path);
    bool factoryThrew() const { return factoryThrew_; }
    // Kind 2: a control event with its event text and the message text the host parses for it.
    void press(const std::string& id, const std::string& event, const std::string& message);
    // Kind 1 straight to the script, not through the device.
    void report(int32_t device, int32_t index, int32_t state);
    // An input of the device changes; its watcher hears of it.
    void input(int32_t index, int32_t state);
    // Kind 3; the script's reply, copied, handed back with kind 5.
    std::optional<std::string> message(const std::string& text);
    void timer(int32_t id);
    void kind6();
    void kind7();
    // Deletes the script through its module.
    void destroy();
    // End of a run: deletes a script still alive, reclaims replies never handed back.
    void finish();

    bool hasScript() const { return script_ != nullptr; }
    const Panel* panel(const std::string& id) const;
    const std::map<std::string, Panel>& panels() const { return panels_; }
    const GpiDevice& device() const { return device_; }
    const ReplyLedger& ledger() const { return ledger_; }
    size_t violations() const { return violations_; }
    size_t warnings() const { return warnings_; }

private:
    // One call into the script from the top: marks the traffic, checks the replies afterwards
    // and delivers the reports the call queued.
    template <typename Call> char* callScript(const std::string& what, Call call);
    void afterCall(const std::string& what);
    void drainReports();
    void deliverReport(const StateReport& report);
    void checkResult(char* result, const std::string& what);
    void reportOtherThreads(const std::string& until);

    // The script's calls: a command (kind 0) and the hand-back of a reply (kind 5).
    char* command(const char* text);
    char* release(void* data);
    // A well-formed command carried out; shown is what the traffic adds to its line.
    char* carryOut(const ParsedCommand& c, const std::string& text, std::string& shown);
    char* panelLoad(const ParsedCommand& c, std::string& shown);
    char* textSet(const ParsedCommand& c);
    char* textGet(const ParsedCommand& c, const std::string& text, std::string& shown);
    char* controlFind(const ParsedCommand& c, const std::string& text, std::string& shown);
    void gpi(const ParsedCommand& c);
    void detach();

    // Notes and warnings about a command wait in pending_ until the command's own line is out.
    // An alwaysShown warning explains what goes wrong after it (TrafficEntry::alwaysShown).
    void warn(const std::string& text, bool alwaysShown = false);
    void violate(const std::string& text);
    void note(const std::string& text);
    void flushPending();

    Traffic& traffic_;
    ScriptModule* module_ = nullptr; // the module that made the script
    tarn_client_callback* script_ = nullptr;
    bool destroying_ = false;
    bool detached_ = false; // the script has sent "AS"
    int depth_ = 0;         // calls into the script now running
    int32_t eventSerial_ = 0;
    std::map<std::string, Panel> panels_;
    GpiDevice device_;
    ReplyLedger ledger_;
    std::deque<StateReport> queue_;
    size_t violations_ = 0;
    size_t warnings_ = 0;
    std::set<const void*> reportedOutstanding_;
    std::vector<TrafficEntry> pending_;
    bool inCommand_ = false;
    bool lastCommandAs_ = false; // the command being carried out is "AS"
    bool factoryThrew_ = false;  // an exception left the last factory call
    // The host is called by one thread at a time, the one that calls the script: calls from
    // any other are counted (they may come at any moment, so they touch nothing else), ignored,
    // and reported on the host's own thread.
    std::thread::id hostThread_ = std::this_thread::get_id();
    std::atomic<size_t> otherThreadCalls_{0};
};

// Why the last factory call made no script, as the tools' closing line says it:
// "load_tarn_client_script returned null", or "an exception left load_tarn_client_script".
std::string noScriptCause(const EmulatedHost& host);

} // namespace tarn_host

#endif
