// The lab fixture itself: what it builds stays inside its namespaces and goes away with it.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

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
