// The guard of tarn-host serve's requests: what a request is as the guard and the routes see it
// (RequestHead: its method, path, query and header lines, as the HTTP server read them), and the
// check every request passes before it is routed. Written without the HTTP library, so that the
// fuzz target of serve's requests tries it without a server.
//
// The check: only GET, HEAD and POST are taken; the request names the served address in one
// Host header, and in its Origin when it has one (served_address.h); a POST is a known action or
// a change of the recording, sent as JSON, whose Content-Length (when it gives one) is within the
// limit of its kind. A body sent in chunks is held to that limit as it is read (http_server.h).
#ifndef TARN_HOST_SERVE_REQUEST_GUARD_H
#define TARN_HOST_SERVE_REQUEST_GUARD_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "serve/answer.h"
#include "serve/served_address.h"

namespace tarn_host {

struct RequestHead {
    std::string method;
    std::string path;  // the target up to '?', percent-escapes decoded
    std::string query; // what follows '?', as sent
    std::vector<std::pair<std::string, std::string>> headers; // in the order sent

    // Header names are compared without regard to case.
    size_t count(std::string_view name) const;
    bool has(std::string_view name) const { return count(name) > 0; }
    // The first value of the header; "" when there is none.
    std::string header(std::string_view name) const;
    // The first value of a parameter of the query, decoded; "" when there is none.
    std::string parameter(std::string_view name) const;
};

// A request target's path or query value with its %XX escapes decoded ('+' as a space too when
// plus is true, as a form writes a query); a malformed escape is kept as it is.
std::string decodeUrl(std::string_view text, bool plus);

// The check above: nullopt when the request may go on, else its refusal.
std::optional<Answer> requestRefusal(const RequestHead& request, const ServedAddress& address);

// The POSTs that are not actions (the recording's and replay), by path; false for others.
bool isRecordingPost(const std::string& path);

// A decimal number of at most 19 digits (an event's, a Content-Length); nullopt for anything
// else.
std::optional<uint64_t> decimalNumber(const std::string& text);

} // namespace tarn_host

#endif
