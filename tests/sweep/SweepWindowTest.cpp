// The sweep in the real window, offscreen, with the scripted socket layer in place of the
// operating system's: its waits take no real time, so the 5000 ms reply wait stays as the
// program has it, while the two timers are shortened through the window's periods.

// First: its code names a local "forever", which Qt defines as a macro.
#include "FakeSocketOs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ModalBoxWatcher.h"
#include "QtTestApp.h"
#include "ScopedEnvironment.h"
#include "TempFolder.h"
#include "logformat/FixedTexts.h"
#include "monitor/window/Unit1.h"
#include "platform/rtl/ProgramFolder.h"

namespace pingarnya::test {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;

std::vector<std::string> SplitLines(const std::string& AText, const std::string& ABreak) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = AText.find(ABreak, start)) != std::string::npos;
         start = end + ABreak.size()) {
        lines.push_back(AText.substr(start, end - start));
    }
    if (start < AText.size()) lines.push_back(AText.substr(start));
    return lines;
}

size_t CountEndingWith(const std::vector<std::string>& ALines, const std::string& ATail) {
    return static_cast<size_t>(
        std::count_if(ALines.begin(), ALines.end(), [&](const std::string& ALine) {
            return ALine.size() >= ATail.size() &&
                   ALine.compare(ALine.size() - ATail.size(), ATail.size(), ATail) == 0;
        }));
}

class SweepWindow : public ::testing::Test {
protected:
    SweepWindow() : FBoxes([this](const pingarnya::testing::TSeenBox& ABox) { OnBox(ABox); }) {}

    void SetUp() override {
        Periods.Timer1Interval = 60000;  // out of the way unless a test wants it
        Periods.tmPingInterval = 10;
    }

    void TearDown() override { FForm.reset(); }

    void WriteConfig(const std::string& ABytes) {
        pingarnya::testing::WriteBytes(FFolder.Path() / "config.ini", ABytes);
    }

    void Start() {
        FForm = std::make_unique<TForm1>(Periods);
        FForm->show();
    }

    // Runs the program's own loop until the close's quit request ends it (0), or cuts it off
    // with 1 after 20 s.
    static int RunProgramLoop() {
        QTimer safety;
        safety.setSingleShot(true);
        QObject::connect(&safety, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        safety.start(20000);
        return QCoreApplication::exec();
    }

    // Runs the program's main loop until APredicate holds, or fails after AMs. A predicate
    // met inside an exchange's wait ends the loop once that exchange has been handled.
    bool RunUntil(const std::function<bool()>& APredicate, int AMs = 20000) {
        QElapsedTimer clock;
        clock.start();
        bool met = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            FMostBoxesOpen = std::max(FMostBoxesOpen, OpenErrorBoxes());
            if (APredicate()) {
                met = true;
                QCoreApplication::exit(0);
            } else if (clock.elapsed() > AMs) {
                QCoreApplication::exit(1);
            }
        });
        poll.start(1);
        QCoreApplication::exec();
        return met;
    }

    bool RunUntilSends(size_t ACount) {
        return RunUntil([&] { return FOs.Sends().size() >= ACount; });
    }

    // Real time passes with the window handling its events, as inside a modal box.
    static void HandleEventsFor(int AMs) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < AMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(2);
        }
    }

    static int OpenErrorBoxes() {
        int open = 0;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == QLatin1String("ErrorBox") && widget->isVisible()) ++open;
        }
        return open;
    }

    std::vector<std::string> PaneLines() const {
        return SplitLines(FForm->Memo1->toPlainText().toStdString(), "\n");
    }

    std::vector<std::string> LogLines() const {
        std::vector<std::string> lines;
        const auto folder = FFolder.Path() / "log";
        if (!std::filesystem::is_directory(folder)) return lines;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.path().extension() != ".log") continue;  // the history's files
            for (std::string& line :
                 SplitLines(pingarnya::testing::ReadBytes(entry.path()), "\r\n")) {
                lines.push_back(std::move(line));
            }
        }
        return lines;
    }

    // The statuses of the change lines that name AAddress (with its blanks), in log order.
    std::vector<std::string> StatusChanges(const std::string& AAddress) const {
        std::vector<std::string> changes;
        for (const std::string& line : LogLines()) {
            if (line.find(AAddress) != std::string::npos)
                changes.push_back(line.substr(line.rfind(' ') + 1));
        }
        return changes;
    }

    std::vector<std::string> SentTo() const {
        std::vector<std::string> to;
        for (const auto& sent : FOs.Sends()) to.push_back(sent.To);
        return to;
    }

    const std::string& Cell(int ACol, int ARow) const {
        return FForm->StringGrid1->Cells(ACol, ARow);
    }

    std::vector<pingarnya::testing::TSeenBox> ErrorBoxes() const {
        std::vector<pingarnya::testing::TSeenBox> boxes;
        for (const auto& box : FBoxes.Seen()) {
            if (box.ObjectName == QLatin1String("ErrorBox")) boxes.push_back(box);
        }
        return boxes;
    }

    // Runs while a box is open, before the watcher dismisses it.
    std::function<void(const pingarnya::testing::TSeenBox&)> WhileBoxOpen;

    QApplication& FApp = pingarnya::testing::TestApplication();
    pingarnya::testing::TTempFolder FFolder{"sweep"};
    TScopedProgramFolder FProgramFolder{FFolder.Folder()};
    pingarnya::testing::TScopedUserFolders FUser{(FFolder.Path() / "user").string()};
    // Before the window: its echo client closes its socket through it when destroyed.
    fake::TFakeSocketOs FOs;
    TForm1Periods Periods;  // what Start() builds the window with
    std::unique_ptr<TForm1> FForm;
    int FMostBoxesOpen = 0;
    pingarnya::testing::TModalBoxWatcher FBoxes;

private:
    void OnBox(const pingarnya::testing::TSeenBox& ABox) {
        if (WhileBoxOpen) WhileBoxOpen(ABox);
    }
};

TEST_F(SweepWindow, OneHostIsPingedAgainAfterEachReplyHandling) {
    WriteConfig("one;127.0.0.1\r\n");
    FOs.AnswerEchoRequests("", 20);
    Start();
    ASSERT_TRUE(RunUntilSends(3));

    const auto pane = PaneLines();
    ASSERT_GE(pane.size(), 5u);
    EXPECT_THAT(pane[0], EndsWith(" Start Ping: 127.0.0.1"));
    EXPECT_THAT(pane[1], EndsWith(" BytesReceived:72 FromIpAddress:127.0.0.1 TimeToLive:64"));
    EXPECT_THAT(pane[2], EndsWith(" Star Ping: 127.0.0.1"));
    EXPECT_THAT(pane[4], EndsWith(" Star Ping: 127.0.0.1"));
    EXPECT_EQ(Cell(2, 1), "Connect");
    EXPECT_FALSE(Cell(3, 1).empty());
    // Three replies of the same status: one change line, carrying the grid's time.
    const auto log = LogLines();
    EXPECT_EQ(CountEndingWith(log, " 127.0.0.1 Connect"), 1u);
    EXPECT_THAT(log, ::testing::Contains(Cell(3, 1) + " 127.0.0.1 Connect"));
    EXPECT_FALSE(FForm->Timer1->Enabled());
    EXPECT_EQ(FForm->CurrentRow, 1);
}

TEST_F(SweepWindow, ThreeHostsArePingedInRowOrderAndWrapToRowOne) {
    WriteConfig("a;127.0.0.1\r\nb;127.0.0.2\r\nc;127.0.0.3\r\n");
    FOs.AnswerEchoRequests("", 20);
    Start();
    ASSERT_TRUE(RunUntilSends(7));

    const auto to = SentTo();
    EXPECT_THAT(std::vector<std::string>(to.begin(), to.begin() + 7),
                ElementsAre("127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.1", "127.0.0.2",
                            "127.0.0.3", "127.0.0.1"));
    // The start line after the wrap names row 1.
    const auto pane = PaneLines();
    ASSERT_GE(pane.size(), 7u);
    EXPECT_THAT(pane[6], EndsWith(" Star Ping: 127.0.0.1"));
    for (int row = 1; row <= 3; ++row) EXPECT_EQ(Cell(2, row), "Connect") << row;
    EXPECT_EQ(CountEndingWith(LogLines(), " Connect"), 3u);
}

TEST_F(SweepWindow, ReplyThatNeverComesShowsZerosAndTurnsRowError) {
    WriteConfig("quiet;127.0.0.9\r\n");
    FOs.IgnoreEchoRequestsTo("127.0.0.9");
    Start();  // the first exchange times out inside the start-up

    const auto pane = PaneLines();
    ASSERT_EQ(pane.size(), 2u);
    EXPECT_THAT(pane[1], EndsWith(" BytesReceived:0 FromIpAddress:0.0.0.0 TimeToLive:0"));
    EXPECT_EQ(Cell(2, 1), "Error");
    EXPECT_EQ(CountEndingWith(LogLines(), " 127.0.0.9 Error"), 1u);
    // The window waits the program's own 5000 ms for an answer.
    EXPECT_GE(FOs.Elapsed(), 5000u);
    EXPECT_LT(FOs.Elapsed(), 5250u);
}

TEST_F(SweepWindow, StatusFlipsWriteOneChangeLineEachAndRepeatsWriteNone) {
    WriteConfig("flap;127.0.0.1\r\n");
    // Answered, answered, silent, silent, answered.
    const std::vector<bool> answered = {true, true, false, false, true};
    FOs.OnSend = [&](fake::TFakeSocketOs& AOs, const fake::TSentDatagram& ASent) {
        const size_t n = AOs.Sends().size();
        if (n <= answered.size() && answered[n - 1]) {
            AOs.Deliver(20, fake::TFakeSocketOs::EchoReplyDatagram("127.0.0.1", ASent.Sequence()));
        }
    };
    Start();
    ASSERT_TRUE(RunUntilSends(5));

    const auto changes = StatusChanges(" 127.0.0.1 ");
    EXPECT_THAT(changes, ElementsAre("Connect", "Error", "Connect"));
}

TEST_F(SweepWindow, AddressNotWrittenAsPlainDottedNeverTurnsConnect) {
    WriteConfig("a; 127.0.0.1\r\nb;127.0.0.1 \r\nc;127.000.000.001\r\n");
    // Whether the transport looks these up or reads them as dotted, they reach 127.0.0.1,
    // which answers from its plain dotted address.
    FOs.AddHost(" 127.0.0.1", "127.0.0.1");
    FOs.AddHost("127.0.0.1 ", "127.0.0.1");
    FOs.AddHost("127.000.000.001", "127.0.0.1");
    FOs.AnswerEchoRequests("", 20);
    Start();
    ASSERT_TRUE(RunUntilSends(6));

    EXPECT_THAT(SentTo(), ::testing::Each(std::string("127.0.0.1")));
    for (int row = 1; row <= 3; ++row) EXPECT_EQ(Cell(2, row), "Error") << row;
    EXPECT_EQ(CountEndingWith(LogLines(), " Connect"), 0u);
    EXPECT_EQ(CountEndingWith(LogLines(), " Error"), 3u);
}

TEST_F(SweepWindow, FailingLogWriteLeavesTheSweepRunningWithOneBoxOpen) {
    WriteConfig("a;127.0.0.1\r\nb;127.0.0.2\r\nc;127.0.0.3\r\nd;127.0.0.4\r\n");
    // The history's file, open while the monitor runs, would keep Windows from removing the
    // log folder below.
    pingarnya::testing::WriteBytes(FFolder.Path() / "pingarnya.ini", "[history]\nenabled = no\n");
    FOs.AnswerEchoRequests("", 20);
    Start();  // row 1's change line is written
    // A file where the log folder should be: every later entry fails, for root as well.
    std::filesystem::remove_all(FFolder.Path() / "log");
    pingarnya::testing::WriteBytes(FFolder.Path() / "log", "");
    // The first failure's box stays open while rows 3 and 4 fail to log as well.
    FBoxes.SetDismiss(false);
    ASSERT_TRUE(RunUntilSends(6));

    ASSERT_EQ(ErrorBoxes().size(), 1u);
    EXPECT_EQ(FMostBoxesOpen, 1);
    std::string message = ErrorBoxes()[0].Text.toStdString();
    ASSERT_FALSE(message.empty());
    if (message.back() == '.') message.pop_back();  // the box's final dot
    const auto pane = PaneLines();
    EXPECT_EQ(static_cast<int>(std::count_if(pane.begin(), pane.end(),
                                             [&](const std::string& ALine) {
                                                 return ALine.find(message) != std::string::npos;
                                             })),
              3);
    for (int row = 1; row <= 4; ++row) EXPECT_EQ(Cell(2, row), "Connect") << row;
    EXPECT_THAT(pane.back(), HasSubstr(" BytesReceived:72 "));
}

class SweepWindowFailingPing : public SweepWindow, public ::testing::WithParamInterface<bool> {};

TEST_P(SweepWindowFailingPing, FailingPingOnceIsHandledAndTheSweepGoesOn) {
    const bool afterFirstReply = GetParam();
    WriteConfig("one;127.0.0.1\r\n");
    FOs.AnswerEchoRequests("", 20);
    if (!afterFirstReply) FOs.FailNext(fake::TOsCall::SendTo, 10051);
    Start();
    if (afterFirstReply) FOs.FailNext(fake::TOsCall::SendTo, 10051);
    ASSERT_TRUE(RunUntilSends(3));

    const auto pane = PaneLines();
    const size_t failed = afterFirstReply ? 3 : 1;  // the failure's line, after its start line
    ASSERT_GT(pane.size(), failed + 2);
    EXPECT_THAT(pane[failed], EndsWith(" Socket Error # 10051 Network is unreachable."));
    EXPECT_THAT(pane[failed + 1], EndsWith(" Star Ping: 127.0.0.1"));
    EXPECT_THAT(pane[failed + 2], HasSubstr(" FromIpAddress:127.0.0.1 "));
    ASSERT_EQ(ErrorBoxes().size(), 1u);
    EXPECT_THAT(ErrorBoxes()[0].Text.toStdString(), EndsWith("Network is unreachable."));
    const auto changes = StatusChanges(" 127.0.0.1 ");
    if (afterFirstReply) {
        EXPECT_THAT(changes, ElementsAre("Connect", "Error", "Connect"));
    } else {
        EXPECT_THAT(changes, ElementsAre("Error", "Connect"));
    }
    EXPECT_EQ(Cell(2, 1), "Connect");
    EXPECT_FALSE(FForm->Timer1->Enabled());
}

INSTANTIATE_TEST_SUITE_P(BeforeAndAfterFirstReply, SweepWindowFailingPing, ::testing::Bool(),
                         [](const auto& AInfo) {
                             return AInfo.param ? "AfterFirstReply" : "BeforeFirstReply";
                         });

TEST_F(SweepWindow, Timer1TicksInTheAboutNoticeAndDuringTheFirstWaitAreDropped) {
    Periods.Timer1Interval = 100;
    WriteConfig("a;127.0.0.1\r\nb;127.0.0.2\r\n");
    size_t sendsInNotice = 99;
    size_t paneLinesInNotice = 99;
    WhileBoxOpen = [&](const pingarnya::testing::TSeenBox& ABox) {
        if (ABox.ObjectName != QLatin1String("AboutNotice")) return;
        HandleEventsFor(350);  // three ticks or so, before the list is loaded
        sendsInNotice = FOs.Sends().size();
        // The window is still being built here: its pane is found by name.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* memo = dynamic_cast<TMemo*>(
                    widget->findChild<QPlainTextEdit*>(QStringLiteral("Memo1")))) {
                paneLinesInNotice = static_cast<size_t>(memo->LogicalLineCount());
            }
        }
    };
    // The first exchange waits in real time long enough for Timer1 to fall due in its wait;
    // the answer comes after two idle slices, in which the anti-freeze handles that tick.
    FOs.OnSend = [&](fake::TFakeSocketOs& AOs, const fake::TSentDatagram& ASent) {
        if (AOs.Sends().size() == 1) QThread::msleep(250);
        AOs.Deliver(600, fake::TFakeSocketOs::EchoReplyDatagram(ASent.To, ASent.Sequence()));
    };
    Start();
    ASSERT_TRUE(RunUntilSends(3));

    EXPECT_EQ(sendsInNotice, 0u);
    EXPECT_EQ(paneLinesInNotice, 0u);
    const auto to = SentTo();
    EXPECT_THAT(std::vector<std::string>(to.begin(), to.begin() + 3),
                ElementsAre("127.0.0.1", "127.0.0.2", "127.0.0.1"));
    const auto pane = PaneLines();
    ASSERT_GE(pane.size(), 3u);
    EXPECT_THAT(pane[0], EndsWith(" Start Ping: 127.0.0.1"));
    EXPECT_THAT(pane[1], HasSubstr(" BytesReceived:"));
    EXPECT_THAT(pane[2], EndsWith(" Star Ping: 127.0.0.2"));
    EXPECT_FALSE(FForm->Timer1->Enabled());
}

TEST_F(SweepWindow, Timer1BeginsASweepOfTheInitialRowsOnceAFailedStartUpHasEnded) {
    Periods.Timer1Interval = 100;
    // No config.ini beside the program, and a folder where the installed copy's list should be:
    // the start-up fails in LoadHostList, and Timer1's ticks while its box is open are dropped.
    std::filesystem::create_directories(std::filesystem::path(FUser.Folder) / "pingarnya" /
                                        "config.ini");
    size_t sendsInBox = 99;
    WhileBoxOpen = [&](const pingarnya::testing::TSeenBox& ABox) {
        if (ABox.ObjectName != QLatin1String("ErrorBox")) return;
        HandleEventsFor(350);
        sendsInBox = FOs.Sends().size();
    };
    FOs.AnswerEchoRequests("", 20);
    Start();
    WhileBoxOpen = nullptr;
    EXPECT_EQ(sendsInBox, 0u);
    ASSERT_TRUE(RunUntilSends(5));

    // Rows 1 to 4 of the initial grid, each with an empty address, then row 1 again.
    const auto pane = PaneLines();
    ASSERT_GE(pane.size(), 1u);
    EXPECT_THAT(pane[0], EndsWith(" Star Ping: "));
    for (int row = 1; row <= 4; ++row) EXPECT_EQ(Cell(2, row), "Error") << row;
    EXPECT_EQ(FForm->StringGrid1->RowCount(), 5);
    EXPECT_FALSE(FForm->Timer1->Enabled());
    EXPECT_EQ(ErrorBoxes().size(), 1u);  // only the start-up's
}

TEST_F(SweepWindow, PaneNeverHoldsMoreThan32LogicalLinesHoweverNarrow) {
    WriteConfig("a;127.0.0.1\r\nb;127.0.0.2\r\nc;127.0.0.3\r\n");
    FOs.AnswerEchoRequests("", 20);
    Start();
    FForm->resize(120, FForm->height());  // every line wraps on screen
    ASSERT_TRUE(RunUntilSends(3));
    for (int i = 0; i < 40; ++i) FForm->Memo1->appendPlainText(QStringLiteral("typed"));
    // Typed lines stay on top until the next reply handling trims the pane.
    ASSERT_TRUE(RunUntilSends(5));
    int most = 0;
    ASSERT_TRUE(RunUntil([&] {
        most = std::max(most, FForm->Memo1->LogicalLineCount());
        return FOs.Sends().size() >= 60;
    }));

    EXPECT_LE(most, 32);
    EXPECT_GE(most, 31);
    // An undo history would keep every line the sweep ever appended or trimmed.
    EXPECT_FALSE(FForm->Memo1->document()->isUndoRedoEnabled());
    // Whole lines only: the trimming never leaves a wrapped piece behind.
    for (const std::string& line : PaneLines()) {
        EXPECT_TRUE(line.find(" Star Ping: ") != std::string::npos ||
                    line.find(" BytesReceived:") != std::string::npos)
            << line;
    }
}

TEST_F(SweepWindow, CloseDuringAWaitWritesItsLineAndEndsAfterTheExchange) {
    WriteConfig("one;127.0.0.1\r\n");
    // Answered twice; the third request gets no answer, and the close comes in its wait.
    FOs.OnSend = [&](fake::TFakeSocketOs& AOs, const fake::TSentDatagram& ASent) {
        if (AOs.Sends().size() < 3) {
            AOs.Deliver(20, fake::TFakeSocketOs::EchoReplyDatagram("127.0.0.1", ASent.Sequence()));
        } else {
            QCoreApplication::postEvent(FForm.get(), new QCloseEvent);
        }
    };
    Start();
    EXPECT_EQ(RunProgramLoop(), 0);

    const auto log = LogLines();
    ASSERT_GE(log.size(), 2u);
    EXPECT_THAT(log[log.size() - 2], EndsWith(CloseLineText()));
    // The exchange went on after the close and its status change was logged below it.
    EXPECT_THAT(log.back(), EndsWith(" 127.0.0.1 Error"));
    EXPECT_THAT(PaneLines().back(),
                EndsWith(" BytesReceived:0 FromIpAddress:0.0.0.0 TimeToLive:0"));
    // No ping starts any more, though tmPing runs.
    HandleEventsFor(100);
    EXPECT_EQ(FOs.Sends().size(), 3u);
}

// No socket to be had: every ping fails the same way, and the box must not come back after
// each dismissal. Each failure still has its pane line.
TEST_F(SweepWindow, EveryPingFailingTheSameWayOpensOneBox) {
    WriteConfig("one;127.0.0.1\r\n");
    for (int i = 0; i < 1000; ++i) FOs.FailNext(fake::TOsCall::Open, 10024);
    Start();  // the first ping fails and its box is dismissed inside the start-up
    const auto failures = [&] {
        const auto pane = PaneLines();
        return CountEndingWith(pane, " Cannot allocate socket.");
    };
    ASSERT_TRUE(RunUntil([&] { return failures() >= 6; }));

    ASSERT_EQ(ErrorBoxes().size(), 1u);
    EXPECT_EQ(ErrorBoxes()[0].Text, "Cannot allocate socket.");
    EXPECT_EQ(Cell(2, 1), "Error");
    EXPECT_EQ(CountEndingWith(LogLines(), " 127.0.0.1 Error"), 1u);
}

// The close request that comes while an error box waits: the close line is written once, the
// box goes and the program's loop ends as soon as the handler that opened the box returns.
TEST_F(SweepWindow, CloseWhileAnErrorBoxWaitsEndsTheProgram) {
    WriteConfig("one;127.0.0.1\r\n");
    FOs.AnswerEchoRequests("", 20);
    Start();  // answered, on the socket the sweep keeps for the next exchange
    for (int i = 0; i < 1000; ++i) FOs.FailNext(fake::TOsCall::SendTo, 10051);
    FBoxes.SetDismiss(false);
    bool enabledInBox = true;
    WhileBoxOpen = [&](const pingarnya::testing::TSeenBox&) {
        enabledInBox = FForm->isEnabled();
        QCoreApplication::postEvent(FForm.get(), new QCloseEvent);
    };
    EXPECT_EQ(RunProgramLoop(), 0);

    ASSERT_EQ(ErrorBoxes().size(), 1u);
    EXPECT_FALSE(enabledInBox);
    EXPECT_EQ(OpenErrorBoxes(), 0);
    EXPECT_TRUE(FForm->isEnabled());
    const auto log = LogLines();
    EXPECT_EQ(CountEndingWith(log, CloseLineText()), 1u);
    ASSERT_FALSE(log.empty());
    EXPECT_THAT(log.back(), EndsWith(CloseLineText()));
    // No ping starts any more, though tmPing runs.
    const auto lines = PaneLines().size();
    HandleEventsFor(100);
    EXPECT_EQ(PaneLines().size(), lines);
}

// A name server that takes 10 s for every lookup: the window handles its messages through
// each lookup, and a close request during one is honoured once that exchange has ended.
TEST_F(SweepWindow, CloseDuringASlowLookupWritesItsLineAndEndsAfterTheExchange) {
    WriteConfig("slow;slow.example\r\n");
    FOs.AddHost("slow.example", "198.18.0.2");
    FOs.DelayLookup("slow.example", 10000);
    FOs.AnswerEchoRequests("", 20);
    int lookups = 0;
    FOs.OnLookup = [&](fake::TFakeSocketOs&, const std::string&) {
        if (++lookups == 3) QCoreApplication::postEvent(FForm.get(), new QCloseEvent);
    };
    Start();
    EXPECT_EQ(RunProgramLoop(), 0);

    const auto log = LogLines();
    ASSERT_GE(log.size(), 2u);
    EXPECT_THAT(log.back(), EndsWith(CloseLineText()));
    // The exchange whose lookup the close came in went on to its send and its reply line.
    EXPECT_EQ(lookups, 3);
    EXPECT_EQ(FOs.Sends().size(), 3u);
    EXPECT_THAT(PaneLines().back(), HasSubstr(" FromIpAddress:198.18.0.2 "));
    // The lookups were waited for in slices, never in one go.
    for (int wait : FOs.LookupWaits()) EXPECT_EQ(wait, 250);
    HandleEventsFor(100);
    EXPECT_EQ(FOs.Sends().size(), 3u);
}

}  // namespace
}  // namespace pingarnya::test
