/*
 * Carries out the host side of a script under check. deliver sends each call from the script by
 * kind to command or release. command reads the text, keeps it and checks its form when asked,
 * treats "AS" as detach, and otherwise answers through answer, which hands replies out with give.
 * begin and end bracket the driver's calls with a depth count; at the outermost end, replies are
 * either reclaimed or reported if still out. release settles each hand-back with the ledger.
 * Breaches go into three problem lists and never stop the script.
 */
#include "check/check_host.h"

#include <optional>

#include "check/command_form.h"
#include "check/guarded_memory.h"
#include "check/problem_list.h"
#include "protocol/command_parser.h"
#include "common/text_util.h"

namespace tarn_host {

CheckHost::~CheckHost() = default;

void CheckHost::begin(Phase phase) {
    // A nested begin only raises the depth, so the phase stays that of the outermost call:
    // begin(Creating) then begin(Calling) leaves Creating at depth 2.
    if (depth_++ == 0) {
        phase_ = phase;
    }
}

void CheckHost::end() {
    if (--depth_ > 0) {
        return;
    }
    // In forget mode give records nothing in givenThisCall_ or live_, so the ledger's reclaimAll
    // is what frees the replies.
    if (forgetReplies_) {
        if (ledger_.givenCount() != 0) {
            ledger_.reclaimAll();
        }
    } else {
        checkOutstanding();
    }
    // Once the outermost call of the deletion ends, the phase stays Gone, and crossing reports
    // anything that arrives later.
    phase_ = phase_ == Phase::Destroying ? Phase::Gone : Phase::Idle;
}

void CheckHost::checkOutstanding() {
    for (const auto& [pointer, origin] : givenThisCall_) {
        // release takes a reply handed back out of live_, so only replies still out are reported;
        // clearing givenThisCall_ makes each one reported once.
        if (live_.count(pointer) != 0) {
            addProblem(replyProblems_, "the reply to " + shortText(origin) +
                                           " was not handed back before the call that asked "
                                           "for it returned");
        }
    }
    givenThisCall_.clear();
}

char* CheckHost::give(const std::string& reply, const std::string& origin) {
    char* pointer = ledger_.give(reply, origin);
    if (!forgetReplies_) {
        givenThisCall_.push_back({pointer, origin});
        live_.insert(pointer);
    }
    return pointer;
}

void CheckHost::crossing(const std::string& what) {
    // Gone is tested first, so after the deletion a crossing counts in afterGone_ even when "AS"
    // was sent.
    if (phase_ == Phase::Gone) {
        ++afterGone_;
        addProblem(detachProblems_, what + " arrived after the deletion had returned");
    } else if (detachCount_ > 0) {
        addProblem(detachProblems_, what + " was sent after \"AS\"");
    }
}

char* CheckHost::deliver(void* data, tarn_kind kind) {
    ++crossings_;
    if (kind == KIND_COMMAND) {
        return command(data);
    }
    if (kind == KIND_RELEASE) {
        release(data);
        return nullptr;
    }
    crossing("kind " + std::to_string(kind));
    addProblem(formProblems_, "the script sent kind " + std::to_string(kind) +
                                  " to the host (a script sends only kinds 0 and 5)");
    return nullptr;
}

char* CheckHost::command(const void* data) {
    ++commandCount_;
    std::optional<std::string> text = readCommand(data);
    if (!text) {
        return nullptr;
    }
    // crossing runs before the "AS" test, so the first "AS" is not reported as sent after "AS"
    // (detachCount_ is still 0), but a second one is.
    crossing("command " + shortText(*text));
    if (keepCommands_) {
        keepCommand(*text);
        CommandForm form = commandFormOf(*text);
        if (!form.problem.empty()) {
            addProblem(formProblems_, shortText(*text) + ": " + form.problem);
        }
    }
    if (*text == "AS") {
        detach();
        return nullptr;
    }
    return answer(*text);
}

void CheckHost::keepCommand(const std::string& text) {
    // Once the list is full, later commands still count in commandCount_ but are not kept.
    if (commands_.size() >= KEPT_COMMANDS) {
        return;
    }
    // Past the bytes kept whole, a text is kept cut: enough to compare and to show.
    std::string kept = keptBytes_ < KEPT_BYTES ? text : text.substr(0, CUT_TEXT);
    keptBytes_ += kept.size();
    commands_.push_back({std::move(kept), phase_});
}

std::optional<std::string> CheckHost::readCommand(const void* data) {
    if (data == nullptr) {
        crossing("a null command");
        addProblem(formProblems_, "a command with a null text");
        return std::nullopt;
    }
    // When safeTextLength gives no length, the command is reported with its pointer and dropped
    // without an answer.
    std::optional<size_t> length = safeTextLength(data, LONGEST_COMMAND_TEXT);
    if (!length) {
        crossing("an unreadable command");
        addProblem(formProblems_, "a command text that is no readable NUL-terminated text (" +
                                      pointerText(data) + ")");
        return std::nullopt;
    }
    return std::string(static_cast<const char*>(data), *length);
}

void CheckHost::detach() {
    ++detachCount_;
    // Every "AS" counts in detachCount_; only one sent during the deletion is what the contract
    // expects.
    if (phase_ == Phase::Destroying) {
        detachedInDeletion_ = true;
    } else {
        addProblem(detachProblems_, std::string("\"AS\" was sent ") +
                                        (phase_ == Phase::Creating ? "during the factory call"
                                                                   : "outside the deletion"));
    }
}

char* CheckHost::answer(const std::string& text) {
    // The trailing space is part of the match, so a bare "PS" with nothing after it gets null.
    if (text.compare(0, 3, "PS ") == 0) {
        // Only null or not counts for "PS"; a token that is never freed.
        return answers_ == Answers::Sound ? const_cast<char*>(ledger_.token("loaded")) : nullptr;
    }
    bool tg = text.compare(0, 3, "TG ") == 0;
    bool xi = text.compare(0, 3, "XI ") == 0;
    if (!tg && !xi) {
        return nullptr;
    }
    ++replyCommands_;
    ParsedCommand parsed = parseCommand(text);
    // A "TG" or "XI" that does not parse still counts in replyCommands_, but it gets null.
    if (!parsed.ok() || answers_ == Answers::Null) {
        return nullptr;
    }
    if (answers_ == Answers::Empty) {
        return give("", text);
    }
    if (tg) {
        // "property=value", naming the property asked for; for "all" a list of pairs.
        return give(parsed.property == "all" ? "text=,value=1" : parsed.property + "=1", text);
    }
    // Three matching controls, named by the prefix asked for.
    const std::string& prefix = parsed.prefix;
    // For example, prefix "btn" gets "btn1,btn2,btn3".
    return give(prefix + "1," + prefix + "2," + prefix + "3", text);
}

void CheckHost::release(const void* data) {
    if (data == nullptr) {
        crossing("a hand-back of null");
        return;
    }
    crossing("a hand-back of " + pointerText(data));
    std::string text;
    std::string origin;
    switch (ledger_.takeBack(data, text, origin)) {
    case ReplyLedger::TakeBack::Freed:
        live_.erase(data);
        return;
    case ReplyLedger::TakeBack::Twice:
        addProblem(replyProblems_, "the reply to " + shortText(origin) + " was handed back twice");
        return;
    case ReplyLedger::TakeBack::NotAReply:
        addProblem(replyProblems_,
                   "the result of \"PS\" was handed back, though it is only tested for null");
        return;
    case ReplyLedger::TakeBack::NeverGiven:
        addProblem(replyProblems_,
                   "a pointer the host never gave out was handed back (" + pointerText(data) + ")");
        return;
    }
}

} // namespace tarn_host
