#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pingarnya::streamsocket {

// The few calls a small TCP server needs: listening, accepting, waiting on many sockets at
// once, and a connection's reads and writes. A socket handle as the system holds it (an int on
// POSIX, a SOCKET on Windows), widened.
using TSocket = std::intptr_t;
constexpr TSocket NoSocket = -1;

// A listening socket on the address literal AHost (IPv4 dotted or IPv6 without brackets;
// IPv6 alone, never IPv4-mapped) and APort, with the options of SetListenOptions, a listen
// queue of ABacklog, and calls that never block. NoSocket when it cannot be had.
TSocket Listen(const std::string& AHost, int APort, int ABacklog);

// One connection taken from a listening socket, its calls never blocking.
enum class TAccepted : std::uint8_t {
    Connection,    // ASocket is the new connection
    None,          // nobody waits now
    NoDescriptor,  // the process or the system is out of descriptors: the caller frees one
    Failed,        // this one went wrong (as a peer that reset while waiting): try the next
};
TAccepted Accept(TSocket AListener, TSocket& ASocket);

// What a wait on many sockets asks and finds. Want*: asked for; Readable and Writable: found,
// Readable also for an end or an error (which the next Receive tells apart).
struct TPollEntry {
    TSocket Socket = NoSocket;
    bool WantRead = false;
    bool WantWrite = false;
    bool Readable = false;
    bool Writable = false;
};
// Waits at most AMilliseconds (-1: without end) until one of the entries is ready: the
// number ready, 0 when the time ran out, -1 on a failure. An interrupted wait counts as a
// time run out.
int Poll(TPollEntry* AEntries, std::size_t ACount, int AMilliseconds);

// A way to wake a Poll from another thread: AReceiver goes into the entries, Wake makes it
// readable, Drain takes the wake back. On POSIX a pipe's two ends; on Windows (whose poll
// takes sockets alone) one UDP socket on loopback connected to itself, both ends the same.
bool OpenWaker(TSocket& AReceiver, TSocket& ASender);
void Wake(TSocket ASender);
void Drain(TSocket AReceiver);
void CloseWaker(TSocket AReceiver, TSocket ASender);

// What Receive and Send give on a socket that never blocks when nothing can be done now.
constexpr std::ptrdiff_t WouldBlock = -2;

// One receive of at most ACount bytes: the count, 0 at the end, -1 on a failure,
// WouldBlock.
std::ptrdiff_t Receive(TSocket ASocket, char* ABuffer, std::size_t ACount);
// One send of at most ACount bytes, never raising a signal for a peer that has gone: the
// count sent, -1 on a failure, WouldBlock.
std::ptrdiff_t Send(TSocket ASocket, const char* ABuffer, std::size_t ACount);
// Ends both directions and closes the socket.
void Close(TSocket ASocket) noexcept;
// Ends the sending direction: the peer reads the end after what was sent.
void EndSending(TSocket ASocket) noexcept;
// Options for a listening socket before its bind: on POSIX the address may be reused at once
// after a restart (connections in TIME_WAIT do not keep it), on Windows no other program may
// bind the same port beside it (SO_REUSEADDR there would let one take over a port in use).
void SetListenOptions(TSocket ASocket);

}  // namespace pingarnya::streamsocket
