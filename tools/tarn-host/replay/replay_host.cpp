/*
 * Drives a replay. play registers event on the cursor and then walks the capture with playCallsAt,
 * which takes each crossing in order and either plays it through hostCall or skips it, with its
 * nested crossings, through skipInside. hostCall pushes the crossing on stack_ and calls the
 * module through forward. returned then checks what the capture still nests in that call and has
 * compareResult compare the result. Instances live in instances_ by number, and retire moves a
 * retired one's Link to retired_. differs and endsInside both end in stop, which sets stopped_ so
 * that loops and calls return early.
 */
#include "replay/replay_host.h"

#include "capture/capture_wording.h"
#include "common/exit_status.h"
#include "protocol/safe_text.h"
#include "replay/rebuilt_notification.h"
#include "run/run_position.h"

namespace tarn_host {

ReplayHost::ReplayHost(CaptureCursor& cursor, ScriptModule& module, Setup setup,
                       ReplayReport& report)
    : cursor_(cursor), module_(module), setup_(std::move(setup)), report_(report) {}

// A host that goes away deletes the scripts still alive, as a host closing does: a capture may
// end before its deletions, and a replay that stopped at a difference leaves them. (The command
// ends its process at once instead, so that no code of the module runs after its last line.)
ReplayHost::~ReplayHost() {
    // Only instances still in instances_ are destroyed. A null script is skipped, for example when
    // the factory threw or a Delete already ran in forward.
    for (auto& [number, instance] : instances_) {
        try {
            if (instance.script != nullptr) {
                module_.destroy(instance.script);
            }
        } catch (...) {
            // An exception out of the module's destructor: the script is gone all the same.
        }
    }
}

int ReplayHost::play() {
    // Registered before any crossing is read, so piece, alive, loss and skip events reach event
    // from the first read on.
    cursor_.onEvent([this](const CaptureEvent& event) { this->event(event); });
    playCallsAt(0);
    // A stop inside any nested call unwinds to here with stopped_ set. status_ is then returned
    // without the closing report.
    if (stopped_) {
        return status_;
    }
    report_.closing(cursor_.ending());
    return EXIT_OK;
}

// The host's calls at one depth (0: the host's outermost; deeper: inside a command of the
// script), in the capture's order, until the capture goes back out of that depth.
void ReplayHost::playCallsAt(uint32_t depth) {
    while (!stopped_) {
        // Instances from alive events are made only at depth 0, between outermost calls. The
        // vector is cleared after the move because a moved-from vector is valid but not guaranteed
        // to be empty.
        if (depth == 0 && !toMake_.empty()) {
            std::vector<CaptureAlive> alive = std::move(toMake_);
            toMake_.clear();
            for (const CaptureAlive& each : alive) {
                makeAlive(each);
            }
        }
        const CaptureCrossing* next = peekThisThread();
        // A shallower crossing means the enclosing call has returned in the capture. For example,
        // while playing depth 1, a next crossing at depth 0 ends this level.
        if (next == nullptr || next->depth < depth) {
            return;
        }
        const CaptureCrossing crossing = cursor_.take();
        report_.sawInstance(crossing.instance);
        if (crossing.depth > depth) {
            skipInside(crossing, "it is nested in a call that the capture does not hold");
        } else if (crossing.side == CrossingSide::Script) {
            skipInside(crossing, depth == 0 ? "the script called the host while the host was not "
                                              "calling it (from a thread of its own)"
                                            : "the capture holds it nested in a command");
        } else {
            hostCall(crossing);
        }
    }
}

// The next crossing of the thread whose call is under way (any thread when none is); those of
// other threads are passed over, noted.
const CaptureCrossing* ReplayHost::peekThisThread() {
    while (const CaptureCrossing* next = cursor_.peek()) {
        // With stack_ empty, a crossing from any thread is taken, and its thread is then followed
        // until the outermost call returns.
        if (stack_.empty() || next->thread == stack_.front().thread) {
            return next;
        }
        // The crossing is taken, not just peeked, so the cursor moves on and the loop does not see
        // the same crossing again.
        const CaptureCrossing other = cursor_.take();
        report_.sawInstance(other.instance);
        skipInside(other, "it came on thread " + std::to_string(other.thread) + " while thread " +
                              std::to_string(stack_.front().thread) + " was inside crossing " +
                              std::to_string(stack_.front().number) +
                              "; replay plays one thread's calls at a time");
    }
    return nullptr;
}

// A crossing taken and not played, with the crossings nested in it.
void ReplayHost::skipInside(const CaptureCrossing& crossing, const std::string& why) {
    cursor_.outcome(crossing);
    size_t inside = 0;
    while (const CaptureCrossing* next = cursor_.peek()) {
        // Nesting ends at the first crossing from another thread or at a depth not above the
        // skipped one. For example, when skipping depth 1, following depth-2 and depth-3 crossings
        // on the same thread are taken and counted, and the next depth 1 stops the loop.
        if (next->thread != crossing.thread || next->depth <= crossing.depth) {
            break;
        }
        cursor_.outcome(cursor_.take());
        ++inside;
    }
    report_.notReplayed(crossing, why, inside);
}

ReplayHost::Instance* ReplayHost::instance(uint32_t number) {
    auto found = instances_.find(number);
    return found == instances_.end() ? nullptr : &found->second;
}

ReplayHost::Instance& ReplayHost::newInstance(uint32_t number, const CaptureText& path) {
    // A number already in use is retired first. A repeated factory call then starts a fresh
    // Instance with a new Link, while the old Link waits in retired_.
    retire(number);
    Instance& made = instances_[number];
    made.number = number;
    made.link = std::make_unique<Link>(*this, number);
    made.captured = path.bytes;
    made.capturedNull = path.null;
    made.given = setup_.resources ? *setup_.resources : path.bytes;
    return made;
}

void ReplayHost::retire(uint32_t number) {
    auto found = instances_.find(number);
    if (found == instances_.end()) {
        return;
    }
    // Only the Link is kept, since the module may still hold it as its host callback. Past
    // RETIRED_KEPT the oldest is destroyed; for example, the 1025th retirement drops the first
    // Link.
    retired_.push_back(std::move(found->second.link));
    if (retired_.size() > RETIRED_KEPT) {
        retired_.pop_front();
    }
    instances_.erase(found);
}

const char* ReplayHost::pathFor(const Instance& instance) const {
    if (setup_.resources) {
        return instance.given.c_str();
    }
    // Without --resources, a captured null path is passed as null, not as an empty string.
    return instance.capturedNull ? nullptr : instance.captured.c_str();
}

void ReplayHost::hostCall(const CaptureCrossing& c) {
    // Reported as played, but the module is not called.
    if (c.notForwarded) { // the capture module did not forward it either
        report_.played(c);
        return;
    }
    Instance* target = nullptr;
    if (c.side == CrossingSide::Factory) {
        target = &newInstance(c.instance, c.text);
    } else {
        target = instance(c.instance);
        if (target == nullptr || target->script == nullptr) {
            skipInside(c, "replay has no script of @" + std::to_string(c.instance) +
                              " (its creation is not in the capture)");
            return;
        }
        // A hand-back plays only if its handedBack number is a message crossing under which the
        // module's own reply was stored in scriptReplies_.
        if (c.side == CrossingSide::Host && c.kind == KIND_RELEASE &&
            scriptReplies_.count(c.handedBack) == 0) {
            skipInside(c, "it hands back a reply that the module under test did not give "
                          "(the real host's own pointer, or one it handed back before)");
            return;
        }
    }
    report_.played(c);
    runPosition().playing("crossing " + std::to_string(c.number) + " of @" +
                          std::to_string(c.instance));
    runPosition().calling(line(c));
    // stack_ holds the call while the module runs, so peekThisThread follows its thread. forward
    // catches exceptions, so the pop always runs.
    stack_.push_back(c);
    char* result = nullptr;
    const bool threw = !forward(c, *target, result);
    stack_.pop_back();
    if (stopped_) {
        return;
    }
    runPosition().progressed();
    // exchange reads and resets the counter in one step. Calls from other threads during this call
    // are therefore reported once here and are not carried into the next call.
    if (otherThreadCalls_.exchange(0) > 0) {
        differs(c, true, "every call of the host on the thread the host called the script on",
                "called the host from another thread (not carried out)");
    } else if (threw) {
        differs(c, false, "the call returned", "an exception left the script's call");
    } else {
        returned(c, instance(c.instance), result);
    }
}

// The call into the module; false when an exception left it.
bool ReplayHost::forward(const CaptureCrossing& c, Instance& instance, char*& result) {
    try {
        switch (c.side) {
        case CrossingSide::Factory:
            instance.script = module_.create(instance.link.get(), pathFor(instance));
            result = reinterpret_cast<char*>(instance.script);
            break;
        case CrossingSide::Delete:
            module_.destroy(instance.script);
            instance.script = nullptr;
            break;
        case CrossingSide::Host:
            if (c.kind == KIND_RELEASE) {
                // operator[] would insert null for a key it lacks, but hostCall has already
                // checked that the key is present.
                result = instance.script->deliver(scriptReplies_[c.handedBack], KIND_RELEASE);
            } else {
                // The rebuilt record lives on the stack only for this deliver call, so anything it
                // points at is gone once deliver returns.
                const RebuiltNotification notification(c);
                result = instance.script->deliver(notification.data(), c.kind);
            }
            break;
        case CrossingSide::Script:
            break;
        }
    } catch (...) {
        return false;
    }
    return true;
}

// After the module returned from a host's call: what the capture holds inside it that the
// module did not do, and the call's result.
void ReplayHost::returned(const CaptureCrossing& c, Instance* target, char* result) {
    // A crossing still waiting on the same thread, deeper than c, is a call the capture shows
    // inside c that the module never made.
    const CaptureCrossing* more = peekThisThread();
    if (more != nullptr && more->thread == c.thread && more->depth > c.depth) {
        std::string call = line(c);
        differs(*more, false, line(*more),
                "returned from crossing " + std::to_string(c.number) + " (" + call +
                    ") without it");
        return;
    }
    const std::optional<CaptureOutcome> outcome = cursor_.outcome(c);
    // No outcome and nothing left in the capture means the recorded process ended inside this
    // call. The replay stops there with status 0.
    if (!outcome && more == nullptr) {
        endsInside(c, true);
        return;
    }
    if (!outcome) {
        report_.note("crossing " + std::to_string(c.number) +
                     ": its return is not in the capture; its result is not compared");
    } else {
        compareResult(c, *outcome, result);
        if (stopped_) {
            return;
        }
    }
    // A factory that gave no script, and a deletion, both retire the number. A non-null reply to a
    // message is stored under the message's crossing, and the lowest crossing number is dropped
    // past SCRIPT_REPLIES_KEPT. A hand-back removes its entry.
    if (c.side == CrossingSide::Factory && (target == nullptr || target->script == nullptr)) {
        retire(c.instance);
    } else if (c.side == CrossingSide::Delete) {
        retire(c.instance);
    } else if (c.side == CrossingSide::Host && c.kind == KIND_SCRIPT_MESSAGE && result != nullptr) {
        scriptReplies_[c.number] = result;
        if (scriptReplies_.size() > SCRIPT_REPLIES_KEPT) {
            scriptReplies_.erase(scriptReplies_.begin());
        }
    } else if (c.side == CrossingSide::Host && c.kind == KIND_RELEASE) {
        scriptReplies_.erase(c.handedBack);
    }
}

namespace {

// What came back from a call, as the report shows it.
std::string resultText(const CaptureCrossing& crossing, bool named) {
    if (crossing.side == CrossingSide::Factory) {
        return crossing.outcome->result != 0 ? "load_tarn_client_script returned a script"
                                             : "load_tarn_client_script returned null (no script)";
    }
    if (const std::optional<std::string> after = outcomeLine(crossing, named)) {
        std::string text = *after;
        // Leading spaces are dropped. Text made only of spaces becomes empty, because erasing from
        // npos removes everything.
        return text.erase(0, text.find_first_not_of(' '));
    }
    return "the call returned null";
}

} // namespace

void ReplayHost::compareResult(const CaptureCrossing& c, const CaptureOutcome& outcome,
                               char* result) {
    // Two copies of c carry the captured outcome and the module's outcome, so both can be worded
    // the same way. mine gets a fresh outcome holding only the module's pointer.
    CaptureCrossing captured = c;
    captured.outcome = outcome;
    CaptureCrossing mine = c;
    mine.outcome = CaptureOutcome{};
    mine.outcome->result = reinterpret_cast<uintptr_t>(result);
    // The base test is null against non-null. For example, a captured 0 and a null from the module
    // match.
    bool alike = (outcome.result != 0) == (result != nullptr);
    if (alike && c.side == CrossingSide::Host && c.kind == KIND_SCRIPT_MESSAGE &&
        result != nullptr) {
        const std::optional<size_t> length = safeTextLength(result, LONGEST_REPLY_TEXT);
        mine.outcome->hasText = length.has_value();
        if (length) {
            mine.outcome->text =
                CaptureText{std::string(result, *length), static_cast<uint32_t>(*length), false};
        }
        const CaptureText& text = outcome.text;
        // An unreadable reply never matches, and a captured outcome without text matches any
        // readable reply. A cut captured text needs the module's length to equal full and the kept
        // bytes as a prefix; for example, "abc" with full 10 needs a 10-byte reply starting with
        // "abc". Otherwise the bytes must be equal.
        alike = length &&
                (!outcome.hasText ||
                 (text.cut() ? *length == text.full && mine.outcome->text.bytes.compare(
                                                           0, text.bytes.size(), text.bytes) == 0
                             : mine.outcome->text.bytes == text.bytes));
    }
    // A deletion's result is never compared.
    if (c.side == CrossingSide::Delete) {
        alike = true;
    }
    const bool named = report_.namesInstances();
    if (!alike) {
        differs(c, false, resultText(captured, named),
                mine.outcome->hasText || result == nullptr || c.kind != KIND_SCRIPT_MESSAGE
                    ? resultText(mine, named)
                    : "a reply that is no readable text (" + addressText(mine.outcome->result) +
                          ")");
        return;
    }
    if (c.side == CrossingSide::Host && c.kind == KIND_SCRIPT_MESSAGE) {
        report_.context(*outcomeLine(captured, named));
    }
}

// An instance alive when the first piece kept began, whose creation went with the oldest
// pieces: made again, its constructor's commands answered as a host would and not compared.
void ReplayHost::makeAlive(const CaptureAlive& alive) {
    // An instance that is already known is left as it is.
    if (instance(alive.instance) != nullptr) {
        return;
    }
    report_.sawInstance(alive.instance);
    Instance& made = newInstance(alive.instance, alive.path);
    report_.note("@" + std::to_string(alive.instance) + " was made at crossing " +
                 std::to_string(alive.madeAt) +
                 ", which is no longer in the capture: made again, its creation not compared");
    // Set only for the length of this create call. It is cleared even when create throws, because
    // the catch absorbs the exception.
    freeRunning_ = true;
    runPosition().playing("the creation of @" + std::to_string(alive.instance) + " again");
    try {
        made.script = module_.create(made.link.get(), pathFor(made));
    } catch (...) {
        made.script = nullptr;
    }
    freeRunning_ = false;
    // With no script, the number is retired at once, and later host calls for it are skipped as
    // having no script.
    if (made.script == nullptr) {
        report_.note("@" + std::to_string(alive.instance) + ": the module made no script");
        retire(alive.instance);
    }
}

void ReplayHost::event(const CaptureEvent& event) {
    if (const auto* piece = std::get_if<CapturePiece>(&event)) {
        if (!headed_) {
            headed_ = true;
            report_.header(*piece, module_.path());
        }
        // For example, missingFrom 1 and firstCrossing 500 note that crossings 1 to 499 are
        // missing.
        if (piece->missingFrom < piece->firstCrossing) {
            report_.note("crossings " + std::to_string(piece->missingFrom) + " to " +
                         std::to_string(piece->firstCrossing - 1) +
                         " are not in the capture (its oldest pieces went to keep its size): "
                         "compared from crossing " +
                         std::to_string(piece->firstCrossing));
        }
    } else if (const auto* alive = std::get_if<CaptureAlive>(&event)) {
        // Queued rather than made here. playCallsAt makes the instance at depth 0.
        if (instance(alive->instance) == nullptr) {
            toMake_.push_back(*alive);
        }
    } else if (const auto* loss = std::get_if<CaptureLoss>(&event)) {
        report_.note(lossText(*loss));
    } else if (const auto* skipped = std::get_if<CaptureSkipped>(&event)) {
        report_.note("skipped at byte " + std::to_string(skipped->offset) + ": " + skipped->why);
    }
}

void ReplayHost::differs(const CaptureCrossing& at, bool inside, const std::string& captured,
                         const std::string& module) {
    ReplayDifference difference;
    difference.crossing = at.number;
    difference.instance = at.instance;
    difference.thread = at.thread;
    difference.seconds = cursor_.seconds(at.ticks);
    difference.inside = inside;
    difference.captured = captured;
    difference.module = module;
    report_.difference(difference);
    stop(EXIT_FAILED);
}

void ReplayHost::endsInside(const CaptureCrossing& crossing, bool moduleReturned) {
    report_.endsInside(crossing, moduleReturned, cursor_.ending());
    stop(EXIT_OK);
}

// stopped_ and status_ are set before setup_.stop runs. If it returns, the loops see stopped_ and
// play returns status_.
void ReplayHost::stop(int status) {
    stopped_ = true;
    status_ = status;
    if (setup_.stop) {
        setup_.stop(status);
    }
}

std::string ReplayHost::line(const CaptureCrossing& crossing) const {
    std::string text;
    // A command whose text could not be read but whose pointer is non-null is shown by its address
    // instead.
    if (crossing.side == CrossingSide::Script && crossing.kind == KIND_COMMAND &&
        crossing.text.null && crossing.data != 0) {
        text = "<< " +
               std::string(report_.namesInstances() ? "@" + std::to_string(crossing.instance) + " "
                                                    : "") +
               "(unreadable command text " + addressText(crossing.data) + ")";
    } else {
        text = crossingLine(crossing, report_.namesInstances());
    }
    return text.erase(0, text.find_first_not_of(' '));
}

} // namespace tarn_host
