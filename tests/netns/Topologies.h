#pragma once

// The lab topologies the real-socket tests ping through. Addresses are from the benchmarking
// range 198.18.0.0/15 and exist only inside the lab's namespaces.

#include "NetnsLab.h"

namespace pingarnya {

#define SKIP_UNLESS_ROOT() \
    if (!IsRoot()) GTEST_SKIP() << "needs root for raw sockets and network namespaces"

constexpr uint16_t FirstSequence = 3489;     // a fresh client's SequenceCounter
constexpr int EchoDatagramLength = 20 + 52;  // IPv4 header and our 52-byte message
constexpr int PeerTtl = 77;                  // the peer's ip_default_ttl
constexpr int RouterTtl = 99;                // the router's

// client (198.18.0.1) --- peer (198.18.0.2), whose kernel answers with TTL 77.
inline void BuildClientAndPeer(TNetnsLab& ALab) {
    ALab.AddHost("client");
    ALab.AddHost("peer");
    ALab.Link("client", "v0", "198.18.0.1/24", "peer", "v0", "198.18.0.2/24");
    ALab.Sysctl("peer", "net.ipv4.ip_default_ttl", std::to_string(PeerTtl));
}

// client (198.18.0.1) --- router (198.18.0.254), the client's default route. The router
// forwards, reports with TTL 99, and has no route beyond its link unless AMissingRoute adds
// one such as {"unreachable", "198.19.0.0/16"}; 198.19.99.9 is then unreachable.
inline void BuildClientAndRouter(TNetnsLab& ALab,
                                 const std::vector<std::string>& AMissingRoute = {}) {
    ALab.AddHost("client");
    ALab.AddHost("router");
    ALab.Link("client", "v0", "198.18.0.1/24", "router", "v0", "198.18.0.254/24");
    ALab.AddRoute("client", {"default", "via", "198.18.0.254"});
    ALab.MakeRouter("router");
    ALab.Sysctl("router", "net.ipv4.ip_default_ttl", std::to_string(RouterTtl));
    if (!AMissingRoute.empty()) ALab.AddRoute("router", AMissingRoute);
}

// client --- r1 (198.18.0.254 | 198.18.1.1) --- r2 (198.18.1.2), with r1 and r2 each sending
// 198.19.7.0/24 to the other: a request to 198.19.7.7 circles until its TTL runs out.
inline void BuildRoutingLoop(TNetnsLab& ALab) {
    ALab.AddHost("client");
    ALab.AddHost("r1");
    ALab.AddHost("r2");
    ALab.MakeRouter("r1");
    ALab.MakeRouter("r2");
    ALab.Link("client", "v0", "198.18.0.1/24", "r1", "v0", "198.18.0.254/24");
    ALab.Link("r1", "v1", "198.18.1.1/24", "r2", "v1", "198.18.1.2/24");
    ALab.AddRoute("client", {"default", "via", "198.18.0.254"});
    ALab.AddRoute("r1", {"198.19.7.0/24", "via", "198.18.1.2"});
    ALab.AddRoute("r2", {"198.19.7.0/24", "via", "198.18.1.1"});
    ALab.AddRoute("r2", {"198.18.0.0/24", "via", "198.18.1.1"});
}

}  // namespace pingarnya
