/*
 * Parses the arguments of pingarnya-report and runs the whole command, from the checks of dates
 * and file names to the writing of the outputs. RunReport has ParseReportArguments fill a
 * TReportArguments, turns that into a TReportRequest, refuses outputs that would overwrite the
 * input, then has the report built and its history added. All the texts asked for are made in
 * memory before the first file is touched. Writing then goes in three passes, aside, in place and
 * moved over, whose order keeps a failed run from leaving temporary files.
 */
#include "report/ReportCommand.h"

#include <filesystem>

#include "ProgramVersion.h"
#include "history/HistoryStore.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/OutputFile.h"
#include "report/Report.h"
#include "report/ReportLatency.h"
#include "report/ReportOutput.h"

namespace pingarnya {

namespace fs = std::filesystem;

// A const at namespace scope is private to its source file unless it was declared extern before;
// the header's declaration, included above, is what lets other files link to this and to
// ReportUsage.
const char* const StandardOutputName = "-";

// Printed alone for --help and after the message for a wrong command line. It ends in a newline,
// so its users add none.
const char* const ReportUsage =
    "Usage: pingarnya-report [LOGFOLDER] [--from YYYY-MM-DD] [--to YYYY-MM-DD] [--html FILE] [--csv FILE]\n"
    "                        [--latency-csv FILE]\n"
    "       pingarnya-report --help | --version\n"
    "Reports outages and availability from the monitor's daily logs (default: the monitor's, log/\n"
    "beside the program in a portable copy; see pingarnya-report(1)).\n"
    "Dates are log dates; a log day runs from 08:00 to 08:00. FILE - is standard output, in\n"
    "place of the table.\n";

// ADays is written only by CivilDays, after the shape has been checked: ten characters, dashes at
// places 4 and 7, digits elsewhere. "2024-1-05" fails on its length.
bool ParseIsoDate(const std::string& AText, std::int64_t& ADays) {
    if (AText.size() != 10 || AText[4] != '-' || AText[7] != '-') return false;
    // With digits alone let through, std::stoi below can neither throw nor accept a sign or a
    // leading space, as it would in "+024".
    for (const std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u}) {
        if (AText[i] < '0' || AText[i] > '9') return false;
    }
    return CivilDays(std::stoi(AText.substr(0, 4)), std::stoi(AText.substr(5, 2)),
                     std::stoi(AText.substr(8, 2)), ADays);
}

namespace {

// Whether two outputs would land in one file: the same file when both exist (through another
// spelling, a hard link, a link at the name), or the same folder and name once resolved.
bool SameOutput(const std::string& AFirst, const std::string& ASecond) {
    if (outputfile::SameExistingFile(AFirst, ASecond)) return true;
    // Errors are dropped here because a path that cannot be resolved comes back empty, which the
    // return below tests for.
    std::error_code ignored;
    // weakly_canonical resolves the part of the path that exists and tidies the rest, so two files
    // not made yet still compare: "a.csv" and "./x/../a.csv" come out equal.
    const fs::path first = fs::weakly_canonical(fs::absolute(AFirst, ignored), ignored);
    const fs::path second = fs::weakly_canonical(fs::absolute(ASecond, ignored), ignored);
    // Without the test for empty, two paths that both failed to resolve would count as the same
    // file.
    return !first.empty() && first == second;
}

}  // namespace

// One pass sorts the arguments into AResult, then the checks that need the whole set run: dates
// first, then pairs of outputs. The first error ends it, with AResult partly filled.
bool ParseReportArguments(const std::vector<std::string>& AArgs, TReportArguments& AResult,
                          std::string& AError) {
    // Clears what the caller left there; an old value would otherwise be reported as an option
    // given twice.
    AResult = {};
    bool folderGiven = false;
    for (std::size_t i = 0; i < AArgs.size(); ++i) {
        std::string arg = AArgs[i];
        std::string value;
        bool hasValue = false;
        // Splits at the first "=", so "--html=a=b.html" gives the option "--html" and the value
        // "a=b.html".
        if (arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
            value = arg.substr(arg.find('=') + 1);
            arg = arg.substr(0, arg.find('='));
            hasValue = true;
        }
        // The five options with a value share the code below through this pointer; null means the
        // argument is something else.
        std::string* target = nullptr;
        if (arg == "--from") target = &AResult.From;
        else if (arg == "--to") target = &AResult.To;
        else if (arg == "--html") target = &AResult.HtmlFile;
        else if (arg == "--csv") target = &AResult.CsvFile;
        else if (arg == "--latency-csv") target = &AResult.LatencyCsvFile;
        if (target) {
            if (!hasValue) {
                if (i + 1 >= AArgs.size()) {
                    AError = arg + " needs a value";
                    return false;
                }
                // Stepping i here keeps the value from being read again as an argument of its own.
                value = AArgs[++i];
            }
            if (value.empty()) {
                AError = arg + " needs a value";
                return false;
            }
            // Empty values were refused just above, so a filled target can only come from an
            // earlier use of the same option.
            if (!target->empty()) {
                AError = arg + " is given twice";
                return false;
            }
            *target = value;
        } else if (arg == "--help" || arg == "-h") {
            AResult.Help = true;
        } else if (arg == "--version") {
            AResult.Version = true;
        } else if (arg.rfind("-", 0) == 0 && arg != "-") {
            // Names the argument as typed, since arg has lost any "=value" by now.
            AError = "unknown option " + AArgs[i];
            return false;
        } else if (folderGiven) {
            AError = "more than one log folder given";
            return false;
        } else {
            AResult.LogFolder = arg;
            folderGiven = true;
        }
    }
    // Only the validity counts here and the number is thrown away; RunReport parses the same text
    // again for the day.
    std::int64_t day = 0;
    if (!AResult.From.empty() && !ParseIsoDate(AResult.From, day)) {
        AError = "--from " + AResult.From + " is not a date YYYY-MM-DD";
        return false;
    }
    if (!AResult.To.empty() && !ParseIsoDate(AResult.To, day)) {
        AError = "--to " + AResult.To + " is not a date YYYY-MM-DD";
        return false;
    }
    // An empty name means the option was not given, so both must be set before they are compared.
    // Two outputs named "-" are caught here as well, as they resolve to one path.
    if (!AResult.HtmlFile.empty() && !AResult.CsvFile.empty() &&
        SameOutput(AResult.HtmlFile, AResult.CsvFile)) {
        AError = "--html and --csv name the same file";
        return false;
    }
    for (const auto& [other, name] :
         {std::pair{&AResult.HtmlFile, "--html"}, std::pair{&AResult.CsvFile, "--csv"}}) {
        if (!AResult.LatencyCsvFile.empty() && !other->empty() &&
            SameOutput(*other, AResult.LatencyCsvFile)) {
            AError = std::string(name) + " and --latency-csv name the same file";
            return false;
        }
    }
    return true;
}

// Each early return leaves AOut or AErr filled to match its exit code. Whatever can be refused
// without reading the logs is refused before BuildReport.
int RunReport(const std::vector<std::string>& AArgs, const std::string& ADefaultFolder,
              const TFormatSettings& ASettings, TRealSeconds ANow, std::string& AOut,
              std::string& AErr, const TZone& AZone, const std::string& ADefaultHostList) {
    TReportArguments args;
    std::string error;
    if (!ParseReportArguments(AArgs, args, error)) {
        AErr = "pingarnya-report: " + error + "\n" + ReportUsage;
        return 2;
    }
    if (args.Help) {
        AOut = ReportUsage;
        return 0;
    }
    if (args.Version) {
        AOut = std::string("pingarnya-report ") + ProgramVersion + "\n";
        return 0;
    }
    TReportRequest request;
    request.LogFolder = args.LogFolder.empty() ? ADefaultFolder : args.LogFolder;
    if (args.LogFolder.empty()) request.HostList = ADefaultHostList;
    std::int64_t day = 0;
    if (!args.From.empty() && ParseIsoDate(args.From, day)) request.FromDay = day;
    if (!args.To.empty() && ParseIsoDate(args.To, day)) request.ToDay = day;
    // Only the HTML page is made with the hosts' stretches kept; the table and the CSV files do
    // without them.
    request.KeepSegments = !args.HtmlFile.empty();
    request.Now = ANow;
    request.Zone = &AZone;

    // The report reads the log and never writes it: an output named like a log file in the
    // log folder, or like the host list beside it, is refused before anything is read.
    for (const std::string* output : {&args.HtmlFile, &args.CsvFile, &args.LatencyCsvFile}) {
        if (output->empty() || *output == StandardOutputName) continue;
        std::error_code ignored;
        // Both sides are resolved alike, so a relative spelling or a link in the path does not
        // hide that an output lies in the log folder.
        const fs::path path = fs::weakly_canonical(fs::absolute(*output, ignored), ignored);
        const fs::path logs =
            fs::weakly_canonical(fs::absolute(request.LogFolder, ignored), ignored);
        std::int64_t logDay = 0;
        // The history file is matched by prefix, which also covers the files SQLite keeps beside a
        // database, such as those ending in -wal and -shm.
        const bool isLog = path.parent_path() == logs &&
                           (LogFileDay(path.filename().string(), logDay) ||
                            path.filename().string().rfind(HistoryFileName, 0) == 0);
        // Without a list of its own the request reads config.ini from the folder that holds the
        // log folder, hence the comparison with the parent of logs.
        const bool isList =
            request.HostList.empty()
                ? path.parent_path() == logs.parent_path() && path.filename() == "config.ini"
                : path == fs::weakly_canonical(fs::absolute(request.HostList, ignored), ignored);
        if (isLog || isList) {
            AErr = "pingarnya-report: " + *output + " is one of the files the report reads\n";
            return 2;
        }
    }

    // The history is read second because ReadReportLatency takes its hosts, range and days from
    // the finished report. It raises EReportError too, so one handler serves both.
    TReport report;
    try {
        report = BuildReport(request, ASettings);
        report.Latency = ReadReportLatency(report, request.LogFolder);
    } catch (const EReportError& failure) {
        AErr = "pingarnya-report: " + failure.Message() + "\n";
        return 1;
    }

    // Files are written aside first and put in place together, so that a failure leaves
    // none of them behind; what is written in place (a device, a FIFO) comes between, once
    // every file aside is complete. "-" is standard output, in place of the table.
    struct TOutput {
        // A Temporary that is not empty names a file aside that still has to be moved or removed;
        // the last pass and the cleanup both go by this.
        std::string Path, Bytes, Temporary;
        outputfile::TOutputWay Way = outputfile::TOutputWay::Replace;
    };
    std::vector<TOutput> outputs;
    // Points into an element of outputs, as current does below. Nothing may be added to the vector
    // once either is set, or a reallocation would leave them dangling.
    std::string* standardOutput = nullptr;
    if (!args.HtmlFile.empty())
        outputs.push_back({args.HtmlFile, ReportHtml(report, request.LogFolder), {}, {}});
    if (!args.CsvFile.empty()) outputs.push_back({args.CsvFile, OutageCsv(report), {}, {}});
    if (!args.LatencyCsvFile.empty()) {
        // Checked before the first write, so a missing history leaves no file behind.
        if (!report.Latency) {
            AErr = "pingarnya-report: --latency-csv: no " + std::string(HistoryFileName) + " in " +
                   request.LogFolder + "\n";
            return 1;
        }
        outputs.push_back({args.LatencyCsvFile, LatencyCsv(report), {}, {}});
    }
    // Tells the handler which output failed. Each loop sets it before any call that can raise.
    TOutput* current = nullptr;
    try {
        for (TOutput& output : outputs) {
            current = &output;
            if (output.Path == StandardOutputName) {
                standardOutput = &output.Bytes;
                continue;
            }
            output.Way = outputfile::OutputWayFor(output.Path);
            if (output.Way != outputfile::TOutputWay::Replace) continue;
            output.Temporary = outputfile::WriteTemporaryBeside(output.Path, output.Bytes);
            // The bytes are on disk now; dropping them keeps several large outputs from staying in
            // memory together.
            output.Bytes.clear();
            output.Bytes.shrink_to_fit();
        }
        for (TOutput& output : outputs) {
            current = &output;
            if (output.Way == outputfile::TOutputWay::Replace || &output.Bytes == standardOutput)
                continue;
            outputfile::WriteInPlace(output.Path, output.Bytes, output.Way);
        }
        for (TOutput& output : outputs) {
            current = &output;
            if (output.Temporary.empty()) continue;
            outputfile::MoveOver(output.Temporary, output.Path);
            // Marks the file as moved, so that a later failure does not try to remove a name that
            // is gone.
            output.Temporary.clear();
        }
    } catch (const EInOutError& failure) {
        for (const TOutput& output : outputs) {
            if (!output.Temporary.empty()) outputfile::RemoveQuietly(output.Temporary);
        }
        AErr = "pingarnya-report: cannot write " + current->Path + ": " + failure.Message() + "\n";
        return 1;
    }
    // The table is built only when no output has taken standard output.
    AOut = standardOutput ? std::move(*standardOutput) : ReportTable(report, request.LogFolder);
    return 0;
}

}  // namespace pingarnya
