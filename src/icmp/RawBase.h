#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/NetComponent.h"
#include "platform/net/SocketFilter.h"
#include "platform/net/SocketHandle.h"

namespace pingarnya {

// A network component owning one raw socket, opened on demand, of the family its Host takes
// (HostFamily): IPv4 for a dotted address or a name, IPv6 for an IPv6 literal.
class TRawBase : public TNetComponent {
public:
    TRawBase();
    ~TRawBase() override;

    int BufferSize() const { return static_cast<int>(FBuffer.size()); }
    void SetBufferSize(int AValue);
    const std::string& Host() const { return FHost; }
    void SetHost(std::string AValue) { FHost = std::move(AValue); }
    int Port() const { return FPort; }
    void SetPort(int AValue) { FPort = AValue; }
    int Protocol() const { return FProtocol; }
    void SetProtocol(int AValue) { FProtocol = AValue; }
    int OutgoingTtl() const { return FOutgoingTtl; }

    // The family of the exchange with Host.
    TAddressFamily Family() const { return HostFamily(FHost); }
    // Opens a raw socket of Family when none of it is open (one of the other family is closed
    // first): of Protocol for IPv4, ICMPv6 for IPv6. Sets its hop limit (IP_TTL,
    // IPV6_UNICAST_HOPS) to OutgoingTtl once per socket: again on the next call only when
    // setting it failed (OutgoingTtl never changes, so a socket whose TTL was set keeps the
    // right one). An IPv6 socket that cannot be opened for another reason than rights raises
    // ESocketError with that reason's number.
    TSocketHandle& EnsureSocket();
    // Closes the open socket, if any.
    void CloseSocket() { FSocket->CloseRawSocket(); }
    // From now on the open socket keeps only what AProgram keeps
    // (TSocketHandle::SetReceiveFilter); nothing without an open socket.
    void FilterSocket(const TFilterProgram& AProgram) { FSocket->SetReceiveFilter(AProgram); }
    // Resolves AHost (every call; nothing is cached), then EnsureSocket, then sends. A lookup
    // failure raises before any socket is opened or touched. An IPv6 literal needs no lookup:
    // its zone is looked up as an interface, and a zone that names none raises as a name the
    // lookup cannot find (ESocketError 11001), where interface 0 would let the kernel send a
    // link-local request out on an interface of its own choosing.
    void SendDatagram(const std::string& AHost, int APort, const uint8_t* ABuffer, int ALength);
    // The address a send to AHost goes to, as SendDatagram resolves it.
    static TIpAddress ResolveAddress(const std::string& AHost);
    // How long the last SendDatagram's lookup and socket setup took and when its datagram
    // was handed to the socket (MonotonicMicroseconds); the fields a failure cut short stay
    // zero.
    struct TSendTimes {
        uint64_t ResolveUs = 0;  // µs
        uint64_t SetupUs = 0;    // µs: the socket opened or found open, TTL and filter set
        uint64_t SentAtUs = 0;   // µs, a reading of MonotonicMicroseconds
    };
    const TSendTimes& LastSendTimes() const { return FSendTimes; }
    // Waits up to ATimeout ms (negative: ReceiveTimeout) and receives one datagram: its byte
    // count, 0 when nothing arrived, -1 when the receive failed. ALength <= 0 or no buffer
    // gives 0 without touching the socket. AFrom, when given, is told the sender and the hop
    // limit (an ICMPv6 message carries neither itself).
    int ReceiveDatagram(uint8_t* ABuffer, int ALength, int ATimeout,
                        TReceivedFrom* AFrom = nullptr);

protected:
    int ReceiveTimeout() const { return FReceiveTimeout; }
    void SetReceiveTimeout(int AValue) { FReceiveTimeout = AValue; }

private:
    std::unique_ptr<TSocketHandle> FSocket;
    std::vector<uint8_t> FBuffer;  // scratch, BufferSize bytes; no operation uses it
    std::string FHost;
    int FPort = 0;
    int FReceiveTimeout = 0;  // ms
    int FProtocol = 255;
    int FOutgoingTtl = 128;
    TSendTimes FSendTimes;
    bool FTtlSet = false;  // on the open socket
};

}  // namespace pingarnya
