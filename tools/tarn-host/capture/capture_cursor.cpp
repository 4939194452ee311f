/*
 * Turns the reader's stream of events into a stream of crossings. peek() reads on until one
 * crossing is held, passing the other events to the sink as they come and keeping returns only for
 * numbers in awaited_. take() hands the held crossing over and, when it came without an outcome
 * and was forwarded, starts awaiting its number. outcome() then gives the crossing's own outcome
 * or the kept return, and forgets the number. peek() must have given a crossing before take() is
 * called.
 */
#include "capture/capture_cursor.h"

#include <utility>

namespace tarn_host {

bool CaptureCursor::open(const std::string& path, std::string& why) {
    return reader_.open(path, why);
}

bool CaptureCursor::openBytes(std::vector<unsigned char> bytes, std::string& why) {
    return reader_.openBytes(std::move(bytes), why);
}

const CaptureCrossing* CaptureCursor::peek() {
    CaptureEvent event;
    while (!next_ && !done_) {
        if (!reader_.next(event)) {
            done_ = true;
            break;
        }
        if (CaptureCrossing* crossing = std::get_if<CaptureCrossing>(&event)) {
            next_ = std::move(*crossing);
        } else if (CaptureReturn* back = std::get_if<CaptureReturn>(&event)) {
            // A return whose number is not awaited is dropped here: it was never taken without an
            // outcome, was already asked for, or was forgotten.
            if (awaited_.count(back->number) != 0) {
                returns_[back->number] = std::move(back->outcome);
            }
        } else if (sink_) {
            sink_(event);
        }
    }
    return next_ ? &*next_ : nullptr;
}

CaptureCrossing CaptureCursor::take() {
    CaptureCrossing crossing = std::move(*next_);
    next_.reset();
    if (!crossing.outcome && !crossing.notForwarded) {
        awaited_.insert(crossing.number);
        // Past AWAITED_KEPT, the smallest number, which std::set keeps first, is let go along with
        // any return kept for it.
        if (awaited_.size() > AWAITED_KEPT) {
            returns_.erase(*awaited_.begin());
            awaited_.erase(awaited_.begin());
        }
    }
    return crossing;
}

std::optional<CaptureOutcome> CaptureCursor::outcome(const CaptureCrossing& crossing) {
    if (crossing.outcome) {
        return crossing.outcome;
    }
    awaited_.erase(crossing.number);
    auto found = returns_.find(crossing.number);
    if (found == returns_.end()) {
        return std::nullopt;
    }
    CaptureOutcome outcome = std::move(found->second);
    returns_.erase(found);
    return outcome;
}

} // namespace tarn_host
