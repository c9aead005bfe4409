/*
 * Writes small INI texts into a temporary folder, reads them back with ReadSettings, and compares
 * both the settings in force and the warnings given. Two tables drive most of it: one for the
 * alert, metrics, start and history values, one for the sweep. Separate tests cover an absent
 * file, an unreadable one, and files with very many bad lines. The warnings then go through
 * SettingsWarningsText, which makes the text of the box shown to the user, and the last test puts
 * one list of `listen` forms through both ParseListenAddress and the reader. Expectations that
 * need a parsed file are skipped or compiled out when PINGARNYA_HAVE_INI_PARSER is not defined.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "TempFolder.h"
#include "monitor/Settings.h"
#include "platform/net/IpAddress.h"

namespace pingarnya {
namespace {

// A warning as a table row expects it. It has no file name, because the temporary path is known
// only when the test runs.
struct TWarningLine {
    int Line;
    std::string Text;
};

// One row of the table, filled by position, so a new field belongs at the end with an initialiser
// of its own; anywhere else it would shift the values of the rows already written.
struct TSettingsCase {
    // Becomes the last part of the test's name through the lambda at the end of the table.
    // GoogleTest needs it unique within the table and made of ASCII letters, digits or
    // underscores.
    const char* Name;
    std::string Bytes;
    // The whole state expected after the read, not only what the file sets: a key the file leaves
    // out, or gives a refused value, is expected at its default.
    TAlertSettings Alerts;
    TMetricsSettings Metrics;
    std::vector<TWarningLine> Warnings;
    // Most rows leave out this field and History and so expect the defaults of their types. A row
    // that sets History alone still has to pass {} here, as HistoryOffAndKeptAYear does.
    TStartSettings Start{};
    THistorySettings History{};
};

// Holds nothing, since the parameter carries the whole case. The table's tests run under the suite
// name Table/SettingsFile, while the plain TESTs further down run under SettingsFile, so a filter
// of SettingsFile.* picks only the latter.
class SettingsFile : public ::testing::TestWithParam<TSettingsCase> {};

TEST_P(SettingsFile, TakesWhatItUnderstandsAndNamesTheRest) {
#ifndef PINGARNYA_HAVE_INI_PARSER
    // GTEST_SKIP returns from the test, so the rest of the body is still compiled in such a build
    // but never run.
    GTEST_SKIP() << "this build has no INI parser (libinih's source was not at hand)";
#endif
    const TSettingsCase& c = GetParam();
    testing::TTempFolder folder("settings");
    const std::string path = folder.Folder() + "pingarnya.ini";
    testing::WriteBytes(path, c.Bytes);
    const TSettings settings = ReadSettings(path);
    EXPECT_EQ(settings.Alerts.Notify, c.Alerts.Notify);
    EXPECT_EQ(settings.Alerts.Tray, c.Alerts.Tray);
    EXPECT_EQ(settings.Alerts.Confirm, c.Alerts.Confirm);
    EXPECT_EQ(settings.Alerts.Command, c.Alerts.Command);
    EXPECT_EQ(settings.Metrics.Textfile, c.Metrics.Textfile);
    EXPECT_EQ(settings.Metrics.Listen, c.Metrics.Listen);
    EXPECT_EQ(settings.Start.Notice, c.Start.Notice);
    EXPECT_EQ(settings.History.Enabled, c.History.Enabled);
    EXPECT_EQ(settings.History.Keep, c.History.Keep);
    // ASSERT, not EXPECT: it ends the test when the counts differ, so the loop below cannot index
    // past the end of the reported list. Warnings are compared by position, so their order is part
    // of what is expected.
    ASSERT_EQ(settings.Warnings.size(), c.Warnings.size());
    for (std::size_t k = 0; k < c.Warnings.size(); ++k) {
        // The path comes back just as it was passed to ReadSettings, folder included; the box text
        // prints it in front of the line number.
        EXPECT_EQ(settings.Warnings[k].File, path);
        EXPECT_EQ(settings.Warnings[k].Line, c.Warnings[k].Line) << "warning " << k;
        // Section and key names match in any case, but a warning quotes them as the file spells
        // them: `Notice` and `[Start]` come back with their capitals in NoticeBadValueKeepsIt.
        EXPECT_EQ(settings.Warnings[k].Text, c.Warnings[k].Text) << "warning " << k;
    }
}

// Fills TAlertSettings by position. The two switches are both bool, so swapping them here or in a
// row would still compile and only show up as a failing comparison.
TAlertSettings Alerts(bool ANotify, bool ATray, int AConfirm, std::string ACommand = "") {
    return {ANotify, ATray, AConfirm, std::move(ACommand)};
}

// Takes its values from the type itself, so rows using it follow a changed default. Rows that
// spell out Alerts(true, true, 1, ...) do not, and AbsentFileGivesDefaultsAndNoWarning pins the
// values as literals.
const TAlertSettings Defaults{};

// "ёж" in UTF-8 and in Windows-1251.
const std::string HedgehogUtf8 = "\xD1\x91\xD0\xB6";
// The byte B8 cannot begin a UTF-8 sequence, so this is not valid UTF-8. CodePageText expects it
// back as HedgehogUtf8, in a value as well as in the key and section names that a warning quotes.
const std::string HedgehogCp1251 = "\xB8\xE6";

INSTANTIATE_TEST_SUITE_P(
    Table, SettingsFile,
    ::testing::Values(
        TSettingsCase{"Empty", "", Defaults, {}, {}},
        TSettingsCase{"NoticeOff", "[start]\nnotice = no\n", Defaults, {}, {}, {false}},
        TSettingsCase{"NoticeBadValueKeepsIt",
                      "[Start]\nNotice = later\nshow = no\n",
                      Defaults,
                      {},
                      {{2, "Notice: expected yes or no, not \"later\""},
                       {3, "unknown key \"show\" in [Start]"}},
                      {true}},
        TSettingsCase{"EveryKey",
                      "[alerts]\r\nnotify = no\r\ntray = no\r\nconfirm = 3\r\n"
                      "command = /usr/local/bin/alert\r\n[metrics]\r\ntextfile = /var/lib/prom\r\n"
                      "listen = 127.0.0.1:9427\r\n",
                      Alerts(false, false, 3, "/usr/local/bin/alert"),
                      {"/var/lib/prom", "127.0.0.1:9427"},
                      {}},
        // An editor's or a converter's CR alone ends a line as LF and CR LF do, whichever mix
        // the file has; the line numbers count it.
        TSettingsCase{"CrOnlyLineEnds",
                      "[alerts]\rnotify = no\rtray = no\rconfirm = 3\r[metrics]\rlisten = 9427\r"
                      "port = 1\r",
                      Alerts(false, false, 3),
                      {"", "9427"},
                      {{7, "unknown key \"port\" in [metrics]"}}},
        TSettingsCase{"MixedLineEnds",
                      "[alerts]\r\nnotify = no\rtray = no\nconfirm = 4\r\rbogus\n",
                      Alerts(false, false, 4),
                      {},
                      {{6, "expected \"key = value\", a [section] or a ; comment"}}},
        TSettingsCase{"CommentsBlanksAndCaseOfNames",
                      "; the operator's notes\n# more notes\n\n[Alerts]\nNOTIFY=Off ; for now\n"
                      "Confirm: 2\n",
                      Alerts(false, true, 2),
                      {},
                      {}},
        TSettingsCase{"SwitchSpellings",
                      "[alerts]\nnotify = TRUE\ntray = 0\n",
                      Alerts(true, false, 1),
                      {},
                      {}},
        TSettingsCase{
            "LaterKeyWins", "[alerts]\nconfirm = 2\nconfirm = 4\n", Alerts(true, true, 4), {}, {}},
        TSettingsCase{"BadValuesKeepDefaults",
                      "[alerts]\nnotify = maybe\nconfirm = 0\nconfirm = 101\nconfirm = 2x\n"
                      "tray = \n",
                      Defaults,
                      {},
                      {{2, "notify: expected yes or no, not \"maybe\""},
                       {3, "confirm: expected a whole number from 1 to 100, not \"0\""},
                       {4, "confirm: expected a whole number from 1 to 100, not \"101\""},
                       {5, "confirm: expected a whole number from 1 to 100, not \"2x\""},
                       {6, "tray: expected yes or no, not \"\""}}},
        TSettingsCase{
            "ConfirmAtItsEdges", "[alerts]\nconfirm = 100\n", Alerts(true, true, 100), {}, {}},
        TSettingsCase{"UnknownKeysAndSections",
                      "colour = red\n[alerts]\nnotfy = no\n[sound]\nvolume = 3\n",
                      Defaults,
                      {},
                      {{1,
                        "key \"colour\" before any section: expected it under [start], "
                        "[alerts], [metrics], [history] or [sweep]"},
                       {3, "unknown key \"notfy\" in [alerts]"},
                       {5, "unknown key \"volume\" in [sound]"}}},
        TSettingsCase{"EveryLineNotUnderstoodIsNamed",
                      // A broken section line leaves the keys in the section before it.
                      "[alerts]\n[metrics\nnotify = no\njust words\ntray = no\n=\n",
                      Alerts(false, false, 1),
                      {},
                      {{2, "expected \"key = value\", a [section] or a ; comment"},
                       {4, "expected \"key = value\", a [section] or a ; comment"},
                       {6, "expected \"key = value\", a [section] or a ; comment"}}},
        TSettingsCase{"LongLineIsNamedNotSplit",
                      "[alerts]\ncommand = /" + std::string(300, 'a') + "\nconfirm = 2\n",
                      Alerts(true, true, 2),
                      {},
                      {{2, "longer than 198 bytes: expected a shorter line"}}},
        TSettingsCase{"CommandInQuotesWithBlanks",
                      "[alerts]\ncommand = \"C:\\Program Files\\Alert\\alert.exe\"\n",
                      Alerts(true, true, 1, "C:\\Program Files\\Alert\\alert.exe"),
                      {},
                      {}},
        TSettingsCase{"Utf8WithByteOrderMark",
                      "\xEF\xBB\xBF[alerts]\ncommand = /opt/" + HedgehogUtf8 + "\n",
                      Alerts(true, true, 1, "/opt/" + HedgehogUtf8),
                      {},
                      {}},
        TSettingsCase{"CodePageText",
                      "[alerts]\ncommand = /opt/" + HedgehogCp1251 + "\n[" + HedgehogCp1251 +
                          "]\n" + HedgehogCp1251 + " = 1\n",
                      Alerts(true, true, 1, "/opt/" + HedgehogUtf8),
                      {},
                      {{4, "unknown key \"" + HedgehogUtf8 + "\" in [" + HedgehogUtf8 + "]"}}},
        TSettingsCase{"ListenForms",
                      "[metrics]\nlisten = 9427\nlisten = [::1]:9427\n",
                      Defaults,
                      {"", "[::1]:9427"},
                      {}},
        // The endpoint takes it (both loopbacks), and the manual names it.
        TSettingsCase{"ListenLocalhostAsTheEndpointTakesIt",
                      "[metrics]\nlisten = localhost:9427\n",
                      Defaults,
                      {"", "localhost:9427"},
                      {}},
        TSettingsCase{"ListenPortEdges",
                      "[metrics]\nlisten = 0.0.0.0:65535\nlisten = 127.0.0.1:1\n",
                      Defaults,
                      {"", "127.0.0.1:1"},
                      {}},
        TSettingsCase{
            "ListenNotAnAddress",
            "[metrics]\nlisten = 010.0.0.1:9427\nlisten = 127.0.0.1:0\nlisten = 127.0.0.1:65536\n"
            "listen = ::1:9427\nlisten = [127.0.0.1]:9427\nlisten = 127.1:9427\nlisten = :9427\n",
            Defaults,
            {},
            {{2,
              "listen: expected PORT, IPV4:PORT or [IPV6]:PORT with a port from 1 to 65535, "
              "not \"010.0.0.1:9427\""},
             {3,
              "listen: expected PORT, IPV4:PORT or [IPV6]:PORT with a port from 1 to 65535, "
              "not \"127.0.0.1:0\""},
             {4,
              "listen: expected PORT, IPV4:PORT or [IPV6]:PORT with a port from 1 to 65535, "
              "not \"127.0.0.1:65536\""},
             {5,
              "listen: expected PORT, IPV4:PORT or [IPV6]:PORT with a port from 1 to 65535, "
              "not \"::1:9427\""},
             {6,
              "listen: expected PORT, IPV4:PORT or [IPV6]:PORT with a port from 1 to 65535, "
              "not \"[127.0.0.1]:9427\""},
             {7,
              "listen: expected PORT, IPV4:PORT or [IPV6]:PORT with a port from 1 to 65535, "
              "not \"127.1:9427\""},
             {8,
              "listen: expected PORT, IPV4:PORT or [IPV6]:PORT with a port from 1 to 65535, "
              "not \":9427\""}}},
        TSettingsCase{"HistoryOffAndKeptAYear",
                      "[History]\nenabled = no\nkeep = 365\n",
                      Defaults,
                      {},
                      {},
                      {},
                      {false, 365}},
        // Fewer days than the week kept in full would throw summaries away as they are made.
        TSettingsCase{"HistoryKeepOutsideItsRangeKeepsTheDefault",
                      "[history]\nkeep = 6\nkeep = 36501\nkeep = 7\nenabled = sometimes\n",
                      Defaults,
                      {},
                      {{2, "keep: expected a whole number of days from 7 to 36500, not \"6\""},
                       {3,
                        "keep: expected a whole number of days from 7 to 36500, not "
                        "\"36501\""},
                       {5, "enabled: expected yes or no, not \"sometimes\""}},
                      {},
                      {true, 7}},
        TSettingsCase{"MetricsEmptyIsOff", "[metrics]\ntextfile =\nlisten =\n", Defaults, {}, {}},
        TSettingsCase{"MetricsSection",
                      "[metrics]\ntextfile = C:\\metrics\nport = 9427\n",
                      Defaults,
                      {"C:\\metrics", ""},
                      {{3, "unknown key \"port\" in [metrics]"}}}),
    [](const ::testing::TestParamInfo<TSettingsCase>& AInfo) { return AInfo.param.Name; });

// A row for the [sweep] section, filled by position like TSettingsCase. SettingsFile does not look
// at the sweep's values, so they are checked only through these rows.
struct TSweepCase {
    const char* Name;
    std::string Bytes;
    TSweepMode Mode;
    // In seconds, unlike Timeout, which is in milliseconds: an interval of 2 limits the time-out
    // to 2000.
    int Interval;
    int Timeout;  // in force (TimeoutMs)
    bool Spread;
    std::vector<TWarningLine> Warnings;
};

class SweepSettings : public ::testing::TestWithParam<TSweepCase> {};

TEST_P(SweepSettings, TakesTheModeAndItsPeriods) {
#ifndef PINGARNYA_HAVE_INI_PARSER
    GTEST_SKIP() << "this build has no INI parser (libinih's source was not at hand)";
#endif
    const TSweepCase& c = GetParam();
    testing::TTempFolder folder("settings");
    const std::string path = folder.Folder() + "pingarnya.ini";
    testing::WriteBytes(path, c.Bytes);
    const TSettings settings = ReadSettings(path);
    EXPECT_EQ(settings.Sweep.Mode, c.Mode);
    EXPECT_EQ(settings.Sweep.Interval, c.Interval);
    // Asks for the time-out in force, not the one written: the rows expect the smaller of the
    // time-out and the interval. 3000 ms with an interval of 2 s gives 2000, and the default 2000
    // ms with 1 s gives 1000.
    EXPECT_EQ(settings.Sweep.TimeoutMs(), c.Timeout);
    EXPECT_EQ(settings.Sweep.Spread, c.Spread);
    // Ends the test on a different count, so the loop stays inside both lists. The file name is
    // left to SettingsFile; only line and text are compared here.
    ASSERT_EQ(settings.Warnings.size(), c.Warnings.size());
    for (std::size_t k = 0; k < c.Warnings.size(); ++k) {
        EXPECT_EQ(settings.Warnings[k].Line, c.Warnings[k].Line) << "warning " << k;
        EXPECT_EQ(settings.Warnings[k].Text, c.Warnings[k].Text) << "warning " << k;
    }
}

constexpr TSweepMode Sequential = TSweepMode::Sequential, Parallel = TSweepMode::Parallel;

INSTANTIATE_TEST_SUITE_P(
    Table, SweepSettings,
    ::testing::Values(
        TSweepCase{"NoSectionIsTheSequentialSweep", "", Sequential, 10, 2000, true, {}},
        TSweepCase{"Parallel",
                   "[Sweep]\nMode = Parallel\ninterval = 60\ntimeout = 500\nspread = no\n",
                   Parallel,
                   60,
                   500,
                   false,
                   {}},
        TSweepCase{"Edges",
                   "[sweep]\nmode = parallel\ninterval = 3600\ntimeout = 5000\n"
                   "interval = 1\ntimeout = 100\n",
                   Parallel,
                   1,
                   100,
                   true,
                   {}},
        TSweepCase{"BadValuesKeepTheirDefaults",
                   "[sweep]\nmode = fast\ninterval = 0\ninterval = 3601\ntimeout = 99\n"
                   "timeout = 5001\nspread = maybe\nburst = 1\n",
                   Sequential,
                   10,
                   2000,
                   true,
                   {{2, "mode: expected sequential or parallel, not \"fast\""},
                    {3, "interval: expected a whole number from 1 to 3600, not \"0\""},
                    {4, "interval: expected a whole number from 1 to 3600, not \"3601\""},
                    {5, "timeout: expected a whole number from 100 to 5000, not \"99\""},
                    {6, "timeout: expected a whole number from 100 to 5000, not \"5001\""},
                    {7, "spread: expected yes or no, not \"maybe\""},
                    {8, "unknown key \"burst\" in [sweep]"}}},
        // Written longer than the period: cut to it, and said so at the time-out's line.
        TSweepCase{"TimeoutLongerThanTheIntervalIsCut",
                   "[sweep]\nmode = parallel\ntimeout = 3000\ninterval = 2\n",
                   Parallel,
                   2,
                   2000,
                   true,
                   {{3,
                     "timeout: expected at most the interval (2000 ms), not 3000; 2000 ms is "
                     "used"}}},
        // The default's 2 s is cut to a period of 1 s without a word.
        TSweepCase{"DefaultTimeoutCutToAOneSecondPeriodSilently",
                   "[sweep]\nmode = parallel\ninterval = 1\n",
                   Parallel,
                   1,
                   1000,
                   true,
                   {}}),
    [](const ::testing::TestParamInfo<TSweepCase>& AInfo) { return AInfo.param.Name; });

// Needs no INI parser, so it runs in every build. An absent file is an ordinary state, not a
// problem to report, and so is an absent folder, which the second path tries.
TEST(SettingsFile, AbsentFileGivesDefaultsAndNoWarning) {
    testing::TTempFolder folder("settings");
    for (const std::string& path :
         {folder.Folder() + "pingarnya.ini", folder.Folder() + "missing/pingarnya.ini"}) {
        const TSettings settings = ReadSettings(path);
        EXPECT_TRUE(settings.Alerts.Notify);
        EXPECT_TRUE(settings.Alerts.Tray);
        // The defaults are written out here rather than compared with Defaults, so a change to
        // them in the type fails this test.
        EXPECT_EQ(settings.Alerts.Confirm, 1);
        EXPECT_EQ(settings.Alerts.Command, "");
        EXPECT_EQ(settings.Metrics.Textfile, "");
        EXPECT_EQ(settings.Metrics.Listen, "");
        EXPECT_TRUE(settings.Warnings.empty()) << path;
    }
}

TEST(SettingsFile, UnreadableFileIsOneWarningForTheWhole) {
    testing::TTempFolder folder("settings");
    const std::string path = folder.Folder() + "pingarnya.ini";
    // A directory under the file's name cannot be read as a file, whoever runs the test; taking
    // away the read permission would not stop root.
    std::filesystem::create_directory(path);
    const TSettings settings = ReadSettings(path);
    EXPECT_EQ(settings.Alerts.Confirm, 1);
    ASSERT_EQ(settings.Warnings.size(), 1u);
    EXPECT_EQ(settings.Warnings[0].Line, 0);
    EXPECT_EQ(settings.Warnings[0].Text, "not read: File access denied");
}

// Every bad line is counted, however many (the box names only the first, below), and a key
// after them still applies.
TEST(SettingsFile, ManyBadLinesAreAllCounted) {
#ifndef PINGARNYA_HAVE_INI_PARSER
    GTEST_SKIP() << "this build has no INI parser (libinih's source was not at hand)";
#endif
    testing::TTempFolder folder("settings");
    const std::string path = folder.Folder() + "pingarnya.ini";
    std::string bytes = "[alerts]\n";
    for (int k = 0; k < 1000; ++k) bytes += "garbage\n";
    bytes += "confirm = 5\n";
    testing::WriteBytes(path, bytes);
    const TSettings settings = ReadSettings(path);
    EXPECT_EQ(settings.Alerts.Confirm, 5) << "a key after the bad lines still applies";
    ASSERT_EQ(settings.Warnings.size(), 1000u);
    EXPECT_EQ(settings.Warnings[0].Line, 2);
    EXPECT_EQ(settings.Warnings[19].Line, 21);
    EXPECT_EQ(settings.Warnings[999].Line, 1001);
}

// 100,000 unknown keys once made a box 32,767 pixels high that took 14 s and 221 MB to open:
// the box names 20 problems, unknown keys, bad values and bad lines alike, in the order of
// their lines, and counts the rest.
TEST(SettingsFile, HundredThousandUnknownKeysMakeABoxOfTwentyAndACount) {
#ifndef PINGARNYA_HAVE_INI_PARSER
    GTEST_SKIP() << "this build has no INI parser (libinih's source was not at hand)";
#endif
    testing::TTempFolder folder("settings");
    const std::string path = folder.Folder() + "pingarnya.ini";
    std::string bytes = "[alerts]\nconfirm = many\nnot a setting\n";
    for (int k = 0; k < 100000; ++k) bytes += "key" + std::to_string(k) + " = 1\n";
    // `tray` is on by default, so finding it off shows that the reader went on to the last line of
    // the file.
    bytes += "tray = no\n";
    testing::WriteBytes(path, bytes);
    const TSettings settings = ReadSettings(path);
    EXPECT_FALSE(settings.Alerts.Tray);
    ASSERT_EQ(settings.Warnings.size(), 100002u);
    const std::string text = SettingsWarningsText(settings.Warnings);
    std::vector<std::string> lines;
    // Splits the text at its newlines. After the last newline find gives npos, which min cuts to
    // the size, so the rest becomes the last line; start then becomes size + 1 and ends the loop.
    // With `<=`, a newline at the very end would add an empty line and so be noticed in the count.
    for (std::size_t start = 0, end; start <= text.size(); start = end + 1) {
        end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
    }
    // One heading, 20 named problems and the line with the count make 22. A failure prints only
    // the first 2000 characters, as the text could be huge if the limit did not hold.
    ASSERT_EQ(lines.size(), 22u) << text.substr(0, 2000);
    EXPECT_EQ(lines[1], path + ":2: confirm: expected a whole number from 1 to 100, not \"many\"");
    EXPECT_EQ(lines[2], path + ":3: expected \"key = value\", a [section] or a ; comment");
    EXPECT_EQ(lines[3], path + ":4: unknown key \"key0\" in [alerts]");
    EXPECT_EQ(lines[20], path + ":21: unknown key \"key17\" in [alerts]");
    EXPECT_EQ(lines[21], "... and 99982 more");
}

TEST(SettingsWarnings, BoxTextNamesFileAndLine) {
    // No warnings give an empty text, without even the heading. Otherwise the lines are joined by
    // newlines, with none after the last.
    EXPECT_EQ(SettingsWarningsText({}), "");
    EXPECT_EQ(SettingsWarningsText({{"/opt/p/pingarnya.ini", 3, "unknown key \"x\" in [alerts]"},
                                    {"/opt/p/pingarnya.ini", 0, "not read: File access denied"}}),
              "Some settings were not understood and keep their defaults:\n"
              "/opt/p/pingarnya.ini:3: unknown key \"x\" in [alerts]\n"
              "/opt/p/pingarnya.ini: not read: File access denied");
    // Twenty named, then the count; exactly twenty has no count.
    std::vector<TSettingsWarning> warnings;
    // One more than the box names, so the count has to be 1; taking the last one off below leaves
    // exactly 20.
    for (int k = 1; k <= 21; ++k) warnings.push_back({"p.ini", k, "w" + std::to_string(k)});
    const std::string text = SettingsWarningsText(warnings);
    // Searching across the newline proves that the count follows directly after the twentieth
    // problem, with nothing in between.
    EXPECT_NE(text.find("\np.ini:20: w20\n... and 1 more"), std::string::npos) << text;
    EXPECT_EQ(text.find("w21"), std::string::npos) << text;
    warnings.pop_back();
    // Neither the heading nor the made-up texts contain "more", so finding it could only mean the
    // line with the count.
    EXPECT_EQ(SettingsWarningsText(warnings).find("more"), std::string::npos);
}

}  // namespace
}  // namespace pingarnya

namespace pingarnya {
namespace {

// The settings reader and the endpoint take the same `listen` forms: one table through both.
TEST(MetricsListen, SettingNamesTheAddressesToBind) {
    // Each row gives the text and the addresses expected from it, in order: a bare port and
    // `localhost` mean both loopbacks, IPv4 first. `localhost` is the only name accepted, and it
    // needs a port. Shortened IPv4 such as 127.1 is refused, and so are IPv6 without brackets and
    // IPv4 inside them.
    const struct {
        const char* Listen;
        std::vector<TListenAddress> Addresses;  // empty: refused
    } cases[] = {
        {"9427", {{"127.0.0.1", 9427}, {"::1", 9427}}},
        {"localhost:9427", {{"127.0.0.1", 9427}, {"::1", 9427}}},
        {"127.0.0.1:9427", {{"127.0.0.1", 9427}}},
        {"[::1]:9427", {{"::1", 9427}}},
        {"0.0.0.0:1", {{"0.0.0.0", 1}}},
        {"[::]:65535", {{"::", 65535}}},
        {"198.18.0.1:9427", {{"198.18.0.1", 9427}}},
        {"[2001:2::1]:9427", {{"2001:2::1", 9427}}},
        {"127.0.0.1:0", {}},
        {"127.0.0.1:65536", {}},
        {"127.0.0.1:", {}},
        {"127.0.0.1", {}},
        {"127.0.0.256:9427", {}},
        {"127.1:9427", {}},
        {"example.org:9427", {}},
        {"localhost", {}},
        {"::1:9427", {}},
        {"[::1]9427", {}},
        {"[nonsense]:9427", {}},
        {"[::::]:9427", {}},
        {"[127.0.0.1]:9427", {}},
        {" 9427", {}},
        {"9427 ", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        // Made anew for each row, so a refused form is seen to leave the list empty, with no
        // addresses left from the row before.
        std::vector<TListenAddress> addresses;
        EXPECT_EQ(ParseListenAddress(c.Listen, addresses), !c.Addresses.empty()) << c.Listen;
        EXPECT_EQ(addresses, c.Addresses) << c.Listen;
#ifdef PINGARNYA_HAVE_INI_PARSER
        // The test for an empty text has to come first: for "" the index strlen - 1 would wrap
        // round to a huge number. These rows are checked through ParseListenAddress alone.
        if (*c.Listen == '\0' || *c.Listen == ' ' || c.Listen[std::strlen(c.Listen) - 1] == ' ')
            continue;  // the INI reader trims blanks, and an empty value is "off"
        testing::TTempFolder folder("settings");
        const std::string path = folder.Folder() + "pingarnya.ini";
        testing::WriteBytes(path, std::string("[metrics]\nlisten = ") + c.Listen + "\n");
        const TSettings settings = ReadSettings(path);
        // The setting keeps the text as written, not the addresses it stands for: "9427" stays
        // "9427". A refused form leaves it empty, its default, and gives exactly one warning.
        EXPECT_EQ(settings.Metrics.Listen, c.Addresses.empty() ? "" : c.Listen) << c.Listen;
        EXPECT_EQ(settings.Warnings.size(), c.Addresses.empty() ? 1u : 0u) << c.Listen;
#endif
    }
}

}  // namespace
}  // namespace pingarnya
