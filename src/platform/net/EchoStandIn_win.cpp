// The stand-in for a raw ICMP or ICMPv6 socket on Windows: iphlpapi's IcmpSendEcho2 or
// Icmp6SendEcho2, one asynchronous request per send, each answer handed up as a raw socket of
// the family would have received it. Windows gives raw sockets to administrators only; any user
// may send echo requests this way.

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
#include <atomic>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/net/EchoStandIn.h"
#include "platform/net/EchoStandIn_win.h"
#include "platform/net/Inet6Headers.h"
#include "platform/net/InetHeaders.h"
#include "platform/net/RawDatagrams.h"

namespace pingarnya {

namespace win {

namespace {

// An ICMP type and code for each IP_STATUS that stands for an ICMP error a router or the
// destination sent; the statuses as Windows derives them from the type and code. The IPv6
// names of the same numbers (IP_DEST_NO_ROUTE, IP_DEST_ADDR_UNREACHABLE, IP_DEST_PROHIBITED,
// IP_HOP_LIMIT_EXCEEDED, IP_REASSEMBLY_TIME_EXCEEDED, IP_PARAMETER_PROBLEM) are these rows.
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

// IcmpSendEcho2's statuses share their numbers with Winsock's (IP_BUF_TOO_SMALL is 11001,
// WSAHOST_NOT_FOUND too), so none may be passed on as it is: each row says which failure of a
// raw socket's call it amounts to. The ICMP errors above come here only when Windows gives
// them at once, before anything was sent: then they are the local stack's own verdict.
struct TStatusMeaning {
    uint32_t Status;
    int WinsockError;
};
constexpr TStatusMeaning StatusMeanings[] = {
    {IP_BUF_TOO_SMALL, WSAENOBUFS},
    {IP_DEST_NET_UNREACHABLE, WSAENETUNREACH},  // IP_DEST_NO_ROUTE
    {IP_DEST_HOST_UNREACHABLE, WSAEHOSTUNREACH},
    {IP_DEST_PROT_UNREACHABLE, WSAEACCES},  // IP_DEST_PROHIBITED: refused by a rule
    {IP_DEST_PORT_UNREACHABLE, WSAECONNREFUSED},
    {IP_NO_RESOURCES, WSAENOBUFS},
    {IP_BAD_OPTION, WSAEINVAL},
    {IP_HW_ERROR, WSAENETDOWN},
    {IP_PACKET_TOO_BIG, WSAEMSGSIZE},
    {IP_BAD_REQ, WSAEINVAL},
    {IP_BAD_ROUTE, WSAENETUNREACH},
    {IP_TTL_EXPIRED_TRANSIT, WSAEHOSTUNREACH},
    {IP_TTL_EXPIRED_REASSEM, WSAEHOSTUNREACH},
    {IP_PARAM_PROBLEM, WSAEINVAL},
    {IP_SOURCE_QUENCH, WSAENOBUFS},
    {IP_OPTION_TOO_BIG, WSAEINVAL},
    {IP_BAD_DESTINATION, WSAEADDRNOTAVAIL},  // a broadcast, multicast or zero address
    {11040, WSAEHOSTUNREACH},                // IP_DEST_UNREACHABLE
    {11041, WSAEHOSTUNREACH},                // IP_TIME_EXCEEDED
    {11042, WSAEINVAL},                      // IP_BAD_HEADER
    {11043, WSAEINVAL},                      // IP_UNRECOGNIZED_NEXT_HEADER
    {11044, WSAEHOSTUNREACH},                // IP_ICMP_ERROR
    {11045, WSAEADDRNOTAVAIL},               // IP_DEST_SCOPE_MISMATCH
    // No route: a raw socket's sendto fails with WSAENETUNREACH where IcmpSendEcho2 reports
    // a general failure.
    {IP_GENERAL_FAILURE, WSAENETUNREACH},
    {IP_PENDING, WSAEWOULDBLOCK},
    // What GetLastError gives for a refused call.
    {ERROR_ACCESS_DENIED, WSAEACCES},
    {ERROR_INVALID_HANDLE, WSAENOTSOCK},
    {ERROR_NOT_ENOUGH_MEMORY, WSAENOBUFS},
    {ERROR_OUTOFMEMORY, WSAENOBUFS},
    {ERROR_INVALID_PARAMETER, WSAEINVAL},
    {ERROR_NETWORK_UNREACHABLE, WSAENETUNREACH},
    {ERROR_HOST_UNREACHABLE, WSAEHOSTUNREACH},
};

// IP_STATUS_BASE and the statuses after it: 11000 .. 11999.
bool IsIpStatus(uint32_t AStatus) { return AStatus >= 11000 && AStatus < 12000; }

void StoreChecksum(uint8_t* AOut, uint16_t AChecksum) {
    AOut[0] = static_cast<uint8_t>(AChecksum);
    AOut[1] = static_cast<uint8_t>(AChecksum >> 8);
}

}  // namespace

int WinsockErrorFromIpStatus(uint32_t AStatus) {
    for (const TStatusMeaning& row : StatusMeanings)
        if (row.Status == AStatus) return row.WinsockError;
    // A status newer than this table: the request did not get through, for a reason the
    // table cannot name.
    if (IsIpStatus(AStatus)) return WSAEHOSTUNREACH;
    // Another system error: a message without text, but the true number.
    return static_cast<int>(AStatus);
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
        report.Destination = TIpAddress::FromIpv4(ARequest.Destination);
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

// Windows stops waiting for an answer after this: the echo client's own wait for the answer
// (its ReceiveTimeout), unless the handle is shared with a loop (WakeOnAnswers), which names
// its own. Closing the handle does not end a request at once (Wine lets it run on), so its
// record stays until Windows ends it; with the client's time-out that is about when the
// client gives up the exchange, so records are kept no longer than that. An answer that only
// arrives while the window's messages stretch the client's wait beyond 5000 ms, which a raw
// socket would still take, is lost here.
constexpr DWORD EchoRequestTimeoutMs = 5000;
// Requests one handle may have under way at once; a raw socket's send buffer is as bounded.
// A parallel sweep has at most one exchange in flight a host, and with Windows waiting no
// longer than the sweep does, a request ends before its host's next one goes out: this many
// hosts waiting for their answers at one moment is the most the handle carries. Each request
// holds an event and a wait of the system's thread pool.
constexpr size_t MaxPendingRequests = 4096;
// Windows' own TTL for a new socket, until IP_TTL sets one.
constexpr uint8_t DefaultTtl = 128;

// One IcmpSendEcho2 request under way. Windows writes the answer into Reply and then sets
// Event, possibly after the handle was closed, so the record lives until Event is set.
//
// On a handle shared with a loop a watcher thread of the handle's waits on Event and, once it
// is set, marks the record Done and wakes the loop: the loop needs no wait of its own, and
// finding what has ended takes no call to the system per request.
struct TEchoExchange {
    HANDLE Event = nullptr;
    bool Watched = false;  // a watcher waits on Event and sets Done; under the lock
    std::atomic<bool> Done{false};
    std::vector<uint8_t> Reply;
    std::vector<uint8_t> Request;  // the ICMP message as the caller gave it
    TIpAddress Destination;
    uint8_t Ttl = DefaultTtl;

    TEchoExchange() = default;
    TEchoExchange(const TEchoExchange&) = delete;
    TEchoExchange& operator=(const TEchoExchange&) = delete;
    ~TEchoExchange() {
        if (Event) CloseHandle(Event);
    }
    bool Finished() const {
        if (Watched) return Done.load(std::memory_order_acquire);
        return WaitForSingleObject(Event, 0) == WAIT_OBJECT_0;
    }
};

// A thread that waits on the events of up to 63 requests of a shared handle at once (a wait
// takes at most 64 objects; the 64th is Changed), marks each that ends Done and calls Wake. A
// handle has as many as the requests it has under way at one moment need; they end with it.
// The system's thread-pool waits would do the same, but Wine's (8.0) stop the process with a
// failed assertion in their wait queue once a request's event is set.
struct TWatcher {
    static constexpr size_t Capacity = MAXIMUM_WAIT_OBJECTS - 1;
    HANDLE Changed = nullptr;             // auto-reset: Watched grew, or the handle closes
    std::vector<TEchoExchange*> Watched;  // under the lock of the handles
    bool Stop = false;                    // under the lock
    std::thread Thread;

    TWatcher() = default;
    TWatcher(const TWatcher&) = delete;
    TWatcher& operator=(const TWatcher&) = delete;
    ~TWatcher() {
        if (Changed) CloseHandle(Changed);
    }
};

// What Receive hands up next: a rebuilt datagram (ICMPv6: message, with its sender beside it),
// or a failure a raw socket would have had.
struct TArrival {
    std::vector<uint8_t> Datagram;
    TReceivedFrom From;
    int Error = 0;
};

// An iphlpapi echo handle standing in for a raw socket.
struct TEchoHandle {
    TAddressFamily Family = TAddressFamily::Ipv4;
    HANDLE Icmp = INVALID_HANDLE_VALUE;
    uint8_t Ttl = DefaultTtl;
    DWORD TimeoutMs = EchoRequestTimeoutMs;
    std::function<void()> Wake;  // set by WakeOnAnswers: the loop the handle is shared with
    std::vector<std::unique_ptr<TWatcher>> Watchers;
    std::vector<std::unique_ptr<TEchoExchange>> Pending;
    std::deque<TArrival> Arrived;
};

// The handles, keyed by the icmp handle's value, which no live socket can share: sockets are
// handles of the same process table. Never destroyed, as TEchoStandIn.
struct TEchoHandles {
    std::mutex Lock;
    std::map<TSocket, TEchoHandle> Open;
    // Requests of closed handles that Windows has not finished with yet.
    std::vector<std::unique_ptr<TEchoExchange>> Retired;

    // Caller holds Lock.
    void ReapRetired() {
        std::erase_if(Retired, [](const auto& AExchange) { return AExchange->Finished(); });
    }
};

TEchoHandles& Handles() {
    static auto* handles = new TEchoHandles;
    return *handles;
}

// The record of a socket; empty when it is none of ours.
class TFound : public TLockedRecord<std::map<TSocket, TEchoHandle>> {
public:
    explicit TFound(TSocket ASocket) : TLockedRecord(Handles().Lock, Handles().Open, ASocket) {}
};

TStandInResult Failed(int AError) { return TStandInResult::Failed(AError); }

void RunWatcher(TWatcher& AWatcher, const std::function<void()>& AWake) {
    for (;;) {
        std::vector<HANDLE> events{AWatcher.Changed};
        std::vector<TEchoExchange*> whose{nullptr};
        {
            std::lock_guard<std::mutex> lock(Handles().Lock);
            if (AWatcher.Stop) return;
            for (TEchoExchange* exchange : AWatcher.Watched) {
                events.push_back(exchange->Event);
                whose.push_back(exchange);
            }
        }
        const DWORD result = WaitForMultipleObjects(static_cast<DWORD>(events.size()),
                                                    events.data(), FALSE, INFINITE);
        if (result == WAIT_OBJECT_0) continue;
        const DWORD index = result - WAIT_OBJECT_0;
        if (index >= events.size()) {
            // No wait to be had: the requests are left to the loop's next turn.
            Sleep(50);
            continue;
        }
        {
            // Only this thread takes a record off Watched, and the handle's close stops it
            // before any record goes: whose[index] is there.
            std::lock_guard<std::mutex> lock(Handles().Lock);
            if (AWatcher.Stop) return;
            std::erase(AWatcher.Watched, whose[index]);
            whose[index]->Done.store(true, std::memory_order_release);
        }
        AWake();
    }
}

// Puts AExchange of a shared handle under a watcher's eye, starting one where all have their
// fill. False when no thread can be had. Caller holds the lock.
bool Watch(TEchoHandle& AHandle, TEchoExchange& AExchange) {
    TWatcher* watcher = nullptr;
    for (const auto& each : AHandle.Watchers)
        if (each->Watched.size() < TWatcher::Capacity) watcher = each.get();
    if (!watcher) {
        auto made = std::make_unique<TWatcher>();
        made->Changed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (made->Changed == nullptr) return false;
        try {
            made->Thread = std::thread(RunWatcher, std::ref(*made), AHandle.Wake);
        } catch (const std::system_error&) {
            return false;
        }
        watcher = made.get();
        AHandle.Watchers.push_back(std::move(made));
    }
    AExchange.Watched = true;
    watcher->Watched.push_back(&AExchange);
    SetEvent(watcher->Changed);
    return true;
}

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
constexpr win::TIcmpKind Icmp6ErrorKinds[] = {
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

// The ICMPv6 answer Windows wrote for AExchange, as the message a raw ICMPv6 socket would
// have received, with its sender beside it. iphlpapi tells no hop limit.
void TakeAnswer6(TEchoHandle& AHandle, const TEchoExchange& AExchange) {
    SetLastError(0);
    std::vector<uint8_t> reply = AExchange.Reply;
    const DWORD count = Icmp6ParseReplies(reply.data(), static_cast<DWORD>(reply.size()));
    ULONG replyStatus = 0;
    std::memcpy(&replyStatus, reply.data() + Echo6Reply::StatusOffset, sizeof replyStatus);
    const uint32_t status = count == 0 && replyStatus == IP_SUCCESS
                                ? static_cast<uint32_t>(GetLastError())
                                : replyStatus;
    TArrival arrival;
    TIpv6Bytes from{};
    std::memcpy(from.data(), reply.data() + Echo6Reply::AddressOffset, 16);
    ULONG scope = 0;
    std::memcpy(&scope, reply.data() + Echo6Reply::ScopeOffset, sizeof scope);
    arrival.From = {TIpAddress::FromIpv6(from, scope), 0};
    const std::vector<uint8_t>& request = AExchange.Request;
    const std::optional<uint16_t> ours =
        RequestIdentifier(request.data(), static_cast<int>(request.size()));
    arrival.Datagram.resize(65536);
    const int capacity = static_cast<int>(arrival.Datagram.size());
    int length = -1;
    if (status == IP_SUCCESS && count > 0) {
        // The data Windows echoed follows the reply record; the message is rebuilt with our
        // identifier and sequence number in front of it.
        std::vector<uint8_t> message(request);
        message[0] = Icmp6EchoReply;
        const size_t offered = reply.size() - Echo6Reply::Length;
        const size_t data = std::min(offered, request.size() - IcmpHeaderLength);
        std::memcpy(message.data() + IcmpHeaderLength, reply.data() + Echo6Reply::Length, data);
        length = SynthesizeIcmp6EchoMessage(arrival.Datagram.data(), capacity, message.data(),
                                            static_cast<int>(message.size()), ours);
    } else if (status == IP_REQ_TIMED_OUT) {
        return;  // a raw socket would have received nothing
    } else if (status == IP_SUCCESS) {
        // Finished without an answer or a reason: refused, as IPv4's stand-in reports it.
        arrival.Error = WSAEACCES;
    } else {
        arrival.Error = win::WinsockErrorFromIpStatus(status);
        for (const win::TIcmpKind& kind : Icmp6ErrorKinds) {
            if (kind.Status != status) continue;
            TIcmpErrorReport report;
            report.Type = kind.Type;
            report.Code = kind.Code;
            report.Info = kind.Type == Icmp6PacketTooBig ? 1280 : 0;
            report.Destination = AExchange.Destination;
            // iphlpapi does not pass the router's quote on: the request as sent.
            report.Quoted = request.data();
            report.QuotedLength = static_cast<int>(request.size());
            report.RequestLength = report.QuotedLength;
            report.RequestTtl = AExchange.Ttl;
            report.OurIdentifier = ours;
            length = SynthesizeIcmp6ErrorMessage(arrival.Datagram.data(), capacity, report);
            arrival.Error = 0;
            break;
        }
    }
    arrival.Datagram.resize(length > 0 ? static_cast<size_t>(length) : 0);
    AHandle.Arrived.push_back(std::move(arrival));
}

// The answer Windows wrote for AExchange, as what a raw socket would have received.
void TakeAnswer(TEchoHandle& AHandle, const TEchoExchange& AExchange) {
    if (AHandle.Family == TAddressFamily::Ipv6) return TakeAnswer6(AHandle, AExchange);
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
    sent.Destination = AExchange.Destination.Ipv4();
    sent.Ttl = AExchange.Ttl;
    TArrival arrival;
    arrival.Datagram.resize(65536);
    const int length = win::RebuildEchoAnswer(answer, sent, arrival.Datagram.data(),
                                              static_cast<int>(arrival.Datagram.size()),
                                              arrival.Error);
    if (length == 0) return;  // timed out: a raw socket would have received nothing
    arrival.Datagram.resize(length > 0 ? static_cast<size_t>(length) : 0);
    arrival.From = {TIpAddress::FromIpv4(answer.From), answer.Ttl};
    AHandle.Arrived.push_back(std::move(arrival));
}

// Moves the answers of finished requests to Arrived. Caller holds the lock.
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

// Whether an answer is there to receive, once what finished has been collected.
TStandInResult Readable(TEchoHandle& AHandle) {
    if (AHandle.Arrived.empty()) CollectFinished(AHandle);
    return {AHandle.Arrived.empty() ? 0 : 1, 0};
}

// One asynchronous IcmpSendEcho2 or Icmp6SendEcho2 for the echo request in ABuffer: its data
// (everything after the 8-byte ICMP header) and the handle's TTL; Windows puts its own
// identifier, sequence number and checksum in front. Caller holds the lock.
TStandInResult SendEchoRequest(TEchoHandle& AHandle, const uint8_t* ABuffer, int ALength,
                               const TIpAddress& AAddress) {
    const bool six = AHandle.Family == TAddressFamily::Ipv6;
    if (AAddress.Family != AHandle.Family) return Failed(WSAEAFNOSUPPORT);
    // Only an echo request can go this way, and no bigger than one datagram.
    if (ALength < IcmpHeaderLength || ABuffer[0] != (six ? Icmp6EchoRequest : IcmpEchoRequest) ||
        ABuffer[1] != 0)
        return Failed(WSAEINVAL);
    if (ALength > 65535 - Ipv4Header::MinimumLength) return Failed(WSAEMSGSIZE);
    CollectFinished(AHandle);
    if (AHandle.Pending.size() >= MaxPendingRequests) return Failed(WSAENOBUFS);

    auto exchange = std::make_unique<TEchoExchange>();
    exchange->Event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (exchange->Event == nullptr) return Failed(WSAENOBUFS);
    exchange->Request.assign(ABuffer, ABuffer + ALength);
    exchange->Destination = AAddress;
    exchange->Ttl = AHandle.Ttl;
    const int dataSize = ALength - IcmpHeaderLength;
    // One answer, the data echoed, an ICMP error's 8 bytes, the IP options and the status
    // block Windows keeps at the end.
    exchange->Reply.resize((six ? Echo6Reply::Length : sizeof(ICMP_ECHO_REPLY)) +
                           static_cast<size_t>(dataSize) + IcmpHeaderLength + 40 + 64);
    IP_OPTION_INFORMATION options{};
    options.Ttl = AHandle.Ttl;
    uint8_t none = 0;
    void* data = dataSize > 0 ? const_cast<uint8_t*>(exchange->Request.data()) + IcmpHeaderLength
                              : &none;
    DWORD answers = 0;
    if (six) {
        sockaddr_in6 source{};
        source.sin6_family = AF_INET6;
        sockaddr_in6 destination{};
        destination.sin6_family = AF_INET6;
        std::memcpy(&destination.sin6_addr, AAddress.Bytes.data(), 16);
        destination.sin6_scope_id = AAddress.ScopeId;
        answers = Icmp6SendEcho2(AHandle.Icmp, exchange->Event, nullptr, nullptr, &source,
                                 &destination, data, static_cast<WORD>(dataSize), &options,
                                 exchange->Reply.data(), static_cast<DWORD>(exchange->Reply.size()),
                                 AHandle.TimeoutMs);
    } else {
        IPAddr destination;
        std::memcpy(&destination, AAddress.Bytes.data(), 4);  // network order
        answers = IcmpSendEcho2(AHandle.Icmp, exchange->Event, nullptr, nullptr, destination, data,
                                static_cast<WORD>(dataSize), &options, exchange->Reply.data(),
                                static_cast<DWORD>(exchange->Reply.size()), AHandle.TimeoutMs);
    }
    if (answers != 0) {  // answered at once
        TakeAnswer(AHandle, *exchange);
        if (AHandle.Wake) AHandle.Wake();
        return {ALength, 0};
    }
    const DWORD error = GetLastError();
    // Refused before anything went out, as a raw socket's sendto would have been.
    if (error != ERROR_IO_PENDING) return Failed(win::WinsockErrorFromIpStatus(error));
    // Without a watcher the loop would not hear of this answer: the request is left to end
    // unheard (its record kept until Windows is done with it) and the send fails, as a raw
    // socket's does when the system has no buffer left.
    if (AHandle.Wake && !Watch(AHandle, *exchange)) {
        Handles().Retired.push_back(std::move(exchange));
        return Failed(WSAENOBUFS);
    }
    AHandle.Pending.push_back(std::move(exchange));
    return {ALength, 0};
}

// Readable once an answer is there; waits on the requests' events, so a slice ends as soon
// as Windows has one. Answers that are none (timed out) do not end it.
TStandInResult WaitForAnswer(TSocket ASocket, int ATimeout) {
    const bool forever = ATimeout == WaitForever;
    const ULONGLONG deadline =
        GetTickCount64() + static_cast<ULONGLONG>(ATimeout > 0 ? ATimeout : 0);
    for (;;) {
        std::vector<HANDLE> events;
        {
            const TFound echo(ASocket);
            if (!echo) return Failed(WSAENOTSOCK);
            // A poll has its answer from the records alone.
            if (!forever && ATimeout <= 0) return Readable(*echo);
            if (!echo->Arrived.empty()) return {1, 0};
            CollectFinished(*echo);
            if (!echo->Arrived.empty()) return {1, 0};
            for (const auto& exchange : echo->Pending) {
                if (events.size() == MAXIMUM_WAIT_OBJECTS) break;
                events.push_back(exchange->Event);
            }
        }
        const ULONGLONG now = GetTickCount64();
        if (!forever && now >= deadline && ATimeout > 0) return {0, 0};
        const DWORD wait = forever ? INFINITE
                                   : static_cast<DWORD>(deadline > now ? deadline - now : 0);
        if (events.empty()) {
            // A raw socket with nothing on its way waits out its time all the same.
            Sleep(wait);
            return {0, 0};
        }
        const DWORD result =
            WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(), FALSE, wait);
        if (result == WAIT_FAILED) return Failed(static_cast<int>(GetLastError()));
        // A time-out, or a poll: what finished just now is looked at once more, then it ends.
        if (result == WAIT_TIMEOUT || (!forever && ATimeout <= 0)) {
            const TFound echo(ASocket);
            if (!echo) return Failed(WSAENOTSOCK);
            return Readable(*echo);
        }
    }
}

}  // namespace

TSocket TEchoStandIn::OpenIcmp(TAddressFamily AFamily, int& AError) {
    const HANDLE icmp = AFamily == TAddressFamily::Ipv6 ? Icmp6CreateFile() : IcmpCreateFile();
    if (icmp == INVALID_HANDLE_VALUE) {
        AError = win::WinsockErrorFromIpStatus(GetLastError());
        return InvalidSocket;
    }
    const TSocket key = reinterpret_cast<TSocket>(icmp);
    std::lock_guard<std::mutex> lock(Handles().Lock);
    Handles().ReapRetired();
    TEchoHandle& entry = Handles().Open[key];
    entry = TEchoHandle{};
    entry.Family = AFamily;
    entry.Icmp = icmp;
    return key;
}

bool TEchoStandIn::Owns(TSocket ASocket) { return static_cast<bool>(TFound(ASocket)); }

std::optional<TStandInResult> TEchoStandIn::SetOption(TSocket ASocket, int ALevel, int AOption,
                                                      const void* AValue, int ALength) {
    const TFound echo(ASocket);
    if (!echo) return std::nullopt;
    int ttl = 0;
    const bool hopLimit = echo->Family == TAddressFamily::Ipv6
                              ? ALevel == IPPROTO_IPV6 && AOption == IPV6_UNICAST_HOPS
                              : ALevel == IPPROTO_IP && AOption == IP_TTL;
    if (!hopLimit || ALength != sizeof ttl || AValue == nullptr) return Failed(WSAENOPROTOOPT);
    std::memcpy(&ttl, AValue, sizeof ttl);
    if (ttl < 0 || ttl > 255) return Failed(WSAEINVAL);
    echo->Ttl = static_cast<uint8_t>(ttl);
    return TStandInResult{};
}

std::optional<TStandInResult> TEchoStandIn::SendTo(TSocket ASocket, const uint8_t* ABuffer,
                                                   int ALength, const TIpAddress& AAddress,
                                                   uint16_t) {
    const TFound echo(ASocket);
    if (!echo) return std::nullopt;
    return SendEchoRequest(*echo, ABuffer, ALength, AAddress);
}

std::optional<TStandInResult> TEchoStandIn::WaitReadable(TSocket ASocket, int ATimeout) {
    if (!TFound(ASocket)) return std::nullopt;
    return WaitForAnswer(ASocket, ATimeout);
}

std::optional<TStandInResult> TEchoStandIn::Receive(TSocket ASocket, uint8_t* ABuffer, int ALength,
                                                    TReceivedFrom* AFrom) {
    {
        const TFound echo(ASocket);
        if (!echo) return std::nullopt;
        CollectFinished(*echo);
        if (echo->Arrived.empty() && echo->Pending.empty())
            return Failed(WSAEWOULDBLOCK);  // nothing on its way that could arrive
    }
    // A blocking receive waits for the next datagram.
    const TStandInResult waited = WaitForAnswer(ASocket, WaitForever);
    if (waited.Value != 1) return waited;
    const TFound echo(ASocket);
    if (!echo || echo->Arrived.empty()) return Failed(WSAENOTSOCK);
    TArrival arrival = std::move(echo->Arrived.front());
    echo->Arrived.pop_front();
    if (arrival.Error != 0) return Failed(arrival.Error);
    if (AFrom != nullptr) *AFrom = arrival.From;
    // Cut to the buffer, as a raw socket's receive of a longer datagram gives it.
    const int count = std::min(ALength, static_cast<int>(arrival.Datagram.size()));
    if (count > 0) std::memcpy(ABuffer, arrival.Datagram.data(), static_cast<size_t>(count));
    return TStandInResult{count, 0};
}

// Nothing is sent but by request, so there is nothing to shut down.
std::optional<TStandInResult> TEchoStandIn::Shutdown(TSocket ASocket, int) {
    if (!TFound(ASocket)) return std::nullopt;
    return TStandInResult{};
}

std::optional<TStandInResult> TEchoStandIn::Close(TSocket ASocket) {
    TEchoHandle handle;
    {
        std::lock_guard<std::mutex> lock(Handles().Lock);
        const auto echo = Handles().Open.find(ASocket);
        if (echo == Handles().Open.end()) return std::nullopt;
        handle = std::move(echo->second);
        Handles().Open.erase(echo);
        for (const auto& watcher : handle.Watchers) {
            watcher->Stop = true;
            SetEvent(watcher->Changed);
        }
    }
    // The loop is woken no more once the watchers have ended; they take the lock on their way.
    for (const auto& watcher : handle.Watchers) watcher->Thread.join();
    std::lock_guard<std::mutex> lock(Handles().Lock);
    // Closing the handle cancels what is under way; Windows may still finish writing those
    // answers, so their records wait in Retired until it has.
    IcmpCloseHandle(handle.Icmp);
    for (auto& exchange : handle.Pending) {
        exchange->Watched = false;
        if (!exchange->Finished()) Handles().Retired.push_back(std::move(exchange));
    }
    Handles().ReapRetired();
    return TStandInResult{};
}

bool win::WakeOnAnswers(TSocket ASocket, int ATimeoutMs, std::function<void()> AWake) {
    const TFound echo(ASocket);
    if (!echo) return false;
    echo->TimeoutMs = static_cast<DWORD>(ATimeoutMs > 0 ? ATimeoutMs : 1);
    echo->Wake = std::move(AWake);
    return true;
}

// An icmp handle's value is never a socket's, so there is nothing to forget.
void TEchoStandIn::Forget(TSocket) {}

size_t win::RetiredEchoRequests() {
    std::lock_guard<std::mutex> lock(Handles().Lock);
    Handles().ReapRetired();
    return Handles().Retired.size();
}

}  // namespace pingarnya
