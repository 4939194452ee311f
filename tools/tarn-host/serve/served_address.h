// ServedAddress: the address tarn-host serve listens on, the URL a person opens, and whether a
// request's Host and Origin headers name that address.
//
// The page drives native code in this process, so a request is let through only when it names
// the served address itself: a page of another site carries its own Origin, and a host name that
// someone's DNS points at this machine (DNS rebinding) arrives with that name as its Host. The
// names taken, always with the served port: the listen address as given; "localhost" for a
// loopback or wildcard address; for a wildcard address (0.0.0.0, ::) any IP address written as
// such, as a browser on another machine names this one (an address, unlike a name, cannot be
// pointed elsewhere).
#ifndef TARN_HOST_SERVE_SERVED_ADDRESS_H
#define TARN_HOST_SERVE_SERVED_ADDRESS_H

#include <string>
#include <string_view>

namespace tarn_host {

class ServedAddress {
public:
    // listen as given to --listen (an IPv6 address without brackets); port the bound one.
    ServedAddress(std::string listen, int port);

    // "http://127.0.0.1:8675/": the page to open (a wildcard address shown as its loopback).
    std::string url() const;
    // The listen address with the port, as a Host header names it ("[::1]:8675" for IPv6).
    std::string hostPort() const;
    // 127.0.0.0/8, ::1 or "localhost": only this machine can reach the server.
    bool loopback() const { return loopback_; }

    // A Host header's value names the served address.
    bool hostAllowed(std::string_view host) const;
    // An Origin header's value is this server's own page ("http://" and an allowed host).
    bool originAllowed(std::string_view origin) const;

private:
    std::string listen_; // lower case, IPv6 without brackets
    int port_;
    bool loopback_;
    bool wildcard_;
};

} // namespace tarn_host

#endif
