// Outcome: how serve's session answered a page's request (an action, a change of the
// recording): done, with what the page is given back, or refused, with one line that says why;
// a refused request changed nothing. Neutral: the HTTP front gives each kind its status
// (http_front.h), the page protocol writes what is given back (page_protocol.h).
#ifndef TARN_HOST_SERVE_OUTCOME_H
#define TARN_HOST_SERVE_OUTCOME_H

#include <cstddef>
#include <optional>
#include <string>

namespace tarn_host {

struct Outcome {
    enum class Kind {
        Done,
        Invalid,  // the request cannot be carried out as written (a scenario that does not read)
        Missing,  // it names what is not there (a control, an instance, a device, a step)
        Conflict, // not now: the host's state forbids it (no script, no module, one exists)
        Failed,   // the host carried it out and the factory made no script
    };
    // What a request that was done gives back.
    enum class Gives {
        Nothing,
        Reply,        // a message: the script's reply, nullopt for none
        Expectations, // a scenario: its expectations held and failed
    };

    Kind kind = Kind::Done;
    std::string reason; // a refusal's line, without a line end
    Gives gives = Gives::Nothing;
    std::optional<std::string> reply;
    size_t held = 0;
    size_t failed = 0;

    static Outcome done() { return Outcome{}; }
    static Outcome replied(std::optional<std::string> reply) {
        Outcome outcome;
        outcome.gives = Gives::Reply;
        outcome.reply = std::move(reply);
        return outcome;
    }
    static Outcome played(size_t held, size_t failed) {
        Outcome outcome;
        outcome.gives = Gives::Expectations;
        outcome.held = held;
        outcome.failed = failed;
        return outcome;
    }
    static Outcome refused(Kind kind, std::string reason) {
        Outcome outcome;
        outcome.kind = kind;
        outcome.reason = std::move(reason);
        return outcome;
    }
    static Outcome invalid(std::string reason) { return refused(Kind::Invalid, std::move(reason)); }
    static Outcome missing(std::string reason) { return refused(Kind::Missing, std::move(reason)); }
    static Outcome conflict(std::string reason) {
        return refused(Kind::Conflict, std::move(reason));
    }
    static Outcome failure(std::string reason) { return refused(Kind::Failed, std::move(reason)); }
    bool isDone() const { return kind == Kind::Done; }
};

} // namespace tarn_host

#endif
