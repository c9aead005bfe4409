// The kernel runs the echo exchange's receive filter: a peer sends each datagram of the
// filter's table to the client, where a raw socket with the filter and one without it listen.
// What the unfiltered one gets and the filtered one does not was dropped by the kernel.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "EchoFilterCases.h"
#include "IcmpPeer.h"
#include "NetnsLab.h"
#include "Topologies.h"
#include "icmp/EchoMatch.h"
#include "platform/net/SocketOs.h"

namespace pingarnya {
namespace {

using namespace filter_cases;

// The next datagram on ASocket within ATimeoutMs whose ICMP message is AIcmp.
bool Receives(int ASocket, const TBytes& AIcmp, int ATimeoutMs) {
    TBytes buffer(65536);
    for (int waited = 0; waited < ATimeoutMs; waited += 10) {
        pollfd entry{ASocket, POLLIN, 0};
        if (poll(&entry, 1, 10) <= 0) continue;
        const ssize_t n = recv(ASocket, buffer.data(), buffer.size(), 0);
        if (n <= 0) continue;
        const TBytes datagram(buffer.begin(), buffer.begin() + n);
        const size_t h = Ipv4HeaderLength(datagram);
        if (TBytes(datagram.begin() + static_cast<long>(h), datagram.end()) == AIcmp) return true;
    }
    return false;
}

TEST(EchoFilterNetns, KernelKeepsWhatTheTableSaysAndDropsTheRest) {
    SKIP_UNLESS_ROOT();
    TNetnsLab lab("filter");
    BuildClientAndPeer(lab);
    const int unfiltered = lab.OpenSocket("client", AF_INET, SOCK_RAW, IPPROTO_ICMP);
    const int filtered = lab.OpenSocket("client", AF_INET, SOCK_RAW, IPPROTO_ICMP);
    const int sender = lab.OpenSocket("peer", AF_INET, SOCK_RAW, IPPROTO_ICMP);
    ASSERT_GE(unfiltered, 0);
    ASSERT_GE(filtered, 0);
    ASSERT_GE(sender, 0);
    ASSERT_TRUE(
        NativeSocketOs().SetReceiveFilter(filtered, EchoFilterProgram(Identifier, Sequence)));

    int checked = 0;
    for (const TCase& c : Cases()) {
        // The sender's kernel writes a plain 20-byte header, and no ICMP message shorter than
        // its 8-byte header reaches a raw socket.
        if (c.Ihl != 5 || c.Icmp.size() < 8) continue;
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(SendIcmp(sender, c.Icmp, {198, 18, 0, 1}));
        // Both sockets get a datagram at the same moment, or the filtered one never does.
        ASSERT_TRUE(Receives(unfiltered, c.Icmp, 2000)) << "never reached the client";
        EXPECT_EQ(Receives(filtered, c.Icmp, 50), c.Passes);
        ++checked;
    }
    EXPECT_GT(checked, 0);
    close(unfiltered);
    close(filtered);
    close(sender);
}

}  // namespace
}  // namespace pingarnya
