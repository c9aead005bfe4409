#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "platform/net/SocketOs.h"

// Where the system refuses this process a raw ICMP or ICMPv6 socket, each platform has an
// unprivileged way to send echo requests of either family: Linux's echo socket
// (EchoStandIn_linux.cpp), Windows' IcmpSendEcho2 and Icmp6SendEcho2 (EchoStandIn_win.cpp).
// TSocketOs::OpenEchoSocket decides when (the policy is shared); TEchoStandIn opens such a
// stand-in and runs the socket calls on it, handing up what it tells as the datagrams a raw
// socket of the family would have given (RawDatagrams.h),
// so that nothing above the socket seam can tell the ways apart. The seam (SocketOs_*.cpp)
// offers every call on a socket to the stand-in first.
namespace pingarnya {

// A call's outcome as the seam returns it: Value, or SocketErrorResult with Error the Windows
// Sockets number of the failure.
struct TStandInResult {
    int Value = 0;
    int Error = 0;
    static TStandInResult Failed(int AError) { return {SocketErrorResult, AError}; }
};

// The record of AKey in AMap, found under ALock, which stays held for as long as this lives;
// empty when AMap holds none. The one way each platform's stand-in finds a socket's record.
template <class TMap>
class TLockedRecord {
public:
    TLockedRecord(std::mutex& ALock, TMap& AMap, const typename TMap::key_type& AKey)
        : FGuard(ALock) {
        const auto it = AMap.find(AKey);
        if (it != AMap.end()) FRecord = &it->second;
    }
    explicit operator bool() const { return FRecord != nullptr; }
    typename TMap::mapped_type& operator*() const { return *FRecord; }
    typename TMap::mapped_type* operator->() const { return FRecord; }

private:
    std::unique_lock<std::mutex> FGuard;
    typename TMap::mapped_type* FRecord = nullptr;
};

// One per process. Its records of the stand-ins it opened live in the platform's file, guarded
// for calls from any thread.
class TEchoStandIn {
public:
    static TEchoStandIn& Instance();  // never destroyed: a lookup thread may outlive main

    // A stand-in for a raw socket of AFamily and AProtocol (the family's ICMP), InvalidSocket
    // when the platform refuses one (AError then tells why).
    TSocket Open(TAddressFamily AFamily, int AProtocol, int& AError);

    // Whether ASocket is a stand-in this object opened and has not closed.
    bool Owns(TSocket ASocket);
    // Each call below gives nothing when ASocket is no stand-in of this object, or when the
    // seam's own call serves the stand-in as well; the seam then makes the socket call itself.
    // IP_TTL or IPV6_UNICAST_HOPS (ALevel and AOption in Windows Sockets numbering); other
    // options are refused.
    std::optional<TStandInResult> SetOption(TSocket ASocket, int ALevel, int AOption,
                                            const void* AValue, int ALength);
    std::optional<TStandInResult> SendTo(TSocket ASocket, const uint8_t* ABuffer, int ALength,
                                         const TIpAddress& AAddress, uint16_t APort);
    // As TSocketOs::WaitReadable: 1, 0, or a failure.
    std::optional<TStandInResult> WaitReadable(TSocket ASocket, int ATimeout);
    // The next answer, as a raw socket of the stand-in's family would have received it.
    std::optional<TStandInResult> Receive(TSocket ASocket, uint8_t* ABuffer, int ALength,
                                          TReceivedFrom* AFrom);
    std::optional<TStandInResult> Shutdown(TSocket ASocket, int AHow);
    std::optional<TStandInResult> Close(TSocket ASocket);
    // Forgets any record of ASocket, a number the system now gives to a socket of its own.
    void Forget(TSocket ASocket);

    TEchoStandIn(const TEchoStandIn&) = delete;
    TEchoStandIn& operator=(const TEchoStandIn&) = delete;

private:
    TEchoStandIn() = default;
    // The platform's stand-in for a raw ICMP or ICMPv6 socket.
    TSocket OpenIcmp(TAddressFamily AFamily, int& AError);
};

// Where a stand-in's answers are handed up as a raw socket's, the identifier the platform put
// in place of ours (EchoStandIn.h, RawDatagrams.h) is put back from the request: the two bytes
// at offset 4 of the echo message it sent, least significant byte first.
std::optional<uint16_t> RequestIdentifier(const uint8_t* ARequest, int ALength);

}  // namespace pingarnya
