/*
 * Renders one report as CSV, text table and HTML page and checks each text. Before each fixture
 * test, config.ini and a log are written to a fresh folder; Report() then builds the report from
 * disk for one output function. CSV and table are compared whole, so a changed time in the fixture
 * changes their expected text too. The escaping functions are tested without a folder.
 */
#include <gtest/gtest.h>

#include "MonitorLog.h"
#include "TempFolder.h"
#include "report/ReportOutput.h"

namespace pingarnya {
namespace {

using testing::TMonitorLog;
using testing::TTempFolder;

TFormatSettings German() { return testing::DottedDateSettings(); }

// Names that need quoting in CSV and escaping in HTML, and one in Windows-1251.
class ReportOutputs : public ::testing::Test {
protected:
    void SetUp() override {
        testing::WriteBytes(FFolder.Path() / "config.ini",
                            "Office \"A\", 2nd floor;10.0.0.1\r\n"
                            "\xf1\xe5\xf0\xe2\xe5\xf0;10.0.0.2\r\n"
                            "<b>x&y</b>;10.0.0.3\"><script>\r\n");
        // Lives only within SetUp: its destructor puts the default settings back, so Report()
        // passes the German ones itself.
        TMonitorLog log(FFolder.Folder(), German());
        log.At(2024, 3, 5, 9, 0, 0).Start();
        log.At(2024, 3, 5, 9, 0, 1).Change("10.0.0.1", true);
        // No Connect follows, so this outage stays open and counts up to the close line: 09:00:02
        // to 12:00:00 is 10798 seconds, with an empty end field in the CSV.
        log.At(2024, 3, 5, 9, 0, 2).Change("10.0.0.2", false);
        log.At(2024, 3, 5, 9, 0, 3).Change("10.0.0.3\"><script>", true);
        log.At(2024, 3, 5, 10, 0, 0).Change("10.0.0.1", false);
        log.At(2024, 3, 5, 10, 15, 30).Change("10.0.0.1", true);
        log.At(2024, 3, 5, 12, 0, 0).Close();
    }
    TReport Report() const {
        TReportRequest request;
        request.LogFolder = FFolder.Folder() + "log";
        request.KeepSegments = true;
        return BuildReport(request, German());
    }
    TTempFolder FFolder{"report"};
};

}  // namespace

TEST_F(ReportOutputs, CsvHasOneQuotedRowPerOutageByStart) {
    EXPECT_EQ(
        OutageCsv(Report()),
        "address,name,start,end,seconds\r\n"
        "10.0.0.2,\xd1\x81\xd0\xb5\xd1\x80\xd0\xb2\xd0\xb5\xd1\x80,2024-03-05T09:00:02,,10798\r\n"
        "10.0.0.1,\"Office \"\"A\"\", 2nd floor\",2024-03-05T10:00:00,2024-03-05T10:15:30,930\r\n");
}

TEST_F(ReportOutputs, TableHasARowPerHostAndTheRangesTimes) {
    const std::string table = ReportTable(Report(), "/x/log");
    EXPECT_EQ(
        table,
        "Log folder: /x/log\n"
        "Range:      2024-03-05 08:00:00 to 2024-03-06 08:00:00 (1d 00:00:00)\n"
        "Monitored:  03:00:00    Unknown: 21:00:00\n"
        "Read:       1 files, 8 lines\n"
        "\n"
        "Name                   Address             Availability  Outages  Total outage   Longest  Last status  Since\n"
        "---------------------  ------------------  ------------  -------  ------------  --------  -----------  -------------------\n"
        "Office \"A\", 2nd floor  10.0.0.1                  91.38%        1      00:15:30  00:15:30  Connect      2024-03-05 10:15:30\n"
        "\xd1\x81\xd0\xb5\xd1\x80\xd0\xb2\xd0\xb5\xd1\x80                 10.0.0.2                   0.00%        1      02:59:58  02:59:58  Error        2024-03-05 09:00:02\n"
        "<b>x&y</b>             10.0.0.3\"><script>       100.00%        0      00:00:00  00:00:00  Connect      2024-03-05 09:00:03\n");
}

TEST_F(ReportOutputs, PageEscapesNamesAndFetchesNothing) {
    const std::string page = ReportHtml(Report(), "/x/log");
    // Searches the whole page, so a script element of the page's own would fail here too.
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("<b>"), std::string::npos);
    EXPECT_NE(page.find("&lt;b&gt;x&amp;y&lt;/b&gt;"), std::string::npos);
    EXPECT_NE(page.find("10.0.0.3&quot;&gt;&lt;script&gt;"), std::string::npos);
    EXPECT_NE(page.find("\xd1\x81\xd0\xb5\xd1\x80\xd0\xb2\xd0\xb5\xd1\x80"),
              std::string::npos);  // сервер
    for (const char* fetch :
         {" src=", " href=", "url(http", "@import", "<link", "<img", "<iframe"}) {
        EXPECT_EQ(page.find(fetch), std::string::npos) << fetch;
    }
}

TEST(ReportEscaping, TextsForThePage) {
    EXPECT_EQ(HtmlEscaped("a<b>&\"'"), "a&lt;b&gt;&amp;&quot;&#39;");
    // The literal is split because the b would otherwise be read as part of the hex escape.
    EXPECT_EQ(HtmlEscaped("a\x01"
                          "b"),
              "a\xEF\xBF\xBD"
              "b");
    // F1 followed by E5 is not valid UTF-8, so the bytes are read as Windows-1251.
    EXPECT_EQ(ShownText("\xf1\xe5\xf0\xe2\xe5\xf0"),
              "\xd1\x81\xd0\xb5\xd1\x80\xd0\xb2\xd0\xb5\xd1\x80");
    EXPECT_EQ(ShownText("\xd1\x81"), "\xd1\x81");  // valid UTF-8 stays
}

}  // namespace pingarnya
