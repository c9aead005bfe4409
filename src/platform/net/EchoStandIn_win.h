#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/net/SocketOs.h"

// The Windows stand-in for a refused raw socket (EchoStandIn.h), visible for tests.
//
// Windows gives raw sockets to administrators only. For anyone else the seam sends the echo
// request through IcmpSendEcho2 (iphlpapi) instead, one asynchronous request per send, and
// hands each answer up as the datagram a raw socket would have received for it.
namespace pingarnya::win {

// What IcmpSendEcho2 tells about one request: its IP_STATUS, the answering address, the TTL of
// the answer, and the echoed data (the request's bytes after its 8-byte ICMP header).
struct TEchoAnswer {
    uint32_t Status = 0;
    TIpv4Address From{};
    uint8_t Ttl = 0;
    const uint8_t* Data = nullptr;
    int DataSize = 0;
};

// What was sent: the ICMP message as the caller gave it, where, and with which TTL.
struct TEchoRequestSent {
    const uint8_t* Message = nullptr;
    int Length = 0;
    TIpv4Address Destination{};
    uint8_t Ttl = 0;
};

// The raw datagram for AAnswer, into ABuffer (at most ACapacity bytes, cut beyond): an echo
// reply (IP_SUCCESS) carrying the request's identifier and sequence number, or the ICMP error
// a router sent (destination unreachable, time exceeded, parameter problem, source quench),
// quoting the request. Gives the count written; 0 when nothing came back (IP_REQ_TIMED_OUT);
// -1 for a local failure, with AWinsockError set to the Windows Sockets number that a raw
// socket's call would have failed with.
int RebuildEchoAnswer(const TEchoAnswer& AAnswer, const TEchoRequestSent& ARequest,
                      uint8_t* ABuffer, int ACapacity, int& AWinsockError);

// The Windows Sockets number of the raw socket's failure that an IP_STATUS amounts to, where
// it is no ICMP error of a router (IcmpSendEcho2 gave it at once, before anything was sent, or
// for a local failure): every status has a meaning here, none is passed on as its own number,
// which Winsock uses for something else (11001 is also WSAHOST_NOT_FOUND). No route comes back
// as a general failure. A system error from GetLastError that is no status has its meaning
// where one fits, else it is passed on.
int WinsockErrorFromIpStatus(uint32_t AStatus);

// Opens the stand-in directly, as OpenRawSocket does when socket() is refused with WSAEACCES:
// a handle that the seam's other calls take for a socket. InvalidSocket when iphlpapi refuses
// too (LastError() then tells why).
TSocket OpenEchoRequestHandle();

// TSocketOs::WakeOnAnswers for ASocket: false when it is no stand-in of this process. Each
// request sent after this waits ATimeoutMs for its answer and has a wait of the system's
// thread pool on its event, which marks it ended and calls AWake.
bool WakeOnAnswers(TSocket ASocket, int ATimeoutMs, std::function<void()> AWake);

// Requests of closed handles that Windows has not yet finished with (closing a handle cancels
// its requests; their records are kept until Windows has set their events).
size_t RetiredEchoRequests();

}  // namespace pingarnya::win
