#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/NetComponent.h"
#include "platform/net/SocketFilter.h"
#include "platform/net/SocketHandle.h"

namespace pingarnya {

// A network component owning a raw socket of each family, opened on demand, used for the
// family its Host takes (HostFamily): IPv4 for a dotted address or a name, IPv6 for an IPv6
// literal. By default at most one of them is open at a time, and its owner closes it after
// each exchange; with KeepSockets each family's socket stays open across exchanges
// (RetireSocket).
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
    // Whether the socket of each family is kept open between exchanges (see RetireSocket).
    // Off by default.
    bool KeepSockets() const { return FKeepSockets; }
    void SetKeepSockets(bool AValue) { FKeepSockets = AValue; }
    // Opens a raw socket of Family when none of it is open (without KeepSockets, one of the
    // other family is closed first): of Protocol for IPv4, ICMPv6 for IPv6. Sets its hop limit
    // (IP_TTL, IPV6_UNICAST_HOPS) to OutgoingTtl once per socket: again on the next call only when
    // setting it failed (OutgoingTtl never changes, so a socket whose TTL was set keeps the
    // right one). An IPv6 socket that cannot be opened for another reason than rights raises
    // ESocketError with that reason's number.
    TSocketHandle& EnsureSocket();
    // Closes Family's socket, if open.
    void CloseSocket() { Own().Handle->CloseRawSocket(); }
    // From now on Family's open socket keeps only what AProgram keeps
    // (TSocketHandle::SetReceiveFilter); nothing without an open socket.
    void FilterSocket(const TFilterProgram& AProgram);
    // The exchange on Family's socket has ended with its answer or its time-out. With
    // KeepSockets the socket stays open, but what queues on it from now on (a late answer, a
    // second one, anyone's ICMP) is no later exchange's: the next SendDatagram reads and drops
    // it before sending, so the socket is as fresh as a new one would be. A socket that got a
    // filter (FilterSocket), which names the ended exchange, is closed instead, as is every
    // socket without KeepSockets.
    void RetireSocket();
    // Resolves AHost (every call; nothing is cached), then EnsureSocket (a retired socket
    // drained first, see RetireSocket), then sends. A lookup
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
        // µs: the socket opened or found open (a kept one drained), its TTL set
        uint64_t SetupUs = 0;
        uint64_t SentAtUs = 0;  // µs, a reading of MonotonicMicroseconds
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
    // One family's socket and what the component knows of it.
    struct TFamilySocket {
        std::unique_ptr<TSocketHandle> Handle = std::make_unique<TSocketHandle>();
        bool TtlSet = false;    // on the open socket
        bool Filtered = false;  // FilterSocket put a filter in place on the open socket
        bool Retired = false;   // RetireSocket kept it open: drained before the next send
    };
    // Family's socket, and the other family's.
    TFamilySocket& Own() { return FSockets[Family() == TAddressFamily::Ipv6 ? 1 : 0]; }
    TFamilySocket& Other() { return FSockets[Family() == TAddressFamily::Ipv6 ? 0 : 1]; }

    std::array<TFamilySocket, 2> FSockets;  // IPv4, IPv6
    std::vector<uint8_t> FBuffer;           // scratch, BufferSize bytes; no operation uses it
    std::string FHost;
    int FPort = 0;
    int FReceiveTimeout = 0;  // ms
    int FProtocol = 255;
    int FOutgoingTtl = 128;
    TSendTimes FSendTimes;
    bool FKeepSockets = false;
};

}  // namespace pingarnya
