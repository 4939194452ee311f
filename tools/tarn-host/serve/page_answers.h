// The answers to a page's requests, in the page protocol (page/protocol.md): what an action or a
// change of the recording that was done gives back, and what a replay found. JSON texts; a
// refusal is no answer of these but one line of text (http_front.h).
#ifndef TARN_HOST_SERVE_PAGE_ANSWERS_H
#define TARN_HOST_SERVE_PAGE_ANSWERS_H

#include <string>

#include "serve/outcome.h"
#include "serve/recording.h"
#include "serve/replay.h"

namespace tarn_host {

// {"ok": true} and what the outcome gives back: a message's "reply" (null for none), a
// scenario's expectations "held" and "failed".
std::string outcomeJson(const Outcome& outcome);

// What a replay of the recording (written as written) against module found: "ok" when run ended
// with 0, every expectation held and it was not stopped; "exit", "timedOut", "held", "failed",
// "first" (the first failed expectation: its line, the recording's step of that line, the
// expectation and what was seen; null when none failed), "module" and run's "output".
std::string replayJson(const ReplayResult& result, const Recording::Written& written,
                       const std::string& module);

} // namespace tarn_host

#endif
