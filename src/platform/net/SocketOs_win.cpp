// The socket stack's operating-system calls on Windows, through Windows Sockets 2, for both
// families. The only file that includes the Winsock headers or reads WSAGetLastError for the
// socket layer; a raw socket refused to this user is stood in for by iphlpapi's echo requests
// (EchoStandIn_win.cpp).
// The numbers above the seam are Winsock's own, so levels, options and error codes pass
// through unchanged.

#include <mswsock.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>
#include <utility>

#include "platform/net/EchoStandIn.h"
#include "platform/net/EchoStandIn_win.h"
#include "platform/net/Sockaddr.h"
#include "platform/net/SocketOs.h"

namespace pingarnya {

namespace {

int Fail(int AWinsockError) { return SocketCallFailed(AWinsockError); }
int FailFromWinsock() { return Fail(WSAGetLastError()); }

SOCKET Native(TSocket ASocket) { return static_cast<SOCKET>(ASocket); }

// The stand-in's outcome as the seam's result.
int Finish(const TStandInResult& AResult) {
    return AResult.Value == SocketErrorResult ? Fail(AResult.Error) : AResult.Value;
}

TEchoStandIn& StandIn() { return TEchoStandIn::Instance(); }

LPFN_WSARECVMSG RecvMsgOf(SOCKET ASocket) {
    GUID id = WSAID_WSARECVMSG;
    LPFN_WSARECVMSG function = nullptr;
    DWORD bytes = 0;
    if (WSAIoctl(ASocket, SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof id, &function,
                 sizeof function, &bytes, nullptr, nullptr) == SOCKET_ERROR)
        return nullptr;
    return function;
}

class TWinsockSocketOs final : public TSocketOs {
public:
    TSocket OpenRawSocket(TAddressFamily AFamily, int AType, int AProtocol) override {
        if (AType != SockRaw) return Fail(WSAESOCKTNOSUPPORT);
        const bool six = AFamily == TAddressFamily::Ipv6;
        const SOCKET socketHandle = socket(six ? AF_INET6 : AF_INET, SOCK_RAW, AProtocol);
        if (socketHandle == INVALID_SOCKET) return FailFromWinsock();
        if (six) {
            // The hop limit of each message comes with it through WSARecvMsg.
            const DWORD on = 1;
            setsockopt(socketHandle, IPPROTO_IPV6, IPV6_HOPLIMIT,
                       reinterpret_cast<const char*>(&on), sizeof on);
        }
        return static_cast<TSocket>(socketHandle);
    }

    // Windows gives raw sockets to administrators only; echo requests, which are all that goes
    // out here, any user may send through iphlpapi.
    TSocket OpenStandIn(TAddressFamily AFamily, int AProtocol) override {
        int error = 0;
        const TSocket echo = StandIn().Open(AFamily, AProtocol, error);
        if (echo == InvalidSocket) return Fail(error);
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

    int SendTo(TSocket ASocket, const uint8_t* ABuffer, int ALength, const TIpAddress& AAddress,
               uint16_t APort) override {
        if (ALength < 0) return Fail(WSAEINVAL);
        if (auto echo = StandIn().SendTo(ASocket, ABuffer, ALength, AAddress, APort))
            return Finish(*echo);
        sockaddr_storage address;
        const int length = socketaddress::ToSockaddr(AAddress, APort, address);
        const int sent = sendto(Native(ASocket), reinterpret_cast<const char*>(ABuffer), ALength, 0,
                                reinterpret_cast<const sockaddr*>(&address), length);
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

    // Without AFrom a plain recv, which is all an IPv4 datagram needs: its header holds the
    // sender and the TTL. A datagram longer than the buffer fills it and fails with
    // WSAEMSGSIZE; the rest is gone. The buffer then holds the datagram cut to its length, as
    // a POSIX raw socket gives it.
    int Receive(TSocket ASocket, uint8_t* ABuffer, int ALength, TReceivedFrom* AFrom) override {
        if (ALength < 0) return Fail(WSAEINVAL);
        if (auto echo = StandIn().Receive(ASocket, ABuffer, ALength, AFrom)) return Finish(*echo);
        if (AFrom == nullptr) {
            const int received =
                recv(Native(ASocket), reinterpret_cast<char*>(ABuffer), ALength, 0);
            if (received != SOCKET_ERROR) return received;
            if (WSAGetLastError() == WSAEMSGSIZE) return ALength;
            return FailFromWinsock();
        }
        const LPFN_WSARECVMSG receiveMessage = RecvMsgOf(Native(ASocket));
        if (receiveMessage == nullptr) return FailFromWinsock();
        sockaddr_storage from{};
        char control[256] = {};
        WSABUF data{static_cast<ULONG>(ALength), reinterpret_cast<char*>(ABuffer)};
        WSAMSG message{};
        message.name = reinterpret_cast<sockaddr*>(&from);
        message.namelen = sizeof from;
        message.lpBuffers = &data;
        message.dwBufferCount = 1;
        message.Control = {sizeof control, control};
        DWORD received = 0;
        if (receiveMessage(Native(ASocket), &message, &received, nullptr, nullptr) ==
            SOCKET_ERROR) {
            if (WSAGetLastError() != WSAEMSGSIZE) return FailFromWinsock();
            received = static_cast<DWORD>(ALength);
        }
        AFrom->From = socketaddress::FromSockaddr(from);
        AFrom->HopLimit = 0;
        for (WSACMSGHDR* c = WSA_CMSG_FIRSTHDR(&message); c; c = WSA_CMSG_NXTHDR(&message, c)) {
            if ((c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_HOPLIMIT) ||
                (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL)) {
                int hops = 0;
                std::memcpy(&hops, WSA_CMSG_DATA(c), sizeof hops);
                AFrom->HopLimit = static_cast<uint8_t>(hops >= 0 && hops <= 255 ? hops : 0);
            }
        }
        return static_cast<int>(received);
    }

    bool WakeOnAnswers(TSocket ASocket, int ATimeoutMs, std::function<void()> AWake) override {
        return win::WakeOnAnswers(ASocket, ATimeoutMs, std::move(AWake));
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
            FailFromWinsock();
            return false;
        }
        if (!socketaddress::FirstIpv4Address(*answer, AAddress)) {
            Fail(WsaNoData);
            return false;
        }
        return true;
    }

    int LastError() override { return LastSocketCallError(); }
};

}  // namespace

TSocketOs& NativeSocketOs() {
    static TWinsockSocketOs os;
    return os;
}

TSocket win::OpenEchoRequestHandle() {
    int error = 0;
    const TSocket handle = TEchoStandIn::Instance().Open(TAddressFamily::Ipv4, IPPROTO_ICMP, error);
    if (handle == InvalidSocket) Fail(error);
    return handle;
}

}  // namespace pingarnya
