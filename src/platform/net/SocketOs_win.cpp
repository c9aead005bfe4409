// The socket stack's operating-system calls on Windows, through Windows Sockets 2, and
// through iphlpapi's echo requests where a raw socket is refused. The only file that includes
// the Winsock headers or reads WSAGetLastError for the socket layer. The numbers above the
// seam are Winsock's own, so levels, options and error codes pass through unchanged.

// Winsock 2 before windows.h, which would otherwise bring in the old winsock.h; the IP
// helper headers need both.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
#include <icmpapi.h>
#include <ipexport.h>
// clang-format on

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/net/InetHeaders.h"
#include "platform/net/RawDatagrams.h"
#include "platform/net/SocketOs.h"
#include "platform/net/SocketOs_win.h"

namespace pingarnya {

namespace win {

namespace {

// An ICMP type and code for each IP_STATUS that stands for an ICMP error a router or the
// destination sent; the statuses as Windows derives them from the type and code.
struct TIcmpKind {
    uint32_t Status;
    uint8_t Type;
    uint8_t Code;
};
constexpr TIcmpKind IcmpErrorKinds[] = {
    {IP_DEST_NET_UNREACHABLE, IcmpDestinationUnreachable, 0},
    {IP_DEST_HOST_UNREACHABLE, IcmpDestinationUnreachable, 1},
    {IP_DEST_PROT_UNREACHABLE, IcmpDestinationUnreachable, 2},
    {IP_DEST_PORT_UNREACHABLE, IcmpDestinationUnreachable, 3},
    {IP_PACKET_TOO_BIG, IcmpDestinationUnreachable, 4},
    {IP_BAD_ROUTE, IcmpDestinationUnreachable, 5},
    {IP_TTL_EXPIRED_TRANSIT, IcmpTimeExceeded, 0},
    {IP_TTL_EXPIRED_REASSEM, IcmpTimeExceeded, 1},
    {IP_PARAM_PROBLEM, IcmpParameterProblem, 0},
    {IP_SOURCE_QUENCH, IcmpSourceQuench, 0},
};

void StoreChecksum(uint8_t* AOut, uint16_t AChecksum) {
    AOut[0] = static_cast<uint8_t>(AChecksum);
    AOut[1] = static_cast<uint8_t>(AChecksum >> 8);
}

}  // namespace

int WinsockErrorFromIpStatus(uint32_t AStatus) {
    switch (AStatus) {
    case IP_DEST_NET_UNREACHABLE: return WSAENETUNREACH;
    // No route: a raw socket's sendto fails with WSAENETUNREACH where IcmpSendEcho2 reports a
    // general failure.
    case IP_GENERAL_FAILURE: return WSAENETUNREACH;
    case IP_DEST_HOST_UNREACHABLE: return WSAEHOSTUNREACH;
    case IP_NO_RESOURCES: return WSAENOBUFS;
    case IP_PACKET_TOO_BIG: return WSAEMSGSIZE;
    case ERROR_ACCESS_DENIED: return WSAEACCES;
    case ERROR_NOT_ENOUGH_MEMORY: return WSAENOBUFS;
    case ERROR_INVALID_PARAMETER: return WSAEINVAL;
    default: return static_cast<int>(AStatus);  // a message without text, but the true number
    }
}

int RebuildEchoAnswer(const TEchoAnswer& AAnswer, const TEchoRequestSent& ARequest,
                      uint8_t* ABuffer, int ACapacity, int& AWinsockError) {
    if (AAnswer.Status == IP_SUCCESS) {
        // IcmpSendEcho2 sent the request under an identifier and sequence number of its own
        // and matched the reply to it; the raw reply would have carried ours.
        const int dataSize = std::max(AAnswer.DataSize, 0);
        std::vector<uint8_t> message(IcmpHeaderLength + static_cast<size_t>(dataSize));
        if (ARequest.Length >= IcmpHeaderLength)
            std::memcpy(message.data() + 4, ARequest.Message + 4, 4);
        if (dataSize > 0) std::memcpy(message.data() + IcmpHeaderLength, AAnswer.Data, dataSize);
        StoreChecksum(message.data() + 2,
                      ComputeChecksum(message.data(), static_cast<int>(message.size())));
        return SynthesizeEchoDatagram(ABuffer, ACapacity, message.data(),
                                      static_cast<int>(message.size()), AAnswer.Ttl, AAnswer.From);
    }
    if (AAnswer.Status == IP_REQ_TIMED_OUT) return 0;
    for (const TIcmpKind& kind : IcmpErrorKinds) {
        if (kind.Status != AAnswer.Status) continue;
        TIcmpErrorReport report;
        report.Type = kind.Type;
        report.Code = kind.Code;
        report.Ttl = AAnswer.Ttl;
        report.Reporter = AAnswer.From;
        report.Destination = ARequest.Destination;
        // Routers quote the whole request where it fits, as Linux's do; IcmpSendEcho2 does
        // not pass the quote on, so it is the request as sent.
        report.Quoted = ARequest.Message;
        report.QuotedLength = ARequest.Length;
        report.RequestLength = ARequest.Length;
        report.RequestTtl = ARequest.Ttl;
        return SynthesizeErrorDatagram(ABuffer, ACapacity, report);
    }
    AWinsockError = WinsockErrorFromIpStatus(AAnswer.Status);
    return -1;
}

}  // namespace win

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

// Windows stops waiting for an answer after this: the echo client's own wait for the answer
// (its ReceiveTimeout). Closing the handle does not end a request at once (Wine lets it run
// on), so its record stays until Windows ends it; with the client's time-out that is about
// when the client gives up the exchange, so records are kept no longer than that. An answer
// that only arrives while the window's messages stretch the client's wait beyond 5000 ms,
// which a raw socket would still take, is lost here.
constexpr DWORD EchoRequestTimeoutMs = 5000;
// Requests one handle may have under way at once; a raw socket's send buffer is as bounded.
constexpr size_t MaxPendingRequests = 16;
// Windows' own TTL for a new socket, until IP_TTL sets one.
constexpr uint8_t DefaultTtl = 128;

// One IcmpSendEcho2 request under way. Windows writes the answer into Reply and then sets
// Event, possibly after the handle was closed, so the record lives until Event is set.
struct TEchoExchange {
    HANDLE Event = nullptr;
    std::vector<uint8_t> Reply;
    std::vector<uint8_t> Request;  // the ICMP message as the caller gave it
    TIpv4Address Destination{};
    uint8_t Ttl = DefaultTtl;

    TEchoExchange() = default;
    TEchoExchange(const TEchoExchange&) = delete;
    TEchoExchange& operator=(const TEchoExchange&) = delete;
    ~TEchoExchange() {
        if (Event) CloseHandle(Event);
    }
    bool Finished() const { return WaitForSingleObject(Event, 0) == WAIT_OBJECT_0; }
};

// What Receive hands up next: a rebuilt datagram, or a failure a raw socket would have had.
struct TArrival {
    std::vector<uint8_t> Datagram;
    int Error = 0;
};

// An iphlpapi echo handle standing in for a raw socket.
struct TEchoHandle {
    HANDLE Icmp = INVALID_HANDLE_VALUE;
    uint8_t Ttl = DefaultTtl;
    std::vector<std::unique_ptr<TEchoExchange>> Pending;
    std::deque<TArrival> Arrived;
};

// Keyed by the icmp handle's value, which no live socket can share: sockets are handles of
// the same process table.
std::mutex GEchoLock;
std::map<TSocket, TEchoHandle> GEchoHandles;
// Requests of closed handles that Windows has not finished with yet.
std::vector<std::unique_ptr<TEchoExchange>> GRetired;

// Caller holds GEchoLock.
void ReapRetired() {
    std::erase_if(GRetired, [](const auto& AExchange) { return AExchange->Finished(); });
}

// The answer Windows wrote for AExchange, as what a raw socket would have received.
void TakeAnswer(TEchoHandle& AHandle, const TEchoExchange& AExchange) {
    // IcmpParseReplies gives the number of answers and, when there is none, leaves the
    // reason to GetLastError; the first answer's Status holds it too.
    auto* reply = reinterpret_cast<ICMP_ECHO_REPLY*>(const_cast<uint8_t*>(AExchange.Reply.data()));
    SetLastError(0);  // what an earlier call left there is no reason of this request's
    const DWORD count = IcmpParseReplies(reply, static_cast<DWORD>(AExchange.Reply.size()));
    win::TEchoAnswer answer;
    if (count == 0) {
        answer.Status = reply->Status != IP_SUCCESS ? reply->Status : GetLastError();
        if (answer.Status == IP_SUCCESS) {
            // Finished without writing an answer or a reason: the request itself failed, as
            // under Wine when Linux refuses it both a raw and an echo socket. That is no
            // time-out; it is reported as the refusal it is.
            TArrival refused;
            refused.Error = WSAEACCES;
            AHandle.Arrived.push_back(std::move(refused));
            return;
        }
    } else {
        answer.Status = reply->Status;
        std::memcpy(answer.From.data(), &reply->Address, 4);  // network order
        answer.Ttl = reply->Options.Ttl;
        // The echoed data lies in the reply buffer; anything else is not trusted.
        const auto* begin = AExchange.Reply.data();
        const auto* end = begin + AExchange.Reply.size();
        const auto* data = static_cast<const uint8_t*>(reply->Data);
        if (data >= begin && data <= end && reply->DataSize <= end - data) {
            answer.Data = data;
            answer.DataSize = reply->DataSize;
        }
    }
    win::TEchoRequestSent sent;
    sent.Message = AExchange.Request.data();
    sent.Length = static_cast<int>(AExchange.Request.size());
    sent.Destination = AExchange.Destination;
    sent.Ttl = AExchange.Ttl;
    TArrival arrival;
    arrival.Datagram.resize(65536);
    const int length = win::RebuildEchoAnswer(answer, sent, arrival.Datagram.data(),
                                              static_cast<int>(arrival.Datagram.size()),
                                              arrival.Error);
    if (length == 0) return;  // timed out: a raw socket would have received nothing
    arrival.Datagram.resize(length > 0 ? static_cast<size_t>(length) : 0);
    AHandle.Arrived.push_back(std::move(arrival));
}

// Moves the answers of finished requests to Arrived. Caller holds GEchoLock.
void CollectFinished(TEchoHandle& AHandle) {
    for (auto it = AHandle.Pending.begin(); it != AHandle.Pending.end();) {
        if ((*it)->Finished()) {
            TakeAnswer(AHandle, **it);
            it = AHandle.Pending.erase(it);
        } else {
            ++it;
        }
    }
}

class TWinsockSocketOs final : public TSocketOs {
public:
    TSocket OpenRawSocket(int AType, int AProtocol) override {
        if (AType != SockRaw) {
            GLastError = WSAESOCKTNOSUPPORT;
            return InvalidSocket;
        }
        const SOCKET socketHandle = socket(AF_INET, SOCK_RAW, AProtocol);
        if (socketHandle != INVALID_SOCKET) return static_cast<TSocket>(socketHandle);
        // Windows gives raw sockets to administrators only and refuses everyone else with
        // WSAEACCES (10013). Echo requests, which are all that goes out here, any user may
        // send through iphlpapi; when that is refused too, the raw socket's error stands.
        const int rawError = WSAGetLastError();
        if (rawError == WSAEACCES && AProtocol == IPPROTO_ICMP) {
            const TSocket echo = OpenEchoHandle();
            if (echo != InvalidSocket) return echo;
        }
        Fail(rawError);
        return InvalidSocket;
    }

    static TSocket OpenEchoHandle() {
        const HANDLE icmp = IcmpCreateFile();
        if (icmp == INVALID_HANDLE_VALUE) {
            Fail(win::WinsockErrorFromIpStatus(GetLastError()));
            return InvalidSocket;
        }
        const TSocket key = reinterpret_cast<TSocket>(icmp);
        std::lock_guard<std::mutex> lock(GEchoLock);
        ReapRetired();
        TEchoHandle& entry = GEchoHandles[key];
        entry = TEchoHandle{};
        entry.Icmp = icmp;
        return key;
    }

    int SetSocketOption(TSocket ASocket, int ALevel, int AOption, const void* AValue,
                        int ALength) override {
        {
            std::lock_guard<std::mutex> lock(GEchoLock);
            const auto echo = GEchoHandles.find(ASocket);
            if (echo != GEchoHandles.end()) {
                int ttl = 0;
                if (ALevel != IPPROTO_IP || AOption != IP_TTL || ALength != sizeof ttl ||
                    AValue == nullptr)
                    return Fail(WSAENOPROTOOPT);
                std::memcpy(&ttl, AValue, sizeof ttl);
                if (ttl < 0 || ttl > 255) return Fail(WSAEINVAL);
                echo->second.Ttl = static_cast<uint8_t>(ttl);
                return 0;
            }
        }
        if (setsockopt(Native(ASocket), ALevel, AOption, static_cast<const char*>(AValue),
                       ALength) == SOCKET_ERROR) {
            return FailFromWinsock();
        }
        return 0;
    }

    int SendTo(TSocket ASocket, const uint8_t* ABuffer, int ALength, const TIpv4Address& AAddress,
               uint16_t APort) override {
        if (ALength < 0) return Fail(WSAEINVAL);
        {
            std::lock_guard<std::mutex> lock(GEchoLock);
            const auto echo = GEchoHandles.find(ASocket);
            if (echo != GEchoHandles.end())
                return SendEchoRequest(echo->second, ABuffer, ALength, AAddress);
        }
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
        if (IsEchoHandle(ASocket)) return WaitForAnswer(ASocket, ATimeout);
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
        if (IsEchoHandle(ASocket)) return ReceiveAnswer(ASocket, ABuffer, ALength);
        const int received = recv(Native(ASocket), reinterpret_cast<char*>(ABuffer), ALength, 0);
        if (received != SOCKET_ERROR) return received;
        // A datagram longer than the buffer fills it and fails with WSAEMSGSIZE; the rest is
        // gone. The buffer then holds the datagram cut to its length, as a POSIX raw socket
        // gives it.
        if (WSAGetLastError() == WSAEMSGSIZE) return ALength;
        return FailFromWinsock();
    }

    int Shutdown(TSocket ASocket, int AHow) override {
        if (IsEchoHandle(ASocket)) return 0;  // nothing is sent but by request
        return shutdown(Native(ASocket), AHow) == SOCKET_ERROR ? FailFromWinsock() : 0;
    }

    int Close(TSocket ASocket) override {
        {
            std::lock_guard<std::mutex> lock(GEchoLock);
            const auto echo = GEchoHandles.find(ASocket);
            if (echo != GEchoHandles.end()) {
                TEchoHandle handle = std::move(echo->second);
                GEchoHandles.erase(echo);
                // Closing the handle cancels what is under way; Windows may still finish
                // writing those answers, so their records wait in GRetired until it has.
                IcmpCloseHandle(handle.Icmp);
                for (auto& exchange : handle.Pending)
                    if (!exchange->Finished()) GRetired.push_back(std::move(exchange));
                ReapRetired();
                return 0;
            }
        }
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

private:
    static bool IsEchoHandle(TSocket ASocket) {
        std::lock_guard<std::mutex> lock(GEchoLock);
        return GEchoHandles.count(ASocket) != 0;
    }

    // One asynchronous IcmpSendEcho2 for the echo request in ABuffer: its data (everything
    // after the 8-byte ICMP header) and the handle's TTL; Windows puts its own identifier,
    // sequence number and checksum in front. Caller holds GEchoLock.
    static int SendEchoRequest(TEchoHandle& AHandle, const uint8_t* ABuffer, int ALength,
                               const TIpv4Address& AAddress) {
        // Only an echo request can go this way, and no bigger than one datagram.
        if (ALength < IcmpHeaderLength || ABuffer[0] != IcmpEchoRequest || ABuffer[1] != 0)
            return Fail(WSAEINVAL);
        if (ALength > 65535 - Ipv4Header::MinimumLength) return Fail(WSAEMSGSIZE);
        CollectFinished(AHandle);
        if (AHandle.Pending.size() >= MaxPendingRequests) return Fail(WSAENOBUFS);

        auto exchange = std::make_unique<TEchoExchange>();
        exchange->Event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (exchange->Event == nullptr) return Fail(WSAENOBUFS);
        exchange->Request.assign(ABuffer, ABuffer + ALength);
        exchange->Destination = AAddress;
        exchange->Ttl = AHandle.Ttl;
        const int dataSize = ALength - IcmpHeaderLength;
        // One answer, the data echoed, an ICMP error's 8 bytes, the IP options and the
        // status block Windows keeps at the end.
        exchange->Reply.resize(sizeof(ICMP_ECHO_REPLY) + static_cast<size_t>(dataSize) +
                               IcmpHeaderLength + 40 + 64);
        IP_OPTION_INFORMATION options{};
        options.Ttl = AHandle.Ttl;
        IPAddr destination;
        std::memcpy(&destination, AAddress.data(), 4);  // network order
        uint8_t none = 0;
        void* data = dataSize > 0
                         ? const_cast<uint8_t*>(exchange->Request.data()) + IcmpHeaderLength
                         : &none;
        const DWORD answers =
            IcmpSendEcho2(AHandle.Icmp, exchange->Event, nullptr, nullptr, destination, data,
                          static_cast<WORD>(dataSize), &options, exchange->Reply.data(),
                          static_cast<DWORD>(exchange->Reply.size()), EchoRequestTimeoutMs);
        if (answers != 0) {  // answered at once
            TakeAnswer(AHandle, *exchange);
            return ALength;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_IO_PENDING) {
            // Refused before anything went out, as a raw socket's sendto would have been.
            return Fail(win::WinsockErrorFromIpStatus(error));
        }
        AHandle.Pending.push_back(std::move(exchange));
        return ALength;
    }

    // Readable once an answer is there; waits on the requests' events, so a slice ends as
    // soon as Windows has one. Answers that are none (timed out) do not end it.
    static int WaitForAnswer(TSocket ASocket, int ATimeout) {
        const bool forever = ATimeout == WaitForever;
        const ULONGLONG deadline =
            GetTickCount64() + static_cast<ULONGLONG>(ATimeout > 0 ? ATimeout : 0);
        for (;;) {
            std::vector<HANDLE> events;
            {
                std::lock_guard<std::mutex> lock(GEchoLock);
                const auto echo = GEchoHandles.find(ASocket);
                if (echo == GEchoHandles.end()) return Fail(WSAENOTSOCK);
                CollectFinished(echo->second);
                if (!echo->second.Arrived.empty()) return 1;
                for (const auto& exchange : echo->second.Pending) {
                    if (events.size() == MAXIMUM_WAIT_OBJECTS) break;
                    events.push_back(exchange->Event);
                }
            }
            const ULONGLONG now = GetTickCount64();
            if (!forever && now >= deadline && ATimeout > 0) return 0;
            const DWORD wait = forever ? INFINITE
                                       : static_cast<DWORD>(deadline > now ? deadline - now : 0);
            if (events.empty()) {
                // A raw socket with nothing on its way waits out its time all the same.
                Sleep(wait);
                return 0;
            }
            const DWORD result = WaitForMultipleObjects(static_cast<DWORD>(events.size()),
                                                        events.data(), FALSE, wait);
            if (result == WAIT_TIMEOUT) {
                std::lock_guard<std::mutex> lock(GEchoLock);
                const auto echo = GEchoHandles.find(ASocket);
                if (echo == GEchoHandles.end()) return Fail(WSAENOTSOCK);
                CollectFinished(echo->second);
                return echo->second.Arrived.empty() ? 0 : 1;
            }
            if (result == WAIT_FAILED) return Fail(static_cast<int>(GetLastError()));
            if (!forever && ATimeout <= 0) {
                // A poll: what finished just now is looked at once more, then it ends.
                std::lock_guard<std::mutex> lock(GEchoLock);
                const auto echo = GEchoHandles.find(ASocket);
                if (echo == GEchoHandles.end()) return Fail(WSAENOTSOCK);
                CollectFinished(echo->second);
                return echo->second.Arrived.empty() ? 0 : 1;
            }
        }
    }

    static int ReceiveAnswer(TSocket ASocket, uint8_t* ABuffer, int ALength) {
        {
            std::lock_guard<std::mutex> lock(GEchoLock);
            const auto echo = GEchoHandles.find(ASocket);
            if (echo == GEchoHandles.end()) return Fail(WSAENOTSOCK);
            CollectFinished(echo->second);
            if (echo->second.Arrived.empty() && echo->second.Pending.empty())
                return Fail(WSAEWOULDBLOCK);  // nothing on its way that could arrive
        }
        // A blocking receive waits for the next datagram.
        if (WaitForAnswer(ASocket, WaitForever) != 1) return SocketErrorResult;
        std::lock_guard<std::mutex> lock(GEchoLock);
        const auto echo = GEchoHandles.find(ASocket);
        if (echo == GEchoHandles.end() || echo->second.Arrived.empty()) return Fail(WSAENOTSOCK);
        TArrival arrival = std::move(echo->second.Arrived.front());
        echo->second.Arrived.pop_front();
        if (arrival.Error != 0) return Fail(arrival.Error);
        // Cut to the buffer, as a raw socket's receive of a longer datagram gives it.
        const int count = std::min(ALength, static_cast<int>(arrival.Datagram.size()));
        if (count > 0) std::memcpy(ABuffer, arrival.Datagram.data(), static_cast<size_t>(count));
        return count;
    }
};

}  // namespace

TSocketOs& NativeSocketOs() {
    static TWinsockSocketOs os;
    return os;
}

TSocket win::OpenEchoRequestHandle() { return TWinsockSocketOs::OpenEchoHandle(); }

size_t win::RetiredEchoRequests() {
    std::lock_guard<std::mutex> lock(GEchoLock);
    ReapRetired();
    return GRetired.size();
}

}  // namespace pingarnya
