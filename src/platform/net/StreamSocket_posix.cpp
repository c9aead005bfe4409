// A TCP connection's calls on POSIX.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/net/StreamSocket.h"

namespace pingarnya::streamsocket {

namespace {

// Gives 1, 0 or -1 for ready, timed out or failed. poll also reports errors and hang-ups that
// AEvents did not ask for, so 1 can mean a broken connection, which the next recv or send then
// shows.
int WaitFor(TSocket ASocket, short AEvents, int AMilliseconds) {
    pollfd entry{static_cast<int>(ASocket), AEvents, 0};
    for (;;) {
        const int result = ::poll(&entry, 1, AMilliseconds);
        // A signal handler that ran during the wait is no socket failure, so the poll is made
        // again.
        if (result < 0 && errno == EINTR) continue;
        return result < 0 ? -1 : (result > 0 ? 1 : 0);
    }
}

}  // namespace

int WaitReadable(TSocket ASocket, int AMilliseconds) {
    return WaitFor(ASocket, POLLIN, AMilliseconds);
}

int WaitWritable(TSocket ASocket, int AMilliseconds) {
    return WaitFor(ASocket, POLLOUT, AMilliseconds);
}

std::ptrdiff_t Receive(TSocket ASocket, char* ABuffer, std::size_t ACount) {
    for (;;) {
        const ssize_t count = ::recv(static_cast<int>(ASocket), ABuffer, ACount, 0);
        // Only an interrupted call is repeated; 0, the peer's orderly end, and other errors go
        // straight to the caller.
        if (count < 0 && errno == EINTR) continue;
        return count;
    }
}

std::ptrdiff_t Send(TSocket ASocket, const char* ABuffer, std::size_t ACount) {
    for (;;) {
        // MSG_NOSIGNAL: a scraper that hung up must not end the program with SIGPIPE.
        const ssize_t count = ::send(static_cast<int>(ASocket), ABuffer, ACount, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR) continue;
        // May be less than ACount, so the caller has to send the remainder itself.
        return count;
    }
}

// The descriptor number may be reused once closed, so ASocket must not be used afterwards.
void Close(TSocket ASocket) noexcept {
    ::shutdown(static_cast<int>(ASocket), SHUT_RDWR);
    ::close(static_cast<int>(ASocket));
}

void SetListenOptions(TSocket ASocket) {
    const int on = 1;
    ::setsockopt(static_cast<int>(ASocket), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}

}  // namespace pingarnya::streamsocket
