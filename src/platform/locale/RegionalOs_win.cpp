// The user's regional settings on Windows: GetLocaleInfoEx for the user's locale, with the
// user's own changes to it, read again when the system broadcasts WM_SETTINGCHANGE "intl".
#include <windows.h>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <cwchar>
#include <string>
#include <utility>

#include "platform/locale/RegionalOs.h"
#include "platform/locale/RegionalOs_win.h"
#include "platform/rtl/TextOs_win.h"

namespace pingarnya {

namespace {

std::wstring LocaleText(unsigned long AType) {
    wchar_t buffer[128];
    const int n = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, AType, buffer,
                                  static_cast<int>(std::size(buffer)));
    return n > 1 ? std::wstring(buffer, static_cast<std::size_t>(n - 1)) : std::wstring();
}

}  // namespace

namespace win {

TFormatSettings FormatSettingsFromLocaleInfo(const TLocaleInfo& ALocaleInfo) {
    const auto text = [&](unsigned long AType) { return WideToUtf8(ALocaleInfo(AType)); };
    TRegionalPictures pictures;
    pictures.ShortDate = text(LOCALE_SSHORTDATE);
    pictures.DateSeparator = text(LOCALE_SDATE);
    pictures.Time = text(LOCALE_STIMEFORMAT);
    pictures.TimeSeparator = text(LOCALE_STIME);
    pictures.AmText = text(LOCALE_S1159);
    pictures.PmText = text(LOCALE_S2359);
    // Windows formats a time by its 12/24-hour setting, not by the picture's letters: "h:mm:ss"
    // without "tt" is still a 12-hour time there, with the AM/PM symbol where its setting puts
    // it. LOCALE_ITIME "0" is the 12-hour clock, "1" the 24-hour one; LOCALE_ITIMEMARKPOSN "0"
    // puts the symbol after the time, "1" before it.
    const std::string clock = text(LOCALE_ITIME);
    if (clock == "0" || clock == "1") pictures.TwelveHourClock = clock == "0";
    const std::string markerPlace = text(LOCALE_ITIMEMARKPOSN);
    if (markerPlace == "0" || markerPlace == "1") pictures.AmPmBeforeTime = markerPlace == "1";
    for (unsigned long month = 0; month < 12; ++month) {
        pictures.ShortMonthNames[month] = text(LOCALE_SABBREVMONTHNAME1 + month);
        pictures.LongMonthNames[month] = text(LOCALE_SMONTHNAME1 + month);
        // The forms GetDateFormat writes beside a day's number ("5 марта").
        pictures.ShortGenitiveMonthNames[month] =
            text((LOCALE_SABBREVMONTHNAME1 + month) | LOCALE_RETURN_GENITIVE_NAMES);
        pictures.LongGenitiveMonthNames[month] =
            text((LOCALE_SMONTHNAME1 + month) | LOCALE_RETURN_GENITIVE_NAMES);
    }
    for (unsigned long day = 0; day < 7; ++day) {
        // Windows counts from Monday (LOCALE_SDAYNAME1), the settings from Sunday.
        const unsigned long windowsDay = (day + 6) % 7;
        pictures.ShortDayNames[day] = text(LOCALE_SABBREVDAYNAME1 + windowsDay);
        pictures.LongDayNames[day] = text(LOCALE_SDAYNAME1 + windowsDay);
    }
    return FormatSettingsFromPictures(pictures, WindowsPictureLetters);
}

}  // namespace win

TFormatSettings UserFormatSettings() { return win::FormatSettingsFromLocaleInfo(LocaleText); }

namespace {

// Windows broadcasts WM_SETTINGCHANGE to every top-level window, "intl" for the regional
// settings; Qt passes it on to no one.
class TRegionalChangeFilter final : public QAbstractNativeEventFilter {
public:
    explicit TRegionalChangeFilter(std::function<void()> AOnChange)
        : FOnChange(std::move(AOnChange)) {}

    bool nativeEventFilter(const QByteArray& AEventType, void* AMessage, qintptr*) override {
        if (AEventType != "windows_generic_MSG" && AEventType != "windows_dispatcher_MSG")
            return false;
        const MSG* msg = static_cast<const MSG*>(AMessage);
        if (msg->message != WM_SETTINGCHANGE || msg->lParam == 0) return false;
        if (std::wcscmp(reinterpret_cast<const wchar_t*>(msg->lParam), L"intl") != 0) return false;
        // Every top-level window gets the broadcast; reading the settings once more is cheap.
        FOnChange();
        return false;  // the window's own handling goes on
    }

private:
    std::function<void()> FOnChange;
};

}  // namespace

void WatchRegionalSettingChanges(std::function<void()> AOnChange) {
    static bool installed = false;
    if (installed || QCoreApplication::instance() == nullptr) return;
    installed = true;
    // Kept to the end of the process, like the application's own filters.
    QCoreApplication::instance()->installNativeEventFilter(
        new TRegionalChangeFilter(std::move(AOnChange)));
}

}  // namespace pingarnya
