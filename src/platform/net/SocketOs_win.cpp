// The socket stack's operating-system calls on Windows, through Windows Sockets 2. The only
// file that includes the Winsock headers or reads WSAGetLastError for the socket layer; a raw
// socket refused to this user is stood in for by iphlpapi's echo requests (EchoStandIn_win.cpp).
// The numbers above the seam are Winsock's own, so levels, options and error codes pass
// through unchanged.

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

#include "platform/net/EchoStandIn.h"
#include "platform/net/EchoStandIn_win.h"
#include "platform/net/SocketOs.h"

namespace pingarnya {

namespace {

// Kept per thread at the failing call, so that Winsock calls made between the failure and
// LastError (a close while unwinding) cannot overwrite it.
thread_local int GLastError = 0;

int Fail(int AWinsockError) {
    GLastError = AWinsockError;
    return SocketErrorResult;
}

int FailFromWinsock() { return Fail(WSAGetLastError()); }

SOCKET Native(TSocket ASocket) { return static_cast<SOCKET>(ASocket); }

// The stand-in's outcome as the seam's result.
int Finish(const TStandInResult& AResult) {
    return AResult.Value == SocketErrorResult ? Fail(AResult.Error) : AResult.Value;
}

TEchoStandIn& StandIn() { return TEchoStandIn::Instance(); }

class TWinsockSocketOs final : public TSocketOs {
public:
    TSocket OpenRawSocket(int AType, int AProtocol) override {
        if (AType != SockRaw) {
            GLastError = WSAESOCKTNOSUPPORT;
            return InvalidSocket;
        }
        if (AProtocol == IPPROTO_ICMP && StandIn().RawRefusal() != 0)
            return OpenStandIn(AProtocol, StandIn().RawRefusal());
        const SOCKET socketHandle = socket(AF_INET, SOCK_RAW, AProtocol);
        if (socketHandle != INVALID_SOCKET) return static_cast<TSocket>(socketHandle);
        // Windows gives raw sockets to administrators only and refuses everyone else with
        // WSAEACCES (10013). Echo requests, which are all that goes out here, any user may
        // send through iphlpapi.
        const int rawError = WSAGetLastError();
        if (rawError == WSAEACCES && AProtocol == IPPROTO_ICMP) {
            StandIn().NoteRawRefusal(rawError);
            return OpenStandIn(AProtocol, rawError);
        }
        Fail(rawError);
        return InvalidSocket;
    }

    // The stand-in for a raw socket refused with ARawError; when it is refused too, the raw
    // socket's error stands.
    static TSocket OpenStandIn(int AProtocol, int ARawError) {
        int echoError = 0;
        const TSocket echo = StandIn().Open(AProtocol, echoError);
        if (echo == InvalidSocket) Fail(ARawError);
        return echo;
    }

    int SetSocketOption(TSocket ASocket, int ALevel, int AOption, const void* AValue,
                        int ALength) override {
        if (auto echo = StandIn().SetOption(ASocket, ALevel, AOption, AValue, ALength))
            return Finish(*echo);
        if (setsockopt(Native(ASocket), ALevel, AOption, static_cast<const char*>(AValue),
                       ALength) == SOCKET_ERROR) {
            return FailFromWinsock();
        }
        return 0;
    }

    int SendTo(TSocket ASocket, const uint8_t* ABuffer, int ALength, const TIpv4Address& AAddress,
               uint16_t APort) override {
        if (ALength < 0) return Fail(WSAEINVAL);
        if (auto echo = StandIn().SendTo(ASocket, ABuffer, ALength, AAddress, APort))
            return Finish(*echo);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(APort);
        std::memcpy(&address.sin_addr.s_addr, AAddress.data(), 4);  // already network order
        const int sent = sendto(Native(ASocket), reinterpret_cast<const char*>(ABuffer), ALength, 0,
                                reinterpret_cast<const sockaddr*>(&address), sizeof address);
        return sent == SOCKET_ERROR ? FailFromWinsock() : sent;
    }

    // Winsock's select takes a set of handles, not a bitmap of descriptor numbers, so any
    // socket fits in a set of one; signals do not interrupt it.
    int WaitReadable(TSocket ASocket, int ATimeout) override {
        if (auto echo = StandIn().WaitReadable(ASocket, ATimeout)) return Finish(*echo);
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(Native(ASocket), &readable);
        timeval limit{};
        const int ms = ATimeout > 0 ? ATimeout : 0;
        limit.tv_sec = ms / 1000;
        limit.tv_usec = (ms % 1000) * 1000;
        const int result =
            select(0, &readable, nullptr, nullptr, ATimeout == WaitForever ? nullptr : &limit);
        if (result == SOCKET_ERROR) return FailFromWinsock();
        return result > 0 ? 1 : 0;
    }

    int Receive(TSocket ASocket, uint8_t* ABuffer, int ALength) override {
        if (ALength < 0) return Fail(WSAEINVAL);
        if (auto echo = StandIn().Receive(ASocket, ABuffer, ALength)) return Finish(*echo);
        const int received = recv(Native(ASocket), reinterpret_cast<char*>(ABuffer), ALength, 0);
        if (received != SOCKET_ERROR) return received;
        // A datagram longer than the buffer fills it and fails with WSAEMSGSIZE; the rest is
        // gone. The buffer then holds the datagram cut to its length, as a POSIX raw socket
        // gives it.
        if (WSAGetLastError() == WSAEMSGSIZE) return ALength;
        return FailFromWinsock();
    }

    int Shutdown(TSocket ASocket, int AHow) override {
        if (auto echo = StandIn().Shutdown(ASocket, AHow)) return Finish(*echo);
        return shutdown(Native(ASocket), AHow) == SOCKET_ERROR ? FailFromWinsock() : 0;
    }

    int Close(TSocket ASocket) override {
        if (auto echo = StandIn().Close(ASocket)) return Finish(*echo);
        return closesocket(Native(ASocket)) == SOCKET_ERROR ? FailFromWinsock() : 0;
    }

    int GetHostName(std::string& AName) override {
        char name[256] = {};
        if (gethostname(name, sizeof name - 1) == SOCKET_ERROR) return FailFromWinsock();
        AName = name;
        return 0;
    }

    // gethostbyname's answer lives in Winsock's storage for the calling thread until that
    // thread's next lookup, so it is copied out at once.
    bool LookupHost(const std::string& AName, TIpv4Address& AAddress) override {
        const hostent* answer = gethostbyname(AName.c_str());
        if (answer == nullptr) {
            GLastError = WSAGetLastError();
            return false;
        }
        if (answer->h_addrtype != AF_INET || answer->h_length != 4 ||
            answer->h_addr_list == nullptr || answer->h_addr_list[0] == nullptr) {
            GLastError = WsaNoData;
            return false;
        }
        std::memcpy(AAddress.data(), answer->h_addr_list[0], 4);
        return true;
    }

    int LastError() override { return GLastError; }
};

}  // namespace

TSocketOs& NativeSocketOs() {
    static TWinsockSocketOs os;
    return os;
}

TSocket win::OpenEchoRequestHandle() {
    int error = 0;
    const TSocket handle = TEchoStandIn::Instance().Open(IPPROTO_ICMP, error);
    if (handle == InvalidSocket) Fail(error);
    return handle;
}

}  // namespace pingarnya
