// A small TCP server's calls on POSIX.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/net/StreamSocket.h"

namespace pingarnya::streamsocket {

namespace {

bool SetNonBlocking(int ASocket) {
    // F_SETFL replaces the whole set of status flags, so the present ones are read first and
    // O_NONBLOCK is added to them.
    const int flags = ::fcntl(ASocket, F_GETFL);
    return flags >= 0 && ::fcntl(ASocket, F_SETFL, flags | O_NONBLOCK) == 0;
}

// POSIX lets the two codes differ, hence both tests. It reads errno, so it must follow the failed
// call with nothing between them.
bool WouldHaveBlocked() { return errno == EAGAIN || errno == EWOULDBLOCK; }

}  // namespace

TSocket Listen(const std::string& AHost, int APort, int ABacklog) {
    sockaddr_storage address{};
    socklen_t length = 0;
    if (AHost.find(':') != std::string::npos) {
        auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(static_cast<uint16_t>(APort));
        if (::inet_pton(AF_INET6, AHost.c_str(), &v6.sin6_addr) != 1) return NoSocket;
        length = sizeof v6;
    } else {
        auto& v4 = reinterpret_cast<sockaddr_in&>(address);
        v4.sin_family = AF_INET;
        v4.sin_port = htons(static_cast<uint16_t>(APort));
        if (::inet_pton(AF_INET, AHost.c_str(), &v4.sin_addr) != 1) return NoSocket;
        length = sizeof v4;
    }
    // Close-on-exec is set in the creating call, so no program started from another thread can
    // inherit the socket in between.
    const int s = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return NoSocket;
    SetListenOptions(s);
    if (address.ss_family == AF_INET6) {
        // "[::]:9427" is IPv6's addresses only, as written; IPv4's are "0.0.0.0:9427".
        const int on = 1;
        ::setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    }
    // The steps run in this order and the first failure skips the rest; the socket is then closed
    // here, as the caller gets no handle to close.
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(s, ABacklog) != 0 || !SetNonBlocking(s)) {
        ::close(s);
        return NoSocket;
    }
    return s;
}

TAccepted Accept(TSocket AListener, TSocket& ASocket) {
    for (;;) {
        // Linux does not pass the listener's non-blocking mode on to accepted sockets, so both
        // flags are asked for anew.
        const int s =
            ::accept4(static_cast<int>(AListener), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (s >= 0) {
            // The answer goes out in few writes; waiting for more to fill a segment only
            // delays it.
            const int on = 1;
            ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            ASocket = s;
            return TAccepted::Connection;
        }
        if (errno == EINTR) continue;
        if (WouldHaveBlocked()) return TAccepted::None;
        // These shortages are no fault of the one connection, which may still be waiting; trying
        // again at once would meet the same shortage, so they are kept apart from Failed.
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
            return TAccepted::NoDescriptor;
        return TAccepted::Failed;
    }
}

int Poll(TPollEntry* AEntries, std::size_t ACount, int AMilliseconds) {
    std::vector<pollfd> entries(ACount);
    for (std::size_t i = 0; i < ACount; ++i) {
        // poll skips a negative descriptor, so an entry left at NoSocket is reported neither
        // readable nor writable.
        entries[i].fd = static_cast<int>(AEntries[i].Socket);
        entries[i].events = static_cast<short>((AEntries[i].WantRead ? POLLIN : 0) |
                                               (AEntries[i].WantWrite ? POLLOUT : 0));
    }
    const int result = ::poll(entries.data(), entries.size(), AMilliseconds);
    // Returns before the entries are updated: their Readable and Writable keep earlier values, so
    // go by them only after a positive result.
    if (result < 0) return errno == EINTR ? 0 : -1;
    for (std::size_t i = 0; i < ACount; ++i) {
        const short found = entries[i].revents;
        // An end or an error is for the reader to find, or the writer when only writing.
        const bool trouble = (found & (POLLERR | POLLHUP | POLLNVAL)) != 0;
        // With both directions wanted, a lone POLLHUP sets Readable only; with writing alone
        // wanted it sets Writable. Each trouble thus shows in exactly one flag, even where the
        // system reports it unasked.
        AEntries[i].Readable = (found & POLLIN) != 0 || (trouble && AEntries[i].WantRead);
        AEntries[i].Writable = (found & POLLOUT) != 0 || (trouble && !AEntries[i].WantRead);
    }
    return result;
}

bool OpenWaker(TSocket& AReceiver, TSocket& ASender) {
    int ends[2];
    // Both ends must be non-blocking: Wake may not stall on a full pipe, and Drain ends only when
    // a read finds the pipe empty.
    if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) return false;
    AReceiver = ends[0];
    ASender = ends[1];
    return true;
}

void Wake(TSocket ASender) {
    const char byte = 1;
    // A full pipe is awake already.
    [[maybe_unused]] const ssize_t written = ::write(static_cast<int>(ASender), &byte, 1);
}

void Drain(TSocket AReceiver) {
    char bytes[64];
    // Takes all pending wakes together: after 100 of them the reads give 64, 36 and then -1, which
    // ends the loop.
    while (::read(static_cast<int>(AReceiver), bytes, sizeof bytes) > 0) {
    }
}

void CloseWaker(TSocket AReceiver, TSocket ASender) {
    ::close(static_cast<int>(AReceiver));
    ::close(static_cast<int>(ASender));
}

std::ptrdiff_t Receive(TSocket ASocket, char* ABuffer, std::size_t ACount) {
    for (;;) {
        // A count of 0 passes through as the peer's end of sending. A caller asking for 0 bytes
        // could not tell the two apart.
        const ssize_t count = ::recv(static_cast<int>(ASocket), ABuffer, ACount, 0);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0 && WouldHaveBlocked()) return WouldBlock;
        return count;
    }
}

std::ptrdiff_t Send(TSocket ASocket, const char* ABuffer, std::size_t ACount) {
    for (;;) {
        // MSG_NOSIGNAL: a scraper that hung up must not end the program with SIGPIPE.
        const ssize_t count = ::send(static_cast<int>(ASocket), ABuffer, ACount, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0 && WouldHaveBlocked()) return WouldBlock;
        return count;
    }
}

// shutdown acts on the connection itself, even if another descriptor still refers to it. After
// close the system may give the same number to a new socket, so the handle must not be used again.
void Close(TSocket ASocket) noexcept {
    ::shutdown(static_cast<int>(ASocket), SHUT_RDWR);
    ::close(static_cast<int>(ASocket));
}

// The descriptor stays open and can still receive; Close is needed afterwards.
void EndSending(TSocket ASocket) noexcept { ::shutdown(static_cast<int>(ASocket), SHUT_WR); }

void SetListenOptions(TSocket ASocket) {
    const int on = 1;
    ::setsockopt(static_cast<int>(ASocket), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}

}  // namespace pingarnya::streamsocket
