#pragma once

#include <cstddef>
#include <cstdint>

namespace pingarnya::streamsocket {

// The few calls a TCP server's connection needs, on a socket an HTTP library accepted: a
// socket handle as the library holds it (an int on POSIX, a SOCKET on Windows), widened.
using TSocket = std::intptr_t;

// Waits at most AMilliseconds for the socket to have something to read (or an end, or an
// error): 1 when it has, 0 when the time ran out, -1 on a failure.
int WaitReadable(TSocket ASocket, int AMilliseconds);
// The same for room to write.
int WaitWritable(TSocket ASocket, int AMilliseconds);
// One receive of at most ACount bytes: the count, 0 at the end, -1 on a failure.
std::ptrdiff_t Receive(TSocket ASocket, char* ABuffer, std::size_t ACount);
// One send of at most ACount bytes, never raising a signal for a peer that has gone: the
// count sent, -1 on a failure.
std::ptrdiff_t Send(TSocket ASocket, const char* ABuffer, std::size_t ACount);
// Ends both directions and closes the socket.
void Close(TSocket ASocket) noexcept;
// Options for a listening socket before its bind: on POSIX the address may be reused at once
// after a restart (connections in TIME_WAIT do not keep it), on Windows no other program may
// bind the same port beside it (SO_REUSEADDR there would let one take over a port in use).
void SetListenOptions(TSocket ASocket);

}  // namespace pingarnya::streamsocket
