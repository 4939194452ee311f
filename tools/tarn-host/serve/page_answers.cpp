/*
 * Turns what serve's session did into the JSON texts of the page protocol: outcomeJson for a
 * request that was done, replayJson for what a replay found. Both go through text, whose replace
 * handler turns bytes that are not UTF-8 into U+FFFD where a plain dump would throw on them.
 */
#include "serve/page_answers.h"

#include <nlohmann/json.hpp>

namespace tarn_host {

namespace {

using nlohmann::json;

// JSON text of a value; bytes that are no UTF-8 (a reply, a path) become U+FFFD.
std::string text(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

} // namespace

std::string outcomeJson(const Outcome& outcome) {
    // "ok" is true whatever the outcome, and isDone is not looked at; only gives decides what else
    // goes in.
    json answer = {{"ok", true}};
    switch (outcome.gives) {
    case Outcome::Gives::Reply:
        // A reply of nullopt is written as JSON null, so the page can tell no reply from an empty
        // reply "".
        answer["reply"] = outcome.reply ? json(*outcome.reply) : json(nullptr);
        break;
    case Outcome::Gives::Expectations:
        answer["held"] = outcome.held;
        answer["failed"] = outcome.failed;
        break;
    case Outcome::Gives::Nothing:
        break;
    }
    return text(answer);
}

std::string replayJson(const ReplayResult& result, const Recording::Written& written,
                       const std::string& module) {
    json first = nullptr;
    if (result.line) {
        const size_t line = *result.line;
        first = {{"line", line},
                 {"step", line >= 1 && line <= written.stepOfLine.size()
                              ? written.stepOfLine[line - 1]
                              : 0},
                 {"expectation", result.expectation},
                 {"seen", result.seen}};
    }
    // All three must hold: an exit of 0 with one failed expectation, or a run that timed out, is
    // not ok.
    const bool passed = result.exitStatus == 0 && result.failed == 0 && !result.timedOut;
    return text({{"ok", passed},
                 {"exit", result.exitStatus},
                 {"timedOut", result.timedOut},
                 {"held", result.held},
                 {"failed", result.failed},
                 {"first", first},
                 {"module", module},
                 {"output", result.output}});
}

} // namespace tarn_host
