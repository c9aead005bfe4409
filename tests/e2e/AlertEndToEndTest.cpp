// The built program's alerts, end to end: the program on its own X display in the test's
// network namespace, watching two test hosts, with a private session bus whose Notify calls
// dbus-monitor records, a tray watcher on that bus so that the program's tray icon is a
// StatusNotifierItem whose icon changes dbus-monitor records too, and an alert command that
// records each of its runs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "EchoCapture.h"
#include "MonitorRun.h"
#include "PrivateBus.h"
#include "SweepNetwork.h"

namespace pingarnya::e2e {
namespace {

constexpr int kSteady = 1;
constexpr int kDropping = 2;

// Appends one line per run: its arguments joined by "|", then its capability sets.
const char* const RecordingCommand =
    "#!/bin/sh\n"
    "out=$(dirname \"$0\")/runs.txt\n"
    "caps=$(grep -E '^Cap(Prm|Eff):' /proc/$$/status | tr -s '\\t\\n' '  ')\n"
    "printf '%s|%s|%s|%s|%s\\n' \"$1\" \"$2\" \"$3\" \"$4\" \"$caps\" >> \"$out\"\n";

std::vector<std::string> Lines(const std::string& ABytes) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : ABytes) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    return lines;
}

int Count(const std::string& AText, const std::string& APart) {
    int count = 0;
    for (auto at = AText.find(APart); at != std::string::npos; at = AText.find(APart, at + 1))
        ++count;
    return count;
}

bool WaitFor(const std::function<bool()>& ADone, std::chrono::milliseconds ATimeout) {
    for (auto until = std::chrono::steady_clock::now() + ATimeout;
         std::chrono::steady_clock::now() < until;) {
        if (ADone()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return ADone();
}

// The requests the monitor sent to AHost so far.
int RequestsTo(const TEchoCapture& ACapture, int AHost) {
    int count = 0;
    for (const auto& packet : ACapture.Packets())
        if (packet.Request && packet.To == TSweepNetwork::HostAddress(AHost)) ++count;
    return count;
}

// One run: the network, the bus and its recorder, the program with its settings.
struct TAlertRun {
    explicit TAlertRun(const std::string& ASettings)
        : Network(2),
          Run(Network.MonitorNamespace(), "steady;" + TSweepNetwork::HostAddress(kSteady) +
                                              "\r\ndrops;" + TSweepNetwork::HostAddress(kDropping) +
                                              "\r\n"),
          Capture(Network.MonitorNamespace(), Run.Folder()) {
        // The program inherits the test's environment: the private bus is its session bus.
        const std::string bus = testing::TPrivateBus::Get().Address();
        Monitor = std::make_unique<TChildProcess>(TChildProcess::TOptions{
            .Argv =
                {"dbus-monitor", "--address", bus,
                 "type='method_call',interface='org.freedesktop.Notifications',member='Notify'"},
            .StdoutPath = Run.Folder() + "/notify.txt"});
        TrayMonitor = std::make_unique<TChildProcess>(TChildProcess::TOptions{
            .Argv = {"dbus-monitor", "--address", bus,
                     "type='signal',interface='org.kde.StatusNotifierItem',member='NewIcon'"},
            .StdoutPath = Run.Folder() + "/tray.txt"});
        Watcher = std::make_unique<TChildProcess>(
            TChildProcess::TOptions{.Argv = {BinFolder() + "/pingarnya_tray_watcher"},
                                    .StdoutPath = Run.Folder() + "/watcher.txt"});
        WaitFor(
            [&] {
                return ReadBytes(Run.Folder() + "/watcher.txt").find("watching") !=
                       std::string::npos;
            },
            5s);
        std::this_thread::sleep_for(500ms);
        std::ofstream(Run.Folder() + "/pingarnya.ini") << ASettings;
        std::ofstream(Run.Folder() + "/record.sh") << RecordingCommand;
        ::chmod((Run.Folder() + "/record.sh").c_str(), 0755);
    }
    ~TAlertRun() {
        if (::testing::Test::HasFailure())
            std::cerr << "--- notify calls\n"
                      << ReadBytes(Run.Folder() + "/notify.txt") << "--- tray watcher\n"
                      << ReadBytes(Run.Folder() + "/watcher.txt") << "--- tray icon changes\n"
                      << ReadBytes(Run.Folder() + "/tray.txt") << "--- command runs\n"
                      << ReadBytes(Run.Folder() + "/runs.txt") << "--- program stderr\n"
                      << ReadBytes(Run.Folder() + "/program.err");
    }
    int NotifyCalls() const {
        return Count(ReadBytes(Run.Folder() + "/notify.txt"), "member=Notify");
    }
    // The tray icon's changes so far: StatusNotifierItem's NewIcon signals.
    int TrayChanges() const {
        return Count(ReadBytes(Run.Folder() + "/tray.txt"), "member=NewIcon");
    }
    bool TrayRegistered() const {
        return ReadBytes(Run.Folder() + "/watcher.txt").find("registered ") != std::string::npos;
    }
    std::vector<std::string> CommandRuns() const {
        return Lines(ReadBytes(Run.Folder() + "/runs.txt"));
    }

    TSweepNetwork Network;
    TMonitorRun Run;
    TEchoCapture Capture;
    std::unique_ptr<TChildProcess> Monitor;
    std::unique_ptr<TChildProcess> TrayMonitor;
    std::unique_ptr<TChildProcess> Watcher;
};

TEST(AlertEndToEnd, AHostThatDropsOutMakesOneNotificationOneTrayChangeAndOneCommandRun) {
    if (!IsRoot()) GTEST_SKIP() << "needs root for network namespaces and raw sockets";
    TAlertRun alert("[alerts]\ncommand = ./record.sh\n");
    std::string failure;
    const auto window = alert.Run.OpenWindow(failure);
    ASSERT_TRUE(window) << failure;
    // Both hosts answer through the first full sweep: no alert, no notification.
    ASSERT_TRUE(WaitFor([&] { return RequestsTo(alert.Capture, kSteady) >= 2; }, 15s));
    EXPECT_EQ(alert.NotifyCalls(), 0);
    EXPECT_TRUE(alert.TrayRegistered()) << "the tray icon never came to the tray watcher";
    // Grey until the first sweep has ended, then green: what has changed so far is not the
    // drop's.
    const int trayBefore = alert.TrayChanges();
    alert.Network.SetAnswering(kDropping, false);
    const int before = RequestsTo(alert.Capture, kDropping);
    ASSERT_TRUE(WaitFor([&] { return alert.CommandRuns().size() >= 1; }, 20s));
    // Two more unanswered exchanges of the dropped host: still one of each.
    ASSERT_TRUE(WaitFor([&] { return RequestsTo(alert.Capture, kDropping) >= before + 3; }, 30s));
    std::this_thread::sleep_for(1500ms);
    const std::vector<std::string> runs = alert.CommandRuns();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].rfind("drops|" + TSweepNetwork::HostAddress(kDropping) + "|Error|", 0), 0u)
        << runs[0];
    EXPECT_EQ(alert.NotifyCalls(), 1);
    EXPECT_EQ(Count(ReadBytes(alert.Run.Folder() + "/notify.txt"), "\"drops: Error\""), 1);
    // Red, once.
    EXPECT_EQ(alert.TrayChanges() - trayBefore, 1);
    alert.Run.RequestClose(*window);
    EXPECT_EQ(alert.Run.Program().WaitExit(10s), std::optional<int>(0));
}

TEST(AlertEndToEnd, WithConfirmThreeTwoMissedRepliesMakeNoAlert) {
    if (!IsRoot()) GTEST_SKIP() << "needs root for network namespaces and raw sockets";
    TAlertRun alert("[alerts]\nconfirm = 3\ncommand = ./record.sh\n");
    std::string failure;
    const auto window = alert.Run.OpenWindow(failure);
    ASSERT_TRUE(window) << failure;
    ASSERT_TRUE(WaitFor([&] { return RequestsTo(alert.Capture, kSteady) >= 2; }, 15s));
    alert.Network.SetAnswering(kDropping, false);
    const int before = RequestsTo(alert.Capture, kDropping);
    // Answering again as soon as the second unanswered request has gone out: its wait is
    // still running, and the third request, 6 s later, is answered.
    ASSERT_TRUE(WaitFor([&] { return RequestsTo(alert.Capture, kDropping) >= before + 2; }, 30s));
    alert.Network.SetAnswering(kDropping, true);
    ASSERT_TRUE(WaitFor([&] { return RequestsTo(alert.Capture, kDropping) >= before + 4; }, 30s));
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(alert.NotifyCalls(), 0);
    EXPECT_TRUE(alert.CommandRuns().empty());
    // The grid and the log still saw the host go down and come back.
    const auto files = alert.Run.LogFiles();
    ASSERT_FALSE(files.empty());
    const std::string log = alert.Run.LogBytes(files.back());
    EXPECT_NE(log.find(TSweepNetwork::HostAddress(kDropping) + " Error"), std::string::npos) << log;
    alert.Run.RequestClose(*window);
    EXPECT_EQ(alert.Run.Program().WaitExit(10s), std::optional<int>(0));
}

}  // namespace
}  // namespace pingarnya::e2e
