// ReplayHost: a capture's host played against a module, crossing by crossing, and the module's
// side compared with the capture's (what "tarn-host replay" does, docs/field-capture.md).
//
// The host's side comes from the capture, in the order it was recorded: every factory call (the
// resource path replaced by the one given, if any), every notification with its record made
// again (rebuilt_notification.h), the hand-backs of the script's replies (the pointers the module
// under test gave), the deletions; and, as the answers to the module's commands, the real host's
// replies ("TG" and "XI" with their texts, a non-null "PS", null), given out and taken back as
// a host's replies are. The module's side is compared with the capture's as it happens: each
// command (the resource path masked on both sides, resource_mask.h), each hand-back (the reply it
// hands back), each call's result (a script's reply to a message by its text; the others by
// whether they are null), the factory's script or none; a call that nests others follows the
// capture's nesting. The first difference stops the replay (Setup::stop).
//
// Played one thread at a time: calls that the capture holds from a second thread while a first
// was inside a call, and calls the script made outside any call of the host, cannot be played
// and are noted (ReplayReport). A capture whose oldest pieces went is played from its first
// crossing kept, the instances alive then made again first, their creation not compared.
//
// Nothing the module hands over is trusted: its texts are read without a read that could fault
// the tool (safe_text.h), a call from another thread is a difference and is never carried out,
// an exception leaving the module is a difference. One thread calls the host: the one that made
// it. The cursor, the module and the report must outlive it; the scripts it made stay alive
// (the process ends after a replay, without unloading the module).
#ifndef TARN_HOST_REPLAY_REPLAY_HOST_H
#define TARN_HOST_REPLAY_REPLAY_HOST_H

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "capture/capture_cursor.h"
#include "module/script_module.h"
#include "protocol/reply_ledger.h"
#include "replay/replay_report.h"
#include "tarn_client_callback.h"

namespace tarn_host {

class ReplayHost {
public:
    struct Setup {
        // The resource path every factory call is given instead of the captured one.
        std::optional<std::string> resources;
        // Called with the exit status where replay stops early: 1 at the first difference, 0
        // where the capture ends inside a call. tarn-host replay ends the process there; when it
        // returns (tests), the host answers null to the module from then on, calls it no more,
        // and play() returns that status.
        std::function<void(int status)> stop;
    };

    ReplayHost(CaptureCursor& cursor, ScriptModule& module, Setup setup, ReplayReport& report);
    ~ReplayHost();
    ReplayHost(const ReplayHost&) = delete;
    ReplayHost& operator=(const ReplayHost&) = delete;

    // Plays the capture to its end, or to where replay stops. The exit status: 0 when no
    // crossing differs (up to the capture's end inside a call, if it ends so), 1 at a difference.
    int play();

private:
    class Link;
    struct Instance {
        uint32_t number = 0;
        std::unique_ptr<Link> link;
        tarn_client_callback* script = nullptr;
        std::string captured;      // the resource path the real host gave
        bool capturedNull = false; // it gave null
        std::string given;         // the one the module under test was given
    };
    // A reply the host gave the module: the crossing of the command it answered, its text.
    struct Given {
        uint64_t crossing = 0;
        std::string text;
    };

    // The host's side (replay_host.cpp).
    void playCallsAt(uint32_t depth);
    const CaptureCrossing* peekThisThread();
    void skipInside(const CaptureCrossing& crossing, const std::string& why);
    void hostCall(const CaptureCrossing& crossing);
    bool forward(const CaptureCrossing& crossing, Instance& instance, char*& result);
    void returned(const CaptureCrossing& crossing, Instance* instance, char* result);
    void compareResult(const CaptureCrossing& crossing, const CaptureOutcome& outcome,
                       char* result);
    void makeAlive(const CaptureAlive& alive);
    void event(const CaptureEvent& event);
    Instance* instance(uint32_t number);
    Instance& newInstance(uint32_t number, const CaptureText& path);
    void retire(uint32_t number);
    // The path the factory is given for instance: the one given to replay, or the captured.
    const char* pathFor(const Instance& instance) const;
    // Links of deleted instances kept at most.
    static constexpr size_t RETIRED_KEPT = 1024;
    // Replies of the script to messages not yet handed back, kept at most.
    static constexpr size_t SCRIPT_REPLIES_KEPT = 65536;

    // The module's calls of the host (replay_script_calls.cpp).
    char* fromScript(Link& link, void* data, tarn_kind kind);
    char* asCaptured(void* data, tarn_kind kind);
    CaptureCrossing whatTheModuleDid(const Link& link, void* data, tarn_kind kind);
    bool sameAsCaptured(const CaptureCrossing& captured, const CaptureCrossing& mine) const;
    char* answer(const CaptureCrossing& command, const CaptureOutcome& outcome);
    char* freeAnswer(const CaptureCrossing& mine);

    // The ends.
    void differs(const CaptureCrossing& at, bool inside, const std::string& captured,
                 const std::string& module);
    void endsInside(const CaptureCrossing& crossing, bool moduleReturned);
    void stop(int status);
    // A crossing as a line of the report, without its indentation.
    std::string line(const CaptureCrossing& crossing) const;

    CaptureCursor& cursor_;
    ScriptModule& module_;
    Setup setup_;
    ReplayReport& report_;
    std::map<uint32_t, Instance> instances_;
    // The links of deleted instances, kept a while for a module that calls one after all.
    std::deque<std::unique_ptr<Link>> retired_;
    std::vector<CaptureCrossing> stack_;      // the calls under way, outermost first
    std::vector<CaptureAlive> toMake_;        // alive at a piece's start, unknown to replay
    std::map<uint64_t, char*> scriptReplies_; // a message's crossing: the module's reply
    ReplyLedger ledger_;
    std::map<const void*, Given> given_;
    bool headed_ = false;      // the report's first line is out
    bool freeRunning_ = false; // making an instance whose creation is not in the capture
    bool stopped_ = false;
    int status_ = 0;
    std::thread::id thread_ = std::this_thread::get_id();
    std::atomic<size_t> otherThreadCalls_{0};
};

// The host's callback of one instance: the module under test calls it, replay learns which
// instance called.
class ReplayHost::Link : public tarn_client_callback {
public:
    Link(ReplayHost& host, uint32_t instance) : host_(host), instance_(instance) {}
    char* deliver(void* data, tarn_kind kind) override {
        return host_.fromScript(*this, data, kind);
    }
    uint32_t instance() const { return instance_; }

private:
    ReplayHost& host_;
    uint32_t instance_;
};

} // namespace tarn_host

#endif
