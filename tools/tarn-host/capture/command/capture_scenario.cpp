/*
 * Turns a capture of the real host's calls into a scenario file that run plays. ScenarioMaker
 * pulls crossings from the cursor one top-level call at a time. readCall and readCommand recurse
 * to gather a host call's direct script commands and the host calls made inside those commands,
 * and writeCall turns that tree into a step line with answer steps before it, indented pins after
 * it, and its nested calls after those. The cursor's event callback writes the header once, notes
 * dropped crossings and queues instances alive at a piece's start. writeAlive turns the queued
 * instances into instance steps before the next top-level call. The sets made_ and alive_ decide
 * between an instance step, a create step, or passing a call over.
 */
#include "capture/command/capture_scenario.h"

#include <map>
#include <optional>
#include <set>
#include <vector>

#include "capture/capture_cursor.h"
#include "capture/capture_wording.h"
#include "common/exit_status.h"
#include "common/text_util.h"
#include "emulator/gpi_device.h"
#include "emulator/host_answer.h"
#include "emulator/resource_mask.h"
#include "emulator/scenario_writer.h"
#include "emulator/step_pins.h"
#include "emulator/step_table.h"
#include "protocol/host_records.h"
#include "tarn_kind.h"

namespace tarn_host {

namespace {

// One call of the real host into the script, with the commands the script sent directly inside
// it (and their outcomes) and the calls the host made inside those commands.
struct Call {
    CaptureCrossing crossing;
    std::vector<CaptureCrossing> commands;
    // Host calls made inside this call's commands, in the order they were read; writeCall writes
    // each one after this call's step and pins.
    std::vector<Call> nested;
    // Empty when the cursor gives no outcome for the crossing; empty with nothing left to read is
    // what sets inFlight.
    std::optional<CaptureOutcome> outcome;
    bool inFlight = false; // the capture ends inside it
};

// Scenario name of a capture instance, e.g. 7 gives "i7"; used both as an instance step's name and
// as the target of later steps.
std::string instanceName(uint32_t instance) {
    return "i" + std::to_string(instance);
}

// The command word of a command text ("TG" of "TG '1' 'x' 'y'").
std::string commandWord(const CaptureText& text) {
    const std::string& bytes = text.bytes;
    const size_t space = bytes.find(' ');
    // With no space the whole text is the word, so "PS" gives "PS" and an empty text gives an
    // empty word.
    return bytes.substr(0, space == std::string::npos ? bytes.size() : space);
}

// The message text a host parses into the parse a control event carried: head, ".sub" each,
// "=value". exact is cleared when that text does not parse back into the same record.
std::string messageText(const CaptureCrossing& c, bool& exact) {
    // Example: head "btn", subs "a" and "b", value "1" give "btn.a.b=1".
    std::string text = c.head.bytes;
    for (const CaptureText& sub : c.subTokens) {
        text += "." + sub.bytes;
    }
    if (c.hasValue) {
        text += "=" + c.value.bytes;
    }
    // Parsing the built text back and comparing every field with the captured record decides
    // exact; a null head or value, or a subTokenCount that disagrees with the tokens held, also
    // clears it.
    const HostParse parse(text);
    const HostMessageParse& record = parse.record();
    exact = record.subTokenCount == c.subTokenCount &&
            static_cast<size_t>(c.subTokenCount) == c.subTokens.size() &&
            (record.hasValue != 0) == c.hasValue && record.head == c.head.bytes &&
            (!c.hasValue || record.value == c.value.bytes) && !c.head.null && !c.value.null;
    return text;
}

// Single-use writer: make drains the cursor, and steps and unwritten are read after it returns.
class ScenarioMaker {
public:
    ScenarioMaker(CaptureCursor& cursor, std::FILE* out) : cursor_(cursor), out_(out) {}

    void make();
    size_t steps() const { return steps_; }
    size_t unwritten() const { return unwritten_; }

private:
    Call readCall(const CaptureCrossing& crossing);
    void readCommand(CaptureCrossing command, Call& call);
    void passOver(const CaptureCrossing& crossing, const std::string& why);
    void event(const CaptureEvent& event);
    void writeHeader(const CapturePiece& piece);
    void writeCall(const Call& call);
    std::optional<Step> stepOf(const CaptureCrossing& c, std::string& why);
    std::optional<Step> factoryStep(const CaptureCrossing& c);
    std::optional<Step> pressStep(const CaptureCrossing& c, std::string& why);
    void writeAnswers(const Call& call);
    void writePins(const Call& call, const std::string& instance);
    void writeStepLine(const Step& step, const std::string& indent = "");
    void comment(const std::string& text);
    void writeAlive();

    CaptureCursor& cursor_;
    std::FILE* out_;
    std::map<uint32_t, std::string> paths_; // an instance's resource path, as captured
    // Instances that already have an instance step; a later factory call for one of them gets a
    // create step instead.
    std::set<uint32_t> made_;
    // Instances whose script exists now: added by writeAlive or by a factory call that did not
    // return 0, removed by a delete; notifications to any other instance are passed over.
    std::set<uint32_t> alive_;
    std::vector<CaptureAlive> aliveAtStart_; // alive at a piece's start, not made here yet
    // Set by the first piece event, so the header is written once.
    bool headed_ = false;
    bool stopped_ = false; // a factory call that made no script: the run stops there too
    // Host-call step lines written, and crossings passed over with a comment; answer lines and pin
    // lines count in neither.
    size_t steps_ = 0;
    size_t unwritten_ = 0;
};

void ScenarioMaker::make() {
    // Piece and alive events reach event() through this callback while the cursor reads, so it
    // must be registered before the first peek for the header to come from the first piece.
    cursor_.onEvent([this](const CaptureEvent& event) { this->event(event); });
    // Runs to the end of the capture, or until a factory call returned no script.
    while (!stopped_ && cursor_.peek() != nullptr) {
        // Instances queued by events during the last read get their instance steps before the call
        // that may use them.
        writeAlive();
        const CaptureCrossing crossing = cursor_.take();
        // Only a depth-0 host call starts a call tree: a deeper crossing here has lost its
        // enclosing call, and a depth-0 script crossing has no host call around it.
        if (crossing.depth != 0) {
            passOver(crossing, "it is nested in a call that the capture does not hold");
        } else if (crossing.side == CrossingSide::Script) {
            passOver(crossing, "the script called the host while the host was not calling it");
        } else {
            writeCall(readCall(crossing));
        }
    }
}

// Takes the crossings inside a host call and sorts them: script crossings one level deeper on the
// same thread become its commands, and anything else is passed over with a comment. Example: a
// host call at depth 0 holds commands at depth 1, and a host call at depth 2 inside one of them
// becomes a nested call.
Call ScenarioMaker::readCall(const CaptureCrossing& crossing) {
    Call call;
    call.crossing = crossing;
    while (const CaptureCrossing* next = cursor_.peek()) {
        // The call ends at the next crossing of its own thread at the same or a lower depth; a
        // crossing from another thread ends it only once the cursor reports the call returned.
        if (next->thread == crossing.thread ? next->depth <= crossing.depth
                                            : cursor_.returned(crossing)) {
            break;
        }
        CaptureCrossing inside = cursor_.take();
        if (inside.thread != crossing.thread) {
            passOver(inside, "it came on another thread while crossing " +
                                 std::to_string(crossing.number) + " was under way");
        } else if (inside.side == CrossingSide::Script && inside.depth == crossing.depth + 1) {
            readCommand(std::move(inside), call);
        } else {
            passOver(inside, "it is nested in a call that the capture does not hold");
        }
    }
    // Asked only after every inside crossing was taken; no outcome with the capture exhausted
    // marks the call as in flight.
    call.outcome = cursor_.outcome(crossing);
    call.inFlight = !call.outcome && cursor_.peek() == nullptr;
    return call;
}

// Mirror of readCall one level down: host calls one deeper than the command recurse into readCall
// and join call.nested. The command is appended after its inside is read, so commands keep the
// order the script sent them.
void ScenarioMaker::readCommand(CaptureCrossing command, Call& call) {
    while (const CaptureCrossing* next = cursor_.peek()) {
        if (next->thread == command.thread ? next->depth <= command.depth
                                           : cursor_.returned(command)) {
            break;
        }
        const CaptureCrossing inside = cursor_.take();
        if (inside.thread == command.thread && inside.side != CrossingSide::Script &&
            inside.depth == command.depth + 1) {
            call.nested.push_back(readCall(inside));
        } else {
            passOver(inside, "it is nested in a call that the capture does not hold");
        }
    }
    command.outcome = cursor_.outcome(command);
    call.commands.push_back(std::move(command));
}

void ScenarioMaker::passOver(const CaptureCrossing& crossing, const std::string& why) {
    // Asks the cursor for the outcome as every other path does for a taken crossing, then drops
    // it.
    cursor_.outcome(crossing);
    ++unwritten_;
    std::string shown = crossingLine(crossing, true);
    // Leading spaces are stripped; a line of only spaces becomes empty.
    shown.erase(0, shown.find_first_not_of(' '));
    comment("crossing " + std::to_string(crossing.number) + " (" + shown + ") is no step: " + why);
}

void ScenarioMaker::event(const CaptureEvent& event) {
    if (const auto* piece = std::get_if<CapturePiece>(&event)) {
        if (!headed_) {
            headed_ = true;
            writeHeader(*piece);
        }
        // Checked on every piece, e.g. missingFrom 1 and firstCrossing 40 give "crossings 1 to
        // 39".
        if (piece->missingFrom < piece->firstCrossing) {
            comment("crossings " + std::to_string(piece->missingFrom) + " to " +
                    std::to_string(piece->firstCrossing - 1) +
                    " are not in the capture: its oldest pieces went to keep its size");
        }
    } else if (const auto* alive = std::get_if<CaptureAlive>(&event)) {
        // Only instances with no instance step yet are queued; writeAlive checks made_ again when
        // it writes them.
        if (made_.count(alive->instance) == 0) {
            aliveAtStart_.push_back(*alive);
        }
    }
}

void ScenarioMaker::writeHeader(const CapturePiece& piece) {
    comment("tarn-host capture scenario: the " + captureTitle(piece));
    comment("Play it with the module captured (or a new build of it):");
    comment("  tarn-host run --module MODULE --resources DIR --scenario THIS_FILE");
    comment("DIR: the folder of the script's layout. Each step is a call of the real host, the");
    comment("expectations after it what the script sent then; 'answer' steps give the step after");
    comment("them the real host's replies to TG, XI and PS. The real host's device reports are");
    comment("'report' steps: the emulated device sends none of its own.");
    // The device starts offline, so the only device reports the script gets are the captured
    // report steps.
    Step offline = blankStep(StepKind::Fault);
    offline.fault = HostFault{HostFault::Kind::DeviceOffline, 0, GpiDevice::DEFAULT_NUMBER};
    writeStepLine(offline);
}

// Instances alive when the first piece kept began, their creation gone with older pieces.
void ScenarioMaker::writeAlive() {
    for (const CaptureAlive& alive : aliveAtStart_) {
        // insert's second is false for an instance already made, so an instance queued twice gets
        // one step.
        if (made_.insert(alive.instance).second) {
            comment("@" + std::to_string(alive.instance) + " was made at crossing " +
                    std::to_string(alive.madeAt) + ", which is no longer in the capture");
            Step step = blankStep(StepKind::Instance);
            step.name = instanceName(alive.instance);
            writeStepLine(step);
            // Recorded so writePins masks this path in the instance's commands.
            paths_[alive.instance] = alive.path.bytes;
            alive_.insert(alive.instance);
        }
    }
    aliveAtStart_.clear();
}

// Writes answers, the step line and the pins, then each nested call after a comment. A call that
// gives no step still has its nested calls written.
void ScenarioMaker::writeCall(const Call& call) {
    const CaptureCrossing& c = call.crossing;
    std::string why;
    const std::optional<Step> step = stepOf(c, why);
    if (!step) {
        // An empty why comes only from a hand-back, which is skipped with no comment and no count.
        if (!why.empty()) {
            passOver(c, why);
        }
    } else if (const std::optional<std::string> text = writeStep(*step); !text) {
        passOver(c, "a scenario holds no text with a NUL byte");
    } else {
        // Answers go before the step, since run gives them to the step after them.
        writeAnswers(call);
        std::fprintf(out_, "%s\n", text->c_str());
        ++steps_;
        if (call.inFlight) {
            comment("the capture ends inside this call: the host's process ended during it");
        }
        writePins(call, instanceName(c.instance));
        // A factory result of 0 is no script; returning here leaves its nested calls and
        // everything after it unwritten.
        if (c.side == CrossingSide::Factory && call.outcome && call.outcome->result == 0) {
            comment("the factory returned no script here: the run stops at this step, too");
            stopped_ = true;
            return;
        }
    }
    for (const Call& nested : call.nested) {
        comment("the real host made the next call inside the step before");
        writeCall(nested);
    }
}

// Picks the step kind from the crossing's side and kind, and sets why for each crossing a scenario
// cannot carry.
std::optional<Step> ScenarioMaker::stepOf(const CaptureCrossing& c, std::string& why) {
    if (c.notForwarded) {
        why = "a call into a deleted script, which the capture module did not forward";
        return std::nullopt;
    }
    if (c.side == CrossingSide::Factory) {
        std::optional<Step> step = factoryStep(c);
        if (!step) {
            why = "a factory call for @" + std::to_string(c.instance) + ", which has a script";
        }
        return step;
    }
    // Every crossing past this point needs a living instance; one made in a dropped piece comes
    // through writeAlive.
    if (alive_.count(c.instance) == 0) {
        why = "the capture holds no creation of @" + std::to_string(c.instance);
        return std::nullopt;
    }
    Step step;
    if (c.side == CrossingSide::Delete) {
        step = blankStep(StepKind::Delete);
        // Only alive_ loses the instance; made_ keeps it, so a later factory call for it gives a
        // create step.
        alive_.erase(c.instance);
    } else if (c.kind == KIND_STATE_REPORT && !c.recordNull) {
        step = blankStep(StepKind::Report);
        step.device = c.words[0];
        step.index = c.words[2];
        step.state = c.words[3];
    } else if (c.kind == KIND_CONTROL_EVENT && !c.recordNull) {
        std::optional<Step> press = pressStep(c, why);
        if (!press) {
            return std::nullopt;
        }
        step = *press;
    } else if (c.kind == KIND_SCRIPT_MESSAGE && !c.text.null) {
        step = blankStep(StepKind::Message);
        step.text = c.text.bytes;
    } else if (c.kind == KIND_TIMER || c.kind == KIND_6 || c.kind == KIND_7) {
        step = blankStep(c.kind == KIND_TIMER ? StepKind::Timer
                         : c.kind == KIND_6   ? StepKind::Kind6
                                              : StepKind::Kind7);
        step.timer = c.timer();
    } else if (c.kind == KIND_RELEASE) {
        return std::nullopt; // run hands a reply back as soon as it is given: no step, no comment
    } else {
        // These kinds, reached here with a null record or text, get the null reason; any other
        // kind gets the kind reason.
        why = c.kind == KIND_STATE_REPORT || c.kind == KIND_CONTROL_EVENT || c.kind == 3
                  ? "a scenario gives no null record or text"
                  : "a scenario gives no notification of kind " + std::to_string(c.kind);
        return std::nullopt;
    }
    step.instance = instanceName(c.instance);
    return step;
}

// The first factory call for an instance gives an instance step, and a call after its delete gives
// a create step. A call for an instance still alive gives nothing. A result of 0 keeps it out of
// alive_, and a call with no outcome counts as alive.
std::optional<Step> ScenarioMaker::factoryStep(const CaptureCrossing& c) {
    const std::string path = c.text.null ? std::string() : c.text.bytes;
    // Compared with the lowest-numbered instance's path, so any path that differs from it gets a
    // comment; the first path recorded never does.
    if (!paths_.empty() && paths_.begin()->second != path) {
        comment("the real host gave this instance the resource path " + quoteText(path) +
                "; the run gives every instance its own");
    }
    // Stored before the alive check, so even a call that gives no step replaces the path used for
    // masking.
    paths_[c.instance] = path;
    Step step;
    if (alive_.count(c.instance) != 0) {
        return std::nullopt; // a second script of a living instance: no scenario makes one
    }
    if (made_.insert(c.instance).second) {
        step = blankStep(StepKind::Instance);
        step.name = instanceName(c.instance);
    } else {
        step = blankStep(StepKind::Create);
        step.instance = instanceName(c.instance);
    }
    if (!c.outcome || c.outcome->result != 0) {
        alive_.insert(c.instance);
    }
    return step;
}

std::optional<Step> ScenarioMaker::pressStep(const CaptureCrossing& c, std::string& why) {
    if (c.id.null || c.event.null) {
        why = "a scenario gives no null control id or event text";
        return std::nullopt;
    }
    Step step = blankStep(StepKind::Press);
    step.id = c.id.bytes;
    step.event = c.event.bytes;
    bool exact = true;
    // A null message gives an empty one without calling messageText.
    step.message = c.messageNull ? std::string() : messageText(c, exact);
    if (c.messageNull) {
        comment("the real host gave the next event no message parse; run gives an empty one");
    } else if (!exact) {
        comment("the real host's parse of the next event's message is no parse of one text; "
                "run parses " +
                quoteText(step.message));
    }
    return step;
}

// The real host's replies to the step's TG, XI and PS, in the order the script asked.
void ScenarioMaker::writeAnswers(const Call& call) {
    for (const CaptureCrossing& command : call.commands) {
        const std::string word = commandWord(command.text);
        // Only a non-null command text whose word isAnsweredCommand accepts, and which has an
        // outcome, gets an answer.
        if (command.kind != KIND_COMMAND || command.text.null || !isAnsweredCommand(word) ||
            !command.outcome) {
            continue;
        }
        const CaptureOutcome& outcome = *command.outcome;
        Step answer = blankStep(StepKind::Answer);
        answer.answerTo = word;
        // Result 0 is a null reply; a non-null PS reply is written as loaded with no text; other
        // words carry the reply text, empty when the outcome holds none.
        if (outcome.result == 0) {
            answer.answerHow = "null";
        } else if (word == "PS") {
            answer.answerHow = "loaded";
        } else {
            answer.answerHow = "text";
            answer.text = outcome.hasText ? outcome.text.bytes : std::string();
            if (outcome.text.cut()) {
                comment("the real host's reply below is cut to its first " +
                        std::to_string(outcome.text.bytes.size()) + " bytes");
            }
        }
        writeStepLine(answer);
    }
}

void ScenarioMaker::writePins(const Call& call, const std::string& instance) {
    std::vector<std::string> commands;
    // An in-flight call starts with whole cleared, since its later commands were never captured; a
    // null or cut command clears it too.
    bool whole = !call.inFlight;
    // operator[] adds an empty path for an instance that has none.
    const std::string& path = paths_[call.crossing.instance];
    for (const CaptureCrossing& command : call.commands) {
        if (command.kind != KIND_COMMAND) {
            continue; // a hand-back, which no expectation counts
        }
        if (command.text.null || command.text.cut()) {
            whole = false; // a command no expectation can name
            continue;
        }
        // The instance's captured resource path is masked, so the pins hold whatever path run
        // gives.
        commands.push_back(maskResourcePath(command.text.bytes, path));
    }
    for (const Step& pin : commandPins(commands, whole, instance)) {
        writeStepLine(pin, "  ");
    }
    const CaptureCrossing& c = call.crossing;
    // A host message call also pins the script's reply, but only when that reply is null or a text
    // that was not cut.
    if (c.side == CrossingSide::Host && c.kind == KIND_SCRIPT_MESSAGE && call.outcome) {
        const CaptureOutcome& outcome = *call.outcome;
        if (outcome.result == 0 || (outcome.hasText && !outcome.text.cut())) {
            writeStepLine(replyPin(outcome.result == 0
                                       ? std::nullopt
                                       : std::optional<std::string>(outcome.text.bytes),
                                   instance),
                          "  ");
        }
    }
}

// A step writeStep rejects becomes a comment instead of a line; nothing is counted here.
void ScenarioMaker::writeStepLine(const Step& step, const std::string& indent) {
    const std::optional<std::string> text = writeStep(step);
    if (text) {
        std::fprintf(out_, "%s%s\n", indent.c_str(), text->c_str());
    } else {
        comment("a step a scenario cannot hold (a NUL byte in a text)");
    }
}

void ScenarioMaker::comment(const std::string& text) {
    // Controls in the text are escaped, so a newline from captured bytes stays on this one comment
    // line.
    std::fprintf(out_, "# %s\n", escapeText(text, Escape::Controls).c_str());
}

} // namespace

CaptureScenarioCounts writeCaptureScenario(CaptureCursor& cursor, std::FILE* out) {
    ScenarioMaker maker(cursor, out);
    maker.make();
    return CaptureScenarioCounts{maker.steps(), maker.unwritten()};
}

int captureScenario(const std::string& capture, std::FILE* out, std::FILE* err) {
    CaptureCursor cursor;
    std::string why;
    // An unreadable capture writes nothing to out.
    if (!cursor.open(capture, why)) {
        std::fprintf(err, "tarn-host: cannot read the capture '%s': %s\n",
                     escapeText(capture).c_str(), why.c_str());
        return EXIT_USAGE;
    }
    const CaptureScenarioCounts counts = writeCaptureScenario(cursor, out);
    // Flushed before the summary goes to err, so out is complete first.
    std::fflush(out);
    const CaptureEnding& ending = cursor.ending();
    // Example: "12 steps from 30 crossings, 3 crossings no step (a comment says why)"; the
    // crossing total comes from the cursor's ending, not from the maker.
    std::string summary = std::to_string(counts.steps) + " steps from " +
                          std::to_string(ending.crossings) + " crossings";
    if (counts.unwritten > 0) {
        summary +=
            ", " + std::to_string(counts.unwritten) + " crossings no step (a comment says why)";
    }
    std::fprintf(err, "tarn-host: %s; %s\n", summary.c_str(),
                 escapeText(endingText(ending), Escape::Controls).c_str());
    return EXIT_OK;
}

} // namespace tarn_host
