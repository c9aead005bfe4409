// pingarnya-report: outages and availability from the monitor's daily logs.
#include <string>
#include <vector>

#include "platform/gui/RegionalQt.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Console.h"
#include "platform/rtl/ProgramFolder.h"
#include "report/ReportCommand.h"

int main(int argc, char** argv) {
    using namespace pingarnya;
    // The times in the log are in the regional settings the monitor reads from the same
    // environment.
    LoadRegionalSettings();
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string out, err;
    const int code = RunReport(args, ProgramFolder() + "log", FormatSettings(),
                               ToWallSeconds(LocalNow()), out, err);
    console::Write(console::TStream::Out, out);
    console::Write(console::TStream::Err, err);
    return code;
}
