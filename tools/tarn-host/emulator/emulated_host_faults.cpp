/*
 * Keeps the faults that make the host answer wrongly from the moment they are given, and the
 * answers queued for the current step. There is one TG fault and one XI fault at a time, flags for
 * PS null and GS refused, and a set of offline devices; clearFaults resets all of them at once.
 * answerNext queues answers, takeAnswer removes the first one for a command word, and endStep
 * drops whatever the step did not use. answered turns a taken answer into a null reply or a reply
 * given through ledger_.
 */
#include "emulator/emulated_host.h"

#include "common/text_util.h"
#include "emulator/host_observer.h"

namespace tarn_host {

void EmulatedHost::fault(const HostFault& fault) {
    switch (fault.kind) {
    case HostFault::Kind::TgNull:
    case HostFault::Kind::TgEmpty:
        // A later TG fault replaces an earlier one, so TgEmpty given after TgNull leaves only
        // TgEmpty.
        tgFault_ = fault;
        break;
    case HostFault::Kind::XiNull:
    case HostFault::Kind::XiEmpty:
    case HostFault::Kind::XiMany:
        xiFault_ = fault;
        break;
    case HostFault::Kind::PsNull:
        psNull_ = true;
        break;
    case HostFault::Kind::GsRefused:
        gsRefused_ = true;
        break;
    case HostFault::Kind::DeviceOffline:
        offline_.insert(fault.device);
        break;
    }
    note("fault from now on: " + faultText(fault));
    if (observer_ != nullptr) {
        observer_->faultGiven(fault);
    }
}

std::vector<std::string> EmulatedHost::faults() const {
    std::vector<std::string> texts;
    // The list order is fixed: TG, XI, PS null, GS refused, then each offline device.
    for (const std::optional<HostFault>* fault : {&tgFault_, &xiFault_}) {
        if (*fault) {
            texts.push_back(faultText(**fault));
        }
    }
    if (psNull_) {
        texts.push_back(faultText({HostFault::Kind::PsNull}));
    }
    if (gsRefused_) {
        texts.push_back(faultText({HostFault::Kind::GsRefused}));
    }
    for (int32_t device : offline_) {
        texts.push_back(faultText({HostFault::Kind::DeviceOffline, 0, device}));
    }
    return texts;
}

void EmulatedHost::answerNext(const HostAnswer& answer) {
    answers_.push_back(answer);
}

// Answers the step did not ask for are dropped, so they never carry over into the next step.
void EmulatedHost::endStep() {
    if (answers_.empty()) {
        return;
    }
    std::string words;
    for (const HostAnswer& answer : answers_) {
        words += (words.empty() ? "" : ", ") + answer.command;
    }
    note(counted(answers_.size(), "answer", "answers") + " given for the step not asked for (" +
         words + "): dropped");
    answers_.clear();
}

std::optional<HostAnswer> EmulatedHost::takeAnswer(const char* command) {
    // Answers for the same word are used in the order they were given, one per command.
    for (auto it = answers_.begin(); it != answers_.end(); ++it) {
        if (it->command == command) {
            HostAnswer answer = std::move(*it);
            answers_.erase(it);
            return answer;
        }
    }
    return std::nullopt;
}

char* EmulatedHost::answered(const HostAnswer& answer, const std::string& command,
                             std::string& shown) {
    if (answer.null) {
        shown = "  => null (answer)";
        return nullptr;
    }
    shown = "  => " + quoteText(answer.text) + " (answer)";
    return ledger_.give(answer.text, command);
}

void EmulatedHost::clearFaults() {
    tgFault_.reset();
    xiFault_.reset();
    psNull_ = false;
    gsRefused_ = false;
    offline_.clear();
    note("faults cleared: the host answers as it should");
}

} // namespace tarn_host
