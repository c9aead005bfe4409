// A small TCP server's calls on Windows (Winsock 2). The caller has started the socket
// library (StartSocketLibrary).
#include <winsock2.h>
#include <ws2tcpip.h>

#include <vector>

#include "platform/net/StreamSocket.h"

namespace pingarnya::streamsocket {

namespace {

// Winsock takes lengths as int. A count of 3000000000 is cut to 2147483647, which callers see as
// an ordinary partial transfer.
int Clamped(std::size_t ACount) {
    return ACount > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(ACount);
}

bool SetNonBlocking(SOCKET ASocket) {
    u_long on = 1;
    return ::ioctlsocket(ASocket, FIONBIO, &on) == 0;
}

}  // namespace

TSocket Listen(const std::string& AHost, int APort, int ABacklog) {
    sockaddr_storage address{};
    int length = 0;
    if (AHost.find(':') != std::string::npos) {
        auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(static_cast<u_short>(APort));
        // Text that is no literal of the chosen family ends here, before a socket exists, so there
        // is nothing to close.
        if (::inet_pton(AF_INET6, AHost.c_str(), &v6.sin6_addr) != 1) return NoSocket;
        length = sizeof v6;
    } else {
        auto& v4 = reinterpret_cast<sockaddr_in&>(address);
        v4.sin_family = AF_INET;
        v4.sin_port = htons(static_cast<u_short>(APort));
        if (::inet_pton(AF_INET, AHost.c_str(), &v4.sin_addr) != 1) return NoSocket;
        length = sizeof v4;
    }
    const SOCKET s = ::socket(address.ss_family, SOCK_STREAM, IPPROTO_TCP);
    // SOCKET is unsigned, so failure is found by comparing with INVALID_SOCKET; a test for a
    // negative value would never hold.
    if (s == INVALID_SOCKET) return NoSocket;
    // Must come before bind, which is where Windows applies the exclusive use of the port; the
    // same holds for the IPv6-only option below.
    SetListenOptions(static_cast<TSocket>(s));
    if (address.ss_family == AF_INET6) {
        // "[::]:9427" is IPv6's addresses only, as written; IPv4's are "0.0.0.0:9427".
        const DWORD on = 1;
        ::setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&on), sizeof on);
    }
    // Stops at the first step that fails and closes the socket, so a handle is given out only when
    // it is bound, listening and non-blocking.
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(s, ABacklog) != 0 || !SetNonBlocking(s)) {
        ::closesocket(s);
        return NoSocket;
    }
    return static_cast<TSocket>(s);
}

TAccepted Accept(TSocket AListener, TSocket& ASocket) {
    const SOCKET s = ::accept(static_cast<SOCKET>(AListener), nullptr, nullptr);
    if (s == INVALID_SOCKET) {
        // Winsock reports through WSAGetLastError, not errno. A peer that reset while waiting
        // falls under default, so the caller goes on to the next connection.
        switch (::WSAGetLastError()) {
        case WSAEWOULDBLOCK: return TAccepted::None;
        case WSAEMFILE:
        case WSAENOBUFS: return TAccepted::NoDescriptor;
        default: return TAccepted::Failed;
        }
    }
    // An accepted socket inherits the listener's non-blocking mode on Windows; set anyway.
    SetNonBlocking(s);
    // Turns Nagle's algorithm off, so a small write is not held back until the peer has
    // acknowledged earlier data.
    const BOOL on = TRUE;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    ASocket = static_cast<TSocket>(s);
    return TAccepted::Connection;
}

int Poll(TPollEntry* AEntries, std::size_t ACount, int AMilliseconds) {
    std::vector<WSAPOLLFD> entries(ACount);
    for (std::size_t i = 0; i < ACount; ++i) {
        entries[i].fd = static_cast<SOCKET>(AEntries[i].Socket);
        // Winsock's POLLIN would also ask for POLLRDBAND, the out-of-band data; only normal data
        // is wanted here.
        entries[i].events = static_cast<short>((AEntries[i].WantRead ? POLLRDNORM : 0) |
                                               (AEntries[i].WantWrite ? POLLWRNORM : 0));
    }
    // ACount must be at least 1: WSAPoll fails on an empty array instead of waiting out the time.
    const int result = ::WSAPoll(entries.data(), static_cast<ULONG>(entries.size()), AMilliseconds);
    if (result == SOCKET_ERROR) return -1;
    for (std::size_t i = 0; i < ACount; ++i) {
        const short found = entries[i].revents;
        const bool trouble = (found & (POLLERR | POLLHUP | POLLNVAL)) != 0;
        // An end or error goes to the reader when reading is wanted and otherwise to the writer,
        // so that one of the two flags shows it.
        AEntries[i].Readable = (found & POLLRDNORM) != 0 || (trouble && AEntries[i].WantRead);
        AEntries[i].Writable = (found & POLLWRNORM) != 0 || (trouble && !AEntries[i].WantRead);
    }
    return result;
}

bool OpenWaker(TSocket& AReceiver, TSocket& ASender) {
    const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::connect(s, reinterpret_cast<sockaddr*>(&address), length) != 0 || !SetNonBlocking(s)) {
        ::closesocket(s);
        return false;
    }
    AReceiver = ASender = static_cast<TSocket>(s);
    return true;
}

void Wake(TSocket ASender) {
    const char byte = 1;
    ::send(static_cast<SOCKET>(ASender), &byte, 1, 0);
}

void Drain(TSocket AReceiver) {
    char bytes[64];
    // Each recv takes one datagram, so one wake, whatever the buffer's size: three wakes need four
    // calls, the last failing with WSAEWOULDBLOCK. On a blocking socket that last call would hang.
    while (::recv(static_cast<SOCKET>(AReceiver), bytes, sizeof bytes, 0) > 0) {
    }
}

// OpenWaker gives the same socket as both ends, so it is closed once; a second close could hit a
// handle reused since.
void CloseWaker(TSocket AReceiver, TSocket) { ::closesocket(static_cast<SOCKET>(AReceiver)); }

std::ptrdiff_t Receive(TSocket ASocket, char* ABuffer, std::size_t ACount) {
    const int count = ::recv(static_cast<SOCKET>(ASocket), ABuffer, Clamped(ACount), 0);
    // A result of 0 is the peer's end of sending and passes through; only SOCKET_ERROR is split
    // into WouldBlock and -1.
    if (count == SOCKET_ERROR) return ::WSAGetLastError() == WSAEWOULDBLOCK ? WouldBlock : -1;
    return count;
}

// Windows raises no signal for a peer that has gone.
std::ptrdiff_t Send(TSocket ASocket, const char* ABuffer, std::size_t ACount) {
    // May take fewer bytes than asked, through Clamped or a full send buffer; the caller sends the
    // rest.
    const int count = ::send(static_cast<SOCKET>(ASocket), ABuffer, Clamped(ACount), 0);
    if (count == SOCKET_ERROR) return ::WSAGetLastError() == WSAEWOULDBLOCK ? WouldBlock : -1;
    return count;
}

void Close(TSocket ASocket) noexcept {
    ::shutdown(static_cast<SOCKET>(ASocket), SD_BOTH);
    ::closesocket(static_cast<SOCKET>(ASocket));
}

// Receiving still works after this, so the peer's last bytes can be read before Close.
void EndSending(TSocket ASocket) noexcept { ::shutdown(static_cast<SOCKET>(ASocket), SD_SEND); }

void SetListenOptions(TSocket ASocket) {
    const BOOL on = TRUE;
    ::setsockopt(static_cast<SOCKET>(ASocket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                 reinterpret_cast<const char*>(&on), sizeof on);
}

}  // namespace pingarnya::streamsocket
