#include "serve/served_address.h"

#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

#include <algorithm>
#include <cctype>

namespace tarn_host {

namespace {

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool isIpv4(const std::string& text) {
    in_addr address{};
    return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

bool isIpv6(const std::string& text) {
    in6_addr address{};
    return inet_pton(AF_INET6, text.c_str(), &address) == 1;
}

// A port as a Host header writes it: 1 to 5 digits, the value in range.
bool parsePort(std::string_view text, int& port) {
    // Five digits at most keeps value within an int before the range check; "08675" parses as
    // 8675.
    if (text.empty() || text.size() > 5) {
        return false;
    }
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    if (value > 65535) {
        return false;
    }
    port = value;
    return true;
}

// Splits "name:port", "[v6]:port", "name" or "[v6]" into the host (without brackets) and the
// port (80 when none is written, as a browser leaves out the default port). False when the
// text is none of these.
bool splitHostPort(std::string_view text, std::string& host, int& port, bool& bracketed) {
    port = 80;
    bracketed = false;
    std::string_view rest;
    if (!text.empty() && text.front() == '[') {
        // Text after the bracket must start with ':', so "[::1]x" fails at the end.
        size_t close = text.find(']');
        if (close == std::string_view::npos) {
            return false;
        }
        host = lowered(text.substr(1, close - 1));
        rest = text.substr(close + 1);
        bracketed = true;
    } else {
        // With no colon, substr(0, npos) takes the whole text as the host and rest stays empty, so
        // the port stays 80.
        size_t colon = text.find(':');
        if (colon != std::string_view::npos &&
            text.find(':', colon + 1) != std::string_view::npos) {
            return false; // an IPv6 address must be in brackets
        }
        host = lowered(text.substr(0, colon));
        rest = colon == std::string_view::npos ? std::string_view() : text.substr(colon);
    }
    if (host.empty()) {
        return false;
    }
    if (rest.empty()) {
        return true;
    }
    // For "localhost:8675" rest is ":8675" and the port 8675; "localhost:" fails because parsePort
    // refuses empty text.
    return rest.front() == ':' && parsePort(rest.substr(1), port);
}

// isIpv4 is checked first, so "127.example" is not loopback; any dotted 127.x.y.z address is.
bool isLoopback(const std::string& address) {
    if (address == "localhost" || address == "::1") {
        return true;
    }
    return isIpv4(address) && address.compare(0, 4, "127.") == 0;
}

} // namespace

ServedAddress::ServedAddress(std::string listen, int port)
    : listen_(lowered(listen)), port_(port), loopback_(isLoopback(listen_)),
      wildcard_(listen_ == "0.0.0.0" || listen_ == "::") {}

std::string ServedAddress::hostPort() const {
    // A colon marks an IPv6 address, which gets brackets: "::1" with port 8675 gives "[::1]:8675".
    std::string host = listen_.find(':') != std::string::npos ? "[" + listen_ + "]" : listen_;
    return host + ":" + std::to_string(port_);
}

std::string ServedAddress::url() const {
    // A wildcard is not an address to browse to, so the URL uses the loopback of the same family,
    // which hostAllowed then admits as an IP literal.
    if (listen_ == "0.0.0.0") {
        return "http://127.0.0.1:" + std::to_string(port_) + "/";
    }
    if (listen_ == "::") {
        return "http://[::1]:" + std::to_string(port_) + "/";
    }
    return "http://" + hostPort() + "/";
}

bool ServedAddress::hostAllowed(std::string_view value) const {
    std::string host;
    int port = 0;
    bool bracketed = false;
    if (!splitHostPort(value, host, port, bracketed) || port != port_) {
        return false;
    }
    // Brackets hold an IPv6 address and nothing else.
    if (bracketed != (host.find(':') != std::string::npos) || (bracketed && !isIpv6(host))) {
        return false;
    }
    if (host == listen_) {
        return true;
    }
    if (host == "localhost") {
        // A name is taken only here; any other name not equal to the listen address is refused
        // below.
        return loopback_ || wildcard_;
    }
    return wildcard_ && (isIpv4(host) || (bracketed && isIpv6(host)));
}

bool ServedAddress::originAllowed(std::string_view origin) const {
    constexpr std::string_view SCHEME = "http://";
    // Only plain http origins pass, their scheme compared case-insensitively; an origin with no
    // port is checked as port 80.
    if (origin.size() <= SCHEME.size() || lowered(origin.substr(0, SCHEME.size())) != SCHEME) {
        return false;
    }
    return hostAllowed(origin.substr(SCHEME.size()));
}

} // namespace tarn_host
