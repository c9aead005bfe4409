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

namespace pingarnya {

// The IPv6 lab, in 2001:2::/48 (never routed), with router adverts and duplicate address
// detection off so that no host sends anything of its own accord:
//
//   client v0 2001:2::1, fe80::1 --- v0 2001:2::2, fe80::2  router (the client's default)
//                                    v1 2001:2:0:1::1 --- far    2001:2:0:1::2 (answers)
//                                    v2 2001:2:0:2::1 --- silent 2001:2:0:2::2 (answers not)
//                                    v3 2001:2:0:3::1 --- loop   2001:2:0:3::2
//                                    v4 2001:2:0:4::254 - mtu    2001:2:0:4::1, ::9
//
// The router has an unreachable route for 2001:2:0:99::/64 (destination unreachable, no
// route) and a prohibit route for 2001:2:0:98::/64 (administratively prohibited); router and
// loop each send 2001:2:0:77::/64 to the other, so a request there circles until its hop
// limit runs out. The real kernel never finds our 92-byte packet too big (IPv6 links carry
// at least 1280 bytes), so on mtu a TPacketTooBigRouter answers requests for 2001:2:0:4::9
// with packet-too-big from 2001:2:0:4::1. Hop limits: far sends with 77, arriving with 76;
// the router with 99.
namespace Lab6 {
inline const char* const Client = "2001:2::1";
inline const char* const Router = "2001:2::2";
inline const char* const RouterLinkLocal = "fe80::2%v0";  // as the client names it
inline const char* const Far = "2001:2:0:1::2";
inline const char* const Silent = "2001:2:0:2::2";
inline const char* const NoRoute = "2001:2:0:99::9";
inline const char* const Prohibited = "2001:2:0:98::9";
inline const char* const Looped = "2001:2:0:77::7";
// Where the circling request's hop limit runs out for an even starting one (128, 64): loop
// receives the odd ones.
inline const char* const LoopRouter = "2001:2:0:3::2";
inline const char* const MtuRouter = "2001:2:0:4::1";
inline const char* const BehindMtuRouter = "2001:2:0:4::9";
constexpr int FarHopLimit = 77;
constexpr int RouterHopLimit = 99;
constexpr int Echo6BytesReceived = 40 + 52;  // the IPv6 header and our 52-byte message
}  // namespace Lab6

inline void BuildIpv6Lab(TNetnsLab& ALab) {
    for (const char* host : {"client", "router", "far", "silent", "loop", "mtu"})
        ALab.AddIpv6Host(host);
    ALab.MakeIpv6Router("router");
    ALab.MakeIpv6Router("loop");
    ALab.Link6("client", "v0", "2001:2::1/64", "fe80::1/64", "router", "v0", "2001:2::2/64",
               "fe80::2/64");
    ALab.Link6("router", "v1", "2001:2:0:1::1/64", "fe80::1/64", "far", "v1", "2001:2:0:1::2/64",
               "fe80::2/64");
    ALab.Link6("router", "v2", "2001:2:0:2::1/64", "fe80::1/64", "silent", "v2", "2001:2:0:2::2/64",
               "fe80::2/64");
    ALab.Link6("router", "v3", "2001:2:0:3::1/64", "fe80::1/64", "loop", "v3", "2001:2:0:3::2/64",
               "fe80::2/64");
    ALab.Link6("router", "v4", "2001:2:0:4::254/64", "fe80::1/64", "mtu", "v4", "2001:2:0:4::1/64",
               "fe80::2/64");
    ALab.Ip("mtu", {"-6", "addr", "add", "2001:2:0:4::9/64", "dev", "v4", "nodad"});
    ALab.Ip("client", {"-6", "route", "add", "default", "via", "2001:2::2"});
    ALab.Ip("far", {"-6", "route", "add", "default", "via", "2001:2:0:1::1"});
    ALab.Ip("silent", {"-6", "route", "add", "default", "via", "2001:2:0:2::1"});
    ALab.Ip("mtu", {"-6", "route", "add", "default", "via", "2001:2:0:4::254"});
    ALab.Ip("loop", {"-6", "route", "add", "2001:2:0:77::/64", "via", "2001:2:0:3::1"});
    ALab.Ip("loop", {"-6", "route", "add", "2001:2::/64", "via", "2001:2:0:3::1"});
    ALab.Ip("router", {"-6", "route", "add", "2001:2:0:77::/64", "via", "2001:2:0:3::2"});
    ALab.Ip("router", {"-6", "route", "add", "unreachable", "2001:2:0:99::/64"});
    ALab.Ip("router", {"-6", "route", "add", "prohibit", "2001:2:0:98::/64"});
    ALab.DropIpv6EchoRequests("silent");
    ALab.DropIpv6EchoRequests("mtu");
    ALab.Sysctl("far", "net.ipv6.conf.all.hop_limit", std::to_string(Lab6::FarHopLimit));
    ALab.Sysctl("far", "net.ipv6.conf.v1.hop_limit", std::to_string(Lab6::FarHopLimit));
    ALab.Sysctl("router", "net.ipv6.conf.all.hop_limit", std::to_string(Lab6::RouterHopLimit));
    ALab.Sysctl("router", "net.ipv6.conf.v0.hop_limit", std::to_string(Lab6::RouterHopLimit));
}

}  // namespace pingarnya
