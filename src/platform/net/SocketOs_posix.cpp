// The socket stack's operating-system calls on POSIX (Linux, glibc), for both families. The
// only file, with the echo-socket stand-in for a refused raw socket (EchoStandIn_linux.cpp),
// that includes the socket headers or reads errno / h_errno for the socket layer.
#include <arpa/inet.h>
#include <errno.h>
#include <linux/filter.h>
#include <netdb.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/net/EchoStandIn.h"
#include "platform/net/Inet6Headers.h"
#include "platform/net/Sockaddr.h"
#include "platform/net/SocketOs.h"
#include "platform/net/SocketOs_posix.h"
#include "platform/net/Ticks.h"
#include "platform/rtl/Privilege.h"

namespace pingarnya {

namespace posix {

// errno by meaning onto the Windows Sockets numbers whose texts the error table holds. Only
// the first few coincide with errno + 10000 (the BSD numbering Winsock took them from), so
// every row is spelled out. An errno without a counterpart is passed on as it is: its message
// then has no text, which is better than the text of some unrelated Winsock code.
int WinsockErrorFromErrno(int AErrno) {
    switch (AErrno) {
    case EINTR: return 10004;
    case EBADF: return 10009;
    case EACCES: return 10013;
    case EPERM: return 10013;  // Linux refuses raw sockets and broadcasts with EPERM
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE: return 10024;
    case ENFILE: return 10024;
    case EAGAIN: return 10035;  // EWOULDBLOCK is the same number on Linux
    case EINPROGRESS: return 10036;
    case EALREADY: return 10037;
    case ENOTSOCK: return 10038;
    case EDESTADDRREQ: return 10039;
    case EMSGSIZE: return 10040;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
    case ESOCKTNOSUPPORT: return 10044;
    case EOPNOTSUPP: return 10045;  // ENOTSUP is the same number on Linux
    case EPFNOSUPPORT: return 10046;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ENETRESET: return 10052;
    case ECONNABORTED: return 10053;
    case ECONNRESET: return 10054;
    case ENOBUFS: return 10055;
    case ENOMEM: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case ESHUTDOWN: return 10058;
    case EPIPE: return 10058;  // sending after shutdown
    case ETOOMANYREFS: return 10059;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case ELOOP: return 10062;
    case ENAMETOOLONG: return 10063;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return 10065;
    case ENOTEMPTY: return 10066;
    default: return AErrno;
    }
}

int WinsockErrorFromHErrno(int AHErrno, int AErrno) {
    switch (AHErrno) {
    case HOST_NOT_FOUND: return WsaHostNotFound;
    case TRY_AGAIN: return WsaTryAgain;
    case NO_RECOVERY: return WsaNoRecovery;
    case NO_DATA: return WsaNoData;
    default: {  // NETDB_INTERNAL: errno tells
        if (AErrno == 0) return WsaNoRecovery;
        const int meaning = WinsockErrorFromErrno(AErrno);
        if (meaning != AErrno) return meaning;  // one the error table knows (out of memory...)
        // An errno without a Windows Sockets meaning is the lookup's own failure: ERANGE is
        // a name too long for any answer to hold, which no host has.
        return AErrno == ERANGE ? WsaHostNotFound : WsaNoRecovery;
    }
    }
}

ssize_t SendToAddress(int AFd, const uint8_t* ABuffer, int ALength, const TIpAddress& AAddress,
                      uint16_t APort) {
    sockaddr_storage address;
    const auto length = static_cast<socklen_t>(socketaddress::ToSockaddr(AAddress, APort, address));
    ssize_t sent;
    do {
        sent = sendto(AFd, ABuffer, static_cast<size_t>(ALength), 0,
                      reinterpret_cast<const sockaddr*>(&address), length);
    } while (sent < 0 && errno == EINTR);
    return sent;
}

ssize_t ReceiveMessage(int AFd, uint8_t* ABuffer, size_t ALength, int AFlags, TIpAddress& AFrom,
                       void* AControl, size_t AControlLength, msghdr& AHeader) {
    sockaddr_storage from{};
    iovec part{ABuffer, ALength};
    ssize_t received;
    do {
        AHeader = msghdr{};
        AHeader.msg_name = &from;
        AHeader.msg_namelen = sizeof from;
        AHeader.msg_iov = &part;
        AHeader.msg_iovlen = 1;
        AHeader.msg_control = AControl;
        AHeader.msg_controllen = AControlLength;
        received = recvmsg(AFd, &AHeader, AFlags);
    } while (received < 0 && errno == EINTR);
    if (received >= 0) AFrom = socketaddress::FromSockaddr(from);
    return received;
}

uint8_t HopLimitOf(msghdr& AHeader) {
    int hops = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&AHeader); c; c = CMSG_NXTHDR(&AHeader, c)) {
        if ((c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_HOPLIMIT) ||
            (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL))
            std::memcpy(&hops, CMSG_DATA(c), sizeof hops);
    }
    return static_cast<uint8_t>(hops >= 0 && hops <= 255 ? hops : 0);
}

}  // namespace posix

namespace {

using posix::WinsockErrorFromErrno;
using posix::WinsockErrorFromHErrno;

int Fail(int AWinsockError) { return SocketCallFailed(AWinsockError); }
int FailFromErrno() { return Fail(WinsockErrorFromErrno(errno)); }

// The stand-in's outcome as the seam's result.
int Finish(const TStandInResult& AResult) {
    return AResult.Value == SocketErrorResult ? Fail(AResult.Error) : AResult.Value;
}

TEchoStandIn& StandIn() { return TEchoStandIn::Instance(); }

// What a raw ICMPv6 socket needs before its first message: RFC 3542's filter, which keeps
// neighbour discovery, router adverts and listener reports, flowing on every IPv6 link, from
// waking it (the kernel computes the checksum of every ICMPv6 message itself), and each
// message's hop limit told beside it.
bool PrepareIcmp6Socket(int AFd) {
    icmp6_filter filter;
    ICMP6_FILTER_SETBLOCKALL(&filter);
    for (uint8_t type : Icmp6AnswerTypes) ICMP6_FILTER_SETPASS(type, &filter);
    const int on = 1;
    return setsockopt(AFd, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter) == 0 &&
           setsockopt(AFd, IPPROTO_IPV6, IPV6_RECVHOPLIMIT, &on, sizeof on) == 0;
}

class TPosixSocketOs final : public TSocketOs {
public:
    TSocket OpenRawSocket(TAddressFamily AFamily, int AType, int AProtocol) override {
        if (AType != SockRaw) return Fail(10044);  // socket type not supported
        const bool six = AFamily == TAddressFamily::Ipv6;
        const int fd = [six, AProtocol] {
            const TRawSocketRight right;  // effective for this call only; the socket keeps working
            return socket(six ? AF_INET6 : AF_INET, SOCK_RAW | SOCK_CLOEXEC, AProtocol);
        }();
        if (fd < 0) return FailFromErrno();
        if (six && AProtocol == IPPROTO_ICMPV6 && !PrepareIcmp6Socket(fd)) {
            FailFromErrno();
            close(fd);
            return InvalidSocket;
        }
        StandIn().Forget(fd);
        return fd;
    }

    // Linux's echo socket, open to the groups in net.ipv4.ping_group_range (which covers both
    // families).
    TSocket OpenStandIn(TAddressFamily AFamily, int AProtocol) override {
        int error = 0;
        const TSocket echo = StandIn().Open(AFamily, AProtocol, error);
        if (echo == InvalidSocket) return Fail(error);
        return echo;
    }

    int SetSocketOption(TSocket ASocket, int ALevel, int AOption, const void* AValue,
                        int ALength) override {
        if (auto echo = StandIn().SetOption(ASocket, ALevel, AOption, AValue, ALength))
            return Finish(*echo);
        int level = 0, option = 0;
        if (ALevel == IpProtoIp && AOption == IpTtl) {
            level = IPPROTO_IP;
            option = IP_TTL;
        } else if (ALevel == IpProtoIpv6 && AOption == Ipv6UnicastHops) {
            level = IPPROTO_IPV6;
            option = IPV6_UNICAST_HOPS;
        } else {
            return Fail(10042);
        }
        if (setsockopt(static_cast<int>(ASocket), level, option, AValue,
                       static_cast<socklen_t>(ALength)) != 0)
            return FailFromErrno();
        return 0;
    }

    int SendTo(TSocket ASocket, const uint8_t* ABuffer, int ALength, const TIpAddress& AAddress,
               uint16_t APort) override {
        if (ALength < 0) return Fail(10022);
        if (auto echo = StandIn().SendTo(ASocket, ABuffer, ALength, AAddress, APort))
            return Finish(*echo);
        const ssize_t sent =
            posix::SendToAddress(static_cast<int>(ASocket), ABuffer, ALength, AAddress, APort);
        return sent < 0 ? FailFromErrno() : static_cast<int>(sent);
    }

    // poll rather than select: select's fd_set cannot hold a descriptor >= FD_SETSIZE (1024),
    // and writing one there overruns the set. A signal does not cut the slice short: poll is
    // restarted with what remains of it.
    int WaitReadable(TSocket ASocket, int ATimeout) override {
        if (auto echo = StandIn().WaitReadable(ASocket, ATimeout)) return Finish(*echo);
        pollfd entry{static_cast<int>(ASocket), POLLIN, 0};
        const bool forever = ATimeout == WaitForever;
        const uint64_t deadline = MonotonicMilliseconds() + (ATimeout > 0 ? ATimeout : 0);
        int timeout = forever ? -1 : (ATimeout > 0 ? ATimeout : 0);
        for (;;) {
            const int result = poll(&entry, 1, timeout);
            if (result >= 0) {
                // An error or hang-up condition also makes recv return at once, as select's
                // read set would report it. poll reports POLLERR without being asked: that is
                // how an echo socket tells of an ICMP error waiting on its error queue.
                return result > 0 ? 1 : 0;
            }
            if (errno != EINTR) return FailFromErrno();
            if (!forever) {
                const int64_t left = static_cast<int64_t>(deadline - MonotonicMilliseconds());
                timeout = left > 0 ? static_cast<int>(left) : 0;
            }
        }
    }

    // Without AFrom a plain recv, which is all an IPv4 datagram needs: its header holds the
    // sender and the TTL.
    int Receive(TSocket ASocket, uint8_t* ABuffer, int ALength, TReceivedFrom* AFrom) override {
        if (ALength < 0) return Fail(10022);
        if (auto echo = StandIn().Receive(ASocket, ABuffer, ALength, AFrom)) return Finish(*echo);
        return ReceiveRaw(ASocket, ABuffer, ALength, AFrom, 0);
    }

    // One recv with MSG_DONTWAIT in place of a poll and a recv; an echo socket keeps the
    // default, its errors being on a queue of their own.
    int ReceiveNow(TSocket ASocket, uint8_t* ABuffer, int ALength, TReceivedFrom* AFrom) override {
        if (ALength < 0) return Fail(10022);
        if (StandIn().Owns(ASocket)) return TSocketOs::ReceiveNow(ASocket, ABuffer, ALength, AFrom);
        return ReceiveRaw(ASocket, ABuffer, ALength, AFrom, MSG_DONTWAIT);
    }

    int ReceiveRaw(TSocket ASocket, uint8_t* ABuffer, int ALength, TReceivedFrom* AFrom,
                   int AFlags) {
        const int fd = static_cast<int>(ASocket);
        if (AFrom == nullptr) {
            ssize_t received;
            do {
                received = recv(fd, ABuffer, static_cast<size_t>(ALength), AFlags);
            } while (received < 0 && errno == EINTR);
            return received < 0 ? FailFromErrno() : static_cast<int>(received);
        }
        alignas(cmsghdr) char control[256];
        msghdr header{};
        const ssize_t received = posix::ReceiveMessage(fd, ABuffer, static_cast<size_t>(ALength),
                                                       AFlags, AFrom->From, control, sizeof control,
                                                       header);
        if (received < 0) return FailFromErrno();
        AFrom->HopLimit = posix::HopLimitOf(header);
        // A message longer than the buffer is cut to it, and recvmsg says how long it was.
        return static_cast<int>(std::min<ssize_t>(received, ALength));
    }

    // An echo socket gets none: the kernel already keeps it to replies to its own identifier
    // (which it rewrote), and what it hands the filter starts at the ICMP header, not at the
    // IPv4 header the program is written for.
    bool SetReceiveFilter(TSocket ASocket, const TFilterProgram& AProgram) override {
        const int fd = static_cast<int>(ASocket);
        if (StandIn().Owns(ASocket)) return false;
        std::vector<sock_filter> code;
        code.reserve(AProgram.size());
        for (const TFilterInstruction& step : AProgram)
            code.push_back({step.Code, step.JumpTrue, step.JumpFalse, step.K});
        sock_fprog program{static_cast<unsigned short>(code.size()), code.data()};
        return setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) == 0;
    }

    int Shutdown(TSocket ASocket, int AHow) override {
        if (auto echo = StandIn().Shutdown(ASocket, AHow)) return Finish(*echo);
        const int how = AHow == SdSend ? SHUT_WR : AHow == 0 ? SHUT_RD : SHUT_RDWR;
        return shutdown(static_cast<int>(ASocket), how) != 0 ? FailFromErrno() : 0;
    }

    int Close(TSocket ASocket) override {
        if (auto echo = StandIn().Close(ASocket)) return Finish(*echo);
        // No retry on EINTR: on Linux the descriptor is gone either way.
        return close(static_cast<int>(ASocket)) != 0 ? FailFromErrno() : 0;
    }

    int GetHostName(std::string& AName) override {
        char name[256] = {};
        if (gethostname(name, sizeof name - 1) != 0) return FailFromErrno();
        AName = name;
        return 0;
    }

    bool LookupHost(const std::string& AName, TIpv4Address& AAddress) override {
        // The reentrant form, with a buffer grown while glibc asks for more.
        std::vector<char> scratch(1024);
        hostent entry{};
        hostent* answer = nullptr;
        int herr = 0;
        int rc;
        while ((rc = gethostbyname_r(AName.c_str(), &entry, scratch.data(), scratch.size(), &answer,
                                     &herr)) == ERANGE &&
               scratch.size() < LongestLookupBuffer) {
            scratch.resize(scratch.size() * 2);
        }
        if (rc != 0 || answer == nullptr) {
            Fail(WinsockErrorFromHErrno(herr, rc != 0 ? rc : 0));
            return false;
        }
        if (!socketaddress::FirstIpv4Address(*answer, AAddress)) {
            Fail(WsaNoData);
            return false;
        }
        return true;
    }

    int LastError() override { return LastSocketCallError(); }
};

}  // namespace

TSocketOs& NativeSocketOs() {
    // Never destroyed: a lookup thread left running at exit may still call it.
    static TPosixSocketOs* os = new TPosixSocketOs;
    return *os;
}

}  // namespace pingarnya
