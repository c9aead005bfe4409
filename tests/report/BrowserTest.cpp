#include <gtest/gtest.h>
#include <filesystem>

#include "RunProgram.h"
#include "SampleLogs.h"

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

}  // namespace pingarnya
