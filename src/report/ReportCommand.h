#pragma once

#include <string>
#include <vector>

#include "platform/rtl/Regional.h"
#include "report/WallTime.h"
#include "report/Zone.h"

namespace pingarnya {

// What the command line asks for.
struct TReportArguments {
    std::string LogFolder;  // empty: the default
    std::string From, To;   // YYYY-MM-DD or empty
    std::string HtmlFile, CsvFile, LatencyCsvFile;
    bool Help = false;
    bool Version = false;
};

// Reads the arguments after the program's name; false with AError set when they are wrong.
bool ParseReportArguments(const std::vector<std::string>& AArgs, TReportArguments& AResult,
                          std::string& AError);

// "YYYY-MM-DD" to days since 1970; false for anything else or a date the calendar lacks.
bool ParseIsoDate(const std::string& AText, std::int64_t& ADays);

extern const char* const ReportUsage;
// The output name that stands for standard output, as in every Unix tool.
extern const char* const StandardOutputName;

// The whole program below its entry: parses AArgs, reads the logs of ADefaultFolder (when no
// folder is named) in ASettings, writes the files asked for, and gives the terminal report in
// AOut and any message in AErr. Gives the exit code: 0, 1 for input that cannot be reported on
// or a file that cannot be written, 2 for a wrong command line. On failure nothing is written.
// ANow is real time, the log's wall clock AZone's. The default folder's hosts are named by
// ADefaultHostList (an installed copy keeps its list apart from its log), a named folder's by
// config.ini beside it, as is the default's when ADefaultHostList is empty.
int RunReport(const std::vector<std::string>& AArgs, const std::string& ADefaultFolder,
              const TFormatSettings& ASettings, TRealSeconds ANow, std::string& AOut,
              std::string& AErr, const TZone& AZone = UtcZone(),
              const std::string& ADefaultHostList = {});

}  // namespace pingarnya
