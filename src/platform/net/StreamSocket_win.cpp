// A TCP connection's calls on Windows (Winsock 2).
#include <winsock2.h>

#include "platform/net/StreamSocket.h"

namespace pingarnya::streamsocket {

namespace {

// WSAPoll's result is the number of ready entries, here 0 or 1. An error or hang-up counts as
// ready too, and the following recv or send tells which it was.
int WaitFor(TSocket ASocket, short AEvents, int AMilliseconds) {
    WSAPOLLFD entry{static_cast<SOCKET>(ASocket), AEvents, 0};
    const int result = ::WSAPoll(&entry, 1, AMilliseconds);
    return result == SOCKET_ERROR ? -1 : (result > 0 ? 1 : 0);
}

// Winsock takes lengths as int, and a larger size_t could turn negative in the cast. A count of
// 0x80000000 becomes 0x7FFFFFFF, so one call moves only part of the buffer and the returned count
// says how much.
int Clamped(std::size_t ACount) {
    return ACount > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(ACount);
}

}  // namespace

int WaitReadable(TSocket ASocket, int AMilliseconds) {
    return WaitFor(ASocket, POLLRDNORM, AMilliseconds);
}

int WaitWritable(TSocket ASocket, int AMilliseconds) {
    return WaitFor(ASocket, POLLWRNORM, AMilliseconds);
}

std::ptrdiff_t Receive(TSocket ASocket, char* ABuffer, std::size_t ACount) {
    const int count = ::recv(static_cast<SOCKET>(ASocket), ABuffer, Clamped(ACount), 0);
    return count == SOCKET_ERROR ? -1 : count;
}

// Windows raises no signal for a peer that has gone.
std::ptrdiff_t Send(TSocket ASocket, const char* ABuffer, std::size_t ACount) {
    const int count = ::send(static_cast<SOCKET>(ASocket), ABuffer, Clamped(ACount), 0);
    return count == SOCKET_ERROR ? -1 : count;
}

// Results are ignored, so a connection the peer has already ended is still closed.
void Close(TSocket ASocket) noexcept {
    ::shutdown(static_cast<SOCKET>(ASocket), SD_BOTH);
    ::closesocket(static_cast<SOCKET>(ASocket));
}

void SetListenOptions(TSocket ASocket) {
    // The option is read as a BOOL, hence this type and its size.
    const BOOL on = TRUE;
    ::setsockopt(static_cast<SOCKET>(ASocket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                 reinterpret_cast<const char*>(&on), sizeof on);
}

}  // namespace pingarnya::streamsocket
