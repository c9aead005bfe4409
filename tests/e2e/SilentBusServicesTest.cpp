// The start on a session bus whose tray watcher and accessibility bus launcher take their
// names and never answer: Qt's tray icon and its accessibility bridge call both on the
// window's thread and wait up to 25 s a call. The about notice and the first exchange must
// come as soon as on a bus without them. A real dbus-daemon of the test's own, Xvfb, and the
// built program on the loopback host; needs no root.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "MonitorRun.h"
#include "PrivateBus.h"

namespace pingarnya::e2e {
namespace {

using Clock = std::chrono::steady_clock;

struct TStartTimes {
    std::chrono::milliseconds Notice{-1};  // from the program's start to its about notice
    std::chrono::milliseconds Window{-1};  // from the dismissal to the main window
    std::string Failure;
};

// The main window comes up when the first exchange (to 127.0.0.1, answered at once or failed
// at once) has ended: it stands for the first request.
TStartTimes StartOnce(const std::vector<std::string>& ASilentServices) {
    TStartTimes times;
    TMonitorRun run("", "Loopback;127.0.0.1\r\n");
    std::unique_ptr<TChildProcess> owner;
    if (!ASilentServices.empty()) {
        std::vector<std::string> argv = {BinFolder() + "/pingarnya_silent_bus_owner"};
        argv.insert(argv.end(), ASilentServices.begin(), ASilentServices.end());
        owner = std::make_unique<TChildProcess>(
            TChildProcess::TOptions{.Argv = argv,
                                    .StdoutPath = run.Folder() + "/owner.out",
                                    .StderrPath = run.Folder() + "/owner.err"});
        for (int k = 0; k < 500 && ReadBytes(run.Folder() + "/owner.out") != "ready\n"; ++k)
            ::usleep(10000);
        if (ReadBytes(run.Folder() + "/owner.out") != "ready\n") {
            times.Failure =
                "the silent owner did not start: " + ReadBytes(run.Folder() + "/owner.err");
            return times;
        }
    }
    run.StartDisplay();
    const Clock::time_point started = Clock::now();
    run.Start();
    // Far less than one of Qt's 25 s calls, and far more than a start takes.
    const auto notice = run.WaitWindow(TMonitorRun::TWindowKind::Dialog, 8s);
    if (!notice) {
        times.Failure = "no about notice within 8 s; program stderr: " +
                        ReadBytes(run.Folder() + "/program.err");
        return times;
    }
    times.Notice = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    const Clock::time_point dismissed = Clock::now();
    run.PressEnter(*notice);
    const auto window = run.WaitWindow(TMonitorRun::TWindowKind::Main, 8s);
    if (!window) {
        times.Failure = "no main window within 8 s of the dismissal; program stderr: " +
                        ReadBytes(run.Folder() + "/program.err");
        return times;
    }
    times.Window = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - dismissed);
    return times;
}

TEST(SilentBusServices, NoticeAndFirstExchangeComeWithinASecondOfAStartWithoutThem) {
    // The program's copy finds this bus through the environment it inherits.
    testing::TPrivateBus::Get();
    const TStartTimes baseline = StartOnce({});
    ASSERT_TRUE(baseline.Failure.empty()) << baseline.Failure;
    // The tray watcher holds up the first exchange (the tray icon is made with the settings),
    // the accessibility bus the notice.
    const std::vector<std::vector<std::string>> cases = {
        {"org.kde.StatusNotifierWatcher"},
        {"org.a11y.Bus"},
        {"org.kde.StatusNotifierWatcher", "org.a11y.Bus"},
        // Peer.Ping answered by the library's thread, nothing else: still silent to Qt.
        {"--ping-only", "org.kde.StatusNotifierWatcher", "org.a11y.Bus"},
    };
    for (const std::vector<std::string>& services : cases) {
        std::string trace;
        for (const std::string& service : services) trace += service + " ";
        SCOPED_TRACE(trace);
        const TStartTimes silent = StartOnce(services);
        if (!silent.Failure.empty()) {
            ADD_FAILURE() << silent.Failure;
            continue;
        }
        EXPECT_LT(silent.Notice, baseline.Notice + 1s)
            << "notice after " << silent.Notice.count() << " ms, " << baseline.Notice.count()
            << " ms without the silent services";
        EXPECT_LT(silent.Window, baseline.Window + 1s)
            << "first exchange " << silent.Window.count() << " ms after the dismissal, "
            << baseline.Window.count() << " ms without the silent services";
    }
}

}  // namespace
}  // namespace pingarnya::e2e
