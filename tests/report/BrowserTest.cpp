#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <vector>

#include "RunProgram.h"
#include "SampleLogs.h"
#include "history/HistoryWriter.h"

namespace pingarnya {
namespace {

namespace fs = std::filesystem;
using namespace testing;

std::string Chromium() {
    for (const char* name : {"chromium", "chromium-browser"}) {
        if (RunCommand(std::string("command -v ") + name + " >/dev/null 2>&1").Code == 0)
            return name;
    }
    return {};
}

std::size_t Count(const std::string& AText, const std::string& APart) {
    std::size_t count = 0;
    for (std::size_t at = AText.find(APart); at != std::string::npos;
         at = AText.find(APart, at + 1))
        ++count;
    return count;
}

// The browser runs headless and offline, with a profile of its own that is removed after.
std::string Browser(const std::string& AChromium, const fs::path& AProfile) {
    return "timeout 120 " + AChromium +
           " --headless --no-sandbox --disable-gpu --no-first-run --disable-extensions --disable-sync"
           " --disable-background-networking --disable-component-update --hide-scrollbars"
           " --user-data-dir=" +
           AProfile.string();
}

// Where the page's parts stand in the browser's layout, as the probe page below reports them:
// one line a part, "<kind> <address> <left> <right> <width> <height>" (px), and "<kind>
// <address> <text>" for the texts.
struct TLayoutBox {
    double Left = 0, Right = 0, Width = 0, Height = 0;
};

struct TLayout {
    std::multimap<std::string, TLayoutBox> Boxes;  // by "<kind> <address>"
    std::map<std::string, std::string> Texts;      // by "<kind> <address>"
    std::vector<TLayoutBox> All(const std::string& AKey) const {
        std::vector<TLayoutBox> boxes;
        for (auto [at, end] = Boxes.equal_range(AKey); at != end; ++at) boxes.push_back(at->second);
        return boxes;
    }
};

// A page of the test's own that holds the report in a frame and writes, once the frame has
// loaded, the boxes of its timeline and of its latency section into its own document, which
// --dump-dom then gives. The report itself runs nothing (its policy forbids scripts); reading
// a file:// frame from a file:// page needs --allow-file-access-from-files.
const char* const LayoutProbe = R"(<!DOCTYPE html>
<html><body><pre id="out"></pre><iframe id="report" src="report.html" width="1300" height="3000"></iframe>
<script>
var frame = document.getElementById('report');
frame.addEventListener('load', function () {
  var d = frame.contentDocument, out = [];
  function box(e) {
    var r = e.getBoundingClientRect();
    return [r.left, r.right, r.width, r.height].join(' ');
  }
  d.querySelectorAll('svg.timeline g.band').forEach(function (g) {
    var a = g.getAttribute('data-address');
    out.push('frame-timeline ' + a + ' ' + box(g.querySelector('rect[fill="none"]')));
    g.querySelectorAll('rect.seg.down').forEach(function (r) { out.push('down ' + a + ' ' + box(r)); });
  });
  d.querySelectorAll('svg.latency g.smoke').forEach(function (g) {
    var a = g.getAttribute('data-address');
    out.push('smoke ' + a + ' ' + box(g));
    out.push('frame-latency ' + a + ' ' + box(g.querySelector('rect[fill="none"]')));
    var median = g.querySelector('path');
    if (median) out.push('median ' + a + ' ' + box(median));
    g.querySelectorAll('rect[fill="#e53935"]').forEach(function (r) { out.push('loss ' + a + ' ' + box(r)); });
    out.push('title ' + a + ' ' + g.querySelector('title').textContent);
  });
  var table = d.querySelector('svg.latency') && d.querySelector('svg.latency').nextElementSibling;
  if (table) table.querySelectorAll('tr').forEach(function (tr) {
    var cells = [].map.call(tr.querySelectorAll('td'), function (td) { return td.innerText; });
    if (cells.length == 6) out.push('row ' + cells[1] + ' ' + cells.slice(2).join('|'));
  });
  document.getElementById('out').textContent = out.join('\n') + '\n';
});
</script></body></html>
)";

TLayout ParseLayout(const std::string& ADom) {
    TLayout layout;
    const std::string open = "<pre id=\"out\">";
    const std::size_t begin = ADom.find(open);
    const std::size_t end = ADom.find("</pre>");
    if (begin == std::string::npos || end == std::string::npos) return layout;
    std::istringstream lines(ADom.substr(begin + open.size(), end - begin - open.size()));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string kind, address;
        words >> kind >> address;
        const std::string key = kind + " " + address;
        if (kind == "title" || kind == "row") {
            std::string rest;
            std::getline(words, rest);
            layout.Texts[key] = rest.empty() ? rest : rest.substr(1);
            continue;
        }
        TLayoutBox box;
        words >> box.Left >> box.Right >> box.Width >> box.Height;
        layout.Boxes.emplace(key, box);
    }
    return layout;
}

// A round-trip time and a loss as a reader of the page reads them: tenths of a millisecond,
// tenths of a percent, halves up.
std::string MsText(int64_t AUs) {
    const int64_t tenths = (AUs + 50) / 100;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " ms";
}

std::string PercentText(int64_t ALost, int64_t ACount) {
    const int64_t permille = (ALost * 1000 + ACount / 2) / ACount;
    return std::to_string(permille / 10) + "." + std::to_string(permille % 10) + " %";
}

// The sample folder's range, TZ=UTC: 2024-03-04 08:00 to 2024-03-07 08:00.
constexpr int64_t RangeBeginS = 1709539200;
constexpr int64_t RangeEndS = RangeBeginS + 3 * 86400;
constexpr int64_t HourS = 3600;

// The sample's outages as its log has them, s since the range's start, by address.
const std::map<std::string, std::vector<std::pair<int64_t, int64_t>>> SampleOutages = {
    {"127.0.0.1", {{16 * HourS, 16 * HourS + 2400}}},
    {"127.0.0.2", {{3 * HourS, 3 * HourS + 2710}, {62 * HourS, 71 * HourS + 1800}}},
    {"127.0.0.3", {{5 * HourS + 600, 5 * HourS + 750}, {35 * HourS + 300, 35 * HourS + 540}}},
    {"127.0.0.4", {{53 * HourS + 3300, 56 * HourS + 1200}, {56 * HourS + 1204, 57 * HourS + 300}}},
};

// The exchanges a monitor would have kept for the sample folder's hosts: every host every five
// minutes while the monitor ran (not from the power cut to the restart), lost while the log
// has the host down and, for the router, every 29th besides; times of about 0.7, 1.4, 2.6
// and 9 ms, each varying by up to 1.9 ms. Written by the history's own writer on a clock
// standing at the range's end, so that nothing is summed up.
void WriteSampleHistory(const fs::path& ALogFolder) {
    const std::vector<std::pair<std::string, std::string>> hosts = {
        {"router", "127.0.0.1"},
        {"\xd0\xa1\xd0\xba\xd0\xbb\xd0\xb0\xd0\xb4", "127.0.0.2"},
        {"camera <hall> & door", "127.0.0.3"},
        {"printer, 2nd floor", "127.0.0.4"}};
    const int64_t base[] = {700, 1400, 2600, 9000};
    constexpr int64_t Second = 1000000;
    THistoryWriter writer((ALogFolder / HistoryFileName).string(), {}, {},
                          [] { return RangeEndS * Second; });
    const auto watched = [](int64_t AAt) {
        return (AAt >= 1800 && AAt < 53 * HourS + 3300) ||
               (AAt >= 56 * HourS + 1200 && AAt < 71 * HourS + 1800);
    };
    for (int64_t k = 0; k * 300 < RangeEndS - RangeBeginS; ++k) {
        for (std::size_t h = 0; h < hosts.size(); ++h) {
            const int64_t at = k * 300 + static_cast<int64_t>(h) * 7;
            if (!watched(at)) continue;
            // The router's own losses stay two hours clear of its outage, whose red they
            // would otherwise widen.
            bool lost = h == 0 && k % 29 == 0 && (at < 14 * HourS || at > 19 * HourS);
            for (const auto& [from, to] : SampleOutages.at(hosts[h].second))
                lost = lost || (at >= from && at < to);
            const int64_t rtt = base[h] + (k * 613 + static_cast<int64_t>(h) * 271) % 1900;
            writer.Add({(RangeBeginS + at) * Second, hosts[h].first, hosts[h].second,
                        lost ? std::nullopt : std::optional<int64_t>(rtt), !lost});
        }
    }
}

// What the history holds of each host over the range, read back as the report reads it, and
// summed up here on its own: the median and the 90th percentile by nearest rank, the loss.
struct TExpectedFigures {
    std::string Median, P90, Loss;
    int64_t Count = 0;
    int64_t FirstAnsweredS = 0, LastAnsweredS = 0;  // since the range's start
};

std::map<std::string, TExpectedFigures> FiguresInTheHistory(const fs::path& ALogFolder) {
    std::map<std::string, TExpectedFigures> figures;
    THistoryStore store((ALogFolder / HistoryFileName).string(), THistoryStore::TMode::Read);
    for (const THistoryHost& host : store.Hosts()) {
        std::vector<int64_t> times;
        int64_t count = 0, lost = 0;
        for (const THistoryPoint& point :
             store.Exchanges(host.Id, RangeBeginS * 1000000, RangeEndS * 1000000)) {
            ++count;
            if (!point.RttUs) {
                ++lost;
                continue;
            }
            times.push_back(*point.RttUs);
            const int64_t at = point.TimeUs / 1000000 - RangeBeginS;
            if (times.size() == 1) figures[host.Address].FirstAnsweredS = at;
            figures[host.Address].LastAnsweredS = at;
        }
        std::sort(times.begin(), times.end());
        const auto rank = [&](std::size_t APercent) {
            return times[(APercent * times.size() + 99) / 100 - 1];
        };
        TExpectedFigures& expected = figures[host.Address];
        expected.Median = MsText(rank(50));
        expected.P90 = MsText(rank(90));
        expected.Loss = PercentText(lost, count);
        expected.Count = count;
    }
    return figures;
}

}  // namespace

// The sample folder's page, opened in a real browser: one band per host and a row per outage
// in its document, and a screenshot in the build folder for a person to look at.
TEST(ReportBrowser, PageHasABandPerHostAndTheOutageRows) {
    const std::string chromium = Chromium();
    if (chromium.empty()) GTEST_SKIP() << "chromium is not installed (scripts/setup installs it)";
    const fs::path build = fs::weakly_canonical(fs::absolute(fs::path(BinDir()) / ".."));
    const fs::path sample = build / "report-sample";
    fs::remove_all(sample);
    fs::create_directories(sample);
    WriteSampleFolder(sample.string() + "/");
    const fs::path page = sample / "report.html";
    const fs::path csv = sample / "outages.csv";
    const TProgramRun report =
        RunCommand("LC_ALL=en_US.UTF-8 " + ReportProgram() + " " + (sample / "log").string() +
                   " --html " + page.string() + " --csv " + csv.string() + " 2>&1");
    ASSERT_EQ(report.Code, 0) << report.Out;
    const std::size_t outages = Count(ReadBytes(csv), "\r\n") - 1;
    ASSERT_EQ(outages, 7u);

    TTempFolder profile("report-chromium");
    const TProgramRun dom = RunCommand(Browser(chromium, profile.Path()) + " --dump-dom file://" +
                                       page.string() + " 2>/dev/null");
    ASSERT_EQ(dom.Code, 0) << dom.Out;
    EXPECT_EQ(Count(dom.Out, "<g class=\"band\""), 4u);
    EXPECT_EQ(Count(dom.Out, "<tr class=\"outage"), outages);
    // No "Connect" ended two of them: the printer's when the power went, and Склад's when the
    // monitor was closed.
    EXPECT_EQ(Count(dom.Out, "<tr class=\"outage open\""), 2u);
    EXPECT_NE(
        dom.Out.find("<td>2024-03-06 13:55:00</td><td>unknown after 2024-03-06 13:55:00</td>"),
        std::string::npos);
    EXPECT_EQ(Count(dom.Out, "<tr class=\"host\""), 4u);
    EXPECT_EQ(Count(dom.Out, "<g class=\"day\""), 3u);
    // The escaped name came through as text, not as markup.
    EXPECT_NE(dom.Out.find("camera &lt;hall&gt; &amp; door"), std::string::npos);
    EXPECT_EQ(dom.Out.find("<hall>"), std::string::npos);
    EXPECT_NE(dom.Out.find("\xd0\xa1\xd0\xba\xd0\xbb\xd0\xb0\xd0\xb4"),
              std::string::npos);  // Склад

    const fs::path shot = build / "report-screenshot.png";
    fs::remove(shot);
    const TProgramRun screenshot =
        RunCommand(Browser(chromium, profile.Path()) + " --screenshot=" + shot.string() +
                   " --window-size=1200,1000 file://" + page.string() + " 2>&1");
    ASSERT_EQ(screenshot.Code, 0) << screenshot.Out;
    ASSERT_TRUE(fs::exists(shot));
    EXPECT_GT(fs::file_size(shot), 10000u);
    std::printf("report page: %s\nscreenshot: %s\n", page.c_str(), shot.c_str());
}

// The sample folder with the history a monitor kept beside its log: the page gains the section
// "Latency and loss" and nothing else changes; in the browser each host's figures are the
// history's, each host's chart is drawn on the timeline's time axis (the same left and right
// edges, its losses where the timeline has the host down), and a screenshot is kept in the
// build folder for a person to look at.
TEST(ReportBrowser, LatencySectionShowsTheHistoryOnTheTimelinesAxis) {
    const std::string chromium = Chromium();
    if (chromium.empty()) GTEST_SKIP() << "chromium is not installed (scripts/setup installs it)";
    const fs::path build = fs::weakly_canonical(fs::absolute(fs::path(BinDir()) / ".."));
    const fs::path sample = build / "report-history-sample";
    fs::remove_all(sample);
    fs::create_directories(sample);
    WriteSampleFolder(sample.string() + "/");
    const fs::path page = sample / "report.html";
    const std::string report = "TZ=UTC LC_ALL=en_US.UTF-8 " + ReportProgram() + " " +
                               (sample / "log").string() + " --html " + page.string() + " 2>&1";
    const TProgramRun without = RunCommand(report);
    ASSERT_EQ(without.Code, 0) << without.Out;
    const std::string pageWithout = ReadBytes(page);
    WriteSampleHistory(sample / "log");
    const TProgramRun with = RunCommand(report);
    ASSERT_EQ(with.Code, 0) << with.Out;
    const std::string pageWith = ReadBytes(page);
    // The section stands between the timeline and the days, and is all the history adds.
    const std::size_t section = pageWith.find("<h2>Latency and loss</h2>\n");
    ASSERT_NE(section, std::string::npos);
    const std::size_t sectionEnd = pageWith.find("</table>\n", section);
    ASSERT_NE(sectionEnd, std::string::npos);
    EXPECT_EQ(pageWith.substr(0, section) + pageWith.substr(sectionEnd + 9), pageWithout);
    EXPECT_LT(pageWith.find("<h2>Timeline</h2>"), section);
    EXPECT_GT(pageWith.find("<h2>Availability per log day"), section);

    WriteBytes(sample / "probe.html", LayoutProbe);
    TTempFolder profile("report-chromium");
    const TProgramRun dom = RunCommand(Browser(chromium, profile.Path()) +
                                       " --allow-file-access-from-files --dump-dom file://" +
                                       (sample / "probe.html").string() + " 2>/dev/null");
    ASSERT_EQ(dom.Code, 0) << dom.Out;
    const TLayout layout = ParseLayout(dom.Out);
    const std::map<std::string, TExpectedFigures> figures = FiguresInTheHistory(sample / "log");
    ASSERT_EQ(figures.size(), 4u);
    for (const auto& [address, expected] : figures) {
        SCOPED_TRACE(address);
        ASSERT_EQ(layout.Texts.count("row " + address), 1u) << dom.Out;
        EXPECT_EQ(layout.Texts.at("row " + address), expected.Median + "|" + expected.P90 + "|" +
                                                         expected.Loss + "|" +
                                                         std::to_string(expected.Count));
        ASSERT_EQ(layout.Texts.count("title " + address), 1u);
        EXPECT_NE(layout.Texts.at("title " + address)
                      .find(": median " + expected.Median + ", 90th percentile " + expected.P90 +
                            ", loss " + expected.Loss),
                  std::string::npos)
            << layout.Texts.at("title " + address);

        // The chart is drawn, inside the frame of the range, whose edges are the timeline's.
        const auto smoke = layout.All("smoke " + address);
        const auto frame = layout.All("frame-latency " + address);
        const auto timeline = layout.All("frame-timeline " + address);
        const auto median = layout.All("median " + address);
        ASSERT_EQ(smoke.size(), 1u);
        ASSERT_EQ(frame.size(), 1u);
        ASSERT_EQ(timeline.size(), 1u);
        ASSERT_EQ(median.size(), 1u) << "no median line";
        EXPECT_GT(smoke[0].Width, 0);
        EXPECT_GT(smoke[0].Height, 0);
        EXPECT_GT(frame[0].Width, 800);
        EXPECT_NEAR(frame[0].Left, timeline[0].Left, 0.5);
        EXPECT_NEAR(frame[0].Right, timeline[0].Right, 0.5);
        // The median line runs from the first answered exchange to the last, on the range's
        // axis: its points stand in the middle of their stretches.
        const double stretch = frame[0].Width / 300;
        const auto xOf = [&](int64_t AAtS) {
            return frame[0].Left +
                   static_cast<double>(AAtS) * frame[0].Width / (RangeEndS - RangeBeginS);
        };
        EXPECT_NEAR(median[0].Left, xOf(expected.FirstAnsweredS), stretch + 0.5);
        EXPECT_NEAR(median[0].Right, xOf(expected.LastAnsweredS), stretch + 0.5);

        // Every loss stands where the timeline has the host down, and every outage long
        // enough to hold a few lost exchanges is red from its start to its end, within one
        // stretch of the chart (3 px of 900 for 300 stretches).
        const auto losses = layout.All("loss " + address);
        const auto downs = layout.All("down " + address);
        for (const TLayoutBox& loss : losses) {
            const bool inOutage =
                std::any_of(downs.begin(), downs.end(), [&](const TLayoutBox& ADown) {
                    return loss.Left >= ADown.Left - stretch - 0.5 &&
                           loss.Right <= ADown.Right + stretch + 0.5;
                });
            // The router's losses besides its outage are one exchange in 29.
            if (address != "127.0.0.1") {
                EXPECT_TRUE(inOutage) << "a loss at " << loss.Left;
            }
        }
        for (const TLayoutBox& down : downs) {
            if (down.Width < 8) continue;
            double left = 1e9, right = -1e9;
            for (const TLayoutBox& loss : losses) {
                if (loss.Right < down.Left - stretch || loss.Left > down.Right + stretch) continue;
                left = std::min(left, loss.Left);
                right = std::max(right, loss.Right);
            }
            EXPECT_NEAR(left, down.Left, stretch + 0.5) << "the outage from " << down.Left;
            EXPECT_NEAR(right, down.Right, stretch + 0.5) << "the outage to " << down.Right;
        }
    }
    EXPECT_EQ(layout.All("down 127.0.0.2").size(), 2u);

    const fs::path shot = build / "report-history-screenshot.png";
    fs::remove(shot);
    const TProgramRun screenshot =
        RunCommand(Browser(chromium, profile.Path()) + " --screenshot=" + shot.string() +
                   " --window-size=1200,1000 file://" + page.string() + " 2>&1");
    ASSERT_EQ(screenshot.Code, 0) << screenshot.Out;
    ASSERT_TRUE(fs::exists(shot));
    EXPECT_GT(fs::file_size(shot), 10000u);
    std::printf("report page: %s\nscreenshot: %s\n", page.c_str(), shot.c_str());
}

}  // namespace pingarnya
