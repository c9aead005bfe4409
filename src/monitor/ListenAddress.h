#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pingarnya {

// Where the metrics endpoint listens: an address literal (IPv4 dotted, IPv6 without
// brackets) and a port.
struct TListenAddress {
    std::string Host;
    int Port = 0;
    friend bool operator==(const TListenAddress&, const TListenAddress&) = default;
};

// What a `listen` value may be, as a warning about a bad one says it.
constexpr const char* ListenExpected =
    "PORT, localhost:PORT, IPV4:PORT or [IPV6]:PORT with a port from 1 to 65535";

// The addresses a `listen` value names: "PORT" or "localhost:PORT" is both loopbacks
// (127.0.0.1 and ::1); "ADDRESS:PORT" and "[IPV6]:PORT" are that address alone, so anything
// beyond loopback is there only when written. Addresses are literals, never looked up. False
// (AAddresses empty) for anything else. The settings reader and the endpoint both read the
// value with it.
bool ParseListen(std::string_view AListen, std::vector<TListenAddress>& AAddresses);

}  // namespace pingarnya
