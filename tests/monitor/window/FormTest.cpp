// First: its code names a local "forever", which Qt defines as a macro.
#include "FakeSocketOs.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QThread>
#include <QTimer>
#include <filesystem>
#include <optional>

#include "FormStartUp.h"
#include "ModalBoxWatcher.h"
#include "QtTestApp.h"
#include "TempFolder.h"
#include "history/HistoryStore.h"
#include "history/HistoryWriter.h"
#include "logformat/FixedTexts.h"
#include "monitor/window/HistoryTips.h"
#include "monitor/window/HistoryWindow.h"
#include "monitor/window/Unit1.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Privilege.h"
#include "platform/rtl/ProgramFolder.h"
#include "platform/rtl/Regional.h"

namespace pingarnya {
namespace {

namespace fs = std::filesystem;
using testing::FormStartUp;

// The bytes are Windows-1251, as the log file holds them, so the text stays in escapes: typed as
// Cyrillic in this UTF-8 source it would no longer match what is read back.
const std::string kCreation = " \xD1\xEE\xE7\xE4\xE0\xED\xE8\xE5 \xEB\xEE\xE3\xE0!";

// Building the form runs the whole start-up, first ping included, so everything up to show()
// checks what the constructor alone has left behind.
TEST_F(FormStartUp, NoticeFirstThenStartLineThenHostListAndCloseWritesTheCloseLine) {
    // The last line is a lone separator. It still becomes a row, with empty cells, which gives the
    // grid its fourth row: the captions, two hosts and this one.
    testing::WriteBytes(Folder.Path() / "config.ini",
                        "Loopback;127.0.0.1\r\nTwo;127.0.0.2\r\n;\r\n");
    // Starts as true so that the check below can pass only if the callback ran and found no log
    // folder while the notice was up.
    bool logBeforeNotice = true;
    // The watcher has to exist before the form, because the boxes it records appear while the form
    // is being constructed.
    testing::TModalBoxWatcher watcher(
        [&](const testing::TSeenBox&) { logBeforeNotice = fs::exists(Folder.Path() / "log"); });
    TForm1 form;
    ASSERT_EQ(watcher.Seen().size(), 1u);
    EXPECT_EQ(watcher.Seen()[0].ObjectName, "AboutNotice");
    EXPECT_EQ(watcher.Seen()[0].Title, "Пингарня.");
    EXPECT_TRUE(watcher.Seen()[0].Text.startsWith("Данная программа написана "));
    EXPECT_FALSE(logBeforeNotice);
    // Row 1's first status, from the first ping that ends the start-up.
    const std::string firstPing = Line(" 127.0.0.1 Connect");
    EXPECT_EQ(Log(), Line(kCreation) + Line(StartLineText()) + firstPing);

    // Row 1 was pinged during construction, so the next row in turn is already 2.
    EXPECT_EQ(form.CurrentRow, 2);
    ASSERT_EQ(form.StringGrid1->RowCount(), 4);
    EXPECT_EQ(form.StringGrid1->Cells(0, 0), "Name Object");
    EXPECT_EQ(form.StringGrid1->Cells(3, 0), "Time to Change");
    EXPECT_EQ(form.StringGrid1->Cells(0, 2), "Two");
    EXPECT_EQ(form.StringGrid1->Cells(1, 2), "127.0.0.2");
    EXPECT_EQ(form.StringGrid1->Cells(1, 3), "");
    // Loading resets the model in one go; the header must keep its fixed widths through it.
    EXPECT_EQ(form.StringGrid1->horizontalHeader()->sectionSize(0), 131);
    EXPECT_EQ(form.StringGrid1->horizontalHeader()->sectionSize(2), 153);
    EXPECT_EQ(form.StringGrid1->verticalHeader()->sectionSize(2), 24);
    // The first reply handling stopped Timer1 and started tmPing.
    EXPECT_FALSE(form.Timer1->Enabled());
    EXPECT_EQ(form.Timer1->Interval(), 10000);
    EXPECT_TRUE(form.tmPing->Enabled());
    EXPECT_TRUE(form.tmPing->IsRunning());
    EXPECT_EQ(form.tmPing->Interval(), 1000);
    EXPECT_EQ(form.windowTitle(), "Пингарня.");

    form.show();
    // The three parts fill the height exactly: 185 for the grid, 5 for the splitter and 339 for
    // the pane make 529. The 200 pixels added by the resize below all go to the pane, 339 + 200 =
    // 539.
    EXPECT_EQ(form.width(), 567);
    EXPECT_EQ(form.height(), 529);
    EXPECT_EQ(form.StringGrid1->geometry(), QRect(0, 0, 567, 185));
    EXPECT_EQ(form.Splitter1->geometry(), QRect(0, 185, 567, 5));
    EXPECT_EQ(form.Memo1->geometry(), QRect(0, 190, 567, 339));
    form.resize(567, 729);
    EXPECT_EQ(form.StringGrid1->height(), 185);
    EXPECT_EQ(form.Memo1->height(), 539);

    // The close is queued rather than called here, so that it takes place inside the event loop
    // that RunLoop starts.
    QTimer::singleShot(0, &form, [&] { form.close(); });
    EXPECT_TRUE(RunLoop());
    EXPECT_TRUE(form.isVisible());  // left on screen until the loop ended
    EXPECT_EQ(Log(), Line(kCreation) + Line(StartLineText()) + firstPing + Line(CloseLineText()));
}

// Every setting the file gets wrong is in one box after the notice, the rest applies, and the
// start-up goes on as without the file.
TEST_F(FormStartUp, SettingsWarningsAreOneBoxAfterTheNotice) {
#ifndef PINGARNYA_HAVE_INI_PARSER
    GTEST_SKIP() << "this build has no INI parser (libinih's source was not at hand)";
#endif
    testing::WriteBytes(Folder.Path() / "config.ini", "Loopback;127.0.0.1\r\n");
    testing::WriteBytes(Folder.Path() / "pingarnya.ini",
                        "[alerts]\nconfirm = 3\nnotify = perhaps\nsound = loud\n");
    testing::TModalBoxWatcher watcher;
    TForm1 form;
    ASSERT_EQ(watcher.Seen().size(), 2u);
    EXPECT_EQ(watcher.Seen()[0].ObjectName, "AboutNotice");
    EXPECT_EQ(watcher.Seen()[1].ObjectName, "WarningBox");
    EXPECT_EQ(watcher.Seen()[1].Title, "Пингарня.");
    EXPECT_EQ(watcher.Seen()[1].Icon, QMessageBox::Warning);
    const std::string file = Folder.Folder() + "pingarnya.ini";
    EXPECT_EQ(watcher.Seen()[1].Text.toStdString(),
              "Some settings were not understood and keep their defaults:\n" + file +
                  ":3: notify: expected yes or no, not \"perhaps\"\n" + file +
                  ":4: unknown key \"sound\" in [alerts]");
    // 3 differs from the default of 1 that the next test sees, so the good line was applied
    // although its neighbours were rejected; Notify keeps its default, true.
    EXPECT_EQ(form.Settings.Alerts.Confirm, 3);
    EXPECT_TRUE(form.Settings.Alerts.Notify);
    EXPECT_EQ(Log(), Line(kCreation) + Line(StartLineText()) + Line(" 127.0.0.1 Connect"));
}

// A missing settings file is a normal case: no warning is recorded and the defaults hold.
TEST_F(FormStartUp, NoSettingsFileNoBox) {
    testing::WriteBytes(Folder.Path() / "config.ini", "Loopback;127.0.0.1\r\n");
    testing::TModalBoxWatcher watcher;
    TForm1 form;
    ASSERT_EQ(watcher.Seen().size(), 1u);
    EXPECT_EQ(form.Settings.Alerts.Confirm, 1);
    EXPECT_TRUE(form.Settings.Warnings.empty());
}

// The first exchange is in the history once the window has gone; a history file it cannot
// use (here one of garbage) is one line in the pane, and the monitor goes on without it.
TEST_F(FormStartUp, KeepsEachExchangeInTheHistory) {
    testing::WriteBytes(Folder.Path() / "config.ini", "Loopback;127.0.0.1\r\n");
    testing::TModalBoxWatcher watcher;
    { TForm1 form; }
    THistoryStore store(Folder.Folder() + "log/" + HistoryFileName, THistoryStore::TMode::Read);
    const auto hosts = store.Hosts();
    ASSERT_EQ(hosts.size(), 1u);
    EXPECT_EQ(hosts[0].Name, "Loopback");
    EXPECT_EQ(hosts[0].Address, "127.0.0.1");
    const auto points = store.Exchanges(hosts[0].Id, 0, INT64_MAX);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_TRUE(points[0].Connected);
    EXPECT_TRUE(points[0].RttUs);
}

// The host "Loopback" of the list with its last hour (an exchange every 20 s, one in 45 lost)
// and, a month ago, a day of them summed up.
void SeedHistory(const testing::TTempFolder& AFolder) {
    testing::WriteBytes(AFolder.Path() / "config.ini", "Loopback;127.0.0.1\r\n");
    fs::create_directories(AFolder.Path() / "log");
    THistoryStore store(AFolder.Folder() + "log/" + HistoryFileName, THistoryStore::TMode::Write);
    std::vector<THistoryRow> rows;
    const int64_t now = HistoryNowUs();
    for (int64_t at : {now, now - int64_t{30} * 86400 * 1000000}) {
        for (int k = 0; k < 180; ++k) {
            std::optional<int64_t> rtt = 800 + (k * 37) % 900;
            if (k % 45 == 7) rtt.reset();
            rows.push_back(
                {at - (180 - k) * 20 * 1000000LL, "Loopback", "127.0.0.1", rtt, rtt.has_value()});
        }
    }
    store.Append(rows);
    while (store.Compact(now, 400)) {
    }
}

// Double-clicking a host row opens its history window, which reads off the window's thread
// and draws the span chosen; the picture is kept beside the test (history-window.png).
TEST_F(FormStartUp, DoubleClickOpensTheHostsHistoryWindowForEachSpan) {
    SeedHistory(Folder);
    testing::TModalBoxWatcher watcher;
    TForm1 form;
    form.show();
    THistoryWindow* window = form.OpenHistoryWindow(1);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Address(), "127.0.0.1");
    const auto waitReads = [&](uint64_t AReads) {
        for (int k = 0; k < 300 && window->Reads() < AReads; ++k) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(10);
        }
        return window->Reads() >= AReads;
    };
    ASSERT_TRUE(waitReads(1));
    EXPECT_GE(window->Bins().size(), 100u) << "an hour of exchanges every 20 s";
    window->grab().save(QStringLiteral("history-window.png"));
    window->Span()->setCurrentIndex(3);  // the last year: the month-old day is there too
    ASSERT_TRUE(waitReads(2));
    int64_t counted = 0;
    for (const THistoryWindowBin& bin : window->Bins()) counted += bin.Summary.Count;
    EXPECT_GE(counted, 359);
    window->grab().save(QStringLiteral("history-window-year.png"));
    window->close();
}

// Hovering a host row shows its last hour from the history, read and drawn off the window's
// thread; the picture is kept beside the test (history-tooltip.png).
TEST_F(FormStartUp, HoveringAHostRowShowsItsLastHour) {
    SeedHistory(Folder);
    testing::TModalBoxWatcher watcher;
    TForm1 form;
    form.show();
    ASSERT_NE(form.HistoryTips(), nullptr);
    QCoreApplication::processEvents();  // the grid laid out
    QWidget* viewport = form.StringGrid1->viewport();
    // The view's first row is the grid's row 1, the first host.
    const QPoint at(20, form.StringGrid1->rowViewportPosition(0) + 8);
    QHelpEvent hover(QEvent::ToolTip, at, viewport->mapToGlobal(at));
    QCoreApplication::sendEvent(viewport, &hover);
    QLabel* tip = form.HistoryTips()->Tip();
    for (int k = 0; k < 300 && !tip->isVisible(); ++k) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
    ASSERT_TRUE(tip->isVisible()) << "no tooltip within 3 s";
    const QImage shown = tip->pixmap().toImage();
    EXPECT_GE(shown.width(), 200);
    shown.save(QStringLiteral("history-tooltip.png"));
    // Leaving the grid takes it away.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(viewport, &leave);
    EXPECT_FALSE(tip->isVisible());
}

TEST_F(FormStartUp, HistoryThatCannotBeKeptIsOnePaneLineAndTheSweepGoesOn) {
    testing::WriteBytes(Folder.Path() / "config.ini", "Loopback;127.0.0.1\r\n");
    fs::create_directories(Folder.Path() / "log");
    testing::WriteBytes(Folder.Path() / "log" / HistoryFileName, std::string(4096, 'g'));
    testing::TModalBoxWatcher watcher;
    TForm1 form;
    const auto paneHistoryLines = [&] {
        int count = 0;
        for (const QString& line : form.Memo1->toPlainText().split('\n'))
            count += line.contains(QStringLiteral("History not kept: ")) ? 1 : 0;
        return count;
    };
    for (int k = 0; k < 200 && paneHistoryLines() == 0; ++k) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
    EXPECT_EQ(paneHistoryLines(), 1) << form.Memo1->toPlainText().toStdString();
    EXPECT_NE(form.Memo1->toPlainText().toStdString().find(HistoryFileName + std::string(": ")),
              std::string::npos);
    EXPECT_EQ(Log(), Line(kCreation) + Line(StartLineText()) + Line(" 127.0.0.1 Connect"));
    EXPECT_EQ(testing::ReadBytes(Folder.Path() / "log" / HistoryFileName), std::string(4096, 'g'));
}

// Three lines joined by LF then CR (not CR LF), and nothing after the third.
TEST(AboutNotice, ThreeLinesSeparatedByLfCrWithoutAFinalLineEnd) {
    const std::string text = AboutNoticeText();
    std::vector<std::string> lines;
    // Splits at each LF CR pair and steps over both characters: in "a\n\rb" the pair is found at 1
    // and the next piece starts at 3. The rest after the last pair is a piece too, even when
    // empty, so a final line end would show up as a fourth line.
    for (std::size_t pos = 0;;) {
        const std::size_t end = text.find("\n\r", pos);
        lines.push_back(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
        if (end == std::string::npos) break;
        pos = end + 2;
    }
    ASSERT_EQ(lines.size(), 3u) << text;
    EXPECT_TRUE(lines[0].starts_with("Данная программа написана ")) << lines[0];
    EXPECT_TRUE(lines[0].ends_with(".")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with("Сайт: ")) << lines[1];
    EXPECT_TRUE(lines[2].starts_with("E-mail: ")) << lines[2];
    // A stray CR or LF beside a separator, as in "\r\n\r", would survive the split and is caught
    // here.
    for (const std::string& line : lines)
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
}

TEST_F(FormStartUp, FailingCloseKeepsTheWindowOpenAndALaterCloseTriesAgain) {
    testing::WriteBytes(Folder.Path() / "config.ini", "a;127.0.0.1\n");
    // The history's file, open while the monitor runs, would keep Windows from removing the
    // log folder below.
    testing::WriteBytes(Folder.Path() / "pingarnya.ini", "[history]\nenabled = no\n");
    testing::TModalBoxWatcher watcher;
    TForm1 form;
    form.show();
    const fs::path logFolder = Folder.Path() / "log";
    fs::remove_all(logFolder);
    testing::WriteBytes(logFolder, "not a folder");  // the log folder can be neither found nor made
    QTimer::singleShot(0, &form, [&] { form.close(); });
    QTimer::singleShot(100, &form, [&] {
        EXPECT_TRUE(form.isVisible());
        fs::remove(logFolder);
        form.close();
    });
    EXPECT_TRUE(RunLoop());
    ASSERT_EQ(watcher.Seen().size(), 2u);  // the notice, then the failed close's box
    EXPECT_EQ(watcher.Seen()[1].Text, "Invalid filename.");
    EXPECT_EQ(watcher.Seen()[1].Icon, QMessageBox::Critical);
    EXPECT_EQ(Log(), Line(kCreation) + Line(CloseLineText()));
}

// The program's folder is found once, at start: an entry asks the system nothing about it
// (a readlink of /proc/self/exe each, before), so a folder put in place of the program's later
// gets nothing.
TEST_F(FormStartUp, TheLogStaysInTheFolderFoundAtStart) {
    testing::WriteBytes(Folder.Path() / "config.ini", "a;127.0.0.1\n");
    testing::TModalBoxWatcher watcher;
    TForm1 form;
    form.show();
    testing::TTempFolder other("elsewhere");
    TScopedProgramFolder moved(other.Folder());
    QTimer::singleShot(0, &form, [&] { form.close(); });
    EXPECT_TRUE(RunLoop());
    EXPECT_EQ(Log(), Line(kCreation) + Line(StartLineText()) + Line(" 127.0.0.1 Connect") +
                         Line(CloseLineText()));
    EXPECT_FALSE(fs::exists(other.Path() / "log"));
}

// Without config.ini beside it the copy is an installed one, which makes a sample list where
// there is none; one that is a link to a file on a disk not mounted now is missing all the same
// (and, with more rights than the user, a link refused).
TEST_F(FormStartUp, MissingHostListIsShownAndLeavesTheInitialRows) {
    const fs::path settings = fs::path(UserFolder) / "pingarnya";
    fs::create_directories(settings);
#ifdef _WIN32
    // Wine makes no links: a folder there is refused as anything but a file is.
    fs::create_directories(settings / "config.ini");
    const char* expected = "File access denied.";
#else
    fs::create_symlink(Folder.Path() / "unmounted" / "hosts", settings / "config.ini");
    const char* expected = RunsWithRaisedRights() ? "File access denied." : "File not found.";
#endif
    testing::TModalBoxWatcher watcher;
    TForm1 form;
    ASSERT_EQ(watcher.Seen().size(), 2u);
    EXPECT_EQ(watcher.Seen()[1].Text, expected);
    EXPECT_EQ(form.StringGrid1->RowCount(), 5);
    EXPECT_EQ(form.StringGrid1->Cells(1, 0), "IPAdress");
    EXPECT_EQ(form.CurrentRow, 1);
    EXPECT_EQ(testing::ReadBytes(settings / "log" / "l_240201.log"),
              Line(kCreation) + Line(StartLineText()));
    EXPECT_FALSE(fs::exists(Folder.Path() / "log"));
}

// An installed copy's first start: the user's folders made, the sample list swept, the
// commented settings beside it, and the pane's first line saying where they are; nothing
// beside the program.
TEST_F(FormStartUp, InstalledFirstStartMakesTheSampleListAndSaysWhere) {
    testing::TModalBoxWatcher watcher;
    TForm1 form;
    ASSERT_EQ(watcher.Seen().size(), 1u);  // the notice alone
    const std::string settings = form.Folders.Settings;
    EXPECT_TRUE(form.Folders.Installed);
    EXPECT_EQ(settings.rfind(UserFolder + PathSeparators()[0], 0), 0u) << settings;
    // The sample of examples/: every key of pingarnya.ini there, commented out or at its default.
    EXPECT_NE(testing::ReadBytes(settings + "config.ini").find(";127.0.0.1"), std::string::npos);
    const std::string ini = testing::ReadBytes(settings + "pingarnya.ini");
    EXPECT_NE(ini.find("[alerts]"), std::string::npos);
    EXPECT_NE(ini.find("[metrics]"), std::string::npos);
    EXPECT_TRUE(form.Settings.Warnings.empty());
    EXPECT_EQ(form.StringGrid1->Cells(1, 1), "127.0.0.1");
    EXPECT_EQ(form.StringGrid1->Cells(1, 2), "127.0.0.1");
    const std::string pane = form.Memo1->toPlainText().toStdString();
    EXPECT_EQ(pane.rfind("A sample host list was made: edit " + settings + "config.ini", 0), 0u)
        << pane;
    EXPECT_NE(pane.find("the log is in " + settings + "log"), std::string::npos) << pane;
    EXPECT_TRUE(fs::exists(settings + "log/l_240201.log"));
    EXPECT_EQ(std::distance(fs::directory_iterator(Folder.Path()), fs::directory_iterator()), 1);
}

TEST_F(FormStartUp, UnwritableLogStopsTheStartUpBeforeTheHostList) {
    testing::WriteBytes(Folder.Path() / "config.ini", "a;127.0.0.1\n");
    testing::WriteBytes(Folder.Path() / "log", "not a folder");
    testing::TModalBoxWatcher watcher;
    TForm1 form;
    ASSERT_EQ(watcher.Seen().size(), 2u);
    EXPECT_EQ(watcher.Seen()[1].Text, "Invalid filename.");
    EXPECT_EQ(form.CurrentRow, 0);
    EXPECT_EQ(form.StringGrid1->RowCount(), 5);
    EXPECT_EQ(form.StringGrid1->Cells(0, 0), "");  // not even the captions
}

}  // namespace
}  // namespace pingarnya

namespace pingarnya {
namespace {

TEST(ProgramStart, ErrorWhileBuildingThePartsShowsTheLastResortBoxAndExitsWithOne) {
    testing::TestApplication();
    testing::TTempFolder folder("start");
    // Held in an optional so that reset() can end the override as soon as RunProgram returns,
    // while the temporary folder still exists.
    std::optional<TScopedProgramFolder> programFolder(std::in_place, folder.Folder());
    testing::TModalBoxWatcher watcher;
    // The factory throws in place of returning a form, so no window exists when the error is
    // reported.
    const int code = RunProgram(
        []() -> std::unique_ptr<TForm1> { throw EOutOfResources("Not enough timers available"); });
    programFolder.reset();
    EXPECT_EQ(code, 1);
    ASSERT_EQ(watcher.Seen().size(), 1u);
    EXPECT_EQ(watcher.Seen()[0].Title, "Application Error");
    EXPECT_EQ(watcher.Seen()[0].Icon, QMessageBox::Critical);
    // The box adds a full stop and a line end to the exception's own message, which has neither.
    EXPECT_EQ(watcher.Seen()[0].Text.toStdString(),
              "Exception EOutOfResources in module " + ProgramFileName() +
                  " at 0000000000000000.\r\nNot enough timers available.\r\n");
    EXPECT_FALSE(fs::exists(folder.Path() / "log"));
}

}  // namespace
}  // namespace pingarnya
