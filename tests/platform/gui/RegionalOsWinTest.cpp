// The user's regional settings as Windows keeps them (GetLocaleInfoEx), changed the way the
// control panel changes them, and read again when Windows announces the change.
#include <gtest/gtest.h>

#include "QtTestApp.h"
#include "WinNative.h"
#include "platform/gui/RegionalOs.h"
#include "platform/gui/RegionalQt.h"
#include "platform/rtl/Regional.h"

namespace pingarnya {
namespace {

using testing::TUserLocaleChange;

TEST(RegionalSettingsWin, UserSettingsGivePatternClockAndTexts) {
    const struct {
        const wchar_t* ShortDate;
        const wchar_t* DateSeparator;
        const wchar_t* TimeFormat;
        const wchar_t* TimeSeparator;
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
        TUserLocaleChange change({{LOCALE_SDATE, c.DateSeparator},
                                  {LOCALE_SSHORTDATE, c.ShortDate},
                                  {LOCALE_STIME, c.TimeSeparator},
                                  {LOCALE_STIMEFORMAT, c.TimeFormat},
                                  {LOCALE_S1159, c.Am},
                                  {LOCALE_S2359, c.Pm}});
        ASSERT_TRUE(change.SetAll()) << c.Morning;
        const TFormatSettings settings = UserFormatSettings();
        EXPECT_EQ(DateTimeText(settings, {2024, 3, 5, 9, 5, 7, 0}), c.Morning);
        EXPECT_EQ(DateTimeText(settings, {2024, 3, 5, 21, 5, 7, 0}), c.Evening);
    }
}

TEST(RegionalSettingsWin, NoAmPmTextGivesTheDefaults) {
    TUserLocaleChange change(
        {{LOCALE_STIMEFORMAT, L"h:mm:ss tt"}, {LOCALE_S1159, L""}, {LOCALE_S2359, L""}});
    ASSERT_TRUE(change.SetAll());
    const TFormatSettings settings = UserFormatSettings();
    EXPECT_EQ(settings.AmText, "am");
    EXPECT_EQ(settings.PmText, "pm");
}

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
        TUserLocaleChange after({{LOCALE_SDATE, L"."}, {LOCALE_SSHORTDATE, L"dd.MM.yyyy"}});
        ASSERT_TRUE(after.SetAll());
        testing::FilterWindowMessage(WM_SETTINGCHANGE, 0,
                                     reinterpret_cast<LPARAM>(L"WindowMetrics"));
        EXPECT_EQ(DateTimeText(FormatSettings(), {2024, 3, 5, 9, 5, 7, 0}), "3/5/2024 9:05:07");
        testing::AnnounceRegionalChange();
        EXPECT_EQ(DateTimeText(FormatSettings(), {2024, 3, 5, 9, 5, 7, 0}), "05.03.2024 9:05:07");
    }
    SetFormatSettings(DefaultFormatSettings());
}

}  // namespace
}  // namespace pingarnya
