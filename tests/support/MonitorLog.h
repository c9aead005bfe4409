#pragma once

#include <string>

#include "logformat/FixedTexts.h"
#include "monitor/EventLog.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Regional.h"

namespace pingarnya::testing {

// Settings of the German kind: dd.MM.yyyy, a 24-hour clock, no leading zero for the hour.
inline TFormatSettings DottedDateSettings() {
    TFormatSettings settings;
    settings.ShortDateFormat = "dd/MM/yyyy";
    settings.DateSeparator = ".";
    return settings;
}

// Writes a log folder the way the monitor does: its own WriteLog code and NowText, with the
// clock and the regional settings standing where a test puts them. Restores both when done.
class TMonitorLog {
public:
    TMonitorLog(std::string AProgramFolder, const TFormatSettings& ASettings)
        : FFolder(std::move(AProgramFolder)) {
        SetFormatSettings(ASettings);
    }
    ~TMonitorLog() { SetFormatSettings(DefaultFormatSettings()); }
    TMonitorLog(const TMonitorLog&) = delete;
    TMonitorLog& operator=(const TMonitorLog&) = delete;

    // The regional settings change, as when the user changes them while the monitor runs.
    void Settings(const TFormatSettings& ASettings) { SetFormatSettings(ASettings); }

    TMonitorLog& At(int AYear, int AMonth, int ADay, int AHour, int AMinute, int ASecond) {
        FNow = {AYear, AMonth, ADay, AHour, AMinute, ASecond, 0};
        return *this;
    }
    void Start() { Write(NowText() + StartLineText()); }
    void Close() { Write(NowText() + CloseLineText()); }
    // The change line as the reply handling composes it: time, address, status.
    void Change(const std::string& AAddress, bool AConnect) {
        Write(NowText() + " " + AAddress + " " +
              (AConnect ? ConnectStatusText() : ErrorStatusText()));
    }

private:
    void Write(const std::string& AText) { WriteLogEntry(FFolder, AText, LocalClock()); }

    std::string FFolder;
    TLocalTime FNow;
    TScopedLocalClock FClock{[this] { return FNow; }};
};

}  // namespace pingarnya::testing
