#pragma once

// The event log over a program folder of the test's own, with a fixed clock.
#include <gtest/gtest.h>
#include <filesystem>
#include <string>
#include <string_view>

#include "TempFolder.h"
#include "monitor/EventLog.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Regional.h"

namespace pingarnya::testing {

inline TLocalTime At(int AYear, int AMonth, int ADay, int AHour, int AMinute, int ASecond) {
    return {AYear, AMonth, ADay, AHour, AMinute, ASecond, 0};
}

inline TClock Fixed(TLocalTime ATime) {
    return [ATime] { return ATime; };
}

const std::string kCreation =
    " \xD1\xEE\xE7\xE4\xE0\xED\xE8\xE5 \xEB\xEE\xE3\xE0!";  // " Создание лога!"

class EventLog : public ::testing::Test {
protected:
    void SetUp() override { SetFormatSettings(DefaultFormatSettings()); }
    TTempFolder Folder{"log"};
    std::filesystem::path LogFolder() const { return Folder.Path() / "log"; }
    std::string Log(const std::string& AName) const { return ReadBytes(LogFolder() / AName); }

    // The error message of one WriteLogEntry, "" when it succeeded.
    std::string TryWrite(std::string_view AText, TLocalTime ATime = At(2024, 2, 1, 12, 0, 0)) {
        try {
            WriteLogEntry(Folder.Folder(), AText, Fixed(ATime));
        } catch (const EInOutError& e) {
            return e.Message();
        }
        return {};
    }
};

}  // namespace pingarnya::testing
