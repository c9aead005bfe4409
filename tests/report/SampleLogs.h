#pragma once

#include <string>

#include "MonitorLog.h"
#include "TempFolder.h"
#include "platform/gui/RegionalQt.h"

namespace pingarnya::testing {

// A program folder as an operator leaves it after three log days: config.ini with a Windows-
// 1251 name and names that need escaping, a run that ends in a crash, a restart under other
// regional settings (en_US, then ru_RU), a change in the first second after midnight, and an
// outage still open at the end. Written by the monitor's WriteLog with a fake clock.
inline void WriteSampleFolder(const std::string& AProgramFolder) {
    WriteBytes(AProgramFolder + "config.ini",
               "router;127.0.0.1\r\n"
               "\xd1\xea\xeb\xe0\xe4;127.0.0.2\r\n"  // "Склад" in Windows-1251
               "camera <hall> & door;127.0.0.3\r\n"
               "printer, 2nd floor;127.0.0.4\r\n");
    TMonitorLog log(AProgramFolder, FormatSettingsFromLocaleName("en_US.UTF-8"));
    log.At(2024, 3, 4, 8, 30, 0).Start();
    log.At(2024, 3, 4, 8, 30, 1).Change("127.0.0.1", true);
    log.At(2024, 3, 4, 8, 30, 2).Change("127.0.0.2", true);
    log.At(2024, 3, 4, 8, 30, 3).Change("127.0.0.3", true);
    log.At(2024, 3, 4, 8, 30, 4).Change("127.0.0.4", true);
    log.At(2024, 3, 4, 11, 0, 0).Change("127.0.0.2", false);
    log.At(2024, 3, 4, 11, 45, 10).Change("127.0.0.2", true);
    log.At(2024, 3, 4, 13, 10, 0).Change("127.0.0.3", false);
    log.At(2024, 3, 4, 13, 12, 30).Change("127.0.0.3", true);
    log.At(2024, 3, 5, 0, 0, 0).Change("127.0.0.1", false);  // the date alone
    log.At(2024, 3, 5, 0, 40, 0).Change("127.0.0.1", true);
    log.At(2024, 3, 5, 19, 5, 0).Change("127.0.0.3", false);
    log.At(2024, 3, 5, 19, 9, 0).Change("127.0.0.3", true);
    log.At(2024, 3, 6, 13, 55, 0).Change("127.0.0.4", false);
    // Here the power went: no close line. Restarted with other regional settings.
    log.Settings(FormatSettingsFromLocaleName("ru_RU.UTF-8"));
    log.At(2024, 3, 6, 16, 20, 0).Start();
    log.At(2024, 3, 6, 16, 20, 1).Change("127.0.0.1", true);
    log.At(2024, 3, 6, 16, 20, 2).Change("127.0.0.2", true);
    log.At(2024, 3, 6, 16, 20, 3).Change("127.0.0.3", true);
    log.At(2024, 3, 6, 16, 20, 4).Change("127.0.0.4", false);
    log.At(2024, 3, 6, 17, 5, 0).Change("127.0.0.4", true);
    log.At(2024, 3, 6, 22, 0, 0).Change("127.0.0.2", false);
    log.At(2024, 3, 7, 7, 30, 0).Close();
}

}  // namespace pingarnya::testing
