// The Windows names of devices as outputs: written in place, never written beside and renamed
// over ("NUL.tmp…" is the null device too, so the rename would fail, or worse leave a file
// that names a device).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "MonitorLog.h"
#include "TempFolder.h"
#include "report/ReportCommand.h"

namespace pingarnya {
namespace {

namespace fs = std::filesystem;
using testing::TMonitorLog;
using testing::TTempFolder;

TEST(OutputTargetsWin, DeviceNamesAreWrittenInPlace) {
    struct TCase {
        const char* Name;
        bool NeedsConsole;  // a test run may have none, which is then said
    };
    const TCase cases[] = {{"NUL", false}, {"nul.csv", false}, {"CON", true}};
    TTempFolder folder("targets-win");
    {
        TMonitorLog log(folder.Folder(), DefaultFormatSettings());
        log.At(2024, 3, 5, 9, 0, 0).Start();
        log.At(2024, 3, 5, 9, 0, 1).Change("127.0.0.1", false);
        log.At(2024, 3, 5, 9, 30, 0).Change("127.0.0.1", true);
    }
    const fs::path before = fs::current_path();
    fs::current_path(folder.Path());
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string out, err;
        const int code = RunReport({folder.Folder() + "log", "--csv", c.Name}, "",
                                   DefaultFormatSettings(), 0, out, err);
        if (c.NeedsConsole && code != 0) {
            EXPECT_EQ(code, 1);
            EXPECT_EQ(err.rfind(std::string("pingarnya-report: cannot write ") + c.Name + ": ", 0),
                      0u)
                << err;
            std::printf("  %s: %s", c.Name, err.c_str());
        } else {
            EXPECT_EQ(code, 0) << err;
            EXPECT_EQ(out.rfind("Log folder: ", 0), 0u) << out;
        }
    }
    fs::current_path(before);
    // Nothing was made beside the log folder: no file under a device's name, no temporary.
    for (const auto& entry : fs::directory_iterator(folder.Path()))
        EXPECT_EQ(entry.path().filename(), "log") << entry.path();
}

}  // namespace
}  // namespace pingarnya
