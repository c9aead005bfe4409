// The real window, offscreen, sweeping a mixed IPv4 and IPv6 host list through the real
// socket layer inside the IPv6 lab (tests/netns/Topologies.h): its grid, its log's change
// lines and its pane's reply lines.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ModalBoxWatcher.h"
#include "NetnsLab.h"
#include "QtTestApp.h"
#include "TempFolder.h"
#include "Topologies.h"
#include "monitor/window/Unit1.h"
#include "platform/rtl/ProgramFolder.h"

namespace pingarnya::test {
namespace {

using ::testing::Contains;
using ::testing::EndsWith;

std::vector<std::string> SplitLines(const std::string& AText, const std::string& ABreak) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = AText.find(ABreak, start)) != std::string::npos;
         start = end + ABreak.size())
        lines.push_back(AText.substr(start, end - start));
    if (start < AText.size()) lines.push_back(AText.substr(start));
    return lines;
}

struct THostRow {
    const char* Address;  // as the list writes it
    const char* Status;
    const char* Reply;  // the pane's reply line after its time
};

TEST(SweepLabNetns, MixedIpv4AndIpv6ListLogsAndShowsEveryHost) {
    SKIP_UNLESS_ROOT();
    TNetnsLab lab("mixed");
    BuildIpv6Lab(lab);
    lab.Ip("client", {"addr", "add", "198.18.0.1/24", "dev", "v0"});
    lab.Ip("router", {"addr", "add", "198.18.0.254/24", "dev", "v0"});
    lab.Sysctl("router", "net.ipv4.ip_default_ttl", "99");

    const THostRow rows[] = {
        {"198.18.0.254", "Connect", " BytesReceived:72 FromIpAddress:198.18.0.254 TimeToLive:99"},
        {"2001:2::2", "Connect", " BytesReceived:92 FromIpAddress:2001:2::2 TimeToLive:99"},
        {"[2001:2:0:1::2]", "Connect",
         " BytesReceived:92 FromIpAddress:2001:2:0:1::2 TimeToLive:76"},
        {"2001:0002:0:1:0:0:0:2", "Connect",
         " BytesReceived:92 FromIpAddress:2001:2:0:1::2 TimeToLive:76"},
        {"fe80::2%v0", "Connect", " BytesReceived:92 FromIpAddress:fe80::2%v0 TimeToLive:99"},
        {"2001:2:0:99::9", "Error", " BytesReceived:140 FromIpAddress:2001:2::2 TimeToLive:99"},
        {"198.18.0.9", "Error", " BytesReceived:0 FromIpAddress:0.0.0.0 TimeToLive:0"},
    };
    pingarnya::testing::TTempFolder folder("mixed");
    std::string config;
    int n = 0;
    for (const THostRow& row : rows)
        config += "h" + std::to_string(++n) + ";" + row.Address + "\r\n";
    pingarnya::testing::WriteBytes(folder.Path() / "config.ini", config);

    QApplication& app = pingarnya::testing::TestApplication();
    (void)app;
    TScopedProgramFolder programFolder(folder.Folder());
    pingarnya::testing::TModalBoxWatcher boxes([](const pingarnya::testing::TSeenBox&) {});
    // The window's thread lives in the lab's client for the whole run: every socket the
    // window's echo client opens is the lab's.
    TNetnsScope inClient(lab.Namespace("client"));
    TForm1Periods periods;
    periods.Timer1Interval = 60000;
    periods.tmPingInterval = 10;
    periods.ReceiveTimeout = 1000;  // the last row's silence: a short wait
    auto form = std::make_unique<TForm1>(periods);
    form->show();
    const int count = static_cast<int>(std::size(rows));
    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Once every row has its status and the sweep has come round to row 1 again.
        bool done = form->CurrentRow == 1 || clock.elapsed() > 30000;
        for (int row = 1; row <= count && done; ++row)
            done = !form->StringGrid1->Cells(2, row).empty() || clock.elapsed() > 30000;
        if (done) QCoreApplication::exit(0);
    });
    poll.start(5);
    QCoreApplication::exec();

    const std::vector<std::string> pane =
        SplitLines(form->Memo1->toPlainText().toStdString(), "\n");
    std::vector<std::string> log;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path() / "log"))
        if (entry.path().extension() == ".log")  // the day files, not the history
            for (std::string& line :
                 SplitLines(pingarnya::testing::ReadBytes(entry.path()), "\r\n"))
                log.push_back(std::move(line));
    for (int row = 1; row <= count; ++row) {
        const THostRow& expected = rows[row - 1];
        EXPECT_EQ(form->StringGrid1->Cells(2, row), expected.Status) << expected.Address;
        // The change line holds the address as the list writes it.
        EXPECT_THAT(log, Contains(form->StringGrid1->Cells(3, row) + " " + expected.Address + " " +
                                  expected.Status));
        EXPECT_THAT(pane, Contains(EndsWith(std::string(" Ping: ") + expected.Address)))
            << expected.Address;
        EXPECT_THAT(pane, Contains(EndsWith(expected.Reply))) << expected.Address;
    }
    form.reset();
}

}  // namespace
}  // namespace pingarnya::test
