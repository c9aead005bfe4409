// The report under logs, host lists and command lines written to mislead it: planted names,
// control bytes, megabyte addresses, far-off dates, a log folder written as ".".
#include <gtest/gtest.h>
#include <unistd.h>
#include <algorithm>
#include <filesystem>

#include "MonitorLog.h"
#include "TempFolder.h"
#include "platform/rtl/ProgramFolder.h"
#include "report/ReportCommand.h"
#include "report/ReportOutput.h"

namespace pingarnya {
namespace {

using testing::ReadBytes;
using testing::TMonitorLog;
using testing::TTempFolder;
using testing::WriteBytes;

namespace fs = std::filesystem;

TFormatSettings German() { return testing::DottedDateSettings(); }

class HostileLog : public ::testing::Test {
protected:
    int Run(std::vector<std::string> AArgs) {
        FOut.clear();
        FErr.clear();
        return RunReport(AArgs, Log(), German(), 0, FOut, FErr);
    }
    std::string Log() const { return FFolder.Folder() + "log"; }
    // A day of the monitor's log: two hosts, one down for half an hour.
    void WriteDay() {
        TMonitorLog log(FFolder.Folder(), German());
        log.At(2026, 3, 5, 9, 0, 0).Start();
        log.At(2026, 3, 5, 9, 0, 1).Change("10.0.0.1", true);
        log.At(2026, 3, 5, 9, 0, 2).Change("10.0.0.2", true);
        log.At(2026, 3, 5, 10, 0, 0).Change("10.0.0.2", false);
        log.At(2026, 3, 5, 10, 30, 0).Change("10.0.0.2", true);
        log.At(2026, 3, 5, 12, 0, 0).Close();
    }
    void AppendToDay(const std::string& AName, const std::string& ALines) {
        const fs::path path = FFolder.Path() / "log" / AName;
        WriteBytes(path, ReadBytes(path) + ALines);
    }

    TTempFolder FFolder{"hostile"};
    std::string FOut, FErr;
};

// The old writer created FILE.tmp<pid> with an ordinary create-and-truncate: whoever could
// write the folder could put something there for it to write through.
TEST_F(HostileLog, PlantedTemporaryNameIsNeverWritten) {
    WriteDay();
    const std::string page = FFolder.Folder() + "page.html";
    const std::string csv = FFolder.Folder() + "outages.csv";
    const std::string planted = "planted, not the report's";
    for (const std::string& output : {page, csv})
        WriteBytes(output + ".tmp" + std::to_string(::getpid()), planted);
    ASSERT_EQ(Run({Log(), "--html", page, "--csv", csv}), 0) << FErr;
    for (const std::string& output : {page, csv}) {
        EXPECT_EQ(ReadBytes(output + ".tmp" + std::to_string(::getpid())), planted);
        EXPECT_NE(ReadBytes(output).find("10.0.0.2"), std::string::npos) << output;
    }
    // Nothing of the report's own is left beside them.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(FFolder.Path())) ++entries;
    EXPECT_EQ(entries, 5u);  // log, two outputs, two planted names
}

// Two outputs naming one file, however written, are a wrong call: nothing is written.
TEST_F(HostileLog, OutputsNamingOneFileAreRefused) {
    WriteDay();
    fs::create_directories(FFolder.Path() / "sub");
    const std::string out = FFolder.Folder() + "out.txt";
    const struct {
        std::string Html, Csv;
    } cases[] = {
        {out, FFolder.Folder() + "./out.txt"},
        {out, FFolder.Folder() + "sub/../out.txt"},
        {FFolder.Folder() + "sub/../sub/../out.txt", out},
        {out, FFolder.Folder() + "missing/../out.txt"},
    };
    for (const bool exists : {false, true}) {
        for (const auto& c : cases) {
            if (exists) WriteBytes(out, "kept");
            else fs::remove(out);
            EXPECT_EQ(Run({Log(), "--html", c.Html, "--csv", c.Csv}), 2) << c.Csv;
            EXPECT_NE(FErr.find("--html and --csv name the same file"), std::string::npos) << FErr;
            if (exists) EXPECT_EQ(ReadBytes(out), "kept") << c.Csv;
            else EXPECT_FALSE(fs::exists(out)) << c.Csv;
        }
    }
}

// Control bytes from config.ini or a log line never reach the terminal, nor a CSV cell, as
// themselves; a cell a spreadsheet would run as a formula is defused.
TEST_F(HostileLog, ControlBytesAndFormulasAreShownNotRun) {
    const struct {
        std::string Name, Address, Shown;
    } hosts[] = {
        {"clear\x1b[2Jscreen", "10.0.0.1", "clear\\x1b[2Jscreen"},
        {"title", "10.0.0.2\x1b]0;owned\x07", "10.0.0.2\\x1b]0;owned\\x07"},
        {std::string("nul\0byte", 8), "10.0.0.3", "nul\\x00byte"},
        {"back\b\b\bspace\x7f", "10.0.0.4", "back\\x08\\x08\\x08space\\x7f"},
        {"csi\xc2\x9b"
         "31m",
         "10.0.0.5", "csi\\u009b31m"},
        {"rtl\xe2\x80\xae"
         "evil",
         "10.0.0.6", "rtl\\u202eevil"},
    };
    std::string list;
    for (const auto& host : hosts) list += host.Name + ";" + host.Address + "\r\n";
    list +=
        "=HYPERLINK(\"http://x\");10.0.0.7\r\n+1;10.0.0.8\r\n-2;10.0.0.9\r\n@SUM(A1);10.0.0.10\r\n";
    WriteBytes(FFolder.Path() / "config.ini", list);
    {
        TMonitorLog log(FFolder.Folder(), German());
        log.At(2026, 3, 5, 9, 0, 0).Start();
        for (const auto& host : hosts) log.At(2026, 3, 5, 9, 0, 1).Change(host.Address, false);
        for (int i = 7; i <= 10; ++i)
            log.At(2026, 3, 5, 9, 0, 2).Change("10.0.0." + std::to_string(i), false);
        log.At(2026, 3, 5, 12, 0, 0).Close();
    }
    const std::string csv = FFolder.Folder() + "outages.csv";
    ASSERT_EQ(Run({Log(), "--csv", csv}), 0) << FErr;
    for (const unsigned char c : FOut) {
        EXPECT_TRUE(c >= 0x20 || c == '\n') << static_cast<int>(c);
        EXPECT_NE(c, 0x7F);
    }
    EXPECT_EQ(FOut.find("\xc2\x9b"), std::string::npos);
    EXPECT_EQ(FOut.find("\xe2\x80\xae"), std::string::npos);
    const std::string written = ReadBytes(csv);
    for (const auto& host : hosts) {
        const std::string& shown = host.Name == "title" ? host.Address : host.Name;
        EXPECT_NE(FOut.find(host.Shown), std::string::npos) << host.Shown;
        EXPECT_NE(written.find(host.Shown), std::string::npos) << host.Shown;
        EXPECT_EQ(written.find(shown), std::string::npos) << host.Shown;
    }
    for (const char* defused :
         {"\"'=HYPERLINK(\"\"http://x\"\")\"", ",'+1,", ",'-2,", ",'@SUM(A1),"})
        EXPECT_NE(written.find(defused), std::string::npos) << defused << "\n" << written;
}

// One address of megabytes: the table's cell is cut with "…", the page keeps the window's
// display prefix, the CSV the whole address.
TEST_F(HostileLog, LongAddressIsCutInTheTableOnly) {
    const std::string address = "10.0.0.1" + std::string(8 * 1024 * 1024, 'x');
    WriteBytes(FFolder.Path() / "config.ini",
               "long;" + address + "\r\nshort;10.0.0.2\r\nother;10.0.0.3\r\n");
    {
        TMonitorLog log(FFolder.Folder(), German());
        log.At(2026, 3, 5, 9, 0, 0).Start();
        log.At(2026, 3, 5, 9, 0, 1).Change(address, false);
        log.At(2026, 3, 5, 9, 0, 2).Change("10.0.0.2", true);
        log.At(2026, 3, 5, 9, 0, 3).Change("10.0.0.3", true);
        log.At(2026, 3, 5, 9, 30, 0).Change(address, true);
        log.At(2026, 3, 5, 12, 0, 0).Close();
    }
    const std::string page = FFolder.Folder() + "page.html";
    const std::string csv = FFolder.Folder() + "outages.csv";
    ASSERT_EQ(Run({Log(), "--html", page, "--csv", csv}), 0) << FErr;
    EXPECT_LT(FOut.size(), 4096u) << FOut.substr(0, 300);
    EXPECT_NE(FOut.find("10.0.0.1xxx"), std::string::npos);
    EXPECT_NE(FOut.find("\xE2\x80\xA6"), std::string::npos);
    // Every host row no wider than the caption row plus a cell.
    std::size_t widest = 0;
    for (std::size_t begin = 0, end; (end = FOut.find('\n', begin)) != std::string::npos;
         begin = end + 1)
        widest = std::max(widest, end - begin);
    EXPECT_LT(widest, 200u);
    EXPECT_NE(ReadBytes(csv).find(address + ","), std::string::npos);
    const std::string html = ReadBytes(page);
    EXPECT_LT(html.size(), 256u * 1024u);
    EXPECT_NE(html.find("10.0.0.1" + std::string(4096 - 8, 'x') + "\xE2\x80\xA6"),
              std::string::npos);
}

// A line dated years away inside a day file, or earlier than the line before it, is listed
// as not understood and bends no total.
TEST_F(HostileLog, StrayDatesAreListedAndBendNoTotal) {
    const struct {
        const char* Fault;
        std::string Line;
    } cases[] = {
        {"far future", "05.03.2030 10:15:00 10.0.0.1 Error"},
        {"far past", "05.03.2020 10:15:00 10.0.0.1 Error"},
        {"next year", "05.03.2027 10:15:00 10.0.0.1 Error"},
        {"backwards", "05.03.2026 09:30:00 10.0.0.1 Error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Fault);
        fs::remove_all(FFolder.Path() / "log");
        {
            TMonitorLog log(FFolder.Folder(), German());
            log.At(2026, 3, 5, 9, 0, 0).Start();
            log.At(2026, 3, 5, 9, 0, 1).Change("10.0.0.1", true);
            log.At(2026, 3, 5, 9, 0, 2).Change("10.0.0.2", true);
            log.At(2026, 3, 5, 10, 0, 0).Change("10.0.0.2", false);
        }
        AppendToDay("l_260305.log", c.Line + "\r\n");  // line 6, after the creation line
        {
            TMonitorLog log(FFolder.Folder(), German());
            log.At(2026, 3, 5, 11, 0, 0).Change("10.0.0.2", true);
            log.At(2026, 3, 5, 12, 0, 0).Close();
        }
        TReportRequest request;
        request.LogFolder = Log();
        const TReport report = BuildReport(request, German());
        ASSERT_EQ(report.UnparsedCount, 1u);
        EXPECT_EQ(report.Unparsed[0].File, "l_260305.log");
        EXPECT_EQ(report.Unparsed[0].Line, 6u);
        EXPECT_EQ(report.Monitored, 3 * 3600);
        ASSERT_EQ(report.Hosts.size(), 2u);
        EXPECT_EQ(report.Hosts[0].Address, "10.0.0.1");
        EXPECT_TRUE(report.Hosts[0].Outages.empty());
        EXPECT_EQ(report.Hosts[0].Up, 3 * 3600 - 1);
        ASSERT_EQ(report.Hosts[1].Outages.size(), 1u);
        EXPECT_EQ(report.Hosts[1].TotalOutage(), 3600);
        for (const THostReport& host : report.Hosts) {
            EXPECT_LE(host.Known, report.RangeEnd - report.RangeBegin);
            for (const TOutage& outage : host.Outages) {
                EXPECT_GE(outage.Begin, report.RangeBegin);
                EXPECT_LE(outage.End, report.RangeEnd);
            }
        }
    }
}

// "." inside the log folder, or "log/.", is the log folder: config.ini is read beside it.
TEST_F(HostileLog, DotAsTheLogFolderFindsTheListBesideIt) {
    WriteDay();
    WriteBytes(FFolder.Path() / "config.ini", "router;10.0.0.1\r\nswitch;10.0.0.2\r\n");
    // A host list inside the log folder is not the monitor's and must not be read.
    WriteBytes(FFolder.Path() / "log" / "config.ini", "WRONG;10.0.0.1\r\n");
    const fs::path before = fs::current_path();
    const std::string sep(1, PathSeparators()[0]);
    const struct {
        fs::path Cwd;
        std::string Folder;
    } cases[] = {
        {FFolder.Path() / "log", "."},
        {FFolder.Path() / "log", "." + sep},
        {FFolder.Path(), "log" + sep + "."},
        {FFolder.Path(), "log" + sep + "." + sep},
        {FFolder.Path() / "log", ".." + sep + "log"},
        {FFolder.Path(), Log() + sep + "."},
    };
    for (const auto& c : cases) {
        fs::current_path(c.Cwd);
        const int code = Run({c.Folder});
        fs::current_path(before);
        ASSERT_EQ(code, 0) << c.Folder << ": " << FErr;
        EXPECT_NE(FOut.find("router"), std::string::npos) << c.Folder;
        EXPECT_NE(FOut.find("switch"), std::string::npos) << c.Folder;
        EXPECT_EQ(FOut.find("WRONG"), std::string::npos) << c.Folder;
    }
}

// "cannot write X" says why, in the I/O error table's words.
TEST_F(HostileLog, OutputThatCannotBeWrittenSaysWhy) {
    WriteDay();
    EXPECT_EQ(Run({Log(), "--csv", FFolder.Folder() + "no/such/folder.csv"}), 1);
    EXPECT_NE(
        FErr.find("cannot write " + FFolder.Folder() + "no/such/folder.csv: Invalid filename"),
        std::string::npos)
        << FErr;
    fs::create_directories(FFolder.Path() / "taken");
    EXPECT_EQ(Run({Log(), "--csv", FFolder.Folder() + "taken"}), 1);
    EXPECT_NE(FErr.find("cannot write " + FFolder.Folder() + "taken: "), std::string::npos) << FErr;
    EXPECT_TRUE(fs::is_directory(FFolder.Path() / "taken"));
}

}  // namespace
}  // namespace pingarnya
