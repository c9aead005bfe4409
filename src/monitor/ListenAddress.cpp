/*
 * Turns a `listen` value into host and port pairs by trying a bare port, then a bracketed IPv6
 * literal, then a split at the last colon, with one port check behind all three.
 */
#include "monitor/ListenAddress.h"

#include "platform/net/AddressText.h"

namespace pingarnya {

namespace {

// Five characters at most keep the sum within 99999, so it cannot overflow; APort is set only on
// success.
bool ParsePort(std::string_view AText, int& APort) {
    if (AText.empty() || AText.size() > 5) return false;
    int port = 0;
    for (const char c : AText) {
        if (c < '0' || c > '9') return false;
        port = port * 10 + (c - '0');
    }
    if (port < 1 || port > 65535) return false;
    APort = port;
    return true;
}

}  // namespace

bool ParseListen(std::string_view AListen, std::vector<TListenAddress>& AAddresses) {
    AAddresses.clear();
    int port = 0;
    if (ParsePort(AListen, port)) {
        AAddresses = {{"127.0.0.1", port}, {"::1", port}};
        return true;
    }
    if (!AListen.empty() && AListen.front() == '[') {
        const size_t close = AListen.find(']');
        if (close == std::string_view::npos || close + 1 >= AListen.size() ||
            AListen[close + 1] != ':')
            return false;
        // For "[::1]:9100" the bracket closes at 4, so the host is the 3 characters from 1 and the
        // port starts at 6.
        const std::string_view host = AListen.substr(1, close - 1);
        if (!IsIpv6Literal(host) || !ParsePort(AListen.substr(close + 2), port)) return false;
        AAddresses = {{std::string(host), port}};
        return true;
    }
    const size_t colon = AListen.rfind(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view host = AListen.substr(0, colon);
    if (!ParsePort(AListen.substr(colon + 1), port)) return false;
    if (host == "localhost") {
        AAddresses = {{"127.0.0.1", port}, {"::1", port}};
        return true;
    }
    // An unbracketed "::1:9100" splits into "::1" and 9100 and is refused here.
    if (!IsIpv4Literal(host)) return false;
    AAddresses = {{std::string(host), port}};
    return true;
}

}  // namespace pingarnya
