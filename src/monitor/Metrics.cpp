/*
 * Keeps the last outcome and running counters of each host, and renders them as exposition text
 * for a scraper. SetHosts lays out the rows, then each exchange goes through MetricsExchangeOf
 * into ExchangeEnded, which updates one host and has BuildLines render its lines anew. WriteInto
 * joins those ready lines under their family headers and adds the monitor-wide values, while
 * WriteProbe cuts one host's probe lines out of the same text. The line text, the byte total and
 * the count of hosts per family must stay in step, so BuildLines alone changes the lines.
 */
#include "monitor/Metrics.h"

#include <charconv>
#include <chrono>
#include <set>

#include "monitor/Sweep.h"
#include "platform/net/Ticks.h"
#include "platform/rtl/Text.h"

namespace pingarnya {

namespace {

enum class TFamilyType : uint8_t { Gauge, Counter, Info };

// A family as the text format names it; OpenMetrics names a counter's family without its
// "_total" and an info metric's without its "_info".
struct TFamily {
    // Written in full on sample lines in both formats; only the header lines shorten it. A
    // Counter's name has to end in "_total" and an Info's in "_info", because AppendHeader cuts by
    // length without looking.
    const char* Name;
    TFamilyType Type;
    const char* Help;
};

// In the order of TMetricsBook::THostFamily.
constexpr TFamily HostFamilies[] = {
    {"probe_success", TFamilyType::Gauge,
     "Whether the last exchange made the host Connect (1) or Error (0)."},
    {"probe_duration_seconds", TFamilyType::Gauge,
     "How long the last exchange took, from the lookup to the answer or the end of the wait."},
    {"probe_icmp_duration_seconds", TFamilyType::Gauge,
     "How long each phase of the last exchange took: the lookup, the socket's setup, and "
     "from the send to the answer."},
    {"probe_icmp_reply_hop_limit", TFamilyType::Gauge,
     "The time-to-live of the last exchange's echo reply, when one came."},
    {"probe_ip_protocol", TFamilyType::Gauge, "The IP version of the last exchange."},
    {"pingarnya_status_changes_total", TFamilyType::Counter,
     "Changes of the host's status since the start, as the event log records them (the "
     "first status counts)."},
    {"pingarnya_last_change_timestamp_seconds", TFamilyType::Gauge,
     "When the host's status last changed, in seconds since the Unix epoch."},
    {"pingarnya_exchanges_total", TFamilyType::Counter,
     "Exchanges with the host since the start, by how they ended."},
};

constexpr TFamily SweepDurationFamily = {"pingarnya_sweep_duration_seconds", TFamilyType::Gauge,
                                         "How long the last full round over the host list took."};
constexpr TFamily LastExchangeFamily = {
    "pingarnya_last_exchange_timestamp_seconds", TFamilyType::Gauge,
    "When the monitor's last exchange ended, with any host, in seconds since the Unix epoch."};
constexpr TFamily LateTurnsFamily = {
    "pingarnya_late_turns_total", TFamilyType::Counter,
    "Turns of the parallel sweep that found the host's exchange still open (its name still "
    "being looked up) and waited for it to end."};
constexpr TFamily HostsFamily = {"pingarnya_hosts", TFamilyType::Gauge,
                                 "Hosts in the host list (the grid's rows)."};
constexpr TFamily StartTimeFamily = {"pingarnya_start_time_seconds", TFamilyType::Gauge,
                                     "When the monitor started, in seconds since the Unix epoch."};
constexpr TFamily BuildInfoFamily = {"pingarnya_build_info", TFamilyType::Info,
                                     "The monitor's version."};

// Indexed by the numeric value of TExchangeResult, so the order here has to follow that enum.
constexpr const char* ExchangeResultLabels[ExchangeResultCount] = {
    "reply", "timeout", "unreachable", "ttl_expired", "error"};

void AppendHeader(std::string& AOut, const TFamily& AFamily, TMetricsFormat AFormat) {
    std::string_view name = AFamily.Name;
    const char* type = "gauge";
    if (AFamily.Type == TFamilyType::Counter) {
        type = "counter";
        // sizeof counts the literal's NUL, hence the 1 taken off: 6 characters go, and
        // "pingarnya_late_turns_total" becomes "pingarnya_late_turns".
        if (AFormat == TMetricsFormat::OpenMetrics) name.remove_suffix(sizeof "_total" - 1);
    } else if (AFamily.Type == TFamilyType::Info) {
        // The text format has no info type, so there the family stays a gauge under its full name.
        if (AFormat == TMetricsFormat::OpenMetrics) {
            type = "info";
            name.remove_suffix(sizeof "_info" - 1);
        }
    }
    AOut += "# HELP ";
    AOut += name;
    AOut += ' ';
    AOut += AFamily.Help;
    AOut += "\n# TYPE ";
    AOut += name;
    AOut += ' ';
    AOut += type;
    AOut += '\n';
}

// The shortest text that reads back as the same double: what both formats' parsers take.
void AppendValue(std::string& AOut, double AValue) {
    // The shortest form of a double takes at most 24 characters, so the conversion cannot run out
    // of room. Ten microseconds, as seconds, come out as 1e-05.
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, AValue).ptr;
    AOut.append(text, end);
}

void AppendValue(std::string& AOut, uint64_t AValue) {
    // The largest 64-bit count has 20 digits. Keeping counters out of the double overload keeps
    // them exact above 2^53.
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, AValue).ptr;
    AOut.append(text, end);
}

// name{labels[,extra]} value
template <typename TValue>
void AppendSample(std::string& AOut, const char* AName, const std::string& ALabels,
                  std::string_view AExtraLabel, TValue AValue) {
    AOut += AName;
    AOut += '{';
    AOut += ALabels;
    if (!AExtraLabel.empty()) {
        AOut += ',';
        AOut += AExtraLabel;
    }
    AOut += "} ";
    AppendValue(AOut, AValue);
    AOut += '\n';
}

double Seconds(uint64_t AMicroseconds) { return static_cast<double>(AMicroseconds) / 1e6; }

}  // namespace

const char* MetricsContentType(TMetricsFormat AFormat) {
    return AFormat == TMetricsFormat::OpenMetrics
               ? "application/openmetrics-text; version=1.0.0; charset=utf-8"
               : "text/plain; version=0.0.4; charset=utf-8";
}

TMetricsFormat MetricsFormatForAccept(std::string_view AAccept) {
    // Accept: type/subtype;param=value;q=0.5, type/subtype, ...
    size_t from = 0;
    // The "<=" gives an empty header one pass with an empty range, which matches nothing. The last
    // range sets `from` to size + 1, and that ends the loop.
    while (from <= AAccept.size()) {
        size_t to = AAccept.find(',', from);
        if (to == std::string_view::npos) to = AAccept.size();
        std::string_view range = AAccept.substr(from, to - from);
        from = to + 1;
        const size_t semicolon = range.find(';');
        std::string_view type = range.substr(0, semicolon);
        while (!type.empty() && (type.front() == ' ' || type.front() == '\t'))
            type.remove_prefix(1);
        while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
        if (type != "application/openmetrics-text") continue;
        // A quality of zero means "not this one".
        bool refused = false;
        std::string_view params = semicolon == std::string_view::npos ? std::string_view{}
                                                                      : range.substr(semicolon);
        // The parameters start with their ';', so a real "q=" has a ';' or a blank before it; the
        // test below passes over the tail of a longer name, as in ";seq=0". If several are given,
        // the last one decides.
        for (size_t q = params.find("q="); q != std::string_view::npos;
             q = params.find("q=", q + 2)) {
            if (q > 0 && params[q - 1] != ';' && params[q - 1] != ' ') continue;
            std::string_view value = params.substr(q + 2);
            value = value.substr(0, value.find(';'));
            // Refused when nothing but zeros, dots and blanks is left: "0.000" is, "0.5" is not
            // because of its 5. An empty value counts as zero too.
            refused = value.find_first_not_of("0. \t") == std::string_view::npos;
        }
        // Qualities are not weighed against each other: the first OpenMetrics range not refused
        // wins, even at q=0.1 beside a text/plain of q=1.
        if (!refused) return TMetricsFormat::OpenMetrics;
    }
    return TMetricsFormat::Text004;
}

std::string EscapeLabelValue(std::string_view AValue) {
    std::string escaped;
    escaped.reserve(AValue.size());
    // Going byte by byte cannot split a UTF-8 character, since the bytes of a multi-byte one are
    // all above the ASCII range of the three escaped here.
    for (const char c : AValue) {
        switch (c) {
        case '\\': escaped += "\\\\"; break;
        case '"': escaped += "\\\""; break;
        case '\n': escaped += "\\n"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

const char* ExchangeResultLabel(TExchangeResult AResult) {
    return ExchangeResultLabels[static_cast<int>(AResult)];
}

TExchangeResult ExchangeResultOf(const TReplyStatus* AReply) {
    if (AReply == nullptr) return TExchangeResult::Error;
    switch (AReply->Outcome) {
    case ReplyOutcome::Echo: return TExchangeResult::Reply;
    case ReplyOutcome::TimedOut: return TExchangeResult::Timeout;
    case ReplyOutcome::Unreachable: return TExchangeResult::Unreachable;
    case ReplyOutcome::TtlExceeded: return TExchangeResult::TtlExpired;
    // ICMPv6's other two errors about the request: no result of their own, as IPv4's other
    // errors, which end the exchange with an exception.
    case ReplyOutcome::PacketTooBig:
    case ReplyOutcome::ParameterProblem:
    case ReplyOutcome::Error: break;
    }
    return TExchangeResult::Error;
}

TMetricsExchange MetricsExchangeOf(const TExchangeEnd& AEnd,
                                   const TExchangeTimings& AFailedTimings) {
    TMetricsExchange exchange;
    exchange.Row = AEnd.Row;
    exchange.Connected = AEnd.Connected;
    exchange.StatusChanged = AEnd.StatusChanged;
    exchange.Result = ExchangeResultOf(AEnd.Reply);
    // An exchange that raised has no reply to carry its timings, so the caller passes in what the
    // echo client measured up to then.
    exchange.Timings = AEnd.Reply ? AEnd.Reply->Timings : AFailedTimings;
    if (AEnd.Reply && AEnd.Reply->Outcome == ReplyOutcome::Echo && AEnd.Reply->BytesReceived > 0)
        exchange.ReplyHopLimit = AEnd.Reply->TimeToLive;
    exchange.Family = AEnd.Family;
    // Two clocks for one moment: the wall clock gives the timestamps shown to the scraper, the
    // monotonic one gives differences and order, which a clock adjustment must not upset.
    exchange.WallSeconds =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    exchange.MonotonicUs = MonotonicMicroseconds();
    return exchange;
}

TMetricsBook::TMetricsBook(std::string AVersion, double AStartWallSeconds)
    : FVersion(std::move(AVersion)), FStartWallSeconds(AStartWallSeconds) {}

void TMetricsBook::SetHosts(const std::vector<THostLine>& AHosts) {
    // Clearing before resizing makes every host a fresh one with empty lines. The totals are
    // zeroed along with them, since BuildLines first takes a host's old lines off those totals.
    FHosts.clear();
    FHosts.resize(AHosts.size());
    FLineBytes = 0;
    for (size_t& count : FFamilyHosts) count = 0;
    FRoundStartUs.reset();
    FSweepSeconds.reset();
    // Holds the labels before any row is added, so a third copy is still recognised. If rows 1, 3
    // and 4 are alike, row 1 stays plain and the others get row="3" and row="4".
    std::set<std::string> seen;
    for (size_t i = 0; i < AHosts.size(); ++i) {
        THost& host = FHosts[i];
        // Kept unescaped because WriteProbe compares it with the address asked for; the label
        // below holds the escaped form.
        host.Address = DisplayUtf8Prefix(AHosts[i].Address);
        host.Labels = "name=\"" + EscapeLabelValue(DisplayUtf8Prefix(AHosts[i].Name)) +
                      "\",address=\"" + EscapeLabelValue(host.Address) + "\"";
        // The same host written twice: the row keeps the two series apart.
        if (!seen.insert(host.Labels).second)
            host.Labels += ",row=\"" + std::to_string(i + 1) + "\"";
        // Must come after the labels are final, as they are baked into the lines. It gives the
        // host its zero counters at once, before any exchange.
        BuildLines(host);
    }
    ++FGeneration;
}

void TMetricsBook::ExchangeEnded(const TMetricsExchange& AExchange) {
    if (AExchange.Row < 1 || AExchange.Row > HostCount()) return;
    THost& host = FHosts[AExchange.Row - 1];
    host.Probed = true;
    host.Connected = AExchange.Connected;
    host.Timings = AExchange.Timings;
    // Overwritten even when empty, so a time-out after a reply removes the old hop limit from the
    // output instead of leaving it stale.
    host.LastReplyHopLimit = AExchange.ReplyHopLimit;
    host.LastFamily = AExchange.Family;
    host.LastExchangeUs = AExchange.MonotonicUs;
    if (AExchange.StatusChanged) {
        ++host.StatusChanges;
        host.LastChangeWallSeconds = AExchange.WallSeconds;
    }
    ++host.Exchanges[static_cast<int>(AExchange.Result)];
    FLastExchangeWallSeconds = AExchange.WallSeconds;
    // Has to follow all the updates above, since the lines are a snapshot of the host's fields.
    BuildLines(host);
    // A round is row 1 to row 1: every host once, with the pauses between them.
    if (AExchange.Row == 1) {
        // The first end of row 1 only sets the start; with ends at 10,000,000 and 15,000,000 µs
        // the second gives 5 s. The comparison keeps the unsigned subtraction from wrapping.
        if (FRoundStartUs && AExchange.MonotonicUs >= *FRoundStartUs)
            FSweepSeconds = Seconds(AExchange.MonotonicUs - *FRoundStartUs);
        FRoundStartUs = AExchange.MonotonicUs;
    }
    ++FGeneration;
}

void TMetricsBook::TurnsLate(uint64_t ACount) {
    FLateTurns += ACount;
    ++FGeneration;
}

// Works in three steps: take the old lines off the totals, render the new ones, add those to the
// totals. A family left empty is not counted, which is how WriteInto knows to skip its header.
void TMetricsBook::BuildLines(THost& AHost) {
    std::string(&lines)[HostFamilyCount] = AHost.Lines;
    for (int family = 0; family < HostFamilyCount; ++family) {
        FLineBytes -= lines[family].size();
        if (!lines[family].empty()) --FFamilyHosts[family];
        lines[family].clear();
    }
    const std::string& labels = AHost.Labels;
    if (AHost.Probed) {
        // The explicit uint64_t matters: a plain unsigned int would convert equally well to either
        // AppendValue overload and not compile.
        AppendSample(lines[Success], HostFamilies[Success].Name, labels, {},
                     uint64_t{AHost.Connected ? 1u : 0u});
        AppendSample(lines[Duration], HostFamilies[Duration].Name, labels, {},
                     Seconds(AHost.Timings.TotalUs));
        const char* phaseName = HostFamilies[PhaseDuration].Name;
        // This family puts three lines into one string, so a reader of Lines must split at line
        // feeds.
        std::string& phases = lines[PhaseDuration];
        AppendSample(phases, phaseName, labels, "phase=\"resolve\"",
                     Seconds(AHost.Timings.ResolveUs));
        AppendSample(phases, phaseName, labels, "phase=\"setup\"", Seconds(AHost.Timings.SetupUs));
        AppendSample(phases, phaseName, labels, "phase=\"rtt\"", Seconds(AHost.Timings.RttUs));
        if (AHost.LastReplyHopLimit)
            AppendSample(lines[ReplyHopLimit], HostFamilies[ReplyHopLimit].Name, labels, {},
                         uint64_t{*AHost.LastReplyHopLimit});
        AppendSample(lines[IpProtocol], HostFamilies[IpProtocol].Name, labels, {},
                     static_cast<uint64_t>(IpVersion(AHost.LastFamily)));
    }
    AppendSample(lines[StatusChanges], HostFamilies[StatusChanges].Name, labels, {},
                 AHost.StatusChanges);
    if (AHost.LastChangeWallSeconds)
        AppendSample(lines[LastChange], HostFamilies[LastChange].Name, labels, {},
                     *AHost.LastChangeWallSeconds);
    // All results are written, zeros included, so each series exists before its first increase.
    for (int result = 0; result < ExchangeResultCount; ++result) {
        AppendSample(lines[Exchanges], HostFamilies[Exchanges].Name, labels,
                     std::string("result=\"") + ExchangeResultLabels[result] + "\"",
                     AHost.Exchanges[result]);
    }
    for (int family = 0; family < HostFamilyCount; ++family) {
        FLineBytes += lines[family].size();
        if (!lines[family].empty()) ++FFamilyHosts[family];
    }
}

std::string TMetricsBook::Write(TMetricsFormat AFormat) const {
    std::string out;
    WriteInto(AFormat, out);
    return out;
}

void TMetricsBook::WriteInto(TMetricsFormat AFormat, std::string& AOut) const {
    std::string& out = AOut;
    out.clear();
    // The 4096 is an allowance for headers and monitor-wide samples. A larger text still works, at
    // the price of another allocation.
    out.reserve(FLineBytes + 4096);
    for (int family = 0; family < HostFamilyCount; ++family) {
        // A family with no sample yet (no reply so far, no change so far) is left out whole.
        if (FFamilyHosts[family] == 0) continue;
        AppendHeader(out, HostFamilies[family], AFormat);
        // Both formats want a family's samples together under its header, hence families outside
        // and hosts inside.
        for (const THost& host : FHosts) out += host.Lines[family];
    }
    if (FSweepSeconds) {
        AppendHeader(out, SweepDurationFamily, AFormat);
        out += SweepDurationFamily.Name;
        out += ' ';
        AppendValue(out, *FSweepSeconds);
        out += '\n';
    }
    if (FLastExchangeWallSeconds) {
        AppendHeader(out, LastExchangeFamily, AFormat);
        out += LastExchangeFamily.Name;
        out += ' ';
        AppendValue(out, *FLastExchangeWallSeconds);
        out += '\n';
    }
    // There from the start: a counter that appears only at its first increase loses that
    // increase to rate().
    AppendHeader(out, LateTurnsFamily, AFormat);
    out += LateTurnsFamily.Name;
    out += ' ';
    AppendValue(out, FLateTurns);
    out += '\n';
    AppendHeader(out, HostsFamily, AFormat);
    out += HostsFamily.Name;
    out += ' ';
    AppendValue(out, static_cast<uint64_t>(FHosts.size()));
    out += '\n';
    AppendHeader(out, StartTimeFamily, AFormat);
    out += StartTimeFamily.Name;
    out += ' ';
    AppendValue(out, FStartWallSeconds);
    out += '\n';
    AppendHeader(out, BuildInfoFamily, AFormat);
    out += BuildInfoFamily.Name;
    // The version travels in the label and the value is a constant 1. The sample keeps its "_info"
    // ending in both formats.
    out += "{version=\"" + EscapeLabelValue(FVersion) + "\"} 1\n";
    // OpenMetrics takes this as the end of the exposition, so nothing may be appended after it.
    if (AFormat == TMetricsFormat::OpenMetrics) out += "# EOF\n";
}

bool TMetricsBook::WriteProbe(TMetricsFormat AFormat, std::string_view AAddress,
                              std::string& AOut) const {
    // A pinged row beats one not pinged yet, and among pinged rows the later end wins; on a tie
    // the earlier row stays.
    const THost* chosen = nullptr;
    for (const THost& host : FHosts) {
        if (host.Address != AAddress) continue;
        if (!chosen ||
            (host.Probed && (!chosen->Probed || host.LastExchangeUs > chosen->LastExchangeUs)))
            chosen = &host;
    }
    if (!chosen) return false;
    AOut.clear();
    const std::string_view labels = chosen->Labels;
    // Relies on the enum's order: the probe_* families come first and IpProtocol is the last of
    // them.
    for (int family = 0; family <= IpProtocol; ++family) {
        const std::string& lines = chosen->Lines[family];
        if (lines.empty()) continue;
        AppendHeader(AOut, HostFamilies[family], AFormat);
        // The host's lines without its own labels: "name{labels}" or "name{labels,extra}".
        for (size_t from = 0; from < lines.size();) {
            // AppendSample ends every line with a line feed, so one is always found.
            const size_t end = lines.find('\n', from);
            const std::string_view line(lines.data() + from, end - from);
            const size_t open = line.find('{');
            // Skips the labels by their length, not by searching for '}' or ',', which a host's
            // name may contain. What is left starts with ',' before an extra label, else with '}'.
            std::string_view rest = line.substr(open + 1 + labels.size());
            AOut.append(line.substr(0, open));
            if (rest.front() == ',') {
                AOut += '{';
                // The comma that joined the extra label goes, so `,phase="rtt"} 0.01` becomes
                // `{phase="rtt"} 0.01`. Without an extra label both braces go, leaving
                // "probe_success 1".
                rest.remove_prefix(1);
            } else {
                rest.remove_prefix(1);  // the '}'
            }
            AOut.append(rest);
            AOut += '\n';
            from = end + 1;
        }
    }
    // For a host not pinged yet this is the whole answer in OpenMetrics, and the text format's
    // answer is empty; both still return true.
    if (AFormat == TMetricsFormat::OpenMetrics) AOut += "# EOF\n";
    return true;
}

}  // namespace pingarnya
