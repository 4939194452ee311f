/*
 * Implements the check every serve request passes before routing, plus parsing helpers shared with
 * the routes. requestRefusal applies its checks in a fixed order and returns the first refusal:
 * method, a single Host the served address allows, and at most one allowed Origin. For a POST it
 * then checks the path's kind, a JSON Content-Type and a declared length within that kind's limit.
 * postKind chooses the limit and wording: the recording paths share MAX_BODY, and an action path
 * under /api/ takes its action's limit. Header names match case-insensitively, and query names are
 * decoded before comparing.
 */
#include "serve/request_guard.h"

#include <cctype>

#include "common/text_util.h"
#include "serve/action.h"

namespace tarn_host {

namespace {

constexpr const char* RECORDING_POSTS[] = {"/api/recording/new", "/api/recording/comment",
                                           "/api/recording/pin", "/api/replay"};

// Compares byte by byte with tolower, so "Host" matches "host"; names of different lengths never
// match.
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

bool isJson(const std::string& contentType) {
    // Parameters after ';' are ignored, so "application/json; charset=utf-8" passes. The type
    // itself is compared case-sensitively.
    const std::string type = contentType.substr(0, contentType.find(';'));
    return type == "application/json";
}

// What a POST is, for its checks: its name in a refusal, the largest body it takes, and how a
// body that is no JSON is named.
struct PostKind {
    std::string name;
    size_t most = 0;
    const char* body = "";
};

// The POST's kind; nullopt for a path that is neither an action nor a change of the recording.
std::optional<PostKind> postKind(const std::string& path) {
    // The recording paths are checked first; everything else must be an action under /api/.
    if (isRecordingPost(path)) {
        return PostKind{path, MAX_BODY, "a request's body"};
    }
    const std::string prefix = "/api/";
    if (path.compare(0, prefix.size(), prefix) != 0) {
        return std::nullopt;
    }
    const std::optional<ActionKind> kind =
        actionKindNamed(std::string_view(path).substr(prefix.size()));
    if (!kind) {
        return std::nullopt;
    }
    // The refusal names the action, and the action kind sets the body limit.
    return PostKind{actionName(*kind), maxBodyOf(*kind), "an action's body"};
}

} // namespace

size_t RequestHead::count(std::string_view name) const {
    size_t found = 0;
    for (const auto& [field, value] : headers) {
        found += sameName(field, name) ? 1 : 0;
    }
    return found;
}

std::string RequestHead::header(std::string_view name) const {
    for (const auto& [field, value] : headers) {
        if (sameName(field, name)) {
            return value;
        }
    }
    return "";
}

std::string RequestHead::parameter(std::string_view name) const {
    size_t at = 0;
    // Using <= also examines the empty piece after a trailing '&', or an empty query. The loop
    // ends once at passes size(), e.g. "a=1&b" yields the pieces "a=1" and "b".
    while (at <= query.size()) {
        size_t end = query.find('&', at);
        end = end == std::string::npos ? query.size() : end;
        const std::string_view pair = std::string_view(query).substr(at, end - at);
        const size_t equals = pair.find('=');
        // The first piece whose decoded name matches wins. A piece with no '=' gives "", just as a
        // missing one does.
        if (decodeUrl(pair.substr(0, equals), true) == name) {
            return equals == std::string_view::npos ? "" : decodeUrl(pair.substr(equals + 1), true);
        }
        at = end + 1;
    }
    return "";
}

std::string decodeUrl(std::string_view text, bool plus) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // An escape needs two more characters and both must be hex digits: "%41" gives 'A', while
        // "%4" and "%zz" are copied as they are. A decoded "%2B" stays '+', because plus applies
        // only to literal '+'.
        const int high = text[i] == '%' && i + 2 < text.size() ? hexDigitValue(text[i + 1]) : -1;
        const int low = high >= 0 ? hexDigitValue(text[i + 2]) : -1;
        if (low >= 0) {
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += plus && text[i] == '+' ? ' ' : text[i];
        }
    }
    return out;
}

bool isRecordingPost(const std::string& path) {
    for (const char* known : RECORDING_POSTS) {
        if (path == known) {
            return true;
        }
    }
    return false;
}

std::optional<uint64_t> decimalNumber(const std::string& text) {
    // 19 digits cannot overflow uint64_t, since 9999999999999999999 is below 2^64. Signs, spaces
    // and empty text are rejected.
    if (text.empty() || text.size() > 19) {
        return std::nullopt;
    }
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return value;
}

std::optional<Answer> requestRefusal(const RequestHead& request, const ServedAddress& address) {
    if (request.method != "GET" && request.method != "HEAD" && request.method != "POST") {
        return Answer::refusal(405, quoteText(request.method) + " requests are not taken here");
    }
    // A missing Host header and a repeated Host header are both refused.
    if (request.count("Host") != 1) {
        return Answer::refusal(403, "refused: the request must name this server in one Host "
                                    "header (" +
                                        address.hostPort() + ")");
    }
    const std::string host = request.header("Host");
    if (!address.hostAllowed(host)) {
        return Answer::refusal(403, "refused: the request's Host " + quoteText(host) +
                                        " does not name this server (" + address.hostPort() + ")");
    }
    const size_t origins = request.count("Origin");
    const std::string origin = request.header("Origin");
    // A request without Origin passes; more than one Origin is refused even if each would be
    // allowed.
    if (origins > 1 || (origins == 1 && !address.originAllowed(origin))) {
        return Answer::refusal(403, "refused: the request comes from another site's page "
                                    "(Origin " +
                                        quoteText(origin) + ")");
    }
    // GET and HEAD need nothing more; the checks below concern POST bodies.
    if (request.method != "POST") {
        return std::nullopt;
    }
    const std::optional<PostKind> kind = postKind(request.path);
    if (!kind) {
        return Answer::refusal(404, "no such action: " + quoteText(request.path));
    }
    if (!isJson(request.header("Content-Type"))) {
        return Answer::refusal(415, std::string(kind->body) +
                                        " must be JSON (Content-Type: application/json)");
    }
    // A missing or non-decimal Content-Length is not refused here; only a declared length over the
    // limit is.
    const std::optional<uint64_t> length = decimalNumber(request.header("Content-Length"));
    if (length && *length > kind->most) {
        return Answer::refusal(413, "the body of " + kind->name + " is " + std::to_string(*length) +
                                        " bytes; at most " + std::to_string(kind->most) +
                                        " are taken");
    }
    return std::nullopt;
}

} // namespace tarn_host
