#pragma once

#include <string>
#include <vector>

namespace pingarnya {

// The service's command line, read without Qt.
struct TServiceOptions {
    enum class TAction { Run, Help, Version, Fail };
    TAction Action = TAction::Run;
    std::string ConfigFolder;  // config.ini and pingarnya.ini; ends in a path separator
    std::string LogFolder;     // the day files themselves; ends in a path separator
    std::string Error;         // for Fail: one line, without the program's name
};

// The folders a copy uses when the command line names none: a copy with config.ini beside
// the program is portable, and keeps everything there (its lists beside it, its day files in
// "log" beside it, as the window does); any other copy is an installed one and takes
// AInstalledConfig and AInstalledLog. AProgramFolder and the results end in a path separator.
struct TServiceFolders {
    std::string Config;
    std::string Log;
};
TServiceFolders DefaultServiceFolders(const std::string& AProgramFolder, bool AConfigBeside,
                                      const std::string& AInstalledConfig,
                                      const std::string& AInstalledLog);

// Reads AArguments (without the program's name): --config DIR, --log DIR (also written
// --config=DIR), --help (-h), --version. A folder not named takes ADefaults'. An option the
// program does not know, one given twice, a missing or empty DIR, or anything else on the
// line is Fail with the reason.
TServiceOptions ParseServiceOptions(const std::vector<std::string>& AArguments,
                                    const TServiceFolders& ADefaults);

// What --help prints.
extern const char* const ServiceUsage;

}  // namespace pingarnya
