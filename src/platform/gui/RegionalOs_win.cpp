// The user's regional settings on Windows: GetLocaleInfoEx for the user's locale, with the
// user's own changes to it, read again when the system broadcasts WM_SETTINGCHANGE "intl".
#include <windows.h>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <cwchar>
#include <string>
#include <utility>

#include "platform/gui/RegionalOs.h"
#include "platform/rtl/TextOs_win.h"

namespace pingarnya {

namespace {

std::wstring LocaleText(LCTYPE AType) {
    wchar_t buffer[128];
    const int n = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, AType, buffer,
                                  static_cast<int>(std::size(buffer)));
    return n > 1 ? std::wstring(buffer, static_cast<std::size_t>(n - 1)) : std::wstring();
}

bool IsLetter(wchar_t AChar) {
    return (AChar >= L'a' && AChar <= L'z') || (AChar >= L'A' && AChar <= L'Z');
}

// A picture's separator: its first character outside quotes that is neither a letter nor a
// blank; 0 when it has none.
wchar_t FirstSeparator(const std::wstring& APicture) {
    bool quoted = false;
    for (const wchar_t c : APicture) {
        if (c == L'\'') quoted = !quoted;
        else if (!quoted && !IsLetter(c) && c != L' ') return c;
    }
    return 0;
}

}  // namespace

TFormatSettings UserFormatSettings() {
    TFormatSettings settings = DefaultFormatSettings();

    // Date: the short date picture (d, M, y and quoted text, as the stored pattern takes them),
    // its separator written as "/", which stands for the separator wherever a date is written.
    const std::wstring date = LocaleText(LOCALE_SSHORTDATE);
    const wchar_t pictureSeparator = FirstSeparator(date);
    std::wstring pattern;
    bool quoted = false;
    for (const wchar_t c : date) {
        if (c == L'\'') quoted = !quoted;
        pattern += (!quoted && pictureSeparator != 0 && c == pictureSeparator) ? L'/' : c;
    }
    if (!pattern.empty()) settings.ShortDateFormat = win::WideToUtf8(pattern);
    std::wstring dateSeparator = LocaleText(LOCALE_SDATE);
    if (dateSeparator.empty() && pictureSeparator != 0) dateSeparator.assign(1, pictureSeparator);
    if (!dateSeparator.empty()) settings.DateSeparator = win::WideToUtf8(dateSeparator);

    // Time: "h" is the 12-hour clock, "H" the 24-hour one, doubled with a leading zero; "t"
    // is the AM/PM text, before or after the hour.
    const std::wstring time = LocaleText(LOCALE_STIMEFORMAT);
    std::size_t hourAt = std::wstring::npos, markerAt = std::wstring::npos, hourLength = 0;
    wchar_t pictureTimeSeparator = 0;
    quoted = false;
    for (std::size_t i = 0; i < time.size(); ++i) {
        const wchar_t c = time[i];
        if (c == L'\'') {
            quoted = !quoted;
        } else if (quoted) {
        } else if ((c == L'h' || c == L'H') && hourAt == std::wstring::npos) {
            hourAt = i;
            while (i + hourLength < time.size() && time[i + hourLength] == c) ++hourLength;
            settings.TwelveHourClock = c == L'h';
        } else if (c == L't' && markerAt == std::wstring::npos) {
            markerAt = i;
        } else if (hourAt != std::wstring::npos && pictureTimeSeparator == 0 && !IsLetter(c) &&
                   c != L' ') {
            pictureTimeSeparator = c;
        }
    }
    settings.HourLeadingZero = hourLength >= 2;
    settings.AmPmBeforeTime = markerAt != std::wstring::npos && hourAt != std::wstring::npos &&
                              markerAt < hourAt;
    std::wstring timeSeparator = LocaleText(LOCALE_STIME);
    if (timeSeparator.empty() && pictureTimeSeparator != 0)
        timeSeparator.assign(1, pictureTimeSeparator);
    if (!timeSeparator.empty()) settings.TimeSeparator = win::WideToUtf8(timeSeparator);

    const std::wstring am = LocaleText(LOCALE_S1159);
    const std::wstring pm = LocaleText(LOCALE_S2359);
    if (!am.empty()) settings.AmText = win::WideToUtf8(am);
    if (!pm.empty()) settings.PmText = win::WideToUtf8(pm);
    return settings;
}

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
