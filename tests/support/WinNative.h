#pragma once

// Windows only: the system's messages and the user's regional settings, as tests of the
// Windows files need them.
#include <windows.h>

#include <QAbstractEventDispatcher>
#include <QByteArray>
#include <string>
#include <utility>
#include <vector>

namespace pingarnya::testing {

// Hands a window message to the application's native event filters, as the message loop
// does with what Windows sends; gives whether a filter took it, and its result in AResult.
inline bool FilterWindowMessage(UINT AMessage, WPARAM AWParam, LPARAM ALParam,
                                qintptr* AResult = nullptr) {
    MSG msg{};
    msg.message = AMessage;
    msg.wParam = AWParam;
    msg.lParam = ALParam;
    qintptr result = 0;
    const bool taken = QAbstractEventDispatcher::instance()->filterNativeEvent(
        "windows_generic_MSG", &msg, &result);
    if (AResult) *AResult = result;
    return taken;
}

// What Windows broadcasts when the user changes the regional settings.
inline void AnnounceRegionalChange() {
    FilterWindowMessage(WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"intl"));
}

// Changes the user's regional settings (as the control panel does, through SetLocaleInfoW)
// for the life of the object, in the order given, and puts the old values back afterwards.
// Windows rewrites the short date pattern with a new date separator, and the time pattern
// with a new time separator: give the separators first.
class TUserLocaleChange {
public:
    TUserLocaleChange(std::initializer_list<std::pair<LCTYPE, const wchar_t*>> AValues) {
        for (const auto& [type, value] : AValues) {
            wchar_t old[128] = {};
            GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, type, old, 128);
            FSaved.emplace_back(type, old);
            FSetAll = SetLocaleInfoW(LOCALE_USER_DEFAULT, type, value) != 0 && FSetAll;
        }
    }
    ~TUserLocaleChange() {
        // Backwards: a separator set after its pattern changed that pattern too.
        for (auto saved = FSaved.rbegin(); saved != FSaved.rend(); ++saved)
            SetLocaleInfoW(LOCALE_USER_DEFAULT, saved->first, saved->second.c_str());
    }
    TUserLocaleChange(const TUserLocaleChange&) = delete;
    TUserLocaleChange& operator=(const TUserLocaleChange&) = delete;

    // False when the system refused one of the values.
    bool SetAll() const { return FSetAll; }

private:
    std::vector<std::pair<LCTYPE, std::wstring>> FSaved;
    bool FSetAll = true;
};

}  // namespace pingarnya::testing
