// The window as an operator first sees it, photographed for the README: the built program on
// the sample host list, under Xvfb in a namespace of its own with only a loopback link, once
// every row has its first status. Its list is the exact rule's cases, as the manual explains
// them beside the picture: a row that answers (Connect) and rows that answer but fail the rule
// (Error). (The sample examples/config.ini answers on every row, so that a first run looks
// healthy; SweepEndToEnd checks it.) The picture is left in the build folder, and the manual's
// test compares the committed copy with it.

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QString>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <thread>

#include "MonitorRun.h"

namespace pingarnya::e2e {
namespace {

namespace fs = std::filesystem;

// The log's change lines so far, as "address status" (the stamp before them left out).
std::set<std::string> Changes(const TMonitorRun& ARun) {
    std::set<std::string> changes;
    for (const std::string& name : ARun.LogFiles()) {
        bool broken = false;
        for (const std::string& line : SplitCrlf(ARun.LogBytes(name), broken)) {
            for (const char* status : {" Connect", " Error"}) {
                const std::string tail(status);
                if (line.size() > tail.size() &&
                    line.compare(line.size() - tail.size(), tail.size(), tail) == 0) {
                    // "m/d/yy h:mm:ss ADDRESS STATUS": the address follows the second blank.
                    const auto afterDate = line.find(' ');
                    const auto afterTime = line.find(' ', afterDate + 1);
                    changes.insert(line.substr(afterTime + 1));
                }
            }
        }
    }
    return changes;
}

TEST(WindowScreenshotEndToEnd, ShowsConnectAndErrorRowsOverThePane) {
    if (!IsRoot())
        GTEST_SKIP() << "needs root for a network namespace and the raw socket the picture shows";
    const std::string rulesCases =
        "Loopback;127.0.0.1\r\nLoopback two;127.0.0.2\r\nLocal name;localhost\r\nBlanks around; "
        "127.0.0.1 \r\n";

    TNetnsLab lab("shot");
    lab.AddHost("mon");
    TMonitorRun run(lab.Namespace("mon"), rulesCases);
    std::string failure;
    const auto window = run.OpenWindow(failure);
    ASSERT_TRUE(window) << failure;

    // Loopback answers from 127.0.0.1; a name, blanks around an address and 127.0.0.2 (whose
    // request the raw socket sees first) fail the exact rule. One exchange a second.
    const std::set<std::string> expected = {"127.0.0.1 Connect", "127.0.0.2 Error",
                                            "localhost Error", " 127.0.0.1  Error"};
    std::set<std::string> seen;
    for (const auto until = std::chrono::steady_clock::now() + 30s;
         seen != expected && std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(100ms))
        seen = Changes(run);
    ASSERT_EQ(seen, expected) << "the first sweep did not give each row its status";
    // The next host's start line in the pane after the last reply, as an operator sees it.
    std::this_thread::sleep_for(1500ms);

    const std::string ppm = run.Folder() + "/window.ppm";
    ASSERT_TRUE(run.Shot(*window, ppm)) << "the window could not be read";
    const QImage image(QString::fromStdString(ppm), "PPM");
    ASSERT_FALSE(image.isNull());
    // Not one colour: the grid's lines and texts, the pane's lines.
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4) colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 2u) << "the window shows nothing";

    const fs::path png = fs::path(BinFolder()).parent_path() / "window-screenshot.png";
    ASSERT_TRUE(image.save(QString::fromStdString(png.string()), "PNG")) << png;
    std::cout << "window screenshot: " << png.string() << " (" << image.width() << "x"
              << image.height() << ")\n";

    run.RequestClose(*window);
    EXPECT_EQ(run.Program().WaitExit(10s), std::optional<int>(0));
}

}  // namespace
}  // namespace pingarnya::e2e
