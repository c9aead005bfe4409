#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "icmp/EchoBook.h"
#include "monitor/Sweep.h"
#include "monitor/SweepSchedule.h"
#include "platform/net/NetComponent.h"
#include "platform/net/SocketHandle.h"

namespace pingarnya {

// The parallel sweep: every host of the grid pinged on a period of its own (TSweepSchedule),
// with many exchanges in flight on one socket per address family for the whole sweep, each
// answer credited to its host by the book of requests in flight (TEchoBook). An exchange that
// ends goes through RecordExchange as the sequential sweep's does, so the grid, the log and
// what watches beside them see each exchange as they always have, in the order the exchanges
// end; the pane gets the exchange's start line and its reply (or failure) line together.
//
// No Qt and no waiting: the caller's loop calls Run when the time Run gave comes or a socket
// of Sockets becomes readable. Everything runs on that one thread. A name that needs a lookup
// is looked up apart from it (TSocketOs::StartLookup), its answer kept for one period, so a
// name server that never answers holds up that host alone: its exchange stays open and its
// turns wait.
class TParallelSweep {
public:
    TParallelSweep(TSweepWindow& AWindow, const TScheduleSettings& ASettings);
    ~TParallelSweep();
    TParallelSweep(const TParallelSweep&) = delete;
    TParallelSweep& operator=(const TParallelSweep&) = delete;

    // Puts rows 1 to RowCount - 1 on the schedule at ANow (ms on the caller's monotonic
    // clock), each with the address its row has now. Called again after the grid was loaded
    // anew: every exchange in flight is forgotten and the new rows start afresh.
    void Start(int64_t ANow);
    // No turn after this; the exchanges in flight are forgotten, the sockets closed.
    void Stop();

    // Receives every datagram waiting on the sockets, crediting each to its host, then does
    // what is due by ANow (requests, time-outs, waited turns). Gives when Run must be called
    // next at the latest (ms, -1: nothing on the schedule). AReadable false: the caller woke
    // for the time Run gave, not for a readable socket, and the sockets are read only when a
    // time-out is due (an answer that came by then is credited first): a turn's request then
    // costs its send alone, its answer being read when the socket tells of it.
    int64_t Run(int64_t ANow, bool AReadable = true);

    // The error box a failure of a Run left due: at most one at a time, one for a row's
    // failure until that row's exchange ends well. A window's box has a loop of its own, in
    // which the sweep must go on: the caller shows it after a Run, once it has set its timer
    // for the next, and Run may be called again while it is open.
    void ShowPendingBox();

    // For a caller whose loop cannot watch every kind of socket through its handle: AWake is
    // called, on any thread, whenever an answer may have come on a socket that the socket
    // layer watches itself (TSocketOs::WakeOnAnswers: Windows' iphlpapi stand-in), and Run
    // is then to be called on the loop's thread. Before Start.
    void SetWake(std::function<void()> AWake) { FWake = std::move(AWake); }

    // The open sockets for the caller's loop to watch for readability, those the socket layer
    // watches itself left out; a socket opens at its family's first request, so the list
    // changes after a Run.
    std::vector<TSocket> Sockets() const;
    uint64_t LateTurns() const { return FSchedule.LateTurns(); }
    std::size_t InFlight() const { return FOpen.size(); }

private:
    struct TOpenExchange {
        std::string Address;  // as the row had it when the exchange began
        TAddressFamily Family = TAddressFamily::Ipv4;
        bool Sent = false;     // else its name is still being looked up
        bool Overdue = false;  // the time-out came while the lookup went on
        uint64_t BegunUs = 0;  // µs, MonotonicMicroseconds
        uint64_t SentUs = 0;
        uint32_t SentTicks = 0;  // ms, GetTickCount at the send
    };
    struct TLookupEntry {
        std::shared_ptr<TLookup> Lookup;  // under way, or ended into Address/Error
        TIpAddress Address;
        int Error = 0;
        int64_t Expires = 0;  // ms: looked up anew for the first turn after this
    };
    struct TFamilySocket {
        TSocketHandle Handle;
        bool Ready = false;        // open, its hop limit set
        bool WakesItself = false;  // the socket layer calls FWake for it
    };

    void Begin(int ARow, int64_t ANow);
    // Sends the request of ARow to AAddress; a failure ends the exchange.
    void SendRequest(int ARow, TOpenExchange& AExchange, const TIpAddress& AAddress);
    // Looks up the pending names, sending the requests of the rows whose name is known now.
    void PollLookups(int64_t ANow);
    // False when it stopped at its bound with datagrams still waiting.
    bool ReceiveAll(TAddressFamily AFamily);
    TFamilySocket& SocketOf(TAddressFamily AFamily);
    // The exchange of ARow ended: with AReply (an answer or the time-out's status), or
    // AFailure's message.
    void End(int ARow, const TReplyStatus* AReply, const std::string* AFailure);

    TNetComponent FComponent;  // the socket stack lives as long as the sweep
    TSweepWindow& FWindow;
    TSweepSchedule FSchedule;
    TEchoBook FBook;
    std::map<int, TOpenExchange> FOpen;
    std::map<std::string, TLookupEntry> FLookups;
    int FLookupsUnderWay = 0;                    // entries of FLookups whose Lookup is set
    std::unique_ptr<TFamilySocket> FSockets[2];  // IPv4, IPv6
    std::map<int, std::string> FRowBoxMessage;   // as the sequential sweep's: one box a failure
    std::optional<std::string> FPendingBox;
    std::function<void()> FWake;
    bool FBoxOpen = false;
    int64_t FNow = 0;
    uint64_t FLateTurnsTold = 0;  // of FSchedule's, those the window has been told of
};

}  // namespace pingarnya
