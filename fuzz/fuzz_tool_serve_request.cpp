// Fuzz target: what tarn-host serve does with a request before the host sees it: the guard
// (method, Host, Origin, the action's path, Content-Type and Content-Length) and the decoding of
// an action's JSON body. An input is a request: its first byte picks the served address and
// which headers are present, then NUL-separated the method, the path, Host, Origin,
// Content-Type, Content-Length and the body. A refusal is a status of 400 to 499 and one line
// shown escaped; a request let through names this server; an action decoded holds its limits.
#include <httplib.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "emulator/gpi_device.h"
#include "serve/action.h"
#include "serve/http_front.h"
#include "serve/served_address.h"
#include "tool_text_checks.h"

namespace {

void checkRefusal(int status, const std::string& body) {
    FUZZ_CHECK(status >= 400 && status < 500, std::to_string(status));
    FUZZ_CHECK(!body.empty() && body.back() == '\n', fuzz::shown(body));
    FUZZ_CHECK_SHOWN(body.substr(0, body.size() - 1), false);
}

void checkAction(tarn_host::ActionKind kind, const std::string& body) {
    const tarn_host::ActionRead read = tarn_host::readAction(kind, body);
    if (!read.action) {
        checkRefusal(read.refusal.status, read.refusal.reason + "\n");
        return;
    }
    const tarn_host::Action& action = *read.action;
    const tarn_host::Step& step = action.step;
    FUZZ_CHECK(action.kind == kind, "another kind");
    FUZZ_CHECK(kind.rule() == nullptr || step.kind == kind.rule()->kind, "another step");
    FUZZ_CHECK(body.size() <= tarn_host::maxBodyOf(kind), "a body beyond its limit");
    FUZZ_CHECK(step.id.size() <= tarn_host::MAX_CONTROL_ID, fuzz::shown(step.id));
    FUZZ_CHECK(step.event.size() <= tarn_host::MAX_EVENT, fuzz::shown(step.event));
    FUZZ_CHECK(step.message.size() <= tarn_host::MAX_MESSAGE, fuzz::shown(step.message));
    FUZZ_CHECK(!step.pathGiven, "a path from a page");
    if (step.kind == tarn_host::StepKind::Input && kind.rule() != nullptr) {
        // The default device's indices are known here; another device's are the host's to
        // judge.
        FUZZ_CHECK(step.device != tarn_host::GpiDevice::DEFAULT_NUMBER ||
                       (step.index >= tarn_host::GpiDevice::FIRST_INDEX &&
                        step.index <= tarn_host::GpiDevice::LAST_INDEX),
                   std::to_string(step.index));
        FUZZ_CHECK(step.state >= 0 && step.state <= 255, std::to_string(step.state));
    }
}

// The kinds of action: every step a page may ask for, and a scenario.
std::vector<tarn_host::ActionKind> actionKinds() {
    std::vector<tarn_host::ActionKind> kinds{tarn_host::ActionKind::Scenario};
    for (const tarn_host::StepRule& rule : tarn_host::stepRules()) {
        if (rule.onPage) {
            kinds.emplace_back(rule);
        }
    }
    return kinds;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::keepReportChannel();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const uint8_t choices = data[0];
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string body;
    std::vector<std::string> parts = fuzz::nulFields(input, 6, &body);
    parts.resize(6);

    static const char* const LISTEN[] = {"127.0.0.1", "0.0.0.0", "::1", "::"};
    const tarn_host::ServedAddress address(LISTEN[choices & 3], 8675);
    httplib::Request request;
    request.method = parts[0];
    request.path = parts[1];
    const char* const HEADERS[] = {"Host", "Origin", "Content-Type", "Content-Length"};
    for (size_t i = 0; i < 4; ++i) {
        if ((choices >> (2 + i)) & 1) {
            request.headers.emplace(HEADERS[i], parts[2 + i]);
        }
    }
    if ((choices >> 6) & 1) {
        request.headers.emplace("Host", parts[2]); // a second Host
    }
    request.body = body;
    const std::optional<tarn_host::Answer> refusal = tarn_host::requestRefusal(request, address);
    if (refusal) {
        checkRefusal(refusal->status, refusal->body);
    } else {
        FUZZ_CHECK(request.get_header_value_count("Host") == 1, "let through without one Host");
        FUZZ_CHECK(address.hostAllowed(request.get_header_value("Host")),
                   "let through for another Host: " +
                       fuzz::shown(request.get_header_value("Host")));
    }
    const std::optional<tarn_host::ActionKind> kind =
        tarn_host::actionKindNamed(parts[1].size() > 5 ? parts[1].substr(5) : parts[1]);
    static const std::vector<tarn_host::ActionKind> kinds = actionKinds();
    checkAction(kind ? *kind : kinds[choices % kinds.size()], body);
    return 0;
}
