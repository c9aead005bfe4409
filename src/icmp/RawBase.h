#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/NetComponent.h"
#include "platform/net/SocketFilter.h"
#include "platform/net/SocketHandle.h"

namespace pingarnya {

// A network component owning one raw IPv4 socket, opened on demand.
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

    // Opens a raw socket of Protocol when none is open, and sets IP_TTL to OutgoingTtl once
    // per socket: again on the next call only when setting it failed (OutgoingTtl never
    // changes, so a socket whose TTL was set keeps the right one).
    TSocketHandle& EnsureSocket();
    // From now on the open socket keeps only what AProgram keeps
    // (TSocketHandle::SetReceiveFilter); nothing without an open socket.
    void FilterSocket(const TFilterProgram& AProgram) { FSocket->SetReceiveFilter(AProgram); }
    // Resolves AHost (every call; nothing is cached), then EnsureSocket, then sends. A lookup
    // failure raises before any socket is opened or touched.
    void SendDatagram(const std::string& AHost, int APort, const uint8_t* ABuffer, int ALength);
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
    // gives 0 without touching the socket.
    int ReceiveDatagram(uint8_t* ABuffer, int ALength, int ATimeout);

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
