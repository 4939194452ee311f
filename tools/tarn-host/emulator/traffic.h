// Traffic: everything that crossed the boundary between host and script, in order, and what
// the host noted about it.
//
// One entry per crossing: ">>" marks host to script (a notification, a release of a script's
// reply), "<<" script to host (a command with the host's reply, a release of a host reply, a
// script's reply). Commands a script sends while the host is calling it are nested one level
// deeper and drawn indented. Notes, warnings and contract violations are entries of their own;
// only crossings go into a transcript (transcript.h).
//
// Traffic does not keep a run: each entry goes to the sinks (the display, the transcript being
// recorded or compared) as it is added, and only the entries of the window are kept, the part
// a scenario's expectations look at: everything since the last step began (startWindow). So a
// run of a million steps holds no more than a run of ten.
#ifndef TARN_HOST_EMULATOR_TRAFFIC_H
#define TARN_HOST_EMULATOR_TRAFFIC_H

#include <functional>
#include <string>
#include <vector>

namespace tarn_host {

struct TrafficEntry {
    enum class Kind {
        ToScript,          // ">>" host to script
        ToHost,            // "<<" script to host
        Note,              // what the host did
        Warning,           // a command the host could not carry out as asked
        Violation,         // the script broke the host contract
        ExpectationHeld,   // a scenario's expectation held
        ExpectationFailed, // a scenario's expectation did not hold
    };
    TrafficEntry(Kind kind_, int depth_, std::string text_)
        : kind(kind_), depth(depth_), text(std::move(text_)) {}

    Kind kind;
    int depth = 0;
    std::string text; // as displayed, after the marker
    // The script instance the entry concerns; empty for what concerns the host alone. Drawn
    // "@NAME " after the marker when nameInstance is set: once a run holds more than one
    // instance, so that a run of one instance draws its lines as it always has.
    std::string instance;
    bool nameInstance = false;
    std::string command; // for a command (kind 0) sent by the script: its text as sent
    bool isCommand = false;
    // A warning that explains what goes wrong after it (a panel whose layout could not be
    // loaded): shown even where warnings are not.
    bool alwaysShown = false;
};

class Traffic {
public:
    using Sink = std::function<void(const TrafficEntry&)>;

    // Every entry added from now on goes to sink, after the sinks added before it.
    void addSink(Sink sink) { sinks_.push_back(std::move(sink)); }

    void add(TrafficEntry entry);
    void crossing(TrafficEntry::Kind kind, int depth, std::string text);
    // A command (kind 0) the script sent: command is its text as sent, text as displayed.
    void command(int depth, const std::string& command, std::string text);

    // A new window begins: the entries kept so far are dropped.
    void startWindow() { window_.clear(); }
    // The entries since the window began (since the start, before the first startWindow),
    // expectations (ExpectationHeld, ExpectationFailed) left out.
    const std::vector<TrafficEntry>& window() const { return window_; }
    // The command texts the scripts sent in the window; with instance given, only those that
    // instance sent.
    std::vector<std::string> windowCommands(const std::string* instance = nullptr) const;
    // How many entries of kind the window holds (of instance, when given).
    size_t windowCount(TrafficEntry::Kind kind, const std::string* instance = nullptr) const;

    // Crossings (">>" and "<<") since the start, in and before the window.
    size_t crossings() const { return crossings_; }

private:
    std::vector<TrafficEntry> window_;
    std::vector<Sink> sinks_;
    size_t crossings_ = 0;
};

// One entry as a line of the run's output, without a line end. colour adds ANSI colours.
std::string formatEntry(const TrafficEntry& entry, bool colour);

} // namespace tarn_host

#endif
