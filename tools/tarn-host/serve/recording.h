// Recording: the session of tarn-host serve kept as a scenario that run can replay. Every action
// the host carried out is a step (a refused action never reaches it); after each step come the
// expectations that pin what the script did then, from what the session saw (an Observation):
// the commands it sent, in order, or that it sent none; the reply to a message; the properties
// of panel 1 and the states of the default device that changed. How much of that is written is
// chosen per step (PinLevel). Comments are "#" lines between the steps.
//
// The recording begins with the way the session began: the implicit creation of the script (its
// commands pinned like a step's), or the steps of the scenario serve was started with. A new
// recording keeps the steps before it as an unpinned set-up, so that its file still starts from
// the state the session was in; their comments and expectations are dropped.
//
// Plain data: no host, no threads; serve's host thread owns the session's one.
#ifndef TARN_HOST_SERVE_RECORDING_H
#define TARN_HOST_SERVE_RECORDING_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "emulator/scenario.h"

namespace tarn_host {

enum class PinLevel {
    All,      // commands, the reply, properties and states that changed
    Commands, // the commands alone
    Nothing,  // no expectation
};
const char* pinLevelName(PinLevel level);
std::optional<PinLevel> pinLevelNamed(const std::string& name);

// What the script did in one step, as the session saw it.
struct Observation {
    std::vector<std::string> commands; // in order, the resource path written "<resources>"
    bool message = false;              // the step was a message: reply is its answer
    std::optional<std::string> reply;
    struct Property {
        std::string control;
        std::string name;
        std::string value;
    };
    std::vector<Property> properties;                // set on panel 1, as they are after it
    std::vector<std::pair<int32_t, int32_t>> states; // the default device: index, new state
};

class Recording {
public:
    // Lines a comment may hold, and steps the recording keeps at most (later ones are counted
    // as dropped, never written half).
    static constexpr size_t MAX_COMMENT = 4096;
    static constexpr size_t MAX_ENTRIES = 100000;
    // Expectations of one kind after a step, at most.
    static constexpr size_t MAX_PINS = 64;

    // module: the module's path, named in the header; begun: when, as text.
    Recording(std::string module, std::string begun);
    // The module's path as the user knows it, when the one loaded is a private copy of it.
    void nameModule(std::string module) { module_ = std::move(module); }

    // The session began with the implicit creation of the script, which saw this.
    void startWithCreation(Observation seen);
    // The session began with a scenario: its steps but the expectations and "show", unpinned.
    void startWithScenario(const Scenario& scenario);

    // A step the host carried out; returns its number (from 1, for pin levels).
    size_t add(const Step& step, Observation seen);
    // A "#" line after the steps so far; false when text holds a line break or is too long.
    bool comment(const std::string& text);
    // The pin level of step number; false when there is no such step in this recording.
    bool setPin(size_t number, PinLevel level);
    // A new recording, begun at begun: the steps so far become the set-up.
    void restart(std::string begun);

    struct Entry {
        size_t number = 0;     // 0: a comment, or a step of the start scenario
        bool setup = false;    // before this recording: written unpinned
        bool implicit = false; // the implicit creation: nothing written for the step itself
        bool isComment = false;
        std::string comment;
        Step step;
        Observation seen;
        PinLevel pin = PinLevel::All;
    };
    const std::vector<Entry>& entries() const { return entries_; }
    size_t dropped() const { return dropped_; }

    // The scenario text, and for each of its lines (from line 1) the number of the step whose
    // line or expectation it is (0 for none).
    struct Written {
        std::string text;
        std::vector<size_t> stepOfLine;
    };
    Written write() const;
    // The expectations written after entry.
    std::vector<Step> pinsOf(const Entry& entry) const;
    // The line written for the entry's step ("" for the implicit creation, a comment).
    static std::string stepLine(const Entry& entry);

private:
    bool makesInstances() const;

    std::string module_;
    std::string begun_;
    std::vector<Entry> entries_;
    size_t next_ = 1;
    size_t dropped_ = 0;
};

} // namespace tarn_host

#endif
