// The metrics writer: names, help texts, escaping, label sets and order, in both formats.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor/Metrics.h"

namespace pingarnya {
namespace {

// Checks the metrics code through its results: the free functions for escaping, format choice and
// result labels run against tables of cases, and TMetricsBook is judged by the text it writes. In
// the book tests SetHosts gives the rows, the Exchange helper builds exchanges with fixed timings
// where a test needs them, ExchangeEnded feeds them in, and Write or WriteProbe renders the text,
// which is compared whole or searched for sample lines. Rows count from 1 in the order of the host
// list, and an exchange for a row outside it is ignored, so the list is set first. Each test
// builds its own book, so no state passes between them.
TEST(Metrics, LabelValuesEscapeBackslashQuoteAndLineFeedOnly) {
    // The quote case also catches a wrong order of replacement: escaping quotes first and
    // backslashes afterwards would double the backslash just added and leave two before the quote.
    // Carriage return and tab must come through unchanged.
    const struct {
        const char* Value;
        const char* Escaped;
    } cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"a\\b", "a\\\\b"},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"two\nlines", "two\\nlines"},
        {"\\n", "\\\\n"},  // a backslash and an n, not a line feed
        {"\r\t", "\r\t"},
        {"Почта", "Почта"},
    };
    for (const auto& c : cases) EXPECT_EQ(EscapeLabelValue(c.Value), c.Escaped) << c.Value;
}

TEST(Metrics, AcceptHeaderPicksTheFormat) {
    // OpenMetrics is chosen when its exact media type is listed with a weight above zero. Spaces
    // around the type and parameters after it don't matter, while a longer name that merely starts
    // the same, a wildcard alone, a weight of 0 or 0.0, an empty header and a header of bare
    // separators all end in the plain text format.
    const struct {
        const char* Accept;
        TMetricsFormat Format;
    } cases[] = {
        // What Prometheus 2.42 sends.
        {"application/openmetrics-text;version=1.0.0,application/openmetrics-text;version=0.0.1;"
         "q=0.75,text/plain;version=0.0.4;q=0.5,*/*;q=0.1",
         TMetricsFormat::OpenMetrics},
        {"application/openmetrics-text", TMetricsFormat::OpenMetrics},
        {" application/openmetrics-text ; version=1.0.0", TMetricsFormat::OpenMetrics},
        {"text/plain;version=0.0.4", TMetricsFormat::Text004},
        {"", TMetricsFormat::Text004},
        {"*/*", TMetricsFormat::Text004},
        {"application/openmetrics-text;q=0", TMetricsFormat::Text004},
        {"application/openmetrics-text;q=0.0, text/plain", TMetricsFormat::Text004},
        {"application/openmetrics-texts", TMetricsFormat::Text004},
        {",,;;q=", TMetricsFormat::Text004},
    };
    for (const auto& c : cases) EXPECT_EQ(MetricsFormatForAccept(c.Accept), c.Format) << c.Accept;
}

TEST(Metrics, ResultLabelsFollowTheEchoClientsOutcome) {
    // One status object serves all cases with only its Outcome overwritten, so the label has to
    // follow from that field alone.
    TReplyStatus reply;
    const struct {
        ReplyOutcome Outcome;
        const char* Label;
    } cases[] = {{ReplyOutcome::Echo, "reply"},
                 {ReplyOutcome::TimedOut, "timeout"},
                 {ReplyOutcome::Unreachable, "unreachable"},
                 {ReplyOutcome::TtlExceeded, "ttl_expired"},
                 {ReplyOutcome::Error, "error"}};
    for (const auto& c : cases) {
        reply.Outcome = c.Outcome;
        // The labels are C strings, so EXPECT_STREQ compares their characters; EXPECT_EQ would
        // compare the pointers.
        EXPECT_STREQ(ExchangeResultLabel(ExchangeResultOf(&reply)), c.Label);
    }
    // An exchange that has no reply status at all is passed as null and counts as an error.
    EXPECT_STREQ(ExchangeResultLabel(ExchangeResultOf(nullptr)), "error");
}

// Builds one finished exchange for the book. ARow counts from 1. AWall is the clock time in
// seconds that the timestamp series show, and AMonoUs is a separate microsecond clock that the
// sweep duration is taken from. The address family keeps its default, which is written as 4; a
// test for IPv6 sets it afterwards.
TMetricsExchange Exchange(int ARow, bool AConnected, bool AChanged, TExchangeResult AResult,
                          double AWall, uint64_t AMonoUs) {
    TMetricsExchange exchange;
    exchange.Row = ARow;
    exchange.Connected = AConnected;
    exchange.StatusChanged = AChanged;
    exchange.Result = AResult;
    // The same timings go into every exchange, whatever its result, so the expected seconds recur
    // in the tests: 12 us is written as 1.2e-05, 34 us as 3.4e-05, 1500 us as 0.0015 and 1600 us
    // as 0.0016.
    exchange.Timings = {.ResolveUs = 12, .SetupUs = 34, .RttUs = 1500, .TotalUs = 1600};
    // Only a reply brings a hop limit. For the other results the field stays at its default, and
    // the writer then leaves out the host's hop limit line.
    if (AResult == TExchangeResult::Reply) exchange.ReplyHopLimit = 64;
    exchange.WallSeconds = AWall;
    exchange.MonotonicUs = AMonoUs;
    return exchange;
}

// Before any exchange: the hosts' counters at zero and the program's gauges, nothing else.
TEST(Metrics, FreshListHasCountersAtZeroAndNoProbeSeries) {
    // The half second shows that the start time keeps its fraction; the other tests start at whole
    // seconds.
    TMetricsBook book("1.2.3", 1766700000.5);
    book.SetHosts({{"a", "198.18.0.1"}});
    // The whole text is compared, so a family that has no value yet (the probes, the last change,
    // the sweep duration, the last exchange) would fail the test even if only its HELP line
    // appeared. The five result labels are all present at 0 before anything has been counted.
    EXPECT_EQ(
        book.Write(TMetricsFormat::Text004),
        "# HELP pingarnya_status_changes_total Changes of the host's status since the "
        "start, as the event log records them (the first status counts).\n"
        "# TYPE pingarnya_status_changes_total counter\n"
        "pingarnya_status_changes_total{name=\"a\",address=\"198.18.0.1\"} 0\n"
        "# HELP pingarnya_exchanges_total Exchanges with the host since the start, by how "
        "they ended.\n"
        "# TYPE pingarnya_exchanges_total counter\n"
        "pingarnya_exchanges_total{name=\"a\",address=\"198.18.0.1\",result=\"reply\"} 0\n"
        "pingarnya_exchanges_total{name=\"a\",address=\"198.18.0.1\",result=\"timeout\"} 0\n"
        "pingarnya_exchanges_total{name=\"a\",address=\"198.18.0.1\",result=\"unreachable\"} 0\n"
        "pingarnya_exchanges_total{name=\"a\",address=\"198.18.0.1\",result=\"ttl_expired\"} 0\n"
        "pingarnya_exchanges_total{name=\"a\",address=\"198.18.0.1\",result=\"error\"} 0\n"
        "# HELP pingarnya_late_turns_total Turns of the parallel sweep that found the host's "
        "exchange still open (its name still being looked up) and waited for it to end.\n"
        "# TYPE pingarnya_late_turns_total counter\n"
        "pingarnya_late_turns_total 0\n"
        "# HELP pingarnya_hosts Hosts in the host list (the grid's rows).\n"
        "# TYPE pingarnya_hosts gauge\n"
        "pingarnya_hosts 1\n"
        "# HELP pingarnya_start_time_seconds When the monitor started, in seconds since the "
        "Unix epoch.\n"
        "# TYPE pingarnya_start_time_seconds gauge\n"
        "pingarnya_start_time_seconds 1766700000.5\n"
        "# HELP pingarnya_build_info The monitor's version.\n"
        "# TYPE pingarnya_build_info gauge\n"
        "pingarnya_build_info{version=\"1.2.3\"} 1\n");
}

// Two hosts after a round: one answered, one did not. Families in their fixed order, hosts
// in row order within each, the hop limit only for the host that answered.
TEST(Metrics, AfterARoundEveryFamilyListsItsHostsInRowOrder) {
    TMetricsBook book("1.2.3", 1766700000);
    book.SetHosts({{"up", "198.18.0.1"}, {"down", "198.18.0.2"}});
    // Host 1 is pinged at 1.0 s and again at 9.5 s of the monotonic clock, which gives the sweep
    // duration of 8.5. Its second exchange changes no status, so its change counter stays at 1 and
    // its last change at 1766700001.25, while the last exchange moves on to 1766700008.
    book.ExchangeEnded(Exchange(1, true, true, TExchangeResult::Reply, 1766700001.25, 1000000));
    book.ExchangeEnded(Exchange(2, false, true, TExchangeResult::Timeout, 1766700007, 7000000));
    book.ExchangeEnded(Exchange(1, true, false, TExchangeResult::Reply, 1766700008, 9500000));
    // The label sets are left without their closing brace, so that a sample can either close them
    // or add a further label such as phase or result.
    const std::string up = "{name=\"up\",address=\"198.18.0.1\"";
    const std::string down = "{name=\"down\",address=\"198.18.0.2\"";
    const std::string text = book.Write(TMetricsFormat::Text004);
    const std::vector<std::string> samples = {
        "probe_success" + up + "} 1\n",
        "probe_success" + down + "} 0\n",
        "probe_duration_seconds" + up + "} 0.0016\n",
        "probe_duration_seconds" + down + "} 0.0016\n",
        "probe_icmp_duration_seconds" + up + ",phase=\"resolve\"} 1.2e-05\n",
        "probe_icmp_duration_seconds" + up + ",phase=\"setup\"} 3.4e-05\n",
        "probe_icmp_duration_seconds" + up + ",phase=\"rtt\"} 0.0015\n",
        "probe_icmp_duration_seconds" + down + ",phase=\"resolve\"} 1.2e-05\n",
        "probe_icmp_reply_hop_limit" + up + "} 64\n",
        "# TYPE probe_ip_protocol gauge\nprobe_ip_protocol" + up + "} 4\n",
        "pingarnya_status_changes_total" + up + "} 1\n",
        "pingarnya_status_changes_total" + down + "} 1\n",
        "pingarnya_last_change_timestamp_seconds" + up + "} 1766700001.25\n",
        "pingarnya_last_change_timestamp_seconds" + down + "} 1766700007\n",
        "pingarnya_exchanges_total" + up + ",result=\"reply\"} 2\n",
        "pingarnya_exchanges_total" + down + ",result=\"reply\"} 0\n",
        "pingarnya_exchanges_total" + down + ",result=\"timeout\"} 1\n",
        "# TYPE pingarnya_sweep_duration_seconds gauge\npingarnya_sweep_duration_seconds 8.5\n",
        "# TYPE pingarnya_last_exchange_timestamp_seconds gauge\n"
        "pingarnya_last_exchange_timestamp_seconds 1766700008\n",
        "pingarnya_hosts 2\n",
    };
    // Each search starts where the previous match ended. A sample that is present but stands too
    // early is therefore not found, which makes this a check of order as well as of content.
    size_t at = 0;
    for (const std::string& sample : samples) {
        const size_t found = text.find(sample, at);
        // This has to stop the test: going on from npos would give the next search a meaningless
        // start.
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << sample << text;
        at = found + sample.size();
    }
    // The search above cannot show that a line is absent, so the host that timed out is checked
    // separately, over the whole text.
    EXPECT_EQ(text.find("probe_icmp_reply_hop_limit" + down), std::string::npos);
}

// Values change width from one exchange to the next (a counter passes 9, a timing gains
// digits, a reply's hop limit comes and goes): every host's lines stay whole and in row order.
TEST(Metrics, LinesOfChangingWidthStayWholeAndInOrder) {
    TMetricsBook book("1.2.3", 0);
    book.SetHosts({{"a", "198.18.0.1"}, {"b", "198.18.0.2"}, {"c", "198.18.0.3"}});
    // Row 2 replies in even rounds and times out in odd ones: over rounds 0 to 11 that makes 6
    // replies and 6 timeouts, and it ends on a timeout. Rows 1 and 3 reply 12 times each, which
    // takes their counters from one digit to two.
    for (int round = 0; round < 12; ++round) {
        for (int row = 1; row <= 3; ++row) {
            // The condition groups as (row == 2 && round % 2) ? Timeout : Reply. The last
            // argument, round * 3 + row, runs from 1 to 36 without a repeat, so the monotonic time
            // rises with every exchange.
            TMetricsExchange exchange =
                Exchange(row, row != 2 || round % 2 == 0, false,
                         row == 2 && round % 2 ? TExchangeResult::Timeout : TExchangeResult::Reply,
                         1, static_cast<uint64_t>(round * 3 + row));
            // The duration grows from 0 in round 0 to 11 * 123457 = 1358027 us in the last round,
            // which is the 1.358027 expected for host c.
            exchange.Timings.TotalUs = static_cast<uint64_t>(round) * 123457;
            book.ExchangeEnded(exchange);
        }
    }
    const std::string text = book.Write(TMetricsFormat::Text004);
    size_t at = 0;
    for (const char* sample :
         {"probe_success{name=\"a\",address=\"198.18.0.1\"} 1\n",
          "probe_success{name=\"b\",address=\"198.18.0.2\"} 0\n",
          "probe_success{name=\"c\",address=\"198.18.0.3\"} 1\n",
          "probe_duration_seconds{name=\"c\",address=\"198.18.0.3\"} 1.358027\n",
          "probe_icmp_reply_hop_limit{name=\"a\",address=\"198.18.0.1\"} 64\n",
          "probe_icmp_reply_hop_limit{name=\"c\",address=\"198.18.0.3\"} 64\n",
          "pingarnya_exchanges_total{name=\"a\",address=\"198.18.0.1\",result=\"reply\"} 12\n",
          "pingarnya_exchanges_total{name=\"b\",address=\"198.18.0.2\",result=\"reply\"} 6\n",
          "pingarnya_exchanges_total{name=\"b\",address=\"198.18.0.2\",result=\"timeout\"} 6\n",
          "pingarnya_exchanges_total{name=\"c\",address=\"198.18.0.3\",result=\"error\"} 0\n"}) {
        const size_t found = text.find(sample, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << sample << text;
        at = found + std::string(sample).size();
    }
    // Row 2 had a hop limit after round 10; the timeout of round 11 must take the whole line away,
    // not leave the old value standing.
    EXPECT_EQ(text.find("probe_icmp_reply_hop_limit{name=\"b\""), std::string::npos);
}

// One target's probe, as blackbox_exporter answers it: the probe_* families only, without
// the host's labels; of two rows with the address, the one pinged last; none for a host not
// pinged yet; false for an address not in the list.
TEST(Metrics, ProbeOfOneTargetIsItsLatestExchangeWithoutItsLabels) {
    TMetricsBook book("1.2.3", 0);
    book.SetHosts({{"first", "198.18.0.1"}, {"again", "198.18.0.1"}, {"later", "198.18.0.3"}});
    // Both rows have the same address, and the helper gives them equal timings. Only the success
    // value and the hop limit can tell which row was reported: row 2, pinged later, gives 0 and no
    // hop limit family, not even its HELP and TYPE lines.
    book.ExchangeEnded(Exchange(1, true, true, TExchangeResult::Reply, 1, 100));
    book.ExchangeEnded(Exchange(2, false, true, TExchangeResult::Timeout, 2, 200));
    std::string probe;
    ASSERT_TRUE(book.WriteProbe(TMetricsFormat::Text004, "198.18.0.1", probe));
    // The rtt phase appears although this exchange timed out, because the helper fills in the
    // timings whatever the result.
    EXPECT_EQ(probe,
              "# HELP probe_success Whether the last exchange made the host Connect (1) or Error "
              "(0).\n# TYPE probe_success gauge\nprobe_success 0\n"
              "# HELP probe_duration_seconds How long the last exchange took, from the lookup to "
              "the answer or the end of the wait.\n# TYPE probe_duration_seconds gauge\n"
              "probe_duration_seconds 0.0016\n"
              "# HELP probe_icmp_duration_seconds How long each phase of the last exchange took: "
              "the lookup, the socket's setup, and from the send to the answer.\n"
              "# TYPE probe_icmp_duration_seconds gauge\n"
              "probe_icmp_duration_seconds{phase=\"resolve\"} 1.2e-05\n"
              "probe_icmp_duration_seconds{phase=\"setup\"} 3.4e-05\n"
              "probe_icmp_duration_seconds{phase=\"rtt\"} 0.0015\n"
              "# HELP probe_ip_protocol The IP version of the last exchange.\n"
              "# TYPE probe_ip_protocol gauge\nprobe_ip_protocol 4\n");
    // The address is listed but has not been pinged, so the call succeeds with no samples, and
    // OpenMetrics still needs its end marker. The string held the previous probe, so this also
    // shows that the output is replaced and not appended to.
    ASSERT_TRUE(book.WriteProbe(TMetricsFormat::OpenMetrics, "198.18.0.3", probe));
    EXPECT_EQ(probe, "# EOF\n");
    // A marker text shows that a refused address leaves the caller's string untouched.
    probe = "kept";
    EXPECT_FALSE(book.WriteProbe(TMetricsFormat::Text004, "198.18.0.9", probe));
    EXPECT_EQ(probe, "kept");
}

// Every exchange used to count as IPv4: an IPv6 host's probe_ip_protocol said 4. The family
// is the exchange's own, and a host whose list entry changes family follows it.
TEST(Metrics, IpProtocolIsTheFamilyOfTheHostsLastExchange) {
    TMetricsBook book("1.2.3", 1766700000);
    book.SetHosts({{"v4", "198.18.0.1"}, {"v6", "2001:2::2"}, {"v6down", "2001:2::9"}});
    book.ExchangeEnded(Exchange(1, true, true, TExchangeResult::Reply, 1766700001, 1));
    TMetricsExchange six = Exchange(2, true, true, TExchangeResult::Reply, 1766700002, 2);
    six.Family = TAddressFamily::Ipv6;
    book.ExchangeEnded(six);
    // The family must be reported for a failed exchange too, not just for one that got a reply.
    TMetricsExchange failed = Exchange(3, false, true, TExchangeResult::Error, 1766700003, 3);
    failed.Family = TAddressFamily::Ipv6;
    book.ExchangeEnded(failed);
    const std::string text = book.Write(TMetricsFormat::Text004);
    for (const char* sample : {"probe_ip_protocol{name=\"v4\",address=\"198.18.0.1\"} 4\n",
                               "probe_ip_protocol{name=\"v6\",address=\"2001:2::2\"} 6\n",
                               "probe_ip_protocol{name=\"v6down\",address=\"2001:2::9\"} 6\n"})
        EXPECT_NE(text.find(sample), std::string::npos) << sample << text;
}

// A monitor that is up but stuck shows by its last exchange's time; a new host list (a
// service's reload) does not make it any older, nor does an exchange of a row not listed.
TEST(Metrics, LastExchangeTimeSurvivesANewListAndIgnoresUnlistedRows) {
    TMetricsBook book("1.2.3", 1766700000);
    book.SetHosts({{"a", "198.18.0.1"}});
    book.ExchangeEnded(Exchange(1, true, true, TExchangeResult::Reply, 1766700001, 1));
    // The list has one host, so row 2 does not exist. Were this exchange counted, the later time
    // 1766700099 would be written in place of 1766700001.
    book.ExchangeEnded(Exchange(2, true, true, TExchangeResult::Reply, 1766700099, 2));
    book.SetHosts({{"b", "198.18.0.2"}});
    // The leading line feed ties the match to the start of a line, so the HELP and TYPE lines,
    // which also contain the name, cannot satisfy it.
    EXPECT_NE(book.Write(TMetricsFormat::Text004)
                  .find("\npingarnya_last_exchange_timestamp_seconds 1766700001\n"),
              std::string::npos);
}

TEST(Metrics, OpenMetricsNamesCounterAndInfoFamiliesWithoutSuffixAndEndsWithEof) {
    TMetricsBook book("1.2.3", 1766700000);
    book.SetHosts({{"a", "198.18.0.1"}});
    book.ExchangeEnded(Exchange(1, true, true, TExchangeResult::Reply, 1766700001, 1));
    const std::string om = book.Write(TMetricsFormat::OpenMetrics);
    const std::string text = book.Write(TMetricsFormat::Text004);
    // In OpenMetrics the HELP and TYPE lines name the family without _total or _info, while the
    // sample lines keep the suffix. The build family also has the type info there, where the plain
    // text format calls it a gauge.
    for (const char* part :
         {"# TYPE pingarnya_status_changes counter\n", "# HELP pingarnya_exchanges Exchanges",
          "# TYPE pingarnya_exchanges counter\n", "# TYPE pingarnya_build info\n",
          "pingarnya_build_info{version=\"1.2.3\"} 1\n# EOF\n"})
        EXPECT_NE(om.find(part), std::string::npos) << part;
    // The marker is 6 characters long with its line feed, and nothing may follow it.
    EXPECT_EQ(om.substr(om.size() - 6), "# EOF\n");
    EXPECT_EQ(text.find("# EOF"), std::string::npos);
    // The sample lines are the same in both.
    auto samples = [](const std::string& AText) {
        std::string lines;
        size_t from = 0;
        while (from < AText.size()) {
            // Every line, the last included, must end in a line feed: with npos here, end + 1
            // would wrap to 0 and the walk would start again from the beginning.
            const size_t end = AText.find('\n', from);
            // Dropping lines that begin with # removes HELP and TYPE, where the formats differ,
            // and the EOF marker, which only one of them has. The length end + 1 - from keeps the
            // line feed.
            if (AText[from] != '#') lines += AText.substr(from, end + 1 - from);
            from = end + 1;
        }
        return lines;
    };
    EXPECT_EQ(samples(om), samples(text));
}

// The late turns are the monitor's, not a host's: they add up, and a new host list (a
// reload) keeps them, as it keeps the time of the last exchange.
TEST(Metrics, LateTurnsAddUpAndOutliveANewHostList) {
    TMetricsBook book("1.2.3", 1766700000);
    book.SetHosts({{"a", "198.18.0.1"}});
    const uint64_t before = book.Generation();
    book.TurnsLate(2);
    book.TurnsLate(1);
    EXPECT_GT(book.Generation(), before);  // a writer must write again
    book.SetHosts({{"b", "198.18.0.2"}});
    // The counts 2 and 1 add up to 3. Joining the TYPE line and the sample in one search shows
    // that the value follows its own family's header directly, with no host labels.
    EXPECT_NE(
        book.Write(TMetricsFormat::Text004)
            .find("\n# TYPE pingarnya_late_turns_total counter\npingarnya_late_turns_total 3\n"),
        std::string::npos);
    EXPECT_NE(book.Write(TMetricsFormat::OpenMetrics)
                  .find("\n# TYPE pingarnya_late_turns counter\npingarnya_late_turns_total 3\n"),
              std::string::npos);
}

// Host lists as operators write them: Windows-1251 names, names with quotes and backslashes,
// a line break left in a field, the same host twice.
TEST(Metrics, HostileNamesAreShownAsTheGridShowsThemAndDuplicatesKeptApart) {
    TMetricsBook book("1.2.3", 1766700000);
    // The last three hosts are identical, and Prometheus needs every series to have its own label
    // set. The first of them keeps the plain labels, and the later ones get a row label with their
    // place in the list, 5 and 6.
    book.SetHosts({
        {"\xCF\xEE\xF7\xF2\xE0", "198.18.0.1"},  // "Почта" in Windows-1251
        {"say \"hi\" \\ there", "198.18.0.2"},
        {"two\nlines", "198.18.0.3"},
        {"same", "198.18.0.4"},
        {"same", "198.18.0.4"},
        {"same", "198.18.0.4"},
    });
    const std::string text = book.Write(TMetricsFormat::Text004);
    // No exchange has been fed in, so each host has its status change counter at 0, which gives
    // one line per host to look for.
    for (const char* labels : {
             "{name=\"Почта\",address=\"198.18.0.1\"}",
             "{name=\"say \\\"hi\\\" \\\\ there\",address=\"198.18.0.2\"}",
             "{name=\"two\\nlines\",address=\"198.18.0.3\"}",
             "{name=\"same\",address=\"198.18.0.4\"}",
             "{name=\"same\",address=\"198.18.0.4\",row=\"5\"}",
             "{name=\"same\",address=\"198.18.0.4\",row=\"6\"}",
         })
        EXPECT_NE(text.find(std::string("pingarnya_status_changes_total") + labels + " 0\n"),
                  std::string::npos)
            << labels;
}

TEST(Metrics, EveryExchangeAdvancesTheGenerationAndRowsOutsideTheListAreIgnored) {
    TMetricsBook book("1.2.3", 0);
    book.SetHosts({{"a", "198.18.0.1"}});
    const uint64_t loaded = book.Generation();
    const std::string before = book.Write(TMetricsFormat::Text004);
    // With one host listed, rows 0 and 2 lie just below and just above the valid range. Neither
    // may change the generation or a single byte of the text.
    book.ExchangeEnded(Exchange(0, true, true, TExchangeResult::Reply, 1, 1));
    book.ExchangeEnded(Exchange(2, true, true, TExchangeResult::Reply, 1, 1));
    EXPECT_EQ(book.Generation(), loaded);
    EXPECT_EQ(book.Write(TMetricsFormat::Text004), before);
    // The status does not change here, yet the generation must still advance, because the exchange
    // counter and the probe values have changed.
    book.ExchangeEnded(Exchange(1, false, false, TExchangeResult::Error, 1, 1));
    EXPECT_GT(book.Generation(), loaded);
    EXPECT_NE(book.Write(TMetricsFormat::Text004).find("result=\"error\"} 1\n"), std::string::npos);
}

}  // namespace
}  // namespace pingarnya
