// The stand-in for a raw ICMP socket on Linux: the echo socket (SOCK_DGRAM, IPPROTO_ICMP),
// open to the groups in net.ipv4.ping_group_range. It gives each ICMP message without its
// IPv4 header, and ICMP errors about our requests only on its error queue; both are handed up
// as the datagrams a raw socket would have given.
#include <errno.h>
#include <time.h>  // before errqueue.h, which uses timespec
// clang-format off
#include <linux/errqueue.h>
// clang-format on
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>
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

// What the seam knows of an echo socket that it opened in place of a raw one.
struct TEchoSocket {
    int Ttl = 0;                            // as last set with IP_TTL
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

TIpv4Address AddressOf(const sockaddr_in& AAddress) {
    TIpv4Address address{};
    std::memcpy(address.data(), &AAddress.sin_addr.s_addr, 4);
    return address;
}

TStandInResult FromErrorQueue(msghdr& AHeader, const sockaddr_in& ADestination,
                              const TEchoSocket& AState, const uint8_t* AQuoted, int AQuotedLength,
                              uint8_t* ABuffer, int ALength) {
    const sock_extended_err* error = nullptr;
    int ttl = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&AHeader); c; c = CMSG_NXTHDR(&AHeader, c)) {
        if (c->cmsg_level != IPPROTO_IP) continue;
        if (c->cmsg_type == IP_RECVERR)
            error = reinterpret_cast<const sock_extended_err*>(CMSG_DATA(c));
        else if (c->cmsg_type == IP_TTL) std::memcpy(&ttl, CMSG_DATA(c), sizeof ttl);
    }
    if (error == nullptr) return TStandInResult::Failed(10022);
    // A local error (no ICMP behind it) is this socket's own failure, as a raw socket would
    // have reported it from the call.
    if (error->ee_origin != SO_EE_ORIGIN_ICMP)
        return TStandInResult::Failed(WinsockErrorFromErrno(static_cast<int>(error->ee_errno)));
    TIcmpErrorReport queued;
    queued.Type = error->ee_type;
    queued.Code = error->ee_code;
    queued.Info = error->ee_info;
    queued.Ttl = static_cast<uint8_t>(ttl);
    queued.Reporter = AddressOf(*reinterpret_cast<const sockaddr_in*>(SO_EE_OFFENDER(error)));
    queued.Destination = AddressOf(ADestination);
    queued.Quoted = AQuoted;
    queued.QuotedLength = AQuotedLength;
    queued.RequestLength = AState.RequestLength;
    queued.RequestTtl = static_cast<uint8_t>(AState.Ttl);
    queued.OurIdentifier = AState.OurIdentifier;
    return {SynthesizeErrorDatagram(ABuffer, ALength, queued), 0};
}

// One message of an echo socket, as the raw datagram: an ICMP error from the error queue first
// (reading it also clears the pending socket error, which would otherwise make the next plain
// receive fail once), else the next echo reply.
TStandInResult ReceiveFromEchoSocket(int AFd, const TEchoSocket& AState, uint8_t* ABuffer,
                                     int ALength) {
    thread_local std::vector<uint8_t> message(65536);  // any ICMP message fits
    sockaddr_in from{};
    alignas(cmsghdr) char control[512];
    iovec part{message.data(), message.size()};
    msghdr header{};
    const auto reset = [&] {
        header = msghdr{};
        header.msg_name = &from;
        header.msg_namelen = sizeof from;
        header.msg_iov = &part;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof control;
    };
    ssize_t received;
    do {
        reset();
        received = recvmsg(AFd, &header, MSG_ERRQUEUE | MSG_DONTWAIT);
    } while (received < 0 && errno == EINTR);
    if (received >= 0)
        return FromErrorQueue(header, from, AState, message.data(), static_cast<int>(received),
                              ABuffer, ALength);
    if (errno != EAGAIN && errno != EWOULDBLOCK) return FailedFromErrno();

    do {
        reset();
        received = recvmsg(AFd, &header, 0);
    } while (received < 0 && errno == EINTR);
    if (received < 0) return FailedFromErrno();
    int ttl = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c))
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL)
            std::memcpy(&ttl, CMSG_DATA(c), sizeof ttl);
    return {
        SynthesizeEchoDatagram(ABuffer, ALength, message.data(), static_cast<int>(received),
                               static_cast<uint8_t>(ttl), AddressOf(from), AState.OurIdentifier),
        0};
}

}  // namespace

TSocket TEchoStandIn::OpenIcmp(int& AError) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0) {
        AError = WinsockErrorFromErrno(errno);
        return InvalidSocket;
    }
    // IP_RECVTTL: each message comes with the TTL of its datagram, which the raw header would
    // have carried. IP_RECVERR: ICMP errors about our requests (unreachable, time exceeded,
    // redirect) are queued with the reporter's address; without it the echo socket drops them.
    const int on = 1;
    if (setsockopt(fd, IPPROTO_IP, IP_RECVTTL, &on, sizeof on) != 0 ||
        setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on) != 0) {
        AError = WinsockErrorFromErrno(errno);
        close(fd);
        return InvalidSocket;
    }
    std::lock_guard<std::mutex> lock(Sockets().Lock);
    Sockets().Open[fd] = TEchoSocket{};
    return fd;
}

bool TEchoStandIn::Owns(TSocket ASocket) { return static_cast<bool>(TFound(ASocket)); }

std::optional<TStandInResult> TEchoStandIn::SetOption(TSocket ASocket, int ALevel, int AOption,
                                                      const void* AValue, int ALength) {
    const TFound echo(ASocket);
    if (!echo) return std::nullopt;
    if (ALevel != IpProtoIp || AOption != IpTtl) return TStandInResult::Failed(10042);
    if (setsockopt(static_cast<int>(ASocket), IPPROTO_IP, IP_TTL, AValue,
                   static_cast<socklen_t>(ALength)) != 0)
        return FailedFromErrno();
    // Kept to be quoted again in the request an ICMP error reports on.
    if (ALength == sizeof(int)) std::memcpy(&echo->Ttl, AValue, sizeof echo->Ttl);
    return TStandInResult{};
}

std::optional<TStandInResult> TEchoStandIn::SendTo(TSocket ASocket, const uint8_t* ABuffer,
                                                   int ALength, const TIpv4Address& AAddress,
                                                   uint16_t APort) {
    const TFound echo(ASocket);
    if (!echo) return std::nullopt;
    const ssize_t sent =
        posix::SendToIpv4(static_cast<int>(ASocket), ABuffer, ALength, AAddress, APort);
    if (sent < 0) return FailedFromErrno();
    // The echo socket puts its own identifier and checksum into the request; the rest goes
    // out as given, TTL included. The identifier we wrote is kept, to be put back into what
    // comes in.
    echo->RequestLength = ALength;
    echo->OurIdentifier.reset();
    if (ALength >= IcmpEcho::IdentifierOffset + 2)
        echo->OurIdentifier = static_cast<uint16_t>(ABuffer[IcmpEcho::IdentifierOffset] |
                                                    ABuffer[IcmpEcho::IdentifierOffset + 1] << 8);
    return TStandInResult{static_cast<int>(sent), 0};
}

// The seam's poll serves an echo socket as it is: POLLERR tells of an ICMP error waiting on
// its error queue.
std::optional<TStandInResult> TEchoStandIn::WaitReadable(TSocket, int) { return std::nullopt; }

std::optional<TStandInResult> TEchoStandIn::Receive(TSocket ASocket, uint8_t* ABuffer,
                                                    int ALength) {
    TEchoSocket state;
    {
        const TFound echo(ASocket);
        if (!echo) return std::nullopt;
        state = *echo;
    }
    // Without the lock: the receive may wait for the next message.
    return ReceiveFromEchoSocket(static_cast<int>(ASocket), state, ABuffer, ALength);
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
