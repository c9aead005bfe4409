#include "monitor/ParallelSweep.h"

#include <exception>

#include "icmp/EchoMatch.h"
#include "icmp/Icmp6Codec.h"
#include "icmp/IcmpClient.h"
#include "icmp/Ipv6Address.h"
#include "icmp/RawBase.h"
#include "logformat/FixedTexts.h"
#include "platform/net/Inet6Headers.h"
#include "platform/net/InetHeaders.h"
#include "platform/net/Interfaces.h"
#include "platform/net/SocketStack.h"
#include "platform/net/Ticks.h"
#include "platform/rtl/Text.h"

namespace pingarnya {

namespace {

constexpr const char* StartText = " Star Ping: ";
// At most this many datagrams are read from one socket in one Run, so that a flood cannot
// keep the loop from its turns and time-outs; the rest wait for the next Run, which the
// socket's readability brings at once.
constexpr int MaxReadsPerRun = 4096;
// Receives that fail in one Run before the rest is left to the next wake: a stand-in's failed
// request fails one receive, a socket that keeps failing is not read in a loop.
constexpr int MaxFailedReadsPerRun = 16;
constexpr int OutgoingTtl = 128;

int FamilyIndex(TAddressFamily AFamily) { return AFamily == TAddressFamily::Ipv6 ? 1 : 0; }

std::string SocketErrorMessage(int ACode) {
    try {
        SocketStack().RaiseSocketError(ACode);
    } catch (const std::exception& AError) {
        return AError.what();
    }
    return {};
}

// The name a row's address needs looked up, as the sequential sweep's lookup takes it; empty
// for an address sent to without a lookup (an IPv6 literal, whose zone is an interface).
std::string NameToLookUp(const std::string& AAddress) {
    if (ParseIpv6Literal(AAddress)) return {};
    return TSocketStack::LookupName(AAddress);
}

}  // namespace

TParallelSweep::TParallelSweep(TSweepWindow& AWindow, const TScheduleSettings& ASettings)
    : FWindow(AWindow), FSchedule(ASettings), FBook(EchoIdentifier()) {}

TParallelSweep::~TParallelSweep() = default;

void TParallelSweep::Start(int64_t ANow) {
    Stop();
    FNow = ANow;
    std::vector<int> rows;
    for (int row = 1; row < FWindow.RowCount(); ++row) rows.push_back(row);
    FSchedule = TSweepSchedule(FSchedule.Settings());
    FLateTurnsTold = 0;
    FSchedule.AddHosts(rows, ANow);
}

void TParallelSweep::Stop() {
    for (const auto& [row, exchange] : FOpen) {
        FSchedule.RemoveHost(row);
        FBook.Close(row);
    }
    FOpen.clear();
    FSchedule = TSweepSchedule(FSchedule.Settings());
    FLateTurnsTold = 0;
    for (auto& socket : FSockets) socket.reset();
}

std::vector<TSocket> TParallelSweep::Sockets() const {
    std::vector<TSocket> sockets;
    for (const auto& socket : FSockets)
        if (socket && socket->Handle.HandleAllocated() && !socket->WakesItself)
            sockets.push_back(socket->Handle.Handle());
    return sockets;
}

int64_t TParallelSweep::Run(int64_t ANow, bool AReadable) {
    FNow = ANow;
    bool allRead = true;
    if (AReadable || FSchedule.TimeOutDue(ANow)) {
        allRead = ReceiveAll(TAddressFamily::Ipv4);
        allRead = ReceiveAll(TAddressFamily::Ipv6) && allRead;
    }
    PollLookups(ANow);
    FSchedule.Due(ANow, [&](const TScheduleAction& AAction) {
        if (AAction.Kind == TScheduleAction::TKind::Send) {
            Begin(AAction.Key, ANow);
            return;
        }
        const auto it = FOpen.find(AAction.Key);
        if (it == FOpen.end()) return;
        if (!it->second.Sent) {
            // Still looking its name up: the exchange goes on, the host's turns wait.
            it->second.Overdue = true;
            return;
        }
        TReplyStatus status;
        SetNoAnswer(status, it->second.Family, 0);
        status.RoundTripMs = static_cast<uint32_t>(FSchedule.Settings().Timeout);
        End(AAction.Key, &status, nullptr);
    });
    if (FSchedule.LateTurns() != FLateTurnsTold) {
        FWindow.TurnsLate(FSchedule.LateTurns() - FLateTurnsTold);
        FLateTurnsTold = FSchedule.LateTurns();
    }
    int64_t next = FSchedule.NextDue();
    // What is left to read is read at once: a socket the layer watches itself wakes the loop
    // once an answer, not again for answers still waiting.
    if (!allRead) return ANow;
    // A lookup under way is looked at again within a slice.
    for (const auto& [name, entry] : FLookups) {
        if (!entry.Lookup) continue;
        if (next < 0 || next > ANow + 250) next = ANow + 250;
        break;
    }
    return next;
}

void TParallelSweep::Begin(int ARow, int64_t ANow) {
    if (ARow >= FWindow.RowCount()) {
        FSchedule.RemoveHost(ARow);
        return;
    }
    TOpenExchange& exchange = FOpen[ARow];
    exchange = {};
    exchange.Address = FWindow.Cell(AddressColumn, ARow);
    exchange.Family = HostFamily(exchange.Address);
    exchange.BegunUs = MonotonicMicroseconds();
    const std::string name = NameToLookUp(exchange.Address);
    if (name.empty()) {
        TIpAddress address;
        try {
            address = TRawBase::ResolveAddress(exchange.Address);
        } catch (const std::exception& AError) {
            const std::string message = AError.what();
            End(ARow, nullptr, &message);
            return;
        }
        SendRequest(ARow, exchange, address);
        return;
    }
    if (name.size() >= LongestLookupBuffer) {
        const std::string message = SocketErrorMessage(WsaHostNotFound);
        End(ARow, nullptr, &message);
        return;
    }
    TLookupEntry& entry = FLookups[name];
    // One lookup a name and a period: the hosts of a round that share a name share it.
    if (!entry.Lookup && entry.Expires <= ANow) {
        entry.Lookup = SocketOs().StartLookup(name);
        entry.Expires = ANow + FSchedule.Settings().Interval;
        ++FLookupsUnderWay;
    }
    // The lookup may have ended at once; a name known already (this period's) is sent to now.
    PollLookups(ANow);
    if (entry.Lookup) return;
    const auto it = FOpen.find(ARow);
    if (it == FOpen.end() || it->second.Sent) return;
    if (entry.Error != 0) {
        const std::string message = SocketErrorMessage(entry.Error);
        End(ARow, nullptr, &message);
    } else {
        SendRequest(ARow, it->second, entry.Address);
    }
}

void TParallelSweep::PollLookups(int64_t ANow) {
    (void)ANow;
    if (FLookupsUnderWay == 0) return;
    for (auto& [name, entry] : FLookups) {
        if (!entry.Lookup || !entry.Lookup->Wait(0)) continue;
        TIpv4Address address{};
        int error = 0;
        if (entry.Lookup->Result(address, error)) {
            entry.Address = TIpAddress::FromIpv4(address);
            entry.Error = 0;
        } else {
            entry.Error = error;
        }
        entry.Lookup.reset();
        --FLookupsUnderWay;
    }
    // The rows waiting for a name that is known now.
    std::vector<int> ready;
    for (const auto& [row, exchange] : FOpen) {
        if (exchange.Sent) continue;
        const auto it = FLookups.find(NameToLookUp(exchange.Address));
        if (it != FLookups.end() && !it->second.Lookup) ready.push_back(row);
    }
    for (const int row : ready) {
        TOpenExchange& exchange = FOpen[row];
        const TLookupEntry& entry = FLookups[NameToLookUp(exchange.Address)];
        if (entry.Error != 0) {
            const std::string message = SocketErrorMessage(entry.Error);
            End(row, nullptr, &message);
        } else {
            SendRequest(row, exchange, entry.Address);
        }
    }
}

TParallelSweep::TFamilySocket& TParallelSweep::SocketOf(TAddressFamily AFamily) {
    std::unique_ptr<TFamilySocket>& socket = FSockets[FamilyIndex(AFamily)];
    if (!socket) socket = std::make_unique<TFamilySocket>();
    if (!socket->Ready) {
        const bool six = AFamily == TAddressFamily::Ipv6;
        if (!socket->Handle.HandleAllocated())
            socket->Handle.OpenRawSocket(SockRaw, six ? Icmp6ProtocolNumber : IcmpProtocolNumber,
                                         AFamily, six);
        const int32_t ttl = OutgoingTtl;
        // IP_TTL or IPV6_UNICAST_HOPS, both option 4, each at its own level.
        socket->Handle.SetSocketOption(six ? IpProtoIpv6 : IpProtoIp, IpTtl, &ttl, sizeof ttl);
        // A stand-in that is no socket has the system wait as long as the schedule does, so
        // that what it keeps for a request lives no longer than the exchange.
        socket->WakesItself = FWake && SocketOs().WakeOnAnswers(
                                           socket->Handle.Handle(),
                                           static_cast<int>(FSchedule.Settings().Timeout), FWake);
        socket->Ready = true;
    }
    return *socket;
}

void TParallelSweep::SendRequest(int ARow, TOpenExchange& AExchange, const TIpAddress& AAddress) {
    AExchange.Sent = true;
    const uint16_t sequence = FBook.Open(ARow);
    TRequestBuffer request{};
    const bool six = AAddress.Family == TAddressFamily::Ipv6;
    AExchange.Family = AAddress.Family;
    const uint32_t ticks = GetTickCount();
    const int length = six ? ComposeRequest6(request, "", EchoIdentifier(), sequence, ticks)
                           : ComposeRequest(request, "", EchoIdentifier(), sequence, ticks);
    try {
        TFamilySocket& socket = SocketOf(AAddress.Family);
        AExchange.SentUs = MonotonicMicroseconds();
        AExchange.SentTicks = GetTickCount();
        socket.Handle.SendTo(AAddress, 0, request.data(), length);
    } catch (const std::exception& AError) {
        FBook.Close(ARow);
        const std::string message = AError.what();
        End(ARow, nullptr, &message);
    }
}

bool TParallelSweep::ReceiveAll(TAddressFamily AFamily) {
    std::unique_ptr<TFamilySocket>& socket = FSockets[FamilyIndex(AFamily)];
    if (!socket || !socket->Handle.HandleAllocated()) return true;
    TReplyBuffer buffer{};
    const bool six = AFamily == TAddressFamily::Ipv6;
    int failed = 0;
    for (int reads = 0; reads < MaxReadsPerRun; ++reads) {
        TReceivedFrom from;
        buffer.fill(0);
        // An IPv4 datagram's header names its sender and TTL: only ICMPv6 needs them told.
        const int count = SocketOs().ReceiveNow(socket->Handle.Handle(), buffer.data(),
                                                ReplyBufferSize, six ? &from : nullptr);
        if (count < 0 && SocketOs().LastError() == WsaEWouldBlock) return true;
        // A failed or empty receive names no exchange (a stand-in's request the system failed
        // after sending: its exchange times out); what follows it is still read.
        if (count <= 0) {
            if (++failed >= MaxFailedReadsPerRun) return true;
            continue;
        }
        std::optional<TEchoMatch> match;
        if (AFamily == TAddressFamily::Ipv4) {
            match = FBook.Match(buffer, count);
        } else {
            const uint32_t scope = from.From.ScopeId;
            const TIcmp6Source source{
                {from.From.Bytes, scope != 0 ? InterfaceName(scope) : std::string()},
                from.HopLimit};
            match = FBook.Match6(buffer, count, source);
        }
        if (!match) continue;
        const auto it = FOpen.find(match->Key);
        if (it == FOpen.end()) continue;
        if (match->Failure) {
            End(match->Key, nullptr, &*match->Failure);
            continue;
        }
        const uint64_t now = MonotonicMicroseconds();
        match->Status.RoundTripMs = ElapsedTicks(it->second.SentTicks, GetTickCount());
        match->Status.Timings.RttUs = now - it->second.SentUs;
        match->Status.Timings.TotalUs = now - it->second.BegunUs;
        End(match->Key, &match->Status, nullptr);
    }
    return false;
}

void TParallelSweep::End(int ARow, const TReplyStatus* AReply, const std::string* AFailure) {
    const auto it = FOpen.find(ARow);
    if (it == FOpen.end()) return;
    const TOpenExchange exchange = it->second;
    FOpen.erase(it);
    FBook.Close(ARow);
    FSchedule.Ended(ARow, FNow);
    // The row may have gone with a new host list while the exchange was in flight.
    if (ARow >= FWindow.RowCount()) return;
    const bool connected = AReply && IsAnswerFromHost(exchange.Address, AReply->FromIpAddress);
    const std::optional<std::string> logFailure =
        RecordExchange(FWindow, ARow, connected, AReply, AReply ? AReply->Family : exchange.Family);
    if (FWindow.HasPane()) {
        const std::string now = FWindow.NowText();
        std::vector<std::string> lines{now + StartText + exchange.Address};
        if (logFailure) lines.push_back(FailureLine(now, *logFailure));
        lines.push_back(AReply ? ReplyLine(now, *AReply) : FailureLine(now, *AFailure));
        for (const std::string& line : lines) TrimPaneAndAppend(FWindow, line);
    }
    const std::string* failure = AFailure ? AFailure : logFailure ? &*logFailure : nullptr;
    if (!failure) {
        FRowBoxMessage.erase(ARow);
        return;
    }
    // One box for a row's failure until the row succeeds again, and one box at a time: a
    // failure while one is open or due has its pane line only.
    const auto shown = FRowBoxMessage.find(ARow);
    if (shown != FRowBoxMessage.end() && shown->second == *failure) return;
    if (FBoxOpen || FPendingBox) return;
    FRowBoxMessage[ARow] = *failure;
    FPendingBox = *failure;
}

void TParallelSweep::ShowPendingBox() {
    if (!FPendingBox || FBoxOpen) return;
    const std::string message = std::move(*FPendingBox);
    FPendingBox.reset();
    // A window's box runs a loop of its own, in which the sweep goes on: Run is re-entered
    // then, which is sound, Run being over.
    FBoxOpen = true;
    struct TBoxClosed {
        bool& Open;
        ~TBoxClosed() { Open = false; }
    } boxClosed{FBoxOpen};
    FWindow.ShowErrorBox(message);
}

}  // namespace pingarnya
