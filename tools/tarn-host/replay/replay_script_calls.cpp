// ReplayHost: the module's calls of the host, each compared with the capture's next crossing
// and answered with the real host's reply.
#include "capture/capture_wording.h"
#include "emulator/resource_mask.h"
#include "protocol/safe_text.h"
#include "replay/replay_host.h"
#include "run/run_position.h"

namespace tarn_host {

char* ReplayHost::fromScript(Link& link, void* data, tarn_kind kind) {
    if (std::this_thread::get_id() != thread_) {
        ++otherThreadCalls_; // it may come at any moment: touches nothing else
        return nullptr;
    }
    runPosition().progressed();
    if (stopped_) {
        return nullptr;
    }
    CaptureCrossing mine = whatTheModuleDid(link, data, kind);
    if (freeRunning_) {
        return freeAnswer(mine);
    }
    if (stack_.empty()) {
        differs(mine, false, "no call of the script here",
                line(mine) + " (while the host was not calling it)");
        return nullptr;
    }
    const CaptureCrossing& top = stack_.back();
    mine.thread = top.thread;
    mine.depth = top.depth + 1;
    const CaptureCrossing* next = peekThisThread();
    while (next != nullptr && next->thread == top.thread && next->depth > top.depth + 1) {
        skipInside(cursor_.take(), "it is nested in a call that the capture does not hold");
        next = peekThisThread();
    }
    if (next == nullptr || next->thread != top.thread || next->depth <= top.depth) {
        if (next == nullptr && !cursor_.returned(top)) {
            endsInside(top, false);
        } else {
            differs(top, true, "nothing more inside it: the call returned", line(mine));
        }
        return nullptr;
    }
    if (!sameAsCaptured(*next, mine)) {
        differs(*next, false, line(*next), line(mine));
        return nullptr;
    }
    return asCaptured(data, kind);
}

// The module's call matched the capture's next crossing: the host takes back a reply handed
// back, makes the calls the real host made inside the command, and answers as it did.
char* ReplayHost::asCaptured(void* data, tarn_kind kind) {
    const CaptureCrossing command = cursor_.take();
    report_.played(command);
    if (kind == KIND_RELEASE && data != nullptr) {
        std::string text;
        std::string origin;
        ledger_.takeBack(data, text, origin);
        given_.erase(data);
    }
    stack_.push_back(command);
    playCallsAt(command.depth + 1);
    stack_.pop_back();
    if (stopped_) {
        return nullptr;
    }
    const CaptureCrossing* after = peekThisThread(); // the command's return, when apart from it
    const std::optional<CaptureOutcome> outcome = cursor_.outcome(command);
    if (!outcome) {
        if (after == nullptr) {
            endsInside(command, false);
        } else {
            report_.note("crossing " + std::to_string(command.number) +
                         ": its return is not in the capture; the module is answered null");
        }
        return nullptr;
    }
    return kind == KIND_COMMAND ? answer(command, *outcome) : nullptr;
}

CaptureCrossing ReplayHost::whatTheModuleDid(const Link& link, void* data, tarn_kind kind) {
    CaptureCrossing mine;
    mine.side = CrossingSide::Script;
    mine.instance = link.instance();
    mine.kind = kind;
    mine.data = reinterpret_cast<uintptr_t>(data);
    if (kind == KIND_COMMAND && data != nullptr) {
        // An unreadable text stays null with its pointer: it equals no captured command.
        if (const std::optional<size_t> length = safeTextLength(data, LONGEST_COMMAND_TEXT)) {
            mine.text = CaptureText{std::string(static_cast<const char*>(data), *length),
                                    static_cast<uint32_t>(*length), false};
        }
    } else if (kind == KIND_RELEASE) {
        auto found = given_.find(data);
        if (found != given_.end()) {
            mine.handedBack = found->second.crossing;
            mine.text = CaptureText{found->second.text,
                                    static_cast<uint32_t>(found->second.text.size()), false};
        }
    }
    return mine;
}

bool ReplayHost::sameAsCaptured(const CaptureCrossing& captured,
                                const CaptureCrossing& mine) const {
    if (captured.side != CrossingSide::Script || captured.instance != mine.instance ||
        captured.kind != mine.kind) {
        return false;
    }
    if (mine.kind == KIND_RELEASE) {
        if (mine.data == 0 || mine.handedBack != 0) {
            return captured.data == 0 ? mine.data == 0 : captured.handedBack == mine.handedBack;
        }
        return captured.handedBack == 0 && captured.data != 0; // neither a reply the host gave
    }
    if (mine.kind != KIND_COMMAND) {
        return (captured.data == 0) == (mine.data == 0);
    }
    if (captured.text.null || mine.text.null) {
        return captured.text.null && mine.text.null && mine.data == 0;
    }
    std::string expected = captured.text.bytes;
    std::string sent = mine.text.bytes;
    auto found = instances_.find(mine.instance);
    if (found != instances_.end() && setup_.resources) {
        expected = maskResourcePath(expected, found->second.captured);
        sent = maskResourcePath(sent, found->second.given);
    }
    if (captured.text.cut()) { // only its first bytes were kept
        return sent.compare(0, expected.size(), expected) == 0;
    }
    return sent == expected;
}

// The real host's reply to a command: its text given out as a reply to hand back ("TG", "XI"),
// a non-null token where only that counts ("PS"), or null.
char* ReplayHost::answer(const CaptureCrossing& command, const CaptureOutcome& outcome) {
    if (outcome.hasText && !outcome.text.null) {
        if (outcome.text.cut()) {
            report_.note("crossing " + std::to_string(command.number) +
                         ": the capture holds the host's reply cut to its first " +
                         std::to_string(outcome.text.bytes.size()) +
                         " bytes; the module is answered with those");
        }
        char* reply = ledger_.give(outcome.text.bytes, command.text.bytes);
        given_[reply] = Given{command.number, outcome.text.bytes};
        return reply;
    }
    if (outcome.result != 0) {
        return const_cast<char*>(ledger_.token(""));
    }
    return nullptr;
}

// The commands of a script whose creation the capture no longer holds: answered as a host that
// has its layout would ("PS" non-null), else with null; replies handed back taken back.
char* ReplayHost::freeAnswer(const CaptureCrossing& mine) {
    if (mine.kind == KIND_RELEASE && given_.count(reinterpret_cast<void*>(mine.data)) != 0) {
        std::string text;
        std::string origin;
        ledger_.takeBack(reinterpret_cast<void*>(mine.data), text, origin);
        given_.erase(reinterpret_cast<void*>(mine.data));
    }
    if (mine.kind == KIND_COMMAND && mine.text.bytes.rfind("PS ", 0) == 0) {
        return const_cast<char*>(ledger_.token(""));
    }
    return nullptr;
}

} // namespace tarn_host
