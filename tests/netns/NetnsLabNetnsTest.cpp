// The lab fixture itself: what it builds stays inside its namespaces and goes away with it.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/icmp6.h>
#include <poll.h>

#include <fstream>

#include "Icmp6Peer.h"
#include "NetnsLab.h"
#include "Topologies.h"

namespace pingarnya {
namespace {

bool NamespaceExists(const std::string& AName) {
    struct stat info {};
    return stat(("/run/netns/" + AName).c_str(), &info) == 0;
}

std::string ReadFirstLine(const std::string& APath) {
    std::ifstream in(APath);
    std::string line;
    std::getline(in, line);
    return line;
}

TEST(NetnsLabNetns, LabRemovesItsNamespacesAfterwards) {
    SKIP_UNLESS_ROOT();
    std::string a, b;
    {
        TNetnsLab lab("gone");
        a = lab.AddHost("a");
        b = lab.AddHost("b");
        lab.Link("a", "v0", "198.18.0.1/24", "b", "v0", "198.18.0.2/24");
        ASSERT_TRUE(NamespaceExists(a));
        ASSERT_TRUE(NamespaceExists(b));
    }
    EXPECT_FALSE(NamespaceExists(a));
    EXPECT_FALSE(NamespaceExists(b));
}

TEST(NetnsLabNetns, LabRemovesNamespacesLeftByDeadProcesses) {
    SKIP_UNLESS_ROOT();
    // A pid that surely runs no more: a child that has exited and been reaped.
    const pid_t dead = fork();
    if (dead == 0) _exit(0);
    waitpid(dead, nullptr, 0);
    const std::string leftover = "pgn" + std::to_string(dead) + "-crashed-host";
    // Labs of tests running beside this one sweep too and may take the leftover away at any
    // moment, so its existence is not asserted here: what must hold is that it is gone once
    // this lab stands, whoever removed it.
    RunCommand({"ip", "netns", "add", leftover});

    TNetnsLab lab("sweeper");

    EXPECT_FALSE(NamespaceExists(leftover));
    RunCommand({"ip", "netns", "delete", leftover});  // in case the sweep failed
}

TEST(NetnsLabNetns, SysctlAndLinksStayInsideTheLab) {
    SKIP_UNLESS_ROOT();
    const std::string hostTtl = ReadFirstLine("/proc/sys/net/ipv4/ip_default_ttl");
    TNetnsLab lab("inside");
    const std::string ns = lab.AddHost("a");
    lab.AddHost("b");
    lab.Link("a", "pgv0", "198.18.0.1/24", "b", "pgv0", "198.18.0.2/24");
    lab.Sysctl("a", "net.ipv4.ip_default_ttl", "42");

    EXPECT_EQ(RunCommand({"cat", "/proc/sys/net/ipv4/ip_default_ttl"}, 5000, ns).Output, "42\n");
    EXPECT_EQ(ReadFirstLine("/proc/sys/net/ipv4/ip_default_ttl"), hostTtl);
    EXPECT_NE(RunCommand({"ip", "link", "show", "pgv0"}).ExitCode, 0)
        << "a lab interface appeared on the host";
}

TEST(NetnsLabNetns, FailingCommandRaisesWithItsOutput) {
    SKIP_UNLESS_ROOT();
    TNetnsLab lab("fail");
    lab.AddHost("a");
    try {
        lab.Ip("a", {"route", "add", "not-an-address"});
        FAIL() << "no exception";
    } catch (const ENetnsLabError& e) {
        EXPECT_NE(e.Message().find("ip -n"), std::string::npos) << e.Message();
        EXPECT_NE(e.Message().find("exit"), std::string::npos) << e.Message();
    }
}

TEST(NetnsLabNetns, CommandsAreCutOffAtTheirTimeLimit) {
    SKIP_UNLESS_ROOT();
    const TCommandResult result = RunCommand({"sleep", "30"}, 200);
    EXPECT_TRUE(result.TimedOut);
    EXPECT_NE(result.ExitCode, 0);
}

}  // namespace
}  // namespace pingarnya

namespace pingarnya {
namespace {

// What a lab answers one echo request with, asked through a raw ICMPv6 socket of the test's
// own, apart from the client under test: the answer's type, code and source, or nothing.
struct TLabAnswer {
    int Type = -1;
    int Code = -1;
    std::string From;
};

TLabAnswer AskLab(TNetnsLab& ALab, const std::string& ATarget, int ATimeoutMs = 3000) {
    TLabAnswer answer;
    const int fd = ALab.OpenSocket("client", AF_INET6, SOCK_RAW, IPPROTO_ICMPV6);
    icmp6_filter filter;
    ICMP6_FILTER_SETBLOCKALL(&filter);
    for (int type : {1, 2, 3, 4, 129}) ICMP6_FILTER_SETPASS(type, &filter);
    setsockopt(fd, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter);
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    std::string address = ATarget;
    const size_t percent = address.find('%');
    if (percent != std::string::npos) {
        TNetnsScope scope(ALab.Namespace("client"));
        to.sin6_scope_id = if_nametoindex(address.substr(percent + 1).c_str());
        address.resize(percent);
    }
    inet_pton(AF_INET6, address.c_str(), &to.sin6_addr);
    uint8_t request[16] = {128, 0, 0, 0, 0x42, 0x42, 0, 1};
    if (sendto(fd, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) > 0) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, ATimeoutMs) == 1) {
            uint8_t message[1500];
            sockaddr_in6 from{};
            socklen_t length = sizeof from;
            if (recvfrom(fd, message, sizeof message, 0, reinterpret_cast<sockaddr*>(&from),
                         &length) >= 4) {
                char text[INET6_ADDRSTRLEN] = {};
                inet_ntop(AF_INET6, &from.sin6_addr, text, sizeof text);
                answer = {message[0], message[1], text};
            }
        }
    }
    close(fd);
    return answer;
}

TEST(NetnsLabNetns, Ipv6LabAnswersAsItsPlanSays) {
    SKIP_UNLESS_ROOT();
    TNetnsLab lab("six");
    BuildIpv6Lab(lab);
    TPacketTooBigRouter tooBig(lab.OpenSocket("mtu", AF_INET6, SOCK_RAW, IPPROTO_ICMPV6),
                               Lab6::MtuRouter, Lab6::BehindMtuRouter);
    ASSERT_FALSE(tooBig.Failed());

    auto check = [&](const char* ATarget, int AType, int ACode, const char* AFrom) {
        const TLabAnswer a = AskLab(lab, ATarget);
        EXPECT_EQ(a.Type, AType) << ATarget;
        EXPECT_EQ(a.Code, ACode) << ATarget;
        EXPECT_EQ(a.From, AFrom) << ATarget;
    };
    check(Lab6::Router, 129, 0, Lab6::Router);
    check(Lab6::RouterLinkLocal, 129, 0, "fe80::2");
    check(Lab6::Far, 129, 0, Lab6::Far);
    check(Lab6::NoRoute, 1, 0, Lab6::Router);
    check(Lab6::Prohibited, 1, 1, Lab6::Router);
    check(Lab6::Looped, 3, 0, Lab6::LoopRouter);
    check(Lab6::BehindMtuRouter, 2, 0, Lab6::MtuRouter);
    EXPECT_EQ(AskLab(lab, Lab6::Silent, 500).Type, -1);
}

TEST(NetnsLabNetns, Ipv6LabHostsSendNothingOfTheirOwnAccord) {
    SKIP_UNLESS_ROOT();
    TNetnsLab lab("quiet6");
    BuildIpv6Lab(lab);
    // No router adverts are taken and none is asked for: no host has a route or an address
    // beyond the plan's, and none learnt a default router.
    for (const char* host : {"client", "far", "silent", "mtu"}) {
        const std::string routes =
            RunCommand({"ip", "-6", "route", "show", "proto", "ra"}, 5000, lab.Namespace(host))
                .Output;
        EXPECT_EQ(routes, "") << host;
        const std::string tentative =
            RunCommand({"ip", "-6", "addr", "show", "tentative"}, 5000, lab.Namespace(host)).Output;
        EXPECT_EQ(tentative, "") << host;
    }
}

}  // namespace
}  // namespace pingarnya
