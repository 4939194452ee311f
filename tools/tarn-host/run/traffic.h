// Traffic: everything that crossed the boundary between host and script, in order, and what
// the host noted about it.
//
// One entry per crossing: ">>" marks host to script (a notification, a release of a script's
// reply), "<<" script to host (a command with the host's reply, a release of a host reply, a
// script's reply). Commands a script sends while the host is calling it are nested one level
// deeper and drawn indented. Notes, warnings and contract violations are entries of their own;
// only crossings go into a transcript (transcript.h).
#ifndef TARN_HOST_RUN_TRAFFIC_H
#define TARN_HOST_RUN_TRAFFIC_H

#include <functional>
#include <string>
#include <vector>

namespace tarn_host {

struct TrafficEntry {
    enum class Kind {
        ToScript,  // ">>" host to script
        ToHost,    // "<<" script to host
        Note,      // what the host did
        Warning,   // a command the host could not carry out as asked
        Violation, // the script broke the host contract
        CheckOk,   // a scenario expectation held
        CheckFailed,
    };
    TrafficEntry(Kind kind_, int depth_, std::string text_)
        : kind(kind_), depth(depth_), text(std::move(text_)) {}

    Kind kind;
    int depth = 0;
    std::string text;    // as displayed, after the marker
    std::string command; // for a command (kind 0) sent by the script: its text as sent
    bool isCommand = false;
};

class Traffic {
public:
    using Sink = std::function<void(const TrafficEntry&)>;

    void setSink(Sink sink) { sink_ = std::move(sink); }

    void add(TrafficEntry entry);
    void crossing(TrafficEntry::Kind kind, int depth, std::string text);
    // A command (kind 0) the script sent: command is its text as sent, text as displayed.
    void command(int depth, const std::string& command, std::string text);

    const std::vector<TrafficEntry>& entries() const { return entries_; }
    size_t size() const { return entries_.size(); }

    // The command texts the script sent from entry `from` on.
    std::vector<std::string> commandsSince(size_t from) const;

private:
    std::vector<TrafficEntry> entries_;
    Sink sink_;
};

// One entry as a line of the run's output, without a line end. colour adds ANSI colours.
std::string formatEntry(const TrafficEntry& entry, bool colour);

} // namespace tarn_host

#endif
