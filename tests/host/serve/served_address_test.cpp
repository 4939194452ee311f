// The served address: which Host and Origin headers name it (the guard against other sites'
// pages and DNS rebinding), and the URL printed for it.
#include <gtest/gtest.h>

#include <string>

#include "serve/served_address.h"

using namespace tarn_host;

// Every case listens on port 8675, so an accepted Host must end in exactly ":8675". A missing port
// means port 80 and is refused.
TEST(ServedAddress, TakesOnlyHostsThatNameTheServedAddress) {
    struct Case {
        const char* listen;
        const char* host;
        bool allowed;
    };
    // The refused cases cover a wrong or missing port, trailing text, a sign, a port past 65535, a
    // name that only begins with localhost, and an address of the other family. For the wildcard
    // listens, any literal IPv4 address or bracketed IPv6 address is accepted, and so is
    // localhost. Other names and malformed literals, such as the three-part "10.1.2" or a
    // bracketed name, are refused.
    const Case cases[] = {
        // Loopback: the address itself and localhost, with the port.
        {"127.0.0.1", "127.0.0.1:8675", true},
        {"127.0.0.1", "localhost:8675", true},
        {"127.0.0.1", "LOCALHOST:8675", true},
        {"127.0.0.1", "127.0.0.1:8676", false},
        {"127.0.0.1", "127.0.0.1", false}, // port 80 implied
        {"127.0.0.1", "127.0.0.2:8675", false},
        {"127.0.0.1", "attacker.example:8675", false}, // a rebound name
        {"127.0.0.1", "localhost.attacker.example:8675", false},
        {"127.0.0.1", "", false},
        {"127.0.0.1", ":8675", false},
        {"127.0.0.1", "127.0.0.1:08675x", false},
        {"127.0.0.1", "127.0.0.1:8675/", false},
        {"127.0.0.1", "127.0.0.1:+8675", false},
        {"127.0.0.1", "127.0.0.1:99999", false},
        {"127.0.0.1", "[::1]:8675", false},
        // IPv6 loopback: bracketed in the Host header.
        {"::1", "[::1]:8675", true},
        {"::1", "localhost:8675", true},
        {"::1", "::1:8675", false},
        {"::1", "[::1:8675", false},
        // A specific address: only itself.
        {"192.168.1.20", "192.168.1.20:8675", true},
        {"192.168.1.20", "localhost:8675", false},
        {"192.168.1.20", "192.168.1.21:8675", false},
        // Wildcard: any address written as such, never a name other than localhost.
        {"0.0.0.0", "10.1.2.3:8675", true},
        {"0.0.0.0", "localhost:8675", true},
        {"0.0.0.0", "[fe80::1]:8675", true},
        {"0.0.0.0", "myhost.lan:8675", false},
        {"0.0.0.0", "10.1.2:8675", false},
        {"0.0.0.0", "[myhost]:8675", false},
        {"::", "[2001:db8::5]:8675", true},
        {"::", "10.1.2.3:8675", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.listen) + " / Host: " + c.host);
        // A new ServedAddress is built for each case, so no case depends on the one before it.
        EXPECT_EQ(ServedAddress(c.listen, 8675).hostAllowed(c.host), c.allowed);
    }
}

TEST(ServedAddress, TakesOnlyTheServedPagesOwnOrigin) {
    struct Case {
        const char* origin;
        bool allowed;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8675", true},
        {"http://localhost:8675", true},
        {"HTTP://127.0.0.1:8675", true},
        {"https://127.0.0.1:8675", false},
        {"http://127.0.0.1:8676", false},
        {"http://attacker.example", false},
        {"http://attacker.example:8675", false},
        {"http://127.0.0.1:8675/page", false},
        {"null", false},
        {"", false},
        {"http://", false},
    };
    // One loopback address serves every case here, so "localhost" is accepted like the address
    // itself.
    const ServedAddress address("127.0.0.1", 8675);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.origin);
        EXPECT_EQ(address.originAllowed(c.origin), c.allowed);
    }
}

TEST(ServedAddress, NamesThePageToOpenAndWhetherOnlyThisMachineReachesIt) {
    struct Case {
        const char* listen;
        const char* url;
        bool loopback;
    };
    const Case cases[] = {
        {"127.0.0.1", "http://127.0.0.1:8675/", true},
        {"127.1.2.3", "http://127.1.2.3:8675/", true},
        {"localhost", "http://localhost:8675/", true},
        {"::1", "http://[::1]:8675/", true},
        {"0.0.0.0", "http://127.0.0.1:8675/", false},
        {"::", "http://[::1]:8675/", false},
        {"192.168.1.20", "http://192.168.1.20:8675/", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.listen);
        const ServedAddress address(c.listen, 8675);
        EXPECT_EQ(address.url(), c.url);
        EXPECT_EQ(address.loopback(), c.loopback);
    }
}
