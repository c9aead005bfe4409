// The user's regional settings as Windows keeps them (GetLocaleInfoEx), changed the way the
// control panel changes them, and read again when Windows announces the change.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include "QtTestApp.h"
#include "WinNative.h"

#include "platform/gui/RegionalQt.h"
#include "platform/locale/RegionalOs.h"
#include "platform/locale/RegionalOs_win.h"
#include "platform/rtl/Regional.h"

namespace pingarnya {
namespace {

using testing::TUserLocaleChange;

// Goes through the account's real settings: each row is written with TUserLocaleChange, read back
// by UserFormatSettings and rendered for one morning and one evening time. Two times are needed
// because 9 o'clock alone cannot tell a 24-hour clock from a 12-hour one.
TEST(RegionalSettingsWin, UserSettingsGivePatternClockAndTexts) {
    const struct {
        const wchar_t* ShortDate;
        const wchar_t* DateSeparator;
        const wchar_t* TimeFormat;
        const wchar_t* TimeSeparator;
        // Empty in the 24-hour rows, whose pictures have no "tt" and so show neither text.
        const wchar_t* Am;
        const wchar_t* Pm;
        const char* Morning;  // 2024-03-05 09:05:07 and 21:05:07
        const char* Evening;
    } cases[] = {
        // 24 hours, no leading zero.
        {L"dd.MM.yyyy", L".", L"H:mm:ss", L":", L"", L"", "05.03.2024 9:05:07",
         "05.03.2024 21:05:07"},
        {L"dd.MM.yyyy", L".", L"HH:mm:ss", L":", L"", L"", "05.03.2024 09:05:07",
         "05.03.2024 21:05:07"},
        // 12 hours, the texts after the time.
        {L"M/d/yyyy", L"/", L"h:mm:ss tt", L":", L"AM", L"PM", "3/5/2024 9:05:07 AM",
         "3/5/2024 9:05:07 PM"},
        // The texts before the time, with a leading zero; texts outside the ANSI code page.
        {L"yy-MM-dd", L"-", L"tt hh:mm:ss", L":", L"\uC624\uC804", L"\uC624\uD6C4",
         "24-03-05 \uC624\uC804 09:05:07", "24-03-05 \uC624\uD6C4 09:05:07"},
        // Quoted text stays as written; the separators are the user's own.
        {L"d.M.yyyy' г.'", L".", L"H.mm.ss", L".", L"", L"", "5.3.2024 г. 9.05.07",
         "5.3.2024 г. 21.05.07"},
    };
    for (const auto& c : cases) {
        // All six items are set for every row, so that nothing from the machine's own settings or
        // from the row before can reach the expected texts.
        TUserLocaleChange change({{LOCALE_SDATE, c.DateSeparator},
                                  {LOCALE_SSHORTDATE, c.ShortDate},
                                  {LOCALE_STIME, c.TimeSeparator},
                                  {LOCALE_STIMEFORMAT, c.TimeFormat},
                                  {LOCALE_S1159, c.Am},
                                  {LOCALE_S2359, c.Pm}});
        // A failed write ends the whole test here, since the comparisons below would then judge
        // whatever settings the account happens to have.
        ASSERT_TRUE(change.SetAll()) << c.Morning;
        // Must follow SetAll: this is the reading under test, and it has to see the row's values.
        const TFormatSettings settings = UserFormatSettings();
        // Hour, minute and second are single digits to bring out the padding: "H" gives 9 and "HH"
        // gives 09, while "mm" gives 05.
        EXPECT_EQ(DateTimeText(settings, {2024, 3, 5, 9, 5, 7, 0}), c.Morning);
        // Hour 21 shows the clock: "H:mm:ss" gives 21:05:07, and "h:mm:ss tt" gives 9:05:07 PM.
        EXPECT_EQ(DateTimeText(settings, {2024, 3, 5, 21, 5, 7, 0}), c.Evening);
    }
}

// Real Windows locales' regional pictures, as Windows 10 and 11 keep them, fed through the
// Windows reading in place of GetLocaleInfoEx: Wine's locale data differ from Windows' (its
// Russian time is "HH:mm:ss").
TEST(RegionalSettingsWin, WindowsLocalesGiveTheirTexts) {
    using TItems = std::map<unsigned long, std::wstring>;
    // Only March and Tuesday are needed, as every row renders Tuesday 5 March 2024. The nominative
    // is there as the wrong answer: the genitive has a key of its own, the month's type with the
    // flag added, so a reading that asks without the flag gets the nominative and fails the "d
    // MMMM yyyy" row.
    const TItems russianNames = {
        {LOCALE_SABBREVMONTHNAME3, L"\u043C\u0430\u0440"},  // мар
        {LOCALE_SMONTHNAME3, L"\u041C\u0430\u0440\u0442"},  // Март
        {LOCALE_SMONTHNAME3 | LOCALE_RETURN_GENITIVE_NAMES,
         L"\u043C\u0430\u0440\u0442\u0430"},        // марта
        {LOCALE_SABBREVDAYNAME2, L"\u0412\u0442"},  // Вт (Windows' day 2: Tuesday)
    };
    const struct {
        const char* Locale;
        TItems Items;
        const char* Morning;  // Tuesday 2024-03-05 09:05:07 and 21:05:07
        const char* Evening;
    } cases[] = {
        {"ru-RU",
         {{LOCALE_SSHORTDATE, L"dd.MM.yyyy"},
          {LOCALE_SDATE, L"."},
          {LOCALE_STIMEFORMAT, L"H:mm:ss"},
          {LOCALE_STIME, L":"}},
         "05.03.2024 9:05:07",
         "05.03.2024 21:05:07"},
        {"en-US",
         {{LOCALE_SSHORTDATE, L"M/d/yyyy"},
          {LOCALE_SDATE, L"/"},
          {LOCALE_STIMEFORMAT, L"h:mm:ss tt"},
          {LOCALE_STIME, L":"},
          {LOCALE_S1159, L"AM"},
          {LOCALE_S2359, L"PM"}},
         "3/5/2024 9:05:07 AM",
         "3/5/2024 9:05:07 PM"},
        {"de-DE",
         {{LOCALE_SSHORTDATE, L"dd.MM.yyyy"},
          {LOCALE_SDATE, L"."},
          {LOCALE_STIMEFORMAT, L"HH:mm:ss"},
          {LOCALE_STIME, L":"}},
         "05.03.2024 09:05:07",
         "05.03.2024 21:05:07"},
        {"ja-JP",
         {{LOCALE_SSHORTDATE, L"yyyy/MM/dd"},
          {LOCALE_SDATE, L"/"},
          {LOCALE_STIMEFORMAT, L"H:mm:ss"},
          {LOCALE_STIME, L":"},
          {LOCALE_S1159, L"\u5348\u524D"},
          {LOCALE_S2359, L"\u5348\u5F8C"}},
         "2024/03/05 9:05:07",
         "2024/03/05 21:05:07"},
        {"ko-KR",
         {{LOCALE_SSHORTDATE, L"yyyy-MM-dd"},
          {LOCALE_SDATE, L"-"},
          {LOCALE_STIMEFORMAT, L"tt h:mm:ss"},
          {LOCALE_STIME, L":"},
          {LOCALE_S1159, L"\uC624\uC804"},
          {LOCALE_S2359, L"\uC624\uD6C4"}},
         "2024-03-05 \uC624\uC804 9:05:07",
         "2024-03-05 \uC624\uD6C4 9:05:07"},
        {"ar-SA",
         {{LOCALE_SSHORTDATE, L"dd/MM/yy"},
          {LOCALE_SDATE, L"/"},
          {LOCALE_STIMEFORMAT, L"hh:mm:ss tt"},
          {LOCALE_STIME, L":"},
          {LOCALE_S1159, L"\u0635"},
          {LOCALE_S2359, L"\u0645"}},
         "05/03/24 09:05:07 \u0635",
         "05/03/24 09:05:07 \u0645"},
        // Month and day names, as Windows writes them: the genitive beside a day.
        {"en-US dd-MMM-yy",
         {{LOCALE_SSHORTDATE, L"dd-MMM-yy"},
          {LOCALE_SDATE, L"-"},
          {LOCALE_STIMEFORMAT, L"H:mm:ss"},
          {LOCALE_SABBREVMONTHNAME3, L"Mar"}},
         "05-Mar-24 9:05:07",
         "05-Mar-24 21:05:07"},
        {"ru-RU d MMMM yyyy",
         [&] {
             // A copy, so that each row adds its own pictures to the shared names.
             TItems items = russianNames;
             // "MMMM" beside a day number takes the genitive. No separators are given in this row,
             // yet the time is still expected with the colons its picture has.
             items[LOCALE_SSHORTDATE] = L"d MMMM yyyy";
             items[LOCALE_STIMEFORMAT] = L"H:mm:ss";
             return items;
         }(),
         "5 \u043C\u0430\u0440\u0442\u0430 2024 9:05:07",
         "5 \u043C\u0430\u0440\u0442\u0430 2024 21:05:07"},
        {"ru-RU ddd dd.MMM",
         [&] {
             TItems items = russianNames;
             // The picture has no year, so none is expected: "ddd" gives the short day name, "dd"
             // gives 05 and "MMM" the short month name.
             items[LOCALE_SSHORTDATE] = L"ddd dd.MMM";
             items[LOCALE_SDATE] = L".";
             items[LOCALE_STIMEFORMAT] = L"H:mm:ss";
             return items;
         }(),
         "\u0412\u0442 05.\u043C\u0430\u0440 9:05:07",
         "\u0412\u0442 05.\u043C\u0430\u0440 21:05:07"},
    };
    for (const auto& c : cases) {
        // The reader is passed in as a function, so the account's settings are neither read nor
        // changed and the result is the same on Wine and on Windows.
        const TFormatSettings settings =
            win::FormatSettingsFromLocaleInfo([&](unsigned long AType) {
                const auto found = c.Items.find(AType);
                // The type is matched whole, flags included; an unknown one gives an empty text,
                // not an error.
                return found == c.Items.end() ? std::wstring() : found->second;
            });
        EXPECT_EQ(DateTimeText(settings, {2024, 3, 5, 9, 5, 7, 0}), c.Morning) << c.Locale;
        EXPECT_EQ(DateTimeText(settings, {2024, 3, 5, 21, 5, 7, 0}), c.Evening) << c.Locale;
    }
}

// Windows writes a time by its 12/24-hour setting (LOCALE_ITIME) and puts the AM/PM symbol
// where LOCALE_ITIMEMARKPOSN says, whatever the picture's letters: an "h" without "tt" on a
// 12-hour setting is still 9:05:07 PM, not the 21:05:07 the letters alone would suggest.
TEST(RegionalSettingsWin, TheTwelveHourSettingWinsOverThePicture) {
    // A clock of "0" means 12 hours and "1" means 24; a place of "0" puts the symbol after the
    // time and "1" before it. The picture still decides the padding: "HH:mm:ss" on a 12-hour clock
    // turns 21 into 09 and adds PM. With no place given, a leading "tt" keeps the symbol in front.
    const struct {
        const char* What;
        const wchar_t* Time;
        const wchar_t* Clock;        // LOCALE_ITIME; empty: not given
        const wchar_t* MarkerPlace;  // LOCALE_ITIMEMARKPOSN
        const char* Morning;         // 09:05:07 and 21:05:07
        const char* Evening;
    } cases[] = {
        {"h without tt, 12 hours", L"h:mm:ss", L"0", L"0", "9:05:07 AM", "9:05:07 PM"},
        {"h without tt, 12 hours, symbol first", L"hh:mm:ss", L"0", L"1", "AM 09:05:07",
         "PM 09:05:07"},
        {"h with tt, 24 hours", L"h:mm:ss tt", L"1", L"0", "9:05:07", "21:05:07"},
        {"H, 12 hours", L"HH:mm:ss", L"0", L"", "09:05:07 AM", "09:05:07 PM"},
        {"tt first, no place given", L"tt h:mm:ss", L"0", L"", "AM 9:05:07", "PM 9:05:07"},
        // Nothing apart from the picture: the picture decides.
        {"h with tt, nothing given", L"h:mm:ss tt", L"", L"", "9:05:07 AM", "9:05:07 PM"},
        {"h without tt, nothing given", L"h:mm:ss", L"", L"", "9:05:07", "21:05:07"},
    };
    for (const auto& c : cases) {
        // Both symbols are given in every row, so the 24-hour rows also prove that they are left
        // out. An empty clock or place reads just like a missing one. The date is fixed, as only
        // the time differs between rows.
        const std::map<unsigned long, std::wstring> items = {{LOCALE_SSHORTDATE, L"yyyy-MM-dd"},
                                                             {LOCALE_SDATE, L"-"},
                                                             {LOCALE_STIMEFORMAT, c.Time},
                                                             {LOCALE_STIME, L":"},
                                                             {LOCALE_S1159, L"AM"},
                                                             {LOCALE_S2359, L"PM"},
                                                             {LOCALE_ITIME, c.Clock},
                                                             {LOCALE_ITIMEMARKPOSN, c.MarkerPlace}};
        const TFormatSettings settings =
            win::FormatSettingsFromLocaleInfo([&](unsigned long AType) {
                const auto found = items.find(AType);
                return found == items.end() ? std::wstring() : found->second;
            });
        EXPECT_EQ(DateTimeText(settings, {2024, 3, 5, 9, 5, 7, 0}),
                  std::string("2024-03-05 ") + c.Morning)
            << c.What;
        EXPECT_EQ(DateTimeText(settings, {2024, 3, 5, 21, 5, 7, 0}),
                  std::string("2024-03-05 ") + c.Evening)
            << c.What;
    }
}

// The defaults are looked for in the settings themselves, so no date or separator has to be set.
TEST(RegionalSettingsWin, NoAmPmTextGivesTheDefaults) {
    TUserLocaleChange change(
        {{LOCALE_STIMEFORMAT, L"h:mm:ss tt"}, {LOCALE_S1159, L""}, {LOCALE_S2359, L""}});
    ASSERT_TRUE(change.SetAll());
    const TFormatSettings settings = UserFormatSettings();
    EXPECT_EQ(settings.AmText, "am");
    EXPECT_EQ(settings.PmText, "pm");
}

// FormatSettings keeps what was last loaded, so a change in Windows shows only after a reread. The
// steps are load, change the account, send an unrelated message, then send the regional one.
TEST(RegionalSettingsWin, IntlSettingChangeRereadsAndOthersDoNot) {
    testing::TestApplication();
    TUserLocaleChange before({{LOCALE_SDATE, L"/"},
                              {LOCALE_SSHORTDATE, L"M/d/yyyy"},
                              {LOCALE_STIME, L":"},
                              {LOCALE_STIMEFORMAT, L"H:mm:ss"}});
    ASSERT_TRUE(before.SetAll());
    LoadRegionalSettings();  // as the program's start does
    EXPECT_EQ(DateTimeText(FormatSettings(), {2024, 3, 5, 9, 5, 7, 0}), "3/5/2024 9:05:07");
    {
        // Only the date items change; the time picture stays as set above, so 9:05:07 is expected
        // throughout.
        TUserLocaleChange after({{LOCALE_SDATE, L"."}, {LOCALE_SSHORTDATE, L"dd.MM.yyyy"}});
        ASSERT_TRUE(after.SetAll());
        // WM_SETTINGCHANGE names the changed area in its LPARAM, and this one is not the regional
        // area. The account already holds the new date by now, so a needless reread would give
        // 05.03.2024 and fail the next check.
        testing::FilterWindowMessage(WM_SETTINGCHANGE, 0,
                                     reinterpret_cast<LPARAM>(L"WindowMetrics"));
        EXPECT_EQ(DateTimeText(FormatSettings(), {2024, 3, 5, 9, 5, 7, 0}), "3/5/2024 9:05:07");
        testing::AnnounceRegionalChange();
        EXPECT_EQ(DateTimeText(FormatSettings(), {2024, 3, 5, 9, 5, 7, 0}), "05.03.2024 9:05:07");
    }
    // The loaded settings are shared by the whole process, so the defaults are put back for the
    // tests that run after this one.
    SetFormatSettings(DefaultFormatSettings());
}

}  // namespace
}  // namespace pingarnya
