// pingarnya-report: outages and availability from the monitor's daily logs.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/locale/RegionalLocale.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/ProgramFolder.h"
#include "report/ReportCommand.h"

int main(int argc, char** argv) {
    using namespace pingarnya;
    // The times in the log are in the regional settings the monitor reads from the same
    // environment.
    ReadRegionalSettings();
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string out, err;
    const int code = RunReport(args, ProgramFolder() + "log", FormatSettings(),
                               ToWallSeconds(LocalNow()), out, err);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fwrite(err.data(), 1, err.size(), stderr);
    return code;
}
