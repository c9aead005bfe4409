// The ICMPv6 echo exchange's operating-system calls on Linux: a raw ICMPv6 socket where the
// process may open one, the ICMPv6 echo socket for an ordinary user. The only file that
// includes the ICMPv6 socket headers.
// clang-format off
#include <errno.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <time.h>  // before linux/errqueue.h, which uses struct timespec
#include <unistd.h>
#include <linux/errqueue.h>
// clang-format on

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/net/Icmp6Datagrams.h"
#include "platform/net/Icmp6Os.h"
#include "platform/net/SocketOs_posix.h"
#include "platform/rtl/Privilege.h"

namespace pingarnya {

TIcmp6Os::~TIcmp6Os() = default;

namespace {

thread_local int GLastError = 0;

int Fail(int AWinsockError) {
    GLastError = AWinsockError;
    return SocketErrorResult;
}

int FailFromErrno() { return Fail(posix::WinsockErrorFromErrno(errno)); }

class TPosixIcmp6Os final : public TIcmp6Os {
public:
    TSocket Open() override {
        const int raw = [] {
            const TRawSocketRight right;  // effective for this call only
            return socket(AF_INET6, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMPV6);
        }();
        if (raw >= 0) {
            // RFC 3542: the kernel always computes an ICMPv6 checksum, and the filter keeps
            // neighbour discovery, router adverts and listener reports, which every IPv6 link
            // carries, from waking the socket.
            icmp6_filter filter;
            ICMP6_FILTER_SETBLOCKALL(&filter);
            for (uint8_t type : Icmp6AnswerTypes) ICMP6_FILTER_SETPASS(type, &filter);
            const int on = 1;
            if (setsockopt(raw, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter) != 0 ||
                setsockopt(raw, IPPROTO_IPV6, IPV6_RECVHOPLIMIT, &on, sizeof on) != 0) {
                FailFromErrno();
                close(raw);
                return InvalidSocket;
            }
            Forget(raw);
            return raw;
        }
        // As for IPv4 (SocketOs_posix.cpp): an ordinary user is refused with EPERM and may
        // open the echo socket instead, within net.ipv4.ping_group_range, which covers both
        // families. EAFNOSUPPORT (a kernel without IPv6) stands as it is.
        const int rawErrno = errno;
        if (rawErrno == EPERM || rawErrno == EACCES) {
            const int echo = OpenEchoSocket();
            if (echo >= 0) return echo;
        }
        Fail(posix::WinsockErrorFromErrno(rawErrno));
        return InvalidSocket;
    }

    int SetHopLimit(TSocket ASocket, int AHopLimit) override {
        if (setsockopt(static_cast<int>(ASocket), IPPROTO_IPV6, IPV6_UNICAST_HOPS, &AHopLimit,
                       sizeof AHopLimit) != 0)
            return FailFromErrno();
        Update(static_cast<int>(ASocket), [AHopLimit](TEchoSocket& AState) {
            AState.HopLimit = static_cast<uint8_t>(AHopLimit);
        });
        return 0;
    }

    int SendTo(TSocket ASocket, const uint8_t* ABuffer, int ALength, const TIpv6Bytes& AAddress,
               uint32_t AScopeId) override {
        if (ALength < 0) return Fail(10022);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        std::memcpy(&address.sin6_addr, AAddress.data(), 16);
        address.sin6_scope_id = AScopeId;
        ssize_t sent;
        do {
            sent = sendto(static_cast<int>(ASocket), ABuffer, static_cast<size_t>(ALength), 0,
                          reinterpret_cast<const sockaddr*>(&address), sizeof address);
        } while (sent < 0 && errno == EINTR);
        if (sent < 0) return FailFromErrno();
        std::optional<uint16_t> identifier;
        if (ALength >= 6) identifier = static_cast<uint16_t>(ABuffer[4] | ABuffer[5] << 8);
        Update(static_cast<int>(ASocket), [&](TEchoSocket& AState) {
            AState.RequestLength = ALength;
            AState.OurIdentifier = identifier;
            AState.Destination = AAddress;
        });
        return static_cast<int>(sent);
    }

    // POLLERR, reported without being asked, is how the echo socket tells of an error waiting
    // on its error queue: the IPv4 socket's wait serves both.
    int WaitReadable(TSocket ASocket, int ATimeout) override {
        TSocketOs& sockets = NativeSocketOs();
        const int result = sockets.WaitReadable(ASocket, ATimeout);
        return result == SocketErrorResult ? Fail(sockets.LastError()) : result;
    }

    int Receive(TSocket ASocket, uint8_t* ABuffer, int ALength, TIpv6Bytes& AFrom,
                uint32_t& AScopeId, uint8_t& AHopLimit) override {
        if (ALength < 0) return Fail(10022);
        const int fd = static_cast<int>(ASocket);
        std::optional<TEchoSocket> echo = Find(fd);
        thread_local std::vector<uint8_t> message(65536);  // any ICMPv6 message fits
        sockaddr_in6 from{};
        alignas(cmsghdr) char control[512];
        iovec part{message.data(), message.size()};
        msghdr header{};
        const auto receive = [&](int AFlags) {
            ssize_t received;
            do {
                header = msghdr{};
                header.msg_name = &from;
                header.msg_namelen = sizeof from;
                header.msg_iov = &part;
                header.msg_iovlen = 1;
                header.msg_control = control;
                header.msg_controllen = sizeof control;
                received = recvmsg(fd, &header, AFlags);
            } while (received < 0 && errno == EINTR);
            return received;
        };
        // The echo socket queues ICMPv6 errors about our requests apart; reading one also
        // clears the pending socket error, which would otherwise fail the next receive once.
        if (echo) {
            const ssize_t queued = receive(MSG_ERRQUEUE | MSG_DONTWAIT);
            if (queued >= 0)
                return FromErrorQueue(header, *echo, message.data(), static_cast<int>(queued),
                                      ABuffer, ALength, AFrom, AScopeId, AHopLimit);
            if (errno != EAGAIN && errno != EWOULDBLOCK) return FailFromErrno();
        }
        const ssize_t received = receive(0);
        if (received < 0) return FailFromErrno();
        std::memcpy(AFrom.data(), &from.sin6_addr, 16);
        AScopeId = from.sin6_scope_id;
        AHopLimit = HopLimitOf(header);
        if (!echo) {
            const int count = static_cast<int>(std::min<ssize_t>(received, ALength));
            std::memcpy(ABuffer, message.data(), static_cast<size_t>(count));
            return count;
        }
        return SynthesizeIcmp6EchoMessage(ABuffer, ALength, message.data(),
                                          static_cast<int>(received), echo->OurIdentifier);
    }

    int Close(TSocket ASocket) override {
        if (ASocket == InvalidSocket) return 0;
        Forget(static_cast<int>(ASocket));
        return close(static_cast<int>(ASocket)) != 0 ? FailFromErrno() : 0;
    }

    int LastError() override { return GLastError; }

private:
    // What the seam knows of an echo socket: the kernel replaces our identifier with its own
    // on the way out, and quotes only our message, not its IPv6 header, in the errors it
    // queues; the raw socket's view is rebuilt from this.
    struct TEchoSocket {
        uint8_t HopLimit = 0;
        int RequestLength = 0;
        std::optional<uint16_t> OurIdentifier;
        TIpv6Bytes Destination{};
    };

    static int OpenEchoSocket() {
        const int fd = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMPV6);
        if (fd < 0) return -1;
        const int on = 1;
        if (setsockopt(fd, IPPROTO_IPV6, IPV6_RECVHOPLIMIT, &on, sizeof on) != 0 ||
            setsockopt(fd, IPPROTO_IPV6, IPV6_RECVERR, &on, sizeof on) != 0) {
            close(fd);
            return -1;
        }
        std::lock_guard<std::mutex> lock(FLock);
        FEchoSockets[fd] = TEchoSocket{};
        return fd;
    }

    static void Forget(int AFd) {
        std::lock_guard<std::mutex> lock(FLock);
        FEchoSockets.erase(AFd);
    }

    static std::optional<TEchoSocket> Find(int AFd) {
        std::lock_guard<std::mutex> lock(FLock);
        const auto it = FEchoSockets.find(AFd);
        if (it == FEchoSockets.end()) return std::nullopt;
        return it->second;
    }

    template <class TChange>
    static void Update(int AFd, TChange AChange) {
        std::lock_guard<std::mutex> lock(FLock);
        const auto it = FEchoSockets.find(AFd);
        if (it != FEchoSockets.end()) AChange(it->second);
    }

    static uint8_t HopLimitOf(msghdr& AHeader) {
        int hops = 0;
        for (cmsghdr* c = CMSG_FIRSTHDR(&AHeader); c; c = CMSG_NXTHDR(&AHeader, c))
            if (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_HOPLIMIT)
                std::memcpy(&hops, CMSG_DATA(c), sizeof hops);
        return static_cast<uint8_t>(hops >= 0 && hops <= 255 ? hops : 0);
    }

    static int FromErrorQueue(msghdr& AHeader, const TEchoSocket& AState, const uint8_t* AQuoted,
                              int AQuotedLength, uint8_t* ABuffer, int ALength, TIpv6Bytes& AFrom,
                              uint32_t& AScopeId, uint8_t& AHopLimit) {
        const sock_extended_err* error = nullptr;
        for (cmsghdr* c = CMSG_FIRSTHDR(&AHeader); c; c = CMSG_NXTHDR(&AHeader, c))
            if (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_RECVERR)
                error = reinterpret_cast<const sock_extended_err*>(CMSG_DATA(c));
        if (error == nullptr) return Fail(10022);
        // A local error (no ICMPv6 behind it) is the send's own failure, as a raw socket
        // would have reported it from the call.
        if (error->ee_origin != SO_EE_ORIGIN_ICMP6)
            return Fail(posix::WinsockErrorFromErrno(static_cast<int>(error->ee_errno)));
        const auto* offender = reinterpret_cast<const sockaddr_in6*>(SO_EE_OFFENDER(error));
        std::memcpy(AFrom.data(), &offender->sin6_addr, 16);
        AScopeId = offender->sin6_scope_id;
        AHopLimit = HopLimitOf(AHeader);
        TIcmp6ErrorReport report;
        report.Type = error->ee_type;
        report.Code = error->ee_code;
        report.Info = error->ee_info;
        report.Destination = AState.Destination;
        report.Quoted = AQuoted;
        report.QuotedLength = AQuotedLength;
        report.RequestLength = AState.RequestLength;
        report.RequestHopLimit = AState.HopLimit;
        report.OurIdentifier = AState.OurIdentifier;
        return SynthesizeIcmp6ErrorMessage(ABuffer, ALength, report);
    }

    static inline std::mutex FLock;
    static inline std::map<int, TEchoSocket> FEchoSockets;
};

}  // namespace

TIcmp6Os& Icmp6Os() {
    static TPosixIcmp6Os* os = new TPosixIcmp6Os;  // never destroyed, as NativeSocketOs
    return *os;
}

}  // namespace pingarnya
