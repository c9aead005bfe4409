/*
 * Turns the service's argument list into a TServiceOptions value and settles which folders apply
 * when the arguments name none. The parser works through the list once and returns at the first
 * error with a Fail result, so later mistakes on the line go unreported. DefaultServiceFolders
 * touches no disk: whether a config.ini lies beside the program comes in as a flag, and its result
 * is meant to be passed to the parser as the defaults.
 */
#include "monitor/service/ServiceOptions.h"

#include <cstring>
#include <optional>

#include "platform/rtl/ProgramFolder.h"

namespace pingarnya {

const char* const ServiceUsage =
    "Usage: pingarnyad [--config DIR] [--log DIR] | --help | --version\n"
    "Watches whether the hosts of DIR/config.ini answer ping, without a window, and keeps the\n"
    "daily log of their changes; see pingarnyad(8).\n"
    "  --config DIR  the folder of config.ini and pingarnya.ini\n"
    "  --log DIR     the folder of the day files (l_YYMMDD.log)\n"
    "Without them: beside the program when config.ini is there (DIR/log for the day\n"
    "files), else the installed copy's folders.\n"
    "SIGHUP re-reads both files; SIGTERM or SIGINT ends the service after the exchange\n"
    "under way, a second one at once.\n";

namespace {

// Needs a non-empty folder, since back() of an empty string is undefined; the parser turns an
// empty value away before it calls this. A folder that already ends in one of the separators stays
// as it is.
std::string WithSeparator(std::string AFolder) {
    if (!std::strchr(PathSeparators(), AFolder.back())) AFolder += PathSeparators()[0];
    return AFolder;
}

}  // namespace

TServiceFolders DefaultServiceFolders(const std::string& AProgramFolder, bool AConfigBeside,
                                      const std::string& AInstalledConfig,
                                      const std::string& AInstalledLog) {
    if (AConfigBeside)
        return {AProgramFolder, PathInFolder(AProgramFolder, "log") + PathSeparators()[0]};
    return {AInstalledConfig, AInstalledLog};
}

TServiceOptions ParseServiceOptions(const std::vector<std::string>& AArguments,
                                    const TServiceFolders& ADefaults) {
    TServiceOptions options;
    // Starts again from an empty value, so a Fail result carries its reason and no folder.
    auto fail = [&](std::string AError) {
        options = {};
        options.Action = TServiceOptions::TAction::Fail;
        options.Error = std::move(AError);
        return options;
    };
    // Help and version count only as the sole argument. Beside anything else they reach the loop
    // below, which refuses them.
    if (AArguments.size() == 1 && (AArguments[0] == "--help" || AArguments[0] == "-h")) {
        options.Action = TServiceOptions::TAction::Help;
        return options;
    }
    if (AArguments.size() == 1 && AArguments[0] == "--version") {
        options.Action = TServiceOptions::TAction::Version;
        return options;
    }
    std::optional<std::string> config, log;
    for (std::size_t k = 0; k < AArguments.size(); ++k) {
        const std::string& argument = AArguments[k];
        std::string name = argument, value;
        bool inline_ = false;
        const std::size_t equals = argument.find('=');
        // Splits at the first equals sign, so --log=a=b gives the name --log and the value a=b.
        if (argument.rfind("--", 0) == 0 && equals != std::string::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
            inline_ = true;
        }
        std::optional<std::string>* target = name == "--config" ? &config
                                             : name == "--log"  ? &log
                                                                : nullptr;
        if (!target) {
            if (argument == "--help" || argument == "-h" || argument == "--version")
                return fail(argument + " takes no other option beside it");
            if (!argument.empty() && argument[0] == '-')
                return fail("unknown option " + argument + " (see --help)");
            return fail("unexpected argument \"" + argument + "\" (see --help)");
        }
        // A second naming fails even if it repeats the same folder.
        if (*target) return fail(name + " given twice");
        if (!inline_) {
            if (k + 1 >= AArguments.size()) return fail(name + " needs a folder");
            // Moves k on as well, so the loop does not read the folder as an argument of its own.
            value = AArguments[++k];
        }
        if (value.empty()) return fail(name + " needs a folder, not an empty text");
        *target = WithSeparator(value);
    }
    options.ConfigFolder = config ? *config : ADefaults.Config;
    options.LogFolder = log ? *log : ADefaults.Log;
    return options;
}

}  // namespace pingarnya
