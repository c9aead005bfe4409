#include "icmp/RawBase.h"

#include "icmp/Ipv6Address.h"
#include "platform/net/Inet6Headers.h"
#include "platform/net/InetHeaders.h"
#include "platform/net/SocketStack.h"
#include "platform/net/Ticks.h"

namespace pingarnya {

// The component base first (it may create the socket stack), then the handles with no socket
// and the 8192-byte scratch buffer; the member initialisers set the remaining defaults.
TRawBase::TRawBase() : FBuffer(8192) {}

// The members go before ~TNetComponent runs: the handles close an open socket while the
// socket stack still exists.
TRawBase::~TRawBase() = default;

void TRawBase::SetBufferSize(int AValue) { FBuffer.resize(AValue > 0 ? AValue : 0); }

TSocketHandle& TRawBase::EnsureSocket() {
    const TAddressFamily family = Family();
    const bool six = family == TAddressFamily::Ipv6;
    TFamilySocket& own = Own();
    if (!FKeepSockets) Other().Handle->CloseRawSocket();
    if (!own.Handle->HandleAllocated()) {
        const int protocol = six && FProtocol == IcmpProtocolNumber ? Icmp6ProtocolNumber
                                                                    : FProtocol;
        own.TtlSet = false;
        own.Filtered = false;
        own.Retired = false;
        own.Handle->OpenRawSocket(SockRaw, protocol, family, six);
    }
    if (!own.TtlSet) {
        const int32_t ttl = FOutgoingTtl;
        // IP_TTL or IPV6_UNICAST_HOPS, each at its own level (both are option 4).
        struct TOption {
            int Level, Name;
        };
        constexpr TOption hopLimit[] = {{IpProtoIp, IpTtl}, {IpProtoIpv6, Ipv6UnicastHops}};
        const TOption& option = hopLimit[six ? 1 : 0];
        own.Handle->SetSocketOption(option.Level, option.Name, &ttl,
                                    sizeof ttl);  // raises on failure
        own.TtlSet = true;
    }
    return *own.Handle;
}

void TRawBase::FilterSocket(const TFilterProgram& AProgram) {
    TFamilySocket& own = Own();
    if (!own.Handle->HandleAllocated()) return;
    // One the platform did not put in place (an echo socket has none) leaves nothing behind.
    if (own.Handle->SetReceiveFilter(AProgram)) own.Filtered = true;
}

void TRawBase::RetireSocket() {
    TFamilySocket& own = Own();
    if (!own.Handle->HandleAllocated()) return;
    // A filter passes only the ended exchange's numbers: the next exchange would hear nothing.
    // Closing costs what a new socket costs, which only a flood of foreign ICMP makes happen.
    if (!FKeepSockets || own.Filtered) {
        own.Handle->CloseRawSocket();
        return;
    }
    own.Retired = true;
}

namespace {

// More than this queued since the last exchange ended (a flood of other programs' ICMP on a
// raw socket, which gets every ICMP message of the host) and the socket is closed instead: a
// new one is empty at once, where each datagram read costs about what a receive of the answer
// costs.
constexpr int MostDiscarded = 64;

}  // namespace

TIpAddress TRawBase::ResolveAddress(const std::string& AHost) {
    if (const std::optional<TIpv6Address> literal = ParseIpv6Literal(AHost)) {
        const std::optional<uint32_t> zone = ZoneInterface(literal->Zone);
        if (!zone) SocketStack().RaiseSocketError(WsaHostNotFound);
        return TIpAddress::FromIpv6(literal->Bytes, *zone);
    }
    return TIpAddress::FromIpv4(ParseDottedAddress(SocketStack().ResolveHostAddress(AHost)));
}

void TRawBase::SendDatagram(const std::string& AHost, int APort, const uint8_t* ABuffer,
                            int ALength) {
    FSendTimes = {};
    const uint64_t begun = MonotonicMicroseconds();
    const TIpAddress address = ResolveAddress(AHost);
    const uint64_t resolved = MonotonicMicroseconds();
    FSendTimes.ResolveUs = resolved - begun;
    // Drained here, after the lookup: a new socket would have been opened here too, so what
    // arrived before this moment is what it would never have seen.
    TFamilySocket& own = Own();
    if (own.Retired && own.Handle->HandleAllocated()) {
        own.Retired = false;
        if (!own.Handle->DiscardQueued(MostDiscarded)) own.Handle->CloseRawSocket();
    }
    TSocketHandle& socket = EnsureSocket();
    const uint64_t ready = MonotonicMicroseconds();
    FSendTimes.SetupUs = ready - resolved;
    FSendTimes.SentAtUs = ready;
    socket.SendTo(address, APort, ABuffer, ALength);
}

int TRawBase::ReceiveDatagram(uint8_t* ABuffer, int ALength, int ATimeout, TReceivedFrom* AFrom) {
    if (ALength <= 0 || ABuffer == nullptr) return 0;
    if (ATimeout < 0) ATimeout = FReceiveTimeout;
    if (!EnsureSocket().WaitReadable(ATimeout)) return 0;
    return EnsureSocket().ReceiveBytes(ABuffer, ALength, AFrom);
}

}  // namespace pingarnya
