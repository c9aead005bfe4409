// pingarnya-report: outages and availability from the monitor's daily logs.
#include <string>
#include <vector>

#include "platform/locale/RegionalLocale.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Console.h"
#include "platform/rtl/ProgramFolder.h"
#include "report/ReportCommand.h"

int main(int argc, char** argv) {
    using namespace pingarnya;
    // The times in the log are in the regional settings the monitor reads from the same
    // environment.
    ReadRegionalSettings();
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string out, err;
    // The log's times are the local wall clock's; the report counts in real time. By default
    // it reads the log the monitor beside it writes: log/ beside both in a portable copy, the
    // user's own in an installed one.
    const TSystemZone zone;
    const TFileFolders folders = FileFolders();
    const int code = RunReport(args, folders.State + "log", FormatSettings(),
                               zone.RealOf(ToWallSeconds(LocalNow())), out, err, zone,
                               folders.Settings + "config.ini");
    console::Write(console::TStream::Out, out);
    console::Write(console::TStream::Err, err);
    return code;
}
