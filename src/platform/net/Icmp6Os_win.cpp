// The ICMPv6 echo exchange's operating-system calls on Windows: a raw ICMPv6 socket for an
// administrator, Icmp6SendEcho2 (iphlpapi) for everyone else, whose answer is handed up as
// the ICMPv6 message a raw socket would have received.

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mswsock.h>
#include <windows.h>
#include <iphlpapi.h>
#include <icmpapi.h>
#include <ipexport.h>
// clang-format on

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/net/Icmp6Datagrams.h"
#include "platform/net/Icmp6Os.h"

namespace pingarnya {

TIcmp6Os::~TIcmp6Os() = default;

namespace {

thread_local int GLastError = 0;

int Fail(int AWinsockError) {
    GLastError = AWinsockError;
    return SocketErrorResult;
}

int FailFromWinsock() { return Fail(WSAGetLastError()); }

SOCKET Native(TSocket ASocket) { return static_cast<SOCKET>(ASocket); }

constexpr DWORD EchoRequestTimeoutMs = 5000;

// ICMPV6_ECHO_REPLY as Windows lays it out (MinGW's headers lack it): the answering address
// as a byte-packed IPV6_ADDRESS_EX (port 2, flow info 4, address 16, scope 4 bytes), then
// the status and the round trip time, 4-aligned; the echoed data follows.
namespace Echo6Reply {
constexpr size_t AddressOffset = 6;
constexpr size_t ScopeOffset = 22;
constexpr size_t StatusOffset = 28;
constexpr size_t Length = 36;
}  // namespace Echo6Reply

// The ICMPv6 type and code for each IP_STATUS that stands for an error a router or the
// destination sent.
struct TIcmp6Kind {
    uint32_t Status;
    uint8_t Type;
    uint8_t Code;
};
constexpr TIcmp6Kind Icmp6ErrorKinds[] = {
    {IP_DEST_NO_ROUTE, Icmp6DestinationUnreachable, 0},
    {IP_DEST_PROHIBITED, Icmp6DestinationUnreachable, 1},
    {IP_DEST_SCOPE_MISMATCH, Icmp6DestinationUnreachable, 2},
    {IP_DEST_ADDR_UNREACHABLE, Icmp6DestinationUnreachable, 3},
    {IP_DEST_PORT_UNREACHABLE, Icmp6DestinationUnreachable, 4},
    {IP_PACKET_TOO_BIG, Icmp6PacketTooBig, 0},
    {IP_HOP_LIMIT_EXCEEDED, Icmp6TimeExceeded, 0},
    {IP_REASSEMBLY_TIME_EXCEEDED, Icmp6TimeExceeded, 1},
    {IP_PARAMETER_PROBLEM, Icmp6ParameterProblem, 0},
    {IP_BAD_HEADER, Icmp6ParameterProblem, 0},
    {IP_UNRECOGNIZED_NEXT_HEADER, Icmp6ParameterProblem, 1},
};

// The one Icmp6SendEcho2 request of an exchange. Windows writes the answer into Reply and
// then sets Event, possibly after the handle was closed, so a closed request's record is kept
// until Event is set.
struct TEcho6Request {
    HANDLE Icmp = INVALID_HANDLE_VALUE;
    HANDLE Event = nullptr;
    uint8_t HopLimit = 128;
    bool Sent = false;
    bool Taken = false;
    std::vector<uint8_t> Request;
    std::vector<uint8_t> Reply;
    TIpv6Bytes Destination{};
    ~TEcho6Request() {
        if (Event) CloseHandle(Event);
    }
    bool Finished() const { return Event && WaitForSingleObject(Event, 0) == WAIT_OBJECT_0; }
};

std::mutex GLock;
std::map<TSocket, std::unique_ptr<TEcho6Request>> GRequests;
std::vector<std::unique_ptr<TEcho6Request>> GRetired;

class TWinsockIcmp6Os final : public TIcmp6Os {
public:
    TSocket Open() override {
        const SOCKET raw = socket(AF_INET6, SOCK_RAW, IPPROTO_ICMPV6);
        if (raw != INVALID_SOCKET) {
            // The hop limit of each message comes with it through WSARecvMsg.
            const DWORD on = 1;
            setsockopt(raw, IPPROTO_IPV6, IPV6_HOPLIMIT, reinterpret_cast<const char*>(&on),
                       sizeof on);
            return static_cast<TSocket>(raw);
        }
        // Raw sockets are an administrator's; anyone else is refused with WSAEACCES and
        // sends through iphlpapi instead. A system without IPv6 gives WSAEAFNOSUPPORT.
        const int rawError = WSAGetLastError();
        if (rawError == WSAEACCES) {
            const HANDLE icmp = Icmp6CreateFile();
            if (icmp != INVALID_HANDLE_VALUE) {
                auto request = std::make_unique<TEcho6Request>();
                request->Icmp = icmp;
                const TSocket key = reinterpret_cast<TSocket>(icmp);
                std::lock_guard<std::mutex> lock(GLock);
                std::erase_if(GRetired, [](const auto& A) { return A->Finished(); });
                GRequests[key] = std::move(request);
                return key;
            }
        }
        Fail(rawError);
        return InvalidSocket;
    }

    int SetHopLimit(TSocket ASocket, int AHopLimit) override {
        {
            std::lock_guard<std::mutex> lock(GLock);
            const auto it = GRequests.find(ASocket);
            if (it != GRequests.end()) {
                if (AHopLimit < 0 || AHopLimit > 255) return Fail(WSAEINVAL);
                it->second->HopLimit = static_cast<uint8_t>(AHopLimit);
                return 0;
            }
        }
        const DWORD hops = static_cast<DWORD>(AHopLimit);
        return setsockopt(Native(ASocket), IPPROTO_IPV6, IPV6_UNICAST_HOPS,
                          reinterpret_cast<const char*>(&hops), sizeof hops) == SOCKET_ERROR
                   ? FailFromWinsock()
                   : 0;
    }

    int SendTo(TSocket ASocket, const uint8_t* ABuffer, int ALength, const TIpv6Bytes& AAddress,
               uint32_t AScopeId) override {
        if (ALength < 0) return Fail(WSAEINVAL);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        std::memcpy(&address.sin6_addr, AAddress.data(), 16);
        address.sin6_scope_id = AScopeId;
        {
            std::lock_guard<std::mutex> lock(GLock);
            const auto it = GRequests.find(ASocket);
            if (it != GRequests.end())
                return SendEchoRequest(*it->second, ABuffer, ALength, address);
        }
        const int sent = sendto(Native(ASocket), reinterpret_cast<const char*>(ABuffer), ALength, 0,
                                reinterpret_cast<const sockaddr*>(&address), sizeof address);
        return sent == SOCKET_ERROR ? FailFromWinsock() : sent;
    }

    int WaitReadable(TSocket ASocket, int ATimeout) override {
        const DWORD wait = ATimeout == WaitForever ? INFINITE
                                                   : static_cast<DWORD>(std::max(ATimeout, 0));
        bool standIn = false;
        HANDLE event = nullptr;
        {
            std::lock_guard<std::mutex> lock(GLock);
            const auto it = GRequests.find(ASocket);
            if (it != GRequests.end()) {
                standIn = true;
                const TEcho6Request& request = *it->second;
                if (request.Sent && !request.Taken) event = request.Event;
            }
        }
        if (standIn) {
            if (event == nullptr) {
                // Nothing on its way: a raw socket would wait out its time all the same.
                Sleep(wait);
                return 0;
            }
            // The event stays valid while the handle is open, and only this thread closes it.
            const DWORD result = WaitForSingleObject(event, wait);
            if (result == WAIT_FAILED) return Fail(static_cast<int>(GetLastError()));
            return result == WAIT_OBJECT_0 ? 1 : 0;
        }
        // A raw socket waits as the IPv4 one does.
        TSocketOs& sockets = NativeSocketOs();
        const int result = sockets.WaitReadable(ASocket, ATimeout);
        return result == SocketErrorResult ? Fail(sockets.LastError()) : result;
    }

    int Receive(TSocket ASocket, uint8_t* ABuffer, int ALength, TIpv6Bytes& AFrom,
                uint32_t& AScopeId, uint8_t& AHopLimit) override {
        if (ALength < 0) return Fail(WSAEINVAL);
        {
            std::lock_guard<std::mutex> lock(GLock);
            const auto it = GRequests.find(ASocket);
            if (it != GRequests.end())
                return TakeAnswer(*it->second, ABuffer, ALength, AFrom, AScopeId, AHopLimit);
        }
        const LPFN_WSARECVMSG receiveMessage = RecvMsgOf(Native(ASocket));
        if (receiveMessage == nullptr) return FailFromWinsock();
        sockaddr_in6 from{};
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
            // A message longer than the buffer fills it and fails with WSAEMSGSIZE: the
            // buffer then holds it cut, as a POSIX socket gives it.
            if (WSAGetLastError() != WSAEMSGSIZE) return FailFromWinsock();
            received = static_cast<DWORD>(ALength);
        }
        std::memcpy(AFrom.data(), &from.sin6_addr, 16);
        AScopeId = from.sin6_scope_id;
        AHopLimit = 0;
        for (WSACMSGHDR* c = WSA_CMSG_FIRSTHDR(&message); c; c = WSA_CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_HOPLIMIT) {
                int hops = 0;
                std::memcpy(&hops, WSA_CMSG_DATA(c), sizeof hops);
                AHopLimit = static_cast<uint8_t>(hops >= 0 && hops <= 255 ? hops : 0);
            }
        }
        return static_cast<int>(received);
    }

    int Close(TSocket ASocket) override {
        if (ASocket == InvalidSocket) return 0;
        {
            std::lock_guard<std::mutex> lock(GLock);
            const auto it = GRequests.find(ASocket);
            if (it != GRequests.end()) {
                std::unique_ptr<TEcho6Request> request = std::move(it->second);
                GRequests.erase(it);
                IcmpCloseHandle(request->Icmp);
                if (request->Sent && !request->Finished()) GRetired.push_back(std::move(request));
                return 0;
            }
        }
        return closesocket(Native(ASocket)) == SOCKET_ERROR ? FailFromWinsock() : 0;
    }

    int LastError() override { return GLastError; }

private:
    static LPFN_WSARECVMSG RecvMsgOf(SOCKET ASocket) {
        GUID id = WSAID_WSARECVMSG;
        LPFN_WSARECVMSG function = nullptr;
        DWORD bytes = 0;
        if (WSAIoctl(ASocket, SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof id, &function,
                     sizeof function, &bytes, nullptr, nullptr) == SOCKET_ERROR)
            return nullptr;
        return function;
    }

    // One asynchronous Icmp6SendEcho2 of the request's data (everything after its 8-byte
    // header); Windows puts its own identifier, sequence number and checksum in front.
    // Caller holds GLock.
    static int SendEchoRequest(TEcho6Request& ARequest, const uint8_t* ABuffer, int ALength,
                               sockaddr_in6& ADestination) {
        if (ALength < Icmp6HeaderLength || ABuffer[0] != Icmp6EchoRequest || ARequest.Sent)
            return Fail(WSAEINVAL);
        ARequest.Event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (ARequest.Event == nullptr) return Fail(WSAENOBUFS);
        ARequest.Request.assign(ABuffer, ABuffer + ALength);
        std::memcpy(ARequest.Destination.data(), &ADestination.sin6_addr, 16);
        const int dataSize = ALength - Icmp6HeaderLength;
        ARequest.Reply.resize(Echo6Reply::Length + static_cast<size_t>(dataSize) + 8 + 64);
        IP_OPTION_INFORMATION options{};
        options.Ttl = ARequest.HopLimit;
        sockaddr_in6 source{};
        source.sin6_family = AF_INET6;
        uint8_t none = 0;
        void* data = dataSize > 0 ? ARequest.Request.data() + Icmp6HeaderLength : &none;
        ARequest.Sent = true;
        const DWORD answers =
            Icmp6SendEcho2(ARequest.Icmp, ARequest.Event, nullptr, nullptr, &source, &ADestination,
                           data, static_cast<WORD>(dataSize), &options, ARequest.Reply.data(),
                           static_cast<DWORD>(ARequest.Reply.size()), EchoRequestTimeoutMs);
        if (answers != 0) {
            SetEvent(ARequest.Event);  // answered at once
            return ALength;
        }
        const DWORD error = GetLastError();
        if (error == ERROR_IO_PENDING) return ALength;
        ARequest.Sent = false;
        // Refused before anything went out, as a raw socket's sendto would have been: no
        // route comes back as a general failure.
        switch (error) {
        case IP_GENERAL_FAILURE:
        case IP_DEST_NO_ROUTE: return Fail(WSAENETUNREACH);
        case IP_DEST_ADDR_UNREACHABLE: return Fail(WSAEHOSTUNREACH);
        case ERROR_ACCESS_DENIED: return Fail(WSAEACCES);
        case ERROR_INVALID_PARAMETER: return Fail(WSAEINVAL);
        case ERROR_NOT_ENOUGH_MEMORY:
        case IP_NO_RESOURCES: return Fail(WSAENOBUFS);
        default: return Fail(static_cast<int>(error));
        }
    }

    // The answer Windows wrote, as the ICMPv6 message a raw socket would have received.
    // Caller holds GLock.
    static int TakeAnswer(TEcho6Request& ARequest, uint8_t* ABuffer, int ALength, TIpv6Bytes& AFrom,
                          uint32_t& AScopeId, uint8_t& AHopLimit) {
        if (!ARequest.Sent || ARequest.Taken || !ARequest.Finished()) return Fail(WSAEWOULDBLOCK);
        ARequest.Taken = true;
        SetLastError(0);
        const DWORD count =
            Icmp6ParseReplies(ARequest.Reply.data(), static_cast<DWORD>(ARequest.Reply.size()));
        const uint8_t* reply = ARequest.Reply.data();
        ULONG replyStatus = 0;
        std::memcpy(&replyStatus, reply + Echo6Reply::StatusOffset, sizeof replyStatus);
        const uint32_t status = count == 0 && replyStatus == IP_SUCCESS
                                    ? static_cast<uint32_t>(GetLastError())
                                    : replyStatus;
        std::memcpy(AFrom.data(), reply + Echo6Reply::AddressOffset, 16);
        ULONG scope = 0;
        std::memcpy(&scope, reply + Echo6Reply::ScopeOffset, sizeof scope);
        AScopeId = scope;
        // iphlpapi does not tell the answer's hop limit.
        AHopLimit = 0;
        const std::optional<uint16_t> ours =
            static_cast<uint16_t>(ARequest.Request[IcmpEchoIdentifierOffset] |
                                  ARequest.Request[IcmpEchoIdentifierOffset + 1] << 8);
        if (status == IP_SUCCESS && count > 0) {
            // The data Windows echoed follows the reply record; the message is rebuilt with
            // our identifier and sequence number in front of it.
            std::vector<uint8_t> message(ARequest.Request);
            message[0] = Icmp6EchoReply;
            const size_t offered = ARequest.Reply.size() - Echo6Reply::Length;
            const size_t data = std::min(offered, ARequest.Request.size() - Icmp6HeaderLength);
            std::memcpy(message.data() + Icmp6HeaderLength,
                        ARequest.Reply.data() + Echo6Reply::Length, data);
            return SynthesizeIcmp6EchoMessage(ABuffer, ALength, message.data(),
                                              static_cast<int>(message.size()), ours);
        }
        if (status == IP_REQ_TIMED_OUT) return 0;
        for (const TIcmp6Kind& kind : Icmp6ErrorKinds) {
            if (kind.Status != status) continue;
            TIcmp6ErrorReport report;
            report.Type = kind.Type;
            report.Code = kind.Code;
            report.Info = kind.Type == Icmp6PacketTooBig ? 1280 : 0;
            report.Destination = ARequest.Destination;
            // iphlpapi does not pass the router's quote on: the request as sent.
            report.Quoted = ARequest.Request.data();
            report.QuotedLength = static_cast<int>(ARequest.Request.size());
            report.RequestLength = report.QuotedLength;
            report.RequestHopLimit = ARequest.HopLimit;
            report.OurIdentifier = ours;
            return SynthesizeIcmp6ErrorMessage(ABuffer, ALength, report);
        }
        if (status == IP_SUCCESS) return Fail(WSAEACCES);  // finished without an answer: refused
        return Fail(status == IP_GENERAL_FAILURE ? WSAENETUNREACH : static_cast<int>(status));
    }

    static constexpr int IcmpEchoIdentifierOffset = 4;
};

}  // namespace

TIcmp6Os& Icmp6Os() {
    static TWinsockIcmp6Os os;
    return os;
}

}  // namespace pingarnya
