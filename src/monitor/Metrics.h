#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "icmp/IcmpClient.h"
#include "monitor/HostList.h"

namespace pingarnya {

// The two exposition formats a scraper can ask for: Prometheus' text format 0.0.4, and
// OpenMetrics 1.0.0 (which Prometheus asks for first). Their sample lines are the same; they
// differ in how a counter's or an info metric's family is named, and in OpenMetrics' "# EOF".
enum class TMetricsFormat : uint8_t { Text004, OpenMetrics };

// The Content-Type that goes with each format.
const char* MetricsContentType(TMetricsFormat AFormat);

// The format an Accept header asks for: OpenMetrics when it names
// application/openmetrics-text with a quality above zero, else the text format (also for an
// empty or a malformed header, which a scraper of the text format may well send).
TMetricsFormat MetricsFormatForAccept(std::string_view AAccept);

// A label value as both formats write it between its quotes: backslash, double quote and
// line feed escaped (\\, \", \n). Everything else is written as it is.
std::string EscapeLabelValue(std::string_view AValue);

// How an exchange ended, as pingarnya_exchanges_total's "result" label names it.
enum class TExchangeResult : uint8_t { Reply, Timeout, Unreachable, TtlExpired, Error };
constexpr int ExchangeResultCount = 5;
const char* ExchangeResultLabel(TExchangeResult AResult);
// The result of an exchange the echo client reported (AReply), or of one that raised (null).
TExchangeResult ExchangeResultOf(const TReplyStatus* AReply);

// One exchange as the metrics take it: fed from the same event that writes the grid.
struct TMetricsExchange {
    int Row = 0;  // the grid row, 1 for the first host
    bool Connected = false;
    bool StatusChanged = false;
    TExchangeResult Result = TExchangeResult::Error;
    TExchangeTimings Timings;
    // The TTL (IPv4) or hop limit (IPv6) the echo reply arrived with, when one came.
    std::optional<uint8_t> ReplyHopLimit;
    TAddressFamily Family = TAddressFamily::Ipv4;
    double WallSeconds = 0;    // s since the Unix epoch, when it ended
    uint64_t MonotonicUs = 0;  // µs, a monotonic reading of the same moment
};

struct TExchangeEnd;
// The metrics' view of an exchange the sweep reported (ExchangeEnded), ended now: the
// timings of the reply, or AFailedTimings (the echo client's last) when the exchange raised.
TMetricsExchange MetricsExchangeOf(const TExchangeEnd& AEnd,
                                   const TExchangeTimings& AFailedTimings);

// The monitor's metrics: blackbox_exporter's probe_* per host, so that its dashboards and
// alert rules work unchanged, and pingarnya_* for what only this program knows. Per host the
// labels are "name" and "address", as the grid shows them (DisplayUtf8Prefix of the list's
// bytes); a row whose name and address repeat an earlier row's gets a "row" label too, so
// that no two series share a label set.
//
// Each host's sample lines are built when its exchange ends and kept with the host, one
// piece per family; Write copies the pieces under the families' headers. So an exchange costs
// one host's lines whatever the list's length, and writing the whole set costs a copy of its
// text.
//
// Plain data, no locks: it belongs to the window's thread, which hands the written text on.
class TMetricsBook {
public:
    TMetricsBook(std::string AVersion, double AStartWallSeconds);

    // The host list as the grid holds it (row 1 first). Every per-host value starts afresh:
    // no probe_* series until the host's first exchange, its counters at zero.
    void SetHosts(const std::vector<THostLine>& AHosts);
    // Takes one exchange's outcome; a row outside the list is ignored.
    void ExchangeEnded(const TMetricsExchange& AExchange);
    // ACount more turns of the parallel sweep waited for an exchange still open.
    void TurnsLate(uint64_t ACount);

    int HostCount() const { return static_cast<int>(FHosts.size()); }
    // Counts every change of any value: a writer compares it to see whether to write again.
    uint64_t Generation() const { return FGeneration; }

    // The whole exposition in AFormat: the families in a fixed order, within each the hosts
    // in row order.
    std::string Write(TMetricsFormat AFormat) const;
    // The same into AOut, replacing what it held but keeping its storage: a writer that runs
    // again and again spares the allocation of a long list's megabyte.
    void WriteInto(TMetricsFormat AFormat, std::string& AOut) const;
    // The probe_* series of the host whose address is AAddress (as the grid shows it), as
    // blackbox_exporter answers a probe of one target: without the host's labels, which the
    // scraper's relabelling gives. Of several rows with that address, the one whose exchange
    // ended last. False, AOut untouched, when no row has that address; a host not pinged yet
    // has no series.
    bool WriteProbe(TMetricsFormat AFormat, std::string_view AAddress, std::string& AOut) const;

private:
    // The per-host families, in the order they are written.
    enum THostFamily : uint8_t {
        Success,
        Duration,
        PhaseDuration,
        ReplyHopLimit,  // probe_icmp_reply_hop_limit
        IpProtocol,
        StatusChanges,
        LastChange,
        Exchanges,
        HostFamilyCount
    };
    struct THost {
        std::string Labels;           // name="…",address="…"[,row="N"], escaped
        std::string Address;          // as the grid shows it, unescaped
        uint64_t LastExchangeUs = 0;  // MonotonicUs of the last exchange
        bool Probed = false;
        bool Connected = false;
        TExchangeTimings Timings;
        std::optional<uint8_t> LastReplyHopLimit;          // of the last exchange's echo reply
        TAddressFamily LastFamily = TAddressFamily::Ipv4;  // of the last exchange
        uint64_t StatusChanges = 0;
        std::optional<double> LastChangeWallSeconds;
        uint64_t Exchanges[ExchangeResultCount] = {};
        std::string Lines[HostFamilyCount];  // the host's sample lines, per family
    };
    // AHost's sample lines, per family, into its Lines, keeping FLineBytes up to date.
    void BuildLines(THost& AHost);

    std::string FVersion;
    double FStartWallSeconds;
    std::vector<THost> FHosts;
    std::optional<double> FSweepSeconds;
    std::optional<uint64_t> FRoundStartUs;  // when row 1's last exchange ended
    // When the last exchange ended (s since the epoch): a monitor alive but stuck shows here.
    // Kept across a new host list, which does not make the monitor any less alive.
    std::optional<double> FLastExchangeWallSeconds;
    uint64_t FLateTurns = 0;  // since the start, kept across a new host list as well
    uint64_t FGeneration = 0;
    size_t FLineBytes = 0;                      // of every host's Lines together
    size_t FFamilyHosts[HostFamilyCount] = {};  // hosts with lines in each family
};

}  // namespace pingarnya
