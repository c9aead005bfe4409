// The stand-in for a raw ICMP or ICMPv6 socket on Linux: the echo socket (SOCK_DGRAM with
// IPPROTO_ICMP or IPPROTO_ICMPV6), open to the groups in net.ipv4.ping_group_range. It gives
// each message without its IP header, and ICMP errors about our requests only on its error
// queue; both are handed up as a raw socket of the family would have given them.
#include <errno.h>
#include <time.h>  // before errqueue.h, which uses timespec
// clang-format off
#include <linux/errqueue.h>
// clang-format on
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/net/EchoStandIn.h"
#include "platform/net/InetHeaders.h"
#include "platform/net/RawDatagrams.h"
#include "platform/net/SocketOs_posix.h"

namespace pingarnya {

namespace {

using posix::WinsockErrorFromErrno;

// What the seam knows of an echo socket that it opened in place of a raw one: the kernel
// replaces our identifier with its own on the way out, and quotes only our message, not its
// IP header, in the errors it queues; the raw socket's view is rebuilt from this.
struct TEchoSocket {
    TAddressFamily Family = TAddressFamily::Ipv4;
    int HopLimit = 0;                       // as last set with IP_TTL or IPV6_UNICAST_HOPS
    int RequestLength = 0;                  // bytes of ICMP in the last request sent
    std::optional<uint16_t> OurIdentifier;  // as the last request was given to send
};

// The echo sockets by descriptor. Never destroyed, as TEchoStandIn.
struct TEchoSockets {
    std::mutex Lock;
    std::map<int, TEchoSocket> Open;
};

TEchoSockets& Sockets() {
    static auto* sockets = new TEchoSockets;
    return *sockets;
}

// The record of a descriptor; empty when it is no echo socket of ours.
class TFound : public TLockedRecord<std::map<int, TEchoSocket>> {
public:
    explicit TFound(TSocket ASocket)
        : TLockedRecord(Sockets().Lock, Sockets().Open, static_cast<int>(ASocket)) {}
};

TStandInResult FailedFromErrno() { return TStandInResult::Failed(WinsockErrorFromErrno(errno)); }

// One error of an echo socket's error queue, of either family, as the kernel tells it: the
// reporter, the ICMP type, code and info word, the hop limit it arrived with, and where our
// request was going (the queue's sender address).
struct TQueuedError {
    uint8_t Type = 0;
    uint8_t Code = 0;
    uint32_t Info = 0;
    TIpAddress Reporter;
    TIpAddress Destination;
    uint8_t HopLimit = 0;
};

// The one reading of the error queue for both families: false with AError for a local error
// (no ICMP behind it), which is the socket's own failure, as a raw socket would have reported
// it from the call. Reading it also clears the pending socket error, which would otherwise
// make the next plain receive fail once.
bool ReadQueuedError(msghdr& AHeader, const TIpAddress& ADestination, TQueuedError& AError,
                     int& AWinsockError) {
    const sock_extended_err* error = nullptr;
    for (cmsghdr* c = CMSG_FIRSTHDR(&AHeader); c; c = CMSG_NXTHDR(&AHeader, c)) {
        if ((c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_RECVERR) ||
            (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_RECVERR))
            error = reinterpret_cast<const sock_extended_err*>(CMSG_DATA(c));
    }
    if (error == nullptr) {
        AWinsockError = 10022;
        return false;
    }
    if (error->ee_origin != SO_EE_ORIGIN_ICMP && error->ee_origin != SO_EE_ORIGIN_ICMP6) {
        AWinsockError = WinsockErrorFromErrno(static_cast<int>(error->ee_errno));
        return false;
    }
    AError.Type = error->ee_type;
    AError.Code = error->ee_code;
    AError.Info = error->ee_info;
    const auto* offender = reinterpret_cast<const sockaddr*>(SO_EE_OFFENDER(error));
    if (offender->sa_family == AF_INET6) {
        const auto* from = reinterpret_cast<const sockaddr_in6*>(offender);
        TIpv6Bytes bytes{};
        std::memcpy(bytes.data(), &from->sin6_addr, 16);
        AError.Reporter = TIpAddress::FromIpv6(bytes, from->sin6_scope_id);
    } else {
        const auto* from = reinterpret_cast<const sockaddr_in*>(offender);
        TIpv4Address bytes{};
        std::memcpy(bytes.data(), &from->sin_addr.s_addr, 4);
        AError.Reporter = TIpAddress::FromIpv4(bytes);
    }
    AError.Destination = ADestination;
    AError.HopLimit = posix::HopLimitOf(AHeader);
    return true;
}

// The raw socket's view of a queued error: IPv4's whole datagram, or ICMPv6's message with
// its sender beside it.
int RebuildError(const TQueuedError& AError, const TEchoSocket& AState, const uint8_t* AQuoted,
                 int AQuotedLength, uint8_t* ABuffer, int ALength, TReceivedFrom* AFrom) {
    if (AFrom != nullptr) *AFrom = {AError.Reporter, AError.HopLimit};
    TIcmpErrorReport report;
    report.Type = AError.Type;
    report.Code = AError.Code;
    report.Info = AError.Info;
    report.Ttl = AError.HopLimit;
    report.Reporter = AError.Reporter.Ipv4();
    report.Destination = AError.Destination;
    report.Quoted = AQuoted;
    report.QuotedLength = AQuotedLength;
    report.RequestLength = AState.RequestLength;
    report.RequestTtl = static_cast<uint8_t>(AState.HopLimit);
    report.OurIdentifier = AState.OurIdentifier;
    return AState.Family == TAddressFamily::Ipv6
               ? SynthesizeIcmp6ErrorMessage(ABuffer, ALength, report)
               : SynthesizeErrorDatagram(ABuffer, ALength, report);
}

// One message of an echo socket, as the raw socket's: an ICMP error from the error queue
// first, else the next echo reply.
TStandInResult ReceiveFromEchoSocket(int AFd, const TEchoSocket& AState, uint8_t* ABuffer,
                                     int ALength, TReceivedFrom* AFrom) {
    thread_local std::vector<uint8_t> message(65536);  // any ICMP message fits
    alignas(cmsghdr) char control[512];
    msghdr header{};
    TIpAddress from;
    ssize_t received = posix::ReceiveMessage(AFd, message.data(), message.size(),
                                             MSG_ERRQUEUE | MSG_DONTWAIT, from, control,
                                             sizeof control, header);
    if (received >= 0) {
        TQueuedError queued;
        int error = 0;
        if (!ReadQueuedError(header, from, queued, error)) return TStandInResult::Failed(error);
        return {RebuildError(queued, AState, message.data(), static_cast<int>(received), ABuffer,
                             ALength, AFrom),
                0};
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK) return FailedFromErrno();

    received = posix::ReceiveMessage(AFd, message.data(), message.size(), 0, from, control,
                                     sizeof control, header);
    if (received < 0) return FailedFromErrno();
    const uint8_t hopLimit = posix::HopLimitOf(header);
    if (AFrom != nullptr) *AFrom = {from, hopLimit};
    if (AState.Family == TAddressFamily::Ipv6)
        return {SynthesizeIcmp6EchoMessage(ABuffer, ALength, message.data(),
                                           static_cast<int>(received), AState.OurIdentifier),
                0};
    return {SynthesizeEchoDatagram(ABuffer, ALength, message.data(), static_cast<int>(received),
                                   hopLimit, from.Ipv4(), AState.OurIdentifier),
            0};
}

}  // namespace

TSocket TEchoStandIn::OpenIcmp(TAddressFamily AFamily, int& AError) {
    const bool six = AFamily == TAddressFamily::Ipv6;
    const int protocol = six ? static_cast<int>(IPPROTO_ICMPV6) : static_cast<int>(IPPROTO_ICMP);
    const int fd = socket(six ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, protocol);
    if (fd < 0) {
        AError = WinsockErrorFromErrno(errno);
        return InvalidSocket;
    }
    // Each message comes with the hop limit (TTL) of its packet, which the raw header would
    // have carried; ICMP errors about our requests (unreachable, time exceeded, redirect) are
    // queued with the reporter's address, where without RECVERR the echo socket drops them.
    const int on = 1;
    const bool ready = six ? setsockopt(fd, IPPROTO_IPV6, IPV6_RECVHOPLIMIT, &on, sizeof on) == 0 &&
                                 setsockopt(fd, IPPROTO_IPV6, IPV6_RECVERR, &on, sizeof on) == 0
                           : setsockopt(fd, IPPROTO_IP, IP_RECVTTL, &on, sizeof on) == 0 &&
                                 setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on) == 0;
    if (!ready) {
        AError = WinsockErrorFromErrno(errno);
        close(fd);
        return InvalidSocket;
    }
    std::lock_guard<std::mutex> lock(Sockets().Lock);
    TEchoSocket& record = Sockets().Open[fd];
    record = TEchoSocket{};
    record.Family = AFamily;
    return fd;
}

bool TEchoStandIn::Owns(TSocket ASocket) { return static_cast<bool>(TFound(ASocket)); }

std::optional<TStandInResult> TEchoStandIn::SetOption(TSocket ASocket, int ALevel, int AOption,
                                                      const void* AValue, int ALength) {
    const TFound echo(ASocket);
    if (!echo) return std::nullopt;
    const bool six = echo->Family == TAddressFamily::Ipv6;
    if (six ? ALevel != IpProtoIpv6 || AOption != Ipv6UnicastHops
            : ALevel != IpProtoIp || AOption != IpTtl)
        return TStandInResult::Failed(10042);
    if (setsockopt(static_cast<int>(ASocket), six ? IPPROTO_IPV6 : IPPROTO_IP,
                   six ? IPV6_UNICAST_HOPS : IP_TTL, AValue, static_cast<socklen_t>(ALength)) != 0)
        return FailedFromErrno();
    // Kept to be quoted again in the request an ICMP error reports on.
    if (ALength == sizeof(int)) std::memcpy(&echo->HopLimit, AValue, sizeof echo->HopLimit);
    return TStandInResult{};
}

std::optional<TStandInResult> TEchoStandIn::SendTo(TSocket ASocket, const uint8_t* ABuffer,
                                                   int ALength, const TIpAddress& AAddress,
                                                   uint16_t APort) {
    const TFound echo(ASocket);
    if (!echo) return std::nullopt;
    const ssize_t sent =
        posix::SendToAddress(static_cast<int>(ASocket), ABuffer, ALength, AAddress, APort);
    if (sent < 0) return FailedFromErrno();
    // The echo socket puts its own identifier and checksum into the request; the rest goes
    // out as given, TTL included. The identifier we wrote is kept, to be put back into what
    // comes in.
    echo->RequestLength = ALength;
    echo->OurIdentifier = RequestIdentifier(ABuffer, ALength);
    return TStandInResult{static_cast<int>(sent), 0};
}

// The seam's poll serves an echo socket as it is: POLLERR tells of an ICMP error waiting on
// its error queue.
std::optional<TStandInResult> TEchoStandIn::WaitReadable(TSocket, int) { return std::nullopt; }

std::optional<TStandInResult> TEchoStandIn::Receive(TSocket ASocket, uint8_t* ABuffer, int ALength,
                                                    TReceivedFrom* AFrom) {
    TEchoSocket state;
    {
        const TFound echo(ASocket);
        if (!echo) return std::nullopt;
        state = *echo;
    }
    // Without the lock: the receive may wait for the next message.
    return ReceiveFromEchoSocket(static_cast<int>(ASocket), state, ABuffer, ALength, AFrom);
}

// An echo socket is a socket: the seam's own shutdown serves it.
std::optional<TStandInResult> TEchoStandIn::Shutdown(TSocket, int) { return std::nullopt; }

std::optional<TStandInResult> TEchoStandIn::Close(TSocket ASocket) {
    {
        std::lock_guard<std::mutex> lock(Sockets().Lock);
        if (Sockets().Open.erase(static_cast<int>(ASocket)) == 0) return std::nullopt;
    }
    // No retry on EINTR: on Linux the descriptor is gone either way.
    if (close(static_cast<int>(ASocket)) != 0) return FailedFromErrno();
    return TStandInResult{};
}

// Descriptors are reused: a number that a raw socket now holds is no echo socket any more.
void TEchoStandIn::Forget(TSocket ASocket) {
    std::lock_guard<std::mutex> lock(Sockets().Lock);
    Sockets().Open.erase(static_cast<int>(ASocket));
}

}  // namespace pingarnya
