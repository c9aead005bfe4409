#include "icmp/RawBase.h"

#include "icmp/Ipv6Address.h"
#include "platform/net/Inet6Headers.h"
#include "platform/net/InetHeaders.h"
#include "platform/net/SocketStack.h"
#include "platform/net/Ticks.h"

namespace pingarnya {

// The component base first (it may create the socket stack), then the handle with no socket
// and the 8192-byte scratch buffer; the member initialisers set the remaining defaults.
TRawBase::TRawBase() : FSocket(std::make_unique<TSocketHandle>()), FBuffer(8192) {}

// The members go before ~TNetComponent runs: the handle closes an open socket while the
// socket stack still exists.
TRawBase::~TRawBase() = default;

void TRawBase::SetBufferSize(int AValue) { FBuffer.resize(AValue > 0 ? AValue : 0); }

TSocketHandle& TRawBase::EnsureSocket() {
    const TAddressFamily family = Family();
    const bool six = family == TAddressFamily::Ipv6;
    if (FSocket->HandleAllocated() && FSocket->Family() != family) FSocket->CloseRawSocket();
    if (!FSocket->HandleAllocated()) {
        const int protocol = six && FProtocol == IcmpProtocolNumber ? Icmp6ProtocolNumber
                                                                    : FProtocol;
        FSocket->OpenRawSocket(SockRaw, protocol, family, six);
        FTtlSet = false;
    }
    if (!FTtlSet) {
        const int32_t ttl = FOutgoingTtl;
        // IP_TTL or IPV6_UNICAST_HOPS, each at its own level (both are option 4).
        struct TOption {
            int Level, Name;
        };
        constexpr TOption hopLimit[] = {{IpProtoIp, IpTtl}, {IpProtoIpv6, Ipv6UnicastHops}};
        const TOption& option = hopLimit[six ? 1 : 0];
        FSocket->SetSocketOption(option.Level, option.Name, &ttl,
                                 sizeof ttl);  // raises on failure
        FTtlSet = true;
    }
    return *FSocket;
}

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
