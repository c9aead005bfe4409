#include "icmp/RawBase.h"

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
    if (!FSocket->HandleAllocated()) {
        FSocket->OpenRawSocket(SockRaw, FProtocol);
        FTtlSet = false;
    }
    if (!FTtlSet) {
        const int32_t ttl = FOutgoingTtl;
        FSocket->SetSocketOption(IpProtoIp, IpTtl, &ttl, sizeof ttl);  // raises on failure
        FTtlSet = true;
    }
    return *FSocket;
}

void TRawBase::SendDatagram(const std::string& AHost, int APort, const uint8_t* ABuffer,
                            int ALength) {
    FSendTimes = {};
    const uint64_t begun = MonotonicMicroseconds();
    const std::string dotted = SocketStack().ResolveHostAddress(AHost);
    const uint64_t resolved = MonotonicMicroseconds();
    FSendTimes.ResolveUs = resolved - begun;
    TSocketHandle& socket = EnsureSocket();
    const uint64_t ready = MonotonicMicroseconds();
    FSendTimes.SetupUs = ready - resolved;
    FSendTimes.SentAtUs = ready;
    socket.SendToAddress(dotted, APort, ABuffer, ALength);
}

int TRawBase::ReceiveDatagram(uint8_t* ABuffer, int ALength, int ATimeout) {
    if (ALength <= 0 || ABuffer == nullptr) return 0;
    if (ATimeout < 0) ATimeout = FReceiveTimeout;
    if (!EnsureSocket().WaitReadable(ATimeout)) return 0;
    return EnsureSocket().ReceiveBytes(ABuffer, ALength);
}

}  // namespace pingarnya
